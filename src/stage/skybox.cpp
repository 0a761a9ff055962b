/*
 * Draws a cube-mapped box around the viewer and hands the same cube map out for reflections. The
 * constructor loads the resources and sets the lasting draw state; the public drawing methods then
 * pass a draw call to the private draw(), which sets the depth mode, parameters and output anew
 * before issuing it. The latest constructed instance is the one GetSkybox() returns.
 */
#include "stage/skybox.h"

#include <cmath>

#include "ostra/globals.h"
#include "ostra/render/resources.h"
#include "ostra/render/scene.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/synctrack.h"
#include "plexa/psg/scene.h"
#include "quor/exception.h"
#include "rastel/device.h"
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
    // A constructor that throws never gets its destructor run, so the state is freed here before
    // the exception goes on.
    try {
        mState->Box = Ostra::Scene("centerbox.dae", Ostra::Program("skybox.hlsl"));
        mState->CubeMap = Ostra::TextureCube("nimbra.jpg");
        Rastel::DrawCall* call = mState->Box.GetDrawCall(0);
        call->SetTexture(Quor::Selector("Background"), mState->CubeMap->GetShaderResourceView());
        call->SetCullFace(Rastel::PolygonFaceNone);
        call->SetDepthTestEnabled(false);
    } catch (...) {
        delete mState;
        throw;
    }
    // Published last, so a failed load leaves the global pointer as it was.
    GlobalSkybox = this;
}

Skybox::~Skybox()
{
    // If a second skybox was built meanwhile, the pointer is that one's and must survive this
    // destruction.
    if (GlobalSkybox == this)
        GlobalSkybox = nullptr;
    delete mState;
}

float Skybox::skyLevel() const
{
    // Texels of a face per pixel at the screen's centre, where the screen shows the
    // tangent of half the field of view over half its (scaled) height, and a face's
    // half size is a tangent of 1; the level is its logarithm (0 where the sky is
    // magnified).
    const float height = static_cast<float>(Ostra::ScreenSize.y) * Ostra::Device->GetSceneScale();
    const float face = static_cast<float>(mState->CubeMap->GetFaceSize());
    const float halfAngle = Ostra::Camera.Fov * 0.5f * 3.14159265f / 180.0f;
    // The negated comparisons also catch NaN. The upper bound stops just short of a quarter turn,
    // where the tangent grows without limit.
    if (!(height > 0.0f) || !(halfAngle > 0.0f) || !(halfAngle < 1.57f))
        return 0.0f;
    // With a face of 2048, a 90 degree field of view and a height of 1024, this is 2048 * 1 / 1024
    // = 2, giving level 1.
    const float texelsPerPixel = face * std::tan(halfAngle) / height;
    return texelsPerPixel > 1.0f ? std::log2(texelsPerPixel) : 0.0f;
}

void Skybox::Draw(Rastel::DrawOutput* output)
{
    draw(mState->Box.GetDrawCall(0), output, false);
}

void Skybox::DrawBehind(Rastel::DrawOutput* output)
{
    draw(mState->Box.GetDrawCall(0), output, true);
}

Rastel::DrawCall* Skybox::GetDrawCall(const Ostra::Program& program)
{
    // The scene cache keeps one draw call per program.
    Rastel::DrawCall* call = Ostra::Scene("centerbox.dae", program).GetDrawCall(0);
    call->SetTexture(Quor::Selector("Background"), mState->CubeMap->GetShaderResourceView());
    call->SetCullFace(Rastel::PolygonFaceNone);
    return call;
}

void Skybox::DrawBehind(Rastel::DrawOutput* output, Rastel::DrawCall* call)
{
    if (!call)
        QUOR_THROW(Quor::NullPointerException);
    draw(call, output, true);
}

void Skybox::draw(Rastel::DrawCall* call, Rastel::DrawOutput* output, bool behind)
{
    // Draw and DrawBehind share one draw call, so the mode is set each time or the previous draw's
    // would remain.
    call->SetDepthTestEnabled(behind);
    if (behind) {
        // The box's depth equals the cleared 1, which a strict less-than test would reject.
        call->SetDepthFunc(Rastel::CompareFuncLessEqual);
        call->SetDepthWriteEnabled(false);
    }
    const float subValue = SubTrack.Value();
    call->Set(call->GetParameter(Quor::Selector("Sub")), subValue);

    const Quor::Vector3 origin(0.0f, 0.0f, 0.0f);
    // With the eye at the origin, the camera's position drops out and only its rotation remains.
    const Quor::Matrix4t<float> view = Ostra::LookAt(origin, Ostra::CameraForward() * 10.0f, Ostra::CameraUp());
    const Quor::Matrix4t<float> proj = Ostra::CameraProjection();
    call->Set(call->GetParameter(Quor::Selector("ViewProj")), view * proj);
    call->Set(call->GetParameter(Quor::Selector("SkyLevel")), skyLevel());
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
