/*
 * Draws a model's first draw call with the caller's world matrix, the current camera and the sky
 * reflection.
 */
#include "stage/textscene.h"

#include "ostra/globals.h"
#include "ostra/render/resources.h"
#include "ostra/render/scene.h"
#include "ostra/sync/camera.h"
#include "plexa/psg/scene.h"
#include "rastel/drawcall.h"
#include "rastel/texture.h"

namespace Nimbra {

Quor::Array<Ostra::Scene, 4>* LogoSceneList = nullptr;

void DrawTextScene(const Ostra::Scene& scene, const Quor::Matrix4t<float>& world, Rastel::DrawOutput* output)
{
    Rastel::DrawCall* call = scene.GetDrawCall(0);
    call->Set(call->GetParameter(Quor::Selector("World")), world);
    call->Set(call->GetParameter(Quor::Selector("ViewProj")), Ostra::CameraViewProj());
    // The cube map is fetched by name and not through GetSkybox(), so this drawing works without a
    // Skybox instance.
    call->SetTexture(Quor::Selector("EnvMap"), Ostra::TextureCube("nimbra.jpg")->GetShaderResourceView());
    call->SetDrawOutput(output);
    call->Draw();
}

} // namespace Nimbra
