#include "effects/stormclouds.h"

#include "demo/parts.h"
#include "effects/curlnoise.h"
#include "effects/mechclouds.h"
#include "effects/skybox.h"
#include "effects/stormlightning.h"
#include "effects/textscene.h"
#include "ostra/globals.h"
#include "ostra/render/resources.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/syncdevice.h"
#include "quor/exception.h"
#include "quor/rect.h"
#include "rastel/buffer.h"
#include "rastel/device.h"
#include "rastel/drawable.h"
#include "rastel/drawcall.h"
#include "rastel/layout.h"
#include "rastel/output.h"
#include "rastel/texture.h"
#include "rastel/view.h"

#include <vector>

namespace Nimbra {

NIMBRA_REGISTER_PART(3, Nimbra::CloudNoise);

namespace {

const int kStride = static_cast<int>(sizeof(CloudParticle));

Rastel::GraphicsDevice* device()
{
    if (!Ostra::Device)
        throw Quor::Exception("Use of non-initialized GraphicsDevice");
    return Ostra::Device;
}

float trackValue(const char* name)
{
    return Ostra::Sync ? Ostra::Sync->GetValue(name, Ostra::Sync->GetRow()) : 0.0f;
}

void requireSceneTarget()
{
    if (!Ostra::SceneTarget || !Ostra::SceneOutput)
        throw Quor::Exception("Use of non-initialized Texture2D");
}

} // namespace

CloudNoise::CloudNoise() : mLightning(nullptr), mCloudSprites(nullptr)
{
    try {
        // 1. The lightning, the cloud sprites and the credits.
        mLightning = new Lightning();
        mCloudSprites = new CloudSprites();
        mCredits = Ostra::Scene("endcred.DAE", Ostra::Program("hore.hlsl"));
        mCredits.GetDrawCall(0);

        // 2. The position texture, cleared once: no pass renders into it.
        Rastel::GraphicsDevice* dev = device();
        const int width = Ostra::ScreenSize.x, height = Ostra::ScreenSize.y;
        const Rastel::BindFlags flags =
            static_cast<Rastel::BindFlags>(Rastel::BindRenderTarget | Rastel::BindShaderResource);
        mPositionTexture = dev->CreateTexture2D(flags, Quor::FormatRGBA_16_16_16_16_Float, width, height, 1);
        mPositionTexture->GetRenderTargetView()->Clear(Quor::Vector4(0.0f, 0.0f, 0.0f, 0.0f));
        const Quor::Recti viewport(0, 0, width, height);
        Rastel::RenderTargetView* target = mPositionTexture->GetRenderTargetView();
        mPositionOutput =
            dev->CreateDrawOutput(dev->GetBackbufferDepthStencilView(), 1, &target, 1, &viewport, &viewport);

        // 3. The curl noise must have been built first.
        if (!GlobalCurlTexture)
            QUOR_THROW_IN("Nimbra::CloudNoise::CloudNoise", Quor::Exception,
                          "CloudNoise requires that CurlNoise is loaded (first)");

        // 4, 5. The particles and their draw call.
        createParticles();
    } catch (...) {
        delete mCloudSprites;
        delete mLightning;
        throw;
    }
}

CloudNoise::~CloudNoise()
{
    delete mCloudSprites;
    delete mLightning;
}

void CloudNoise::createParticles()
{
    std::vector<CloudParticle> particles(CloudParticleCount);
    Quor::Random offsets(CloudParticleSeed);
    ScatterCloudParticles(mLightning->GetSeedPoints(), ProgramRand, offsets, particles.data(), CloudParticleCount);

    Rastel::GraphicsDevice* dev = device();
    const Rastel::BindFlags flags = static_cast<Rastel::BindFlags>(Rastel::BindVertexBuffer | Rastel::BindStreamOutput);
    mParticleBuffer = dev->CreateBuffer(flags, Rastel::UsageDefault, kStride * CloudParticleCount, particles.data());
    mLayout = dev->CreateInputLayout();
    mLayout->AddVertexAttribute(Quor::Selector("POSITION"), 0, Quor::FormatRGB_32_32_32_Float, 0, 0);
    mLayout->AddVertexAttribute(Quor::Selector("VELOCITY"), 0, Quor::FormatRGB_32_32_32_Float, 0, 12);
    mDrawable = dev->CreateDrawable(mLayout.Get(), Rastel::PrimitiveTypePointList);
    mDrawable->SetVertexBuffer(0, mParticleBuffer.Get(), kStride);
    mDrawable->SetVertexCount(CloudParticleCount);
    mCloudCall = dev->CreateDrawCall(mDrawable.Get(), Ostra::Program("cloudslol.hlsl").Get());
    mCloudCall->SetCullFace(Rastel::PolygonFaceNone);
    // The puffs are soft and blended many deep, so one mip level (bilinear) reads as
    // the blend of two would, at a good part less of the cost per pixel.
    mCloudCall->SetSamplerFilter(Quor::Selector("TexSampler"), Rastel::FilterMinMagLinearMipPoint);
}

void CloudNoise::Draw(Rastel::DrawOutput* output)
{
    DrawSky();
    DrawLightning();
    DrawClouds();
    DrawCredits();
    DrawComposite(output);
    DrawGlow(output);
}

void CloudNoise::DrawSky()
{
    requireSceneTarget();
    Ostra::SceneTarget->GetRenderTargetView()->Clear(Quor::Vector4(0.013f, 0.043f, 0.01f, 1.0f));
    GetSkybox().Draw(Ostra::SceneOutput);
}

void CloudNoise::DrawLightning()
{
    mLightning->Draw(mPositionTexture.Get());
}

void CloudNoise::DrawClouds()
{
    requireSceneTarget();
    const Quor::Matrix4 view = Ostra::CameraView();
    Rastel::DrawCall* call = mCloudCall.Get();
    call->SetDrawOutput(Ostra::SceneOutput);
    call->Set(call->GetParameter(Quor::Selector("View")), view);
    call->Set(call->GetParameter(Quor::Selector("ViewInv")), view.Inverse());
    call->Set(call->GetParameter(Quor::Selector("Proj")), Ostra::CameraProjection());
    call->SetTexture(Quor::Selector("Tex"), Ostra::Texture2D("clouds.jpg")->GetShaderResourceView());
    call->SetDepthTestEnabled(false);
    call->SetBlendEnabled(0, true);
    call->SetBlendOp(Rastel::BlendOpAdd);
    call->SetBlendFunc(Rastel::BlendSrcAlpha, Rastel::BlendInvSrcAlpha);
    call->Draw();
}

void CloudNoise::DrawCredits()
{
    requireSceneTarget();
    DrawTextScene(mCredits, CreditsWorld(trackValue("scroller")), Ostra::SceneOutput);
}

void CloudNoise::DrawComposite(Rastel::DrawOutput* output)
{
    requireSceneTarget();
    Ostra::Blit(Ostra::SceneTarget, output);
}

void CloudNoise::DrawGlow(Rastel::DrawOutput* output)
{
    requireSceneTarget();
    Rastel::Texture2D* blurred = Ostra::Blur(Ostra::SceneTarget, 3.5f, 2);
    Rastel::DrawCall* call = Ostra::GetScreenPass(Ostra::Program("BlitSin.hlsl"));
    call->SetTexture(Quor::Selector("Source"), blurred->GetShaderResourceView());
    call->Set(call->GetParameter(Quor::Selector("Gamma")), trackValue("Gamma"));
    call->Set(call->GetParameter(Quor::Selector("SceneCrop")), device()->SceneCropOf(blurred));
    call->SetDrawOutput(output);
    call->SetBlendEnabled(0, true);
    call->SetBlendFunc(Rastel::BlendOne, Rastel::BlendOne);
    call->SetDepthTestEnabled(false);
    call->Draw();
}

} // namespace Nimbra
