#include "stage/skybox.h"

#include "ostra/globals.h"
#include "ostra/render/resources.h"
#include "ostra/render/scene.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/synctrack.h"
#include "plexa/psg/scene.h"
#include "quor/exception.h"
#include "rastel/drawcall.h"
#include "rastel/texture.h"

namespace Nimbra {

Skybox* GlobalSkybox = nullptr;

namespace {
Ostra::SyncTrack SubTrack("Sub");
} // namespace

struct Skybox::State {
    Ostra::Scene Box;
    Ostra::TextureCube CubeMap;
};

Skybox::Skybox() : mState(new State())
{
    try {
        mState->Box = Ostra::Scene("centerbox.dae", Ostra::Program("skybox.hlsl"));
        mState->CubeMap = Ostra::TextureCube("nimbra.jpg");
        Rastel::DrawCall* call = mState->Box.GetDrawCall(0);
        call->SetTexture(Quor::Selector("Background"), mState->CubeMap->GetShaderResourceView());
        // The shader reads the largest level only.
        call->SetSamplerFilter(Quor::Selector("BackgroundSampler"), Rastel::FilterMinMagLinearMipPoint);
        call->SetCullFace(Rastel::PolygonFaceNone);
        call->SetDepthTestEnabled(false);
    } catch (...) {
        delete mState;
        throw;
    }
    GlobalSkybox = this;
}

Skybox::~Skybox()
{
    if (GlobalSkybox == this)
        GlobalSkybox = nullptr;
    delete mState;
}

void Skybox::Draw(Rastel::DrawOutput* output)
{
    draw(output, false);
}

void Skybox::DrawBehind(Rastel::DrawOutput* output)
{
    draw(output, true);
}

void Skybox::draw(Rastel::DrawOutput* output, bool behind)
{
    Rastel::DrawCall* call = mState->Box.GetDrawCall(0);
    call->SetDepthTestEnabled(behind);
    if (behind) {
        call->SetDepthFunc(Rastel::CompareFuncLessEqual);
        call->SetDepthWriteEnabled(false);
    }
    const float subValue = SubTrack.Value();
    call->Set(call->GetParameter(Quor::Selector("Sub")), subValue);

    const Quor::Vector3 origin(0.0f, 0.0f, 0.0f);
    const Quor::Matrix4t<float> view = Ostra::LookAt(origin, Ostra::CameraForward() * 10.0f, Ostra::CameraUp());
    const Quor::Matrix4t<float> proj = Ostra::CameraProjection();
    call->Set(call->GetParameter(Quor::Selector("ViewProj")), view * proj);
    call->SetDrawOutput(output);
    call->Draw();
}

Rastel::ShaderResourceView* Skybox::GetEnvironmentMap()
{
    return mState->CubeMap->GetShaderResourceView();
}

Rastel::TextureCube* Skybox::GetCubeMap()
{
    return mState->CubeMap.Get();
}

Skybox& GetSkybox()
{
    if (!GlobalSkybox)
        throw Quor::Exception("Use of non-initialized Skybox");
    return *GlobalSkybox;
}

} // namespace Nimbra
