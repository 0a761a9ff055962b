#pragma once
// The one pattern every text and logo model is drawn with (the logo, the info text,
// the makers' logo, the credits): on the scene's first draw call "World" as the
// caller gives it, "ViewProj" = the camera's view times projection (with the camera
// position), "EnvMap" = the sky cube map "nimbra.jpg", the output; then that first
// draw call is drawn, and only that one.

#include "quor/array.h"
#include "quor/matrix.h"

namespace Ostra {
class Scene;
}
namespace Rastel {
class DrawOutput;
}

namespace Nimbra {

// Draws the scene's first draw call as above. Raises "Use of non-initialized Scene"
// for a scene that is not loaded.
void DrawTextScene(const Ostra::Scene& scene, const Quor::Matrix4t<float>& world, Rastel::DrawOutput* output);

// The logo scene list: one element, "logo.dae" with "textstuff.hlsl". Owned by the
// demo object: created by its construction (after the parts) and never freed; a demo
// object built again replaces the list of the one before. Null before. Read by the
// mechanical objects, which draw element 0 as the production's logo.
extern Quor::Array<Ostra::Scene, 4>* LogoSceneList;

} // namespace Nimbra
