#pragma once
// Part 3, the storm: the lightning bolt inside a cloud of 4000 soft particles
// scattered around the bolt's points, over the sky, with the closing credits sliding
// through on the "scroller" track. The frame is built in Ostra::SceneTarget and laid
// onto the output together with its blurred glow (eased through "BlitSin.hlsl"). The clouds,
// soft and blended many deep, are drawn at half the resolution into a layer of
// their own and laid over the sky and the bolt at full resolution.

#include "effects/stormgeometry.h"
#include "ostra/render/scene.h"
#include "quor/object.h"

#include <utility>
#include <vector>

namespace Rastel {
class Buffer;
class DrawCall;
class Drawable;
class DrawOutput;
class InputLayout;
class Texture2D;
} // namespace Rastel

namespace Nimbra {

class CloudSprites;
class Lightning;

class CloudNoise {
public:
    typedef CloudParticle Particle;

    // Builds the lightning (drawing from the program-wide generator) and the cloud-
    // sprite set (which reseeds it), the credits scene "endcred.DAE" with "hore.hlsl",
    // the position texture (cleared once to zero) and its output; then refuses with
    // "CloudNoise requires that CurlNoise is loaded (first)" while the curl texture
    // (GlobalCurlTexture of effects/curlnoise.h) does not exist, which the part
    // table's construction order rules out in the demo object; then scatters the 4000 particles around the lightning's seed
    // points (program-wide rand() for the seed, a private generator seeded with 1 for
    // the offsets) and builds their buffer (each particle once per corner of its
    // puff), the puffs' triangles, the drawable and the draw call of "cloudslol.hlsl".
    // Raises the cache's exceptions for missing content.
    CloudNoise();
    ~CloudNoise();
    CloudNoise(const CloudNoise&) = delete;
    CloudNoise& operator=(const CloudNoise&) = delete;

    // Renders part 3 onto output (the demo framebuffer's draw output).
    void Draw(Rastel::DrawOutput* output);
    // For a frame that is not drawn: the lightning's sweeps advance as Draw advances
    // them.
    void SkipDraw();

    // The passes of Draw one by one, for benchmarks: Draw runs the sky, the
    // lightning, the cloud layer, the credits, the cloud composite, the glow and the
    // composite.
    void DrawSky();
    void DrawLightning();
    void DrawClouds();
    // DrawClouds in its two steps: the puffs into the half-resolution layer (in four
    // runs, one per quarter of a target twice its size, then laid together), and the
    // layer laid over the scene behind anything nearer than the far plane (the
    // credits; the depth buffer must have been cleared for the frame).
    void DrawCloudLayer();
    void DrawCloudComposite();
    void DrawCredits();
    // The glow: the scene blurred and eased through "BlitSin.hlsl" at the blurred
    // size.
    void DrawGlow();
    // The scene and the last glow (made first when there is none) onto output.
    void DrawComposite(Rastel::DrawOutput* output);

    // Inspection, for tests and benchmarks.
    Lightning& GetLightning() const { return *mLightning; }
    CloudSprites& GetCloudSprites() const { return *mCloudSprites; }
    Rastel::Buffer* GetParticleBuffer() const { return mParticleBuffer.GetPointer(); }
    Rastel::Drawable* GetDrawable() const { return mDrawable.GetPointer(); }
    Rastel::DrawCall* GetCloudCall() const { return mCloudCall.GetPointer(); }
    Rastel::Texture2D* GetPositionTexture() const { return mPositionTexture.GetPointer(); }
    // The last glow drawn (null before the first), in the blur's own targets.
    Rastel::Texture2D* GetGlow() const { return mGlow; }
    const Ostra::Scene& GetCredits() const { return mCredits; }
    // The index ranges of the credits drawn by the last DrawCredits (first, count): the
    // pieces in the picture, or the first piece alone when none is.
    const std::vector<std::pair<int, int>>& GetCreditsRuns() const { return mCreditsRuns; }

private:
    void createParticles();
    void splitCredits();
    // The credits' runs to draw for this frame (mCreditsRuns); false when none is in
    // the picture (the one piece drawn then is clipped away).
    bool findCreditsRuns();
    void drawCreditsRuns();

    // Every particle repeated for the four corners of its puff, and the puffs'
    // triangles.
    Quor::Managed<Rastel::Buffer> mParticleBuffer;
    Quor::Managed<Rastel::Buffer> mIndexBuffer;
    Quor::Managed<Rastel::InputLayout> mLayout;
    Quor::Managed<Rastel::Drawable> mDrawable;
    Quor::Managed<Rastel::DrawCall> mCloudCall;
    Quor::Managed<Rastel::Texture2D> mPositionTexture;
    Quor::Managed<Rastel::DrawOutput> mPositionOutput;
    // The clouds at half the resolution: their colour, and their cover (what shows
    // through of the scene, and the scene's alpha after them).
    Quor::Managed<Rastel::Texture2D> mCloudLayer;
    Quor::Managed<Rastel::Texture2D> mCloudCover;
    Quor::Managed<Rastel::DrawOutput> mCloudOutput;
    // The puffs' four runs, each in a quarter of these (the layer's size each): the
    // rasterizer gives every tile to one thread, and the clouds' densest tiles held
    // the pass back while the other threads waited. Each quarter is one output over
    // the same targets, so the four runs are one pass of the driver.
    Quor::Managed<Rastel::Texture2D> mPuffLayer;
    Quor::Managed<Rastel::Texture2D> mPuffCover;
    Quor::Managed<Rastel::DrawOutput> mPuffOutputs[4];
    // All four quarters, for the draw that clears them.
    Quor::Managed<Rastel::DrawOutput> mPuffClearOutput;
    Lightning* mLightning;
    CloudSprites* mCloudSprites;
    Ostra::Scene mCredits;
    // The credits' mesh in pieces, so only those in the picture are drawn: the lines
    // scroll through it, and every triangle costs the rasterizer's one-threaded set-up
    // even off screen. Split again when the scene's mesh is replaced.
    std::vector<CreditsPiece> mCreditsPieces;
    // The backs of the letters, sorted after the rest into an index buffer of the
    // credits' own, in pieces of their own: drawn only when the eye could see one.
    Quor::Managed<Rastel::Buffer> mCreditsIndices;
    CreditsBacks mCreditsBacks;
    std::vector<CreditsPiece> mCreditsBackPieces;
    std::vector<std::pair<int, int>> mCreditsBackRuns;
    const void* mCreditsMesh;
    std::vector<std::pair<int, int>> mCreditsRuns;
    // The last glow, in the blur's own targets.
    Rastel::Texture2D* mGlow;
};

} // namespace Nimbra
