// The device on a real window: an SDL window on a private Xvfb display gets a back
// buffer of its client size, and what is presented appears in the window.

#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "quor/window.h"
#include "rastel/dx10/output.h"
#include "test_util.h"

using namespace Rastel;

namespace {

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

bool exists(const std::string& file)
{
    struct stat st;
    return stat(file.c_str(), &st) == 0;
}

// An Xvfb server on a free display number, stopped when destroyed.
class XServer {
public:
    ~XServer()
    {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }
    bool Start()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int n = 200 + (getpid() * 11 + attempt * 17) % 700;
            if (exists("/tmp/.X" + std::to_string(n) + "-lock") || exists("/tmp/.X11-unix/X" + std::to_string(n)))
                continue;
            const std::string name = ":" + std::to_string(n);
            pid_t pid = fork();
            if (pid == 0) {
                std::freopen("/dev/null", "w", stdout);
                std::freopen("/dev/null", "w", stderr);
                execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "160x120x24", "-nolisten", "tcp", nullptr);
                _exit(127);
            }
            if (pid < 0)
                return false;
            for (int i = 0; i < 100; ++i) {
                if (exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                    mPid = pid;
                    Display = name;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    return true;
                }
                if (waitpid(pid, nullptr, WNOHANG) == pid)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        return false;
    }
    std::string Display;

private:
    pid_t mPid = -1;
};

class WindowDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed; the window tests need it";
        ASSERT_TRUE(server.Start()) << "could not start Xvfb";
        setenv("DISPLAY", server.Display.c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        NativeGL::UseRecordingBackend(nullptr);
        window = Quor::Window::Create(48, 32, "Nimbra", nullptr);
    }
    void TearDown() override
    {
        device = nullptr;
        window = nullptr;
        if (!server.Display.empty())
            Quor::ShutdownWindowSystem();
    }

    XServer server;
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
    ASSERT_EQ(NativeGL::ReadWindowPixels(device->GetSwapChain(), rgba, &w, &h), NativeGL::S_OK);
    ASSERT_EQ(w, 48u);
    ASSERT_EQ(h, 32u);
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
    recorder.failNext(NativeGL::CallKind::CreateDeviceAndSwapChain);
    rat::expectRaise([&] { CreateGraphicsDevice(window.GetPointer(), true, 0, 1, 0); },
                     "RastelDX10 failed to create device and swap chain", "Rastel::DX10Device::DX10Device");
    NativeGL::UseRecordingBackend(nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    SDL_ShowCursor(SDL_ENABLE);
}

} // namespace

namespace {

// With a window open, SIGTERM and SIGINT close it (the player then ends as if its
// window had been closed); the signal is not swallowed.
TEST_F(WindowDevice, TerminationSignalClosesTheWindow)
{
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
