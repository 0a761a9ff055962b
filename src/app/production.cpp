#include "app/production.h"

#include <cstdlib>

#include "demo/demo.h"
#include "ostra/globals.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/syncdevice.h"
#include "quor/clock.h"
#include "quor/filesystem.h"
#include "quor/messagebox.h"
#include "quor/window.h"
#include "rastel/device.h"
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
    mDemo.Render();
}

void WindowFrameHost::Present()
{
    Ostra::Device->Present(true);
}

void WindowFrameHost::PumpMessages()
{
    Quor::ProcessMessages();
}

int Main(const Arguments& args)
{
    const Quor::String title(WindowTitle);
    const int answer = Quor::MessageBox(Quor::String("Fullscreen?"), title, Quor::MessageBoxYesNoCancel,
                                        Quor::MessageBoxHintQuestion);
    if (answer == Quor::MessageBoxResultCancel)
        std::exit(0);
    const bool fullscreen = answer == Quor::MessageBoxResultYes;

    Ostra::Window = Quor::Window::Create(Ostra::ScreenSize.x, Ostra::ScreenSize.y, title, &Ostra::EventQueue);
    Ostra::Device = Rastel::CreateGraphicsDevice(Ostra::Window, fullscreen, 0, 1, 0);
    SetupEngine();

    Demo demo;
    Ostra::InitSync(Tempo);
    Quor::Timer* timer = new Quor::Timer();
    const double last = Quor::GetTime();

    WindowFrameHost host(demo);
    RunFrameLoop(host, last);

    Ostra::ShutdownSync();
    timer->Release();
    return 0;
}

} // namespace Nimbra
