#pragma once
// The cloud-sprite set: a shell of 900 soft sprites at radius 40 to 280 around the
// origin, drawn by the mechanical objects and also built (not drawn) by the cloud
// noise. Construction reseeds the program-wide generator with 43981 and draws the
// sprites from it, so the shell is the same on every run.

#include "effects/mechgeometry.h"
#include "quor/object.h"
#include "rastel/forward.h"

namespace Nimbra {

class CloudSprites {
public:
    // Builds the 900 x 6 vertices from Quor::SharedRandom, their buffer, the layout
    // ("POSITION", "UV", "UVOFF", "ALPHA"; stride 32), the triangle list and the draw
    // call of "mechcloud.hlsl" with "COLOR" (0.85, 0.85, 0.85, 1), "TEX" =
    // "clouds.jpg", depth writes off and alpha blending (SrcAlpha, InvSrcAlpha) on
    // target 0. Raises the cache's exceptions when a resource is missing.
    CloudSprites();
    ~CloudSprites();
    CloudSprites(const CloudSprites&) = delete;
    CloudSprites& operator=(const CloudSprites&) = delete;

    // Draws the shell onto output with the camera's view ("WV") and projection ("P"):
    // each sprite cut to the outline of its puff (BuildCloudSpriteOutlines), which
    // leaves out only pixels the sprite does not change.
    void Draw(Rastel::DrawOutput* output);
    // The same with every sprite as its whole quad: the same picture at more cost.
    void DrawQuads(Rastel::DrawOutput* output);
    // The outlines onto a layer of their own, cleared to 0: its colour becomes what
    // Draw adds to the picture (the sprites' colour weighted by their alpha), its
    // alpha their cover, so the layer laid over a picture with a (One, InvSrcAlpha)
    // blend gives what Draw would have drawn onto it.
    void DrawLayer(Rastel::DrawOutput* output);

    // The draw calls of the whole quads and of the outlines.
    Rastel::DrawCall* GetDrawCall() const { return mDrawCall.GetPointer(); }
    Rastel::DrawCall* GetOutlineCall() const { return mOutlineCall.GetPointer(); }
    Rastel::DrawCall* GetLayerCall() const { return mLayerCall.GetPointer(); }
    Rastel::Buffer* GetVertexBuffer() const { return mVertexBuffer.GetPointer(); }

private:
    Quor::Managed<Rastel::Buffer> mVertexBuffer;
    Quor::Managed<Rastel::InputLayout> mLayout;
    Quor::Managed<Rastel::Drawable> mDrawable;
    Quor::Managed<Rastel::DrawCall> mDrawCall;
    Quor::Managed<Rastel::Buffer> mOutlineBuffer;
    Quor::Managed<Rastel::Buffer> mOutlineIndices;
    Quor::Managed<Rastel::Drawable> mOutlineDrawable;
    Quor::Managed<Rastel::DrawCall> mOutlineCall;
    Quor::Managed<Rastel::DrawCall> mLayerCall;
};

} // namespace Nimbra
