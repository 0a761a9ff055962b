#include "demo/demo.h"

#include <cmath>

#include "effects/skybox.h"
#include "effects/textscene.h"
#include "ostra/render/resources.h"
#include "ostra/render/scene.h"
#include "plexa/psg/scene.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/syncdevice.h"
#include "rastel/device.h"
#include "rastel/drawcall.h"
#include "rastel/view.h"

namespace Nimbra {

namespace {

const char* const OverlayTexture = "std_overlay.png";
const char* const FadeProgram = "blit_color.hlsl";
const char* const PostProgram = "postproc2.hlsl";

// A track's value at the current row (0 before the music and sync exist).
float trackValue(const char* name)
{
    return Ostra::Sync ? Ostra::Sync->GetValue(name, Ostra::Sync->GetRow()) : 0.0f;
}

Ostra::FramebufferDesc demoFramebufferDesc()
{
    Ostra::FramebufferDesc desc;
    desc.Width = Ostra::ScreenSize.x;
    desc.Height = Ostra::ScreenSize.y;
    desc.ColorFormats[0] = Quor::FormatRGBA_8_8_8_8_UInt_Normalize;
    desc.DepthFormat = Quor::FormatD_32_Float;
    desc.DepthShaderResourceFormat = Quor::FormatUnspecified;
    desc.DepthViewFormat = Quor::FormatD_32_Float;
    return desc;
}

void setColor(Rastel::DrawCall* call, float r, float g, float b, float a)
{
    call->Set(call->GetParameter(Quor::Selector("Color")), Quor::Vector4(r, g, b, a));
}

} // namespace

Quor::Vector3 CameraShake(float amplitude, double time)
{
    const float a = static_cast<float>(std::sin(15.0 * time));
    const float b = static_cast<float>(std::sin(13.93 * time));
    const float c = static_cast<float>(std::sin(14.86 * time));
    return Quor::Vector3(amplitude * a, amplitude * b, amplitude * c);
}

Demo::Demo() : mFramebuffer(demoFramebufferDesc()), mSkybox(nullptr), mLastPart(-1)
{
    mParts.ConstructRegistered();
    mSkybox = new Skybox();
    // Resident before the first frame; the cache keeps it.
    Ostra::Texture2D overlay(OverlayTexture);
    (void)overlay;
    LogoSceneList = new Quor::Array<Ostra::Scene, 4>();
    LogoSceneList->Add(Ostra::Scene("logo.dae", Ostra::Program("textstuff.hlsl")));
    mFramebuffer.Lock();
}

Demo::~Demo()
{
    delete mSkybox;
    mParts.DestroyAll();
    if (mFramebuffer.IsLocked())
        mFramebuffer.Unlock();
}

void Demo::Render()
{
    mFramebuffer.Clear(0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    const float part = trackValue("Part");

    const Ostra::CameraState saved = Ostra::Camera;
    const Quor::Vector3 shake = CameraShake(trackValue("Camshake"), Ostra::Time);
    Ostra::Camera.Position.x += shake.x;
    Ostra::Camera.Position.y += shake.y;
    Ostra::Camera.Position.z += shake.z;

    Ostra::Device->GetBackbufferRenderTargetView()->Clear(Quor::Vector4(0.0f, 0.0f, 0.0f, 1.0f));
    Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);

    Rastel::DrawOutput* output = mFramebuffer.GetOutput();
    mLastPart = mParts.Run(part, output);

    Ostra::Blit(Ostra::Texture2D(OverlayTexture), output);

    const float black = trackValue("Black");
    const float white = trackValue("White");
    if (black > 0.0f) {
        Rastel::DrawCall* fade = Ostra::GetScreenPass(Ostra::Program(FadeProgram));
        setColor(fade, 0.0f, 0.0f, 0.0f, black);
        fade->SetBlendEnabled(0, true);
        fade->SetBlendFunc(Rastel::BlendSrcAlpha, Rastel::BlendInvSrcAlpha);
        fade->SetDrawOutput(output);
        fade->Draw();
    }
    if (white > 0.0f) {
        Rastel::DrawCall* fade = Ostra::GetScreenPass(Ostra::Program(FadeProgram));
        setColor(fade, white, white, white, 1.0f);
        fade->SetBlendEnabled(0, true);
        fade->SetBlendFunc(Rastel::BlendOne, Rastel::BlendOne);
        fade->SetDrawOutput(output);
        fade->Draw();
    }

    Ostra::Camera = saved;

    Rastel::DrawCall* post =
        Ostra::GetScreenPass(Ostra::Program(PostProgram), true, &mFramebuffer, Ostra::Device->GetBackbufferOutput());
    setColor(post, 1.0f, 1.0f, 1.0f, 1.0f);
    post->Draw();
}

} // namespace Nimbra
