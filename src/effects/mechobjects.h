#pragma once
// Part 2 of the production, the mechanical objects: inside a pooled framebuffer the
// production's logo, the makers' logo (from 46 s of music on), a swarm of
// 2000 black chrome cubes streaming along a path and bursting apart, an egg of seven
// ceramic pieces that opens outwards, the sky behind them and a shell of cloud
// sprites; a bloom pass then lays the frame with a blurred copy onto the output.
//
// Tracks: "MechCubeSplinePos" (the swarm's place on its path, hidden from 2 on),
// "MechOpenAmt" (the egg's opening), "Shockwave", "MechSphereMix1",
// "MechSphereMix2" (the egg's shader).

#include "effects/mechclouds.h"
#include "effects/mechgeometry.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/scene.h"
#include "quor/array.h"
#include "quor/matrix.h"
#include "quor/object.h"
#include "rastel/forward.h"

namespace Nimbra {

// The makers' logo: "vessir.dae" drawn with "vessirlogo.hlsl". Owned by the
// mechanical objects: created by their first construction (later ones refill it) and
// never freed or cleared. Read only by their DrawLogos.
extern Ostra::Scene* MakersLogoScene;

// The makers' logo is drawn from this music time (seconds) on; the part table's row
// for part 2 gives the same time, so the start-up warm-up draws it.
constexpr double MakersLogoFrom = 46.0;

class MechObjects {
public:
    // Builds the mech framebuffer's description, the bloom call, the cube swarm (from
    // the reseeded program-wide generator), the egg and the cloud sprites, and
    // publishes the makers' logo scene. Raises the cache's exceptions for a missing
    // program, texture or scene.
    MechObjects();
    ~MechObjects();
    MechObjects(const MechObjects&) = delete;
    MechObjects& operator=(const MechObjects&) = delete;

    // While R is held: the camera to (-40, 0, 0) with its angles at 0 (the demo
    // restores the camera after the frame).
    void Update();
    // Renders the part onto output: the steps below in their order.
    void Draw(Rastel::DrawOutput* output);

    // The steps of Draw. BeginFrame locks the mech framebuffer from the pool and
    // clears its depth to 1 (the colour is covered by what follows); the next five draw into it, in the
    // order declared here; DrawBloom lays it, with its blur and the cloud layer, onto
    // output; EndFrame gives it back.
    void BeginFrame();
    // The production's logo, and the makers' logo from 46 s of music on.
    void DrawLogos();
    // Only while "MechCubeSplinePos" is below 2.
    void DrawSwarm();
    void DrawEgg();
    // The sky behind what the three steps before drew (where the depth is still 1).
    void DrawSky();
    // The cloud sprites at half the resolution, into a layer of their own (cleared
    // first) with a depth of its own: the nearest of the frame's depths under each of
    // its pixels. The soft puffs blended many deep cost a quarter of the pixels so.
    // DrawBloom lays the layer over the frame.
    void DrawClouds();
    // Instead of DrawClouds, for comparison: the sprites straight onto the frame at
    // its full size, the layer left clear.
    void DrawCloudsFullSize();
    // The frame with the cloud layer over it (see "mechbloom.hlsl"), and its blur.
    void DrawBloom(Rastel::DrawOutput* output);
    void EndFrame();

    const MechCubeInstance* GetCubeInstances() const { return mCubeInstances.GetData(); }
    // The cube mesh in slot 0 and the instance matrices in slot 1, rewritten by every
    // Draw that draws the swarm.
    Rastel::Drawable* GetCubeDrawable() const { return mCubeDrawable.GetPointer(); }
    // A piece of the shell at the full grid (level 0) or a coarser level: its distinct
    // vertices and the indices of its triangles (IndexTriangleList).
    Rastel::Drawable* GetEggPiece(int piece, int level = 0) const { return mEggDrawables[level][piece].GetPointer(); }
    CloudSprites& GetCloudSprites() { return *mClouds; }
    Ostra::Framebuffer& GetFramebuffer() { return *mFramebuffer; }
    // The half-size cloud layer's framebuffer (locked from DrawClouds to DrawBloom).
    Ostra::Framebuffer& GetCloudLayer() { return *mCloudLayer; }

private:
    void buildSwarm();
    void buildEgg();
    // Locks the cloud layer, clears it and gives it its depth (when not yet locked).
    void beginCloudLayer();

    // Members in construction order.
    Ostra::Framebuffer* mFramebuffer;
    Rastel::DrawCall* mBloom; // owned by the screen-pass cache

    Quor::Array<MechCubeInstance, 1> mCubeInstances;
    Quor::Array<Quor::Matrix4, 1> mCubeMatrices;
    Quor::Managed<Rastel::Buffer> mCubeVertices;
    Quor::Managed<Rastel::Buffer> mCubeIndices;
    Quor::Managed<Rastel::Buffer> mCubeInstanceBuffer;
    Quor::Managed<Rastel::InputLayout> mCubeLayout;
    Quor::Managed<Rastel::Drawable> mCubeDrawable;
    Quor::Managed<Rastel::DrawCall> mCubeCall;

    Quor::Managed<Rastel::InputLayout> mEggLayout;
    // The programs of the shell's sides and glazes (mechobjects.cpp: EggShading).
    static constexpr int EggShadingCount = 4;
    // Per level of detail, per piece (and per shading).
    Quor::Managed<Rastel::Buffer> mEggBuffers[MechEggLevelCount][MechEggPieceCount];
    Quor::Managed<Rastel::Buffer> mEggIndexBuffers[MechEggLevelCount][MechEggPieceCount];
    Quor::Managed<Rastel::Drawable> mEggDrawables[MechEggLevelCount][MechEggPieceCount];
    // Per band (0: the cells away from the poles, 1: those near them) and shading.
    Quor::Managed<Rastel::DrawCall> mEggCalls[MechEggLevelCount][MechEggPieceCount][2][EggShadingCount];
    bool mEggBandEmpty[MechEggLevelCount][MechEggPieceCount][2] = {};
    // A sphere about each piece of the closed shell (for the view and the level).
    MechEggBounds mEggBounds[MechEggPieceCount];
    // Whether every shading has been drawn once (the driver compiles at first draw).
    bool mEggShadingsDrawn = false;

    CloudSprites* mClouds;
    Ostra::Framebuffer* mCloudLayer;
    Rastel::DrawCall* mCloudPrep;      // owned by the screen-pass cache
    Ostra::Program mSkyProgram;        // the sky in the machine's light ("mechsky.hlsl")
};

} // namespace Nimbra
