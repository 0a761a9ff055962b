#pragma once
// The engine set-up the effect needs, as the production's start-up makes it: the
// file system over "cache/", the screen-sized scene target with its output over the
// device's depth, the screen passes and the camera's aspect. Made here so the tests
// depend on the engine alone, not on the demo object and the other effects.

#include "ostra/globals.h"
#include "ostra/render/screenpass.h"
#include "quor/filesystem.h"
#include "quor/rect.h"
#include "rastel/device.h"
#include "rastel/texture.h"

namespace CurlTest {

// The music's tempo, beats per minute.
constexpr float Tempo = 70.0f;

inline void SetupEngine(int width, int height)
{
    Ostra::ScreenSize = Quor::Vector2t<int>(width, height);
    Ostra::Device = Rastel::CreateGraphicsDevice(width, height);
    Ostra::CacheFileSystem = new Quor::NativeFileSystem(Ostra::CacheRoot);
    Ostra::SceneTarget = Ostra::Device->CreateTexture2D(
        static_cast<Rastel::BindFlags>(Rastel::BindRenderTarget | Rastel::BindShaderResource),
        Quor::FormatRGBA_8_8_8_8_UInt_Normalize, width, height, 1);
    Rastel::RenderTargetView* target = Ostra::SceneTarget->GetRenderTargetView();
    const Quor::Recti rect(0, 0, width, height);
    Ostra::SceneOutput =
        Ostra::Device->CreateDrawOutput(Ostra::Device->GetBackbufferDepthStencilView(), 1, &target, 1, &rect, &rect);
    Ostra::SetupScreenPasses();
    Ostra::Camera.Aspect = 1.7777778f;
}

} // namespace CurlTest
