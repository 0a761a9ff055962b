// The device on a real window: an SDL window on a private Xvfb display gets a back
// buffer of its client size, and what is presented appears in the window.

#include <SDL2/SDL.h>
#include <signal.h>

#include <cstdlib>

#include "quor/window.h"
#include "rastel/dx10/output.h"
#include "test_util.h"
#include "xserver.h"

using namespace Rastel;

namespace {

class WindowDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so no server is started and no window is created.
        if (!TestSupport::onPath("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed; the window tests need it";
        ASSERT_TRUE(server.start()) << "could not start Xvfb";
        // The environment variable and the driver hint must be in place before the window is
        // created, because SDL picks its driver and display when its video part starts.
        setenv("DISPLAY", server.display().c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        NativeGL::UseRecordingBackend(nullptr);
        window = Quor::Window::Create(48, 32, "Nimbra", nullptr);
    }
    void TearDown() override
    {
        // Released in reverse order of creation: the device that presents into the window, the
        // window, then the window system. TearDown also runs after a skipped SetUp, hence the
        // check for a display name.
        device = nullptr;
        window = nullptr;
        if (!server.display().empty())
            Quor::ShutdownWindowSystem();
    }

    TestSupport::XServer server;
    Quor::Managed<Quor::Window> window;
    Quor::Managed<DX10Device> device;
};

TEST_F(WindowDevice, PresentsTheBackBufferOfTheClientSize)
{
    device = static_cast<DX10Device*>(CreateGraphicsDevice(window.GetPointer(), false, 0, 1, 0));
    EXPECT_NE(device->GetNativeWindow(), nullptr);
    EXPECT_EQ(device->GetBackbufferRenderTargetView()->GetTexture()->GetWidth(), 48);
    EXPECT_EQ(device->GetBackbufferRenderTargetView()->GetTexture()->GetHeight(), 32);
    const NativeGL::D3D10_VIEWPORT& vp = static_cast<DX10DrawOutput*>(device->GetBackbufferOutput())->GetViewport(0);
    EXPECT_EQ(vp.Width, 48u);
    EXPECT_EQ(vp.Height, 32u);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

    device->GetBackbufferRenderTargetView()->Clear(Quor::Vector4(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(device->Present(true), NativeGL::S_OK);
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    // Reads the window's pixels, not the back buffer, so the colour check also covers Present.
    ASSERT_EQ(NativeGL::ReadWindowPixels(device->GetSwapChain(), rgba, &w, &h), NativeGL::S_OK);
    ASSERT_EQ(w, 48u);
    ASSERT_EQ(h, 32u);
    // Pixel (24, 16), at byte 4 * (16 * 48 + 24) = 3168. The size assertions above keep this index
    // inside the buffer.
    const uint8_t* centre = &rgba[4 * (16 * 48 + 24)];
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[1], 255);
    EXPECT_EQ(centre[2], 0);
}

TEST_F(WindowDevice, FullscreenHidesTheCursorBeforeTheDeviceIsMade)
{
    ASSERT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    NativeGL::Recorder recorder;
    NativeGL::UseRecordingBackend(&recorder);
    // Creation is made to fail, so a cursor found hidden afterwards must have been hidden before
    // that step.
    recorder.failNext(NativeGL::CallKind::CreateDeviceAndSwapChain);
    rat::expectRaise([&] { CreateGraphicsDevice(window.GetPointer(), true, 0, 1, 0); },
                     "RastelDX10 failed to create device and swap chain", "Rastel::DX10Device::DX10Device");
    NativeGL::UseRecordingBackend(nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // The cursor state belongs to SDL and not to the fixture, so it is put back by hand.
    SDL_ShowCursor(SDL_ENABLE);
}

} // namespace

namespace {

// With a window open, SIGTERM and SIGINT close it (the player then ends as if its
// window had been closed); the signal is not swallowed.
TEST_F(WindowDevice, TerminationSignalClosesTheWindow)
{
    // Each signal gets a fresh window, since the previous one is already closed. A signal without
    // a handler would end the test process here.
    for (int sig : {SIGTERM, SIGINT}) {
        Quor::Managed<Quor::Window> w = Quor::Window::Create(16, 16, "Nimbra", nullptr);
        Quor::ProcessMessages();
        ASSERT_FALSE(w->IsClosed());
        raise(sig);
        Quor::ProcessMessages();
        EXPECT_TRUE(w->IsClosed()) << "signal " << sig;
    }
}

} // namespace
