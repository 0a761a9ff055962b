#include "app/production.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/counter.h"
#include "demo/demo.h"
#include "ostra/globals.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/syncdevice.h"
#include "platform/d3d10/d3d10.h"
#include "quor/clock.h"
#include "quor/filesystem.h"
#include "quor/messagebox.h"
#include "quor/window.h"
#include "rastel/device.h"
#include "rastel/dx10/device.h"
#include "rastel/texture.h"

namespace Nimbra {

const char* const WindowTitle = "Nimbra";

void SetupEngine()
{
    // The file system puts its own separator after the root.
    Quor::String root = Ostra::CacheRoot;
    if (root.EndsWith(Quor::String("/")))
        root = root.Substring(0, root.Length() - 1);
    Ostra::CacheFileSystem = new Quor::NativeFileSystem(root);

    const int width = Ostra::ScreenSize.x, height = Ostra::ScreenSize.y;
    Ostra::SceneTarget = Ostra::Device->CreateTexture2D(Rastel::BindRenderTarget | Rastel::BindShaderResource,
                                                        Quor::FormatRGBA_8_8_8_8_UInt_Normalize, width, height, 1);
    Rastel::RenderTargetView* target = Ostra::SceneTarget->GetRenderTargetView();
    const Quor::Recti rect(0, 0, width, height);
    Ostra::SceneOutput =
        Ostra::Device->CreateDrawOutput(Ostra::Device->GetBackbufferDepthStencilView(), 1, &target, 1, &rect, &rect);

    Ostra::SetupScreenPasses();
    Ostra::Camera.Aspect = 1.7777778f;
}

// The player's budget for a frame's work up to the swap: nine tenths of a 60 Hz
// frame, the rest left to presenting it. Pipelined, the whole frame from the start of
// its calls to the end of its present (which waits for the frame before) has a 60 Hz
// frame.
const double PlayerFrameBudget = 0.9 / 60.0;
const double PipelinedFrameBudget = 1.0 / 60.0;

WindowFrameHost::WindowFrameHost(Demo& demo, bool pipelined)
    : mDemo(demo), mCounterKey(CounterKey), mScale(pipelined ? PipelinedFrameBudget : PlayerFrameBudget),
      mCounter(new FrameCounterOverlay()), mEventsSeen(Ostra::EventQueue.GetEvents().Count()), mFrameStart(0.0),
      mPipelined(pipelined)
{}

WindowFrameHost::~WindowFrameHost()
{
    delete mCounter;
}

bool WindowFrameHost::IsEscapeHeld()
{
    return Ostra::EventQueue.IsKeyDown(Quor::KeyEscape);
}

bool WindowFrameHost::IsWindowClosed()
{
    return Ostra::Window->IsClosed();
}

void WindowFrameHost::Render()
{
    mFrameStart = Quor::GetTime();
    mDemo.Render();
    if (mCounterKey.IsOn())
        mCounter->Draw(mStats.GetRecentFps(), mDemo.GetSceneScale());
}

void WindowFrameHost::Present()
{
    // The frame's work, finished before the swap (which may wait for the display).
    // Pipelined, the present waits for the frame before and the controller judges the
    // whole frame.
    if (!mPipelined)
        if (auto* device = dynamic_cast<Rastel::DX10Device*>(Ostra::Device))
            NativeGL::Finish(device->GetNativeDevice());
    const float drawnAt = mDemo.GetSceneScale();
    if (!mPipelined) {
        mScale.AddFrame(Quor::GetTime() - mFrameStart);
        mDemo.SetSceneScale(mScale.GetScale());
    }
    Ostra::Device->Present(true);
    if (mPipelined) {
        mScale.AddFrame(Quor::GetTime() - mFrameStart);
        mDemo.SetSceneScale(mScale.GetScale());
    }
    mStats.AddFrame(Quor::GetTime(), mDemo.GetLastPart(), drawnAt);
}

void WindowFrameHost::PumpMessages()
{
    Quor::ProcessMessages();
    // The events are kept by the queue; only the ones since the last look are new.
    const Quor::Array<Quor::WindowEvent>& events = Ostra::EventQueue.GetEvents();
    for (int i = mEventsSeen; i < events.Count(); ++i) {
        const Quor::WindowEvent& e = events[i];
        if (e.Type == Quor::WindowEventKeyDown || e.Type == Quor::WindowEventKeyUp)
            mCounterKey.OnKey(e.Key, e.Type == Quor::WindowEventKeyDown);
    }
    mEventsSeen = events.Count();
}

bool PipelinePresentation()
{
    const char* mode = std::getenv("NIMBRA_PRESENT");
    if (mode && std::strcmp(mode, "swap") == 0)
        return false;
    auto* device = dynamic_cast<Rastel::DX10Device*>(Ostra::Device);
    return device && NativeGL::PipelinePresentation(device->GetSwapChain(), nullptr);
}

int Main(const Arguments& args)
{
    const Quor::String title(WindowTitle);
    const int answer =
        Quor::MessageBox(Quor::String("Fullscreen?"), title, Quor::MessageBoxYesNoCancel, Quor::MessageBoxHintQuestion);
    if (answer == Quor::MessageBoxResultCancel)
        std::exit(0);
    const bool fullscreen = answer == Quor::MessageBoxResultYes;

    Ostra::Window = Quor::Window::Create(Ostra::ScreenSize.x, Ostra::ScreenSize.y, title, &Ostra::EventQueue);
    Ostra::Device = Rastel::CreateGraphicsDevice(Ostra::Window, fullscreen, 0, 1, 0);
    SetupEngine();
    const bool pipelined = PipelinePresentation();

    // Loading and warming up take a few seconds on a first run: a progress bar shows
    // meanwhile.
    LoadingBar bar;
    bar.Show(0, 1);
    Demo demo(true, [&bar](const char*, int done, int total) { bar.Show(done, total); });
    Ostra::InitSync(Tempo);
    Quor::Timer* timer = new Quor::Timer();
    const double last = Quor::GetTime();

    WindowFrameHost host(demo, pipelined);
    RunFrameLoop(host, last);
    std::fprintf(stderr, "%s\n", host.GetStats().Summary().c_str());

    Ostra::ShutdownSync();
    timer->Release();
    return 0;
}

} // namespace Nimbra
