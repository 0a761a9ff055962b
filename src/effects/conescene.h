#pragma once
// Part 1, the arena: a spinning machine block ("cubethingy.dae") hangs over a
// textured floor and casts a shadow from a fixed light straight above it, while a
// 48 x 48 field of generated light cones and a 48 x 48 field of camera-facing
// sprites play a small animated picture rendered every frame into a 96 x 96
// framebuffer. The cones and the object's depth go into a private half-float
// layer at half the output's size, drawn before the rest: its light, rolled off and
// with its gamma glow, is resolved into a second half-size layer (with the floor's
// shadow in alpha) that the object, the floor and the sky drawn behind them each add
// in their own pass. Animation runs on the wall clock started at construction; the
// "Sub", "Strobo" and "Gamma" tracks shape it.

#include <cstdint>
#include <vector>

#include "ostra/render/framebuffer.h"
#include "ostra/render/resources.h"
#include "ostra/render/scene.h"
#include "quor/clock.h"
#include "quor/matrix.h"
#include "quor/object.h"
#include "quor/vector.h"

namespace Plexa {
namespace Psg {
class Drawable;
class Mesh;
} // namespace Psg
} // namespace Plexa

namespace Rastel {
class Buffer;
class DepthStencilView;
class DrawCall;
class DrawOutput;
class Drawable;
class InputLayout;
class ShaderResourceView;
class Texture2D;
} // namespace Rastel

namespace Nimbra {

// The grid of cones and sprites: ConeGridSize points a side.
constexpr int ConeGridSize = 48;
constexpr int ConeGridPointCount = ConeGridSize * ConeGridSize;
// Side of the square shadow map, in texels: the light's view of 30 degrees mapped
// onto this many texels a side.
constexpr int ConeShadowMapSize = 1024;
// Only the object casts a shadow, so only the middle ConeShadowRegionSize texels each
// way of that map are stored (the object's bounding sphere, 26 x 5 units about its
// centre on the light's axis, covers 227 texels); every lookup outside them is lit.
constexpr int ConeShadowRegionSize = 256;
constexpr int ConeShadowRegionOrigin = (ConeShadowMapSize - ConeShadowRegionSize) / 2;
// The floor plane (ConeFloorHeight of content/shaders/cone_common.hlsli).
constexpr float ConeFloorHeight = -330.0f;
// Side of the square screen picture, in texels.
constexpr int ConeScreenSize = 96;
// The cones' layers are this many times smaller than the output in each direction.
constexpr int ConeLayerDivisor = 2;

// The grid points (x, y) for y = 0 to 47 (outer) and x = 0 to 47 (inner).
void BuildConeGridPoints(Quor::Vector2t<int16_t> points[ConeGridPointCount]);
// The six corners of the two triangles covering the unit square, x and y pairs:
// (-1, -1), (1, -1), (1, 1), (-1, -1), (1, 1), (-1, 1).
extern const int16_t ConeCorners[12];
// A sprite's three corners, x and y pairs, in units of its radius: the equilateral
// triangle whose sides touch the unit circle, (0, 2), (-sqrt 3, -1), (sqrt 3, -1).
extern const float ConeSpriteCorners[6];

// The model's positions alone, for the passes that draw only its depth: every
// distinct position once (x, y, z floats) and the triangles in their order, as
// 32-bit indices. With cell above 0, positions in one cube of that side (of a grid
// from the origin) are merged into the first of them met, and triangles left with
// two corners together dropped. False, with out left empty, when the mesh is not an
// indexed or plain triangle list with float3 "POSITION"s, or (with a cell) has a
// position of no number or past a billion cells.
struct ConePositionMesh {
    std::vector<float> Positions;
    std::vector<uint32_t> Indices;
};
bool BuildConePositionMesh(const Plexa::Psg::Mesh& mesh, ConePositionMesh& out, float cell = 0.0f);
// The cell of the shadow and depth passes' mesh, in units of the model's radius (its
// farthest position from its origin): 1 / 26, one model unit of the machine block, a
// world unit of 5 at the object's scale.
constexpr float ConeDepthMeshCell = 1.0f / 26.0f;

// The object's world matrix at t seconds: Rz(0.6 t) Ry(0.9 t) Rx(0.3 t), scale 5,
// then the translation to (960, 960, 0), applied in that order (row vectors).
Quor::Matrix4 ConeObjectWorld(float t);

// The fixed light's view times projection. Puts Ostra::Camera at (960, 960, 2200)
// with rotation (0, -45, 0) (a pitch of -45 acts as -90: straight down), a 30 degree
// field of view and planes 100 and 4300, takes the view along the camera's forward
// direction and up vector with the camera's aspect, and restores the near and far
// planes; position, rotation and field of view stay as set.
Quor::Matrix4 ConeLightMatrix();

class ConeScene {
public:
    // Locks both framebuffers, starts the clock, builds the grid, the shadow map and
    // its views, the light matrix, the drawables and every draw call. Raises "Use of
    // non-initialized Program", "... Texture2D" or "... PsgScene" when a program,
    // texture or the model is missing.
    ConeScene();
    // Releases the draw calls, views and buffers and unlocks both framebuffers.
    ~ConeScene();
    ConeScene(const ConeScene&) = delete;
    ConeScene& operator=(const ConeScene&) = delete;

    // Renders one frame of the part onto output: the passes below, the object, the
    // sprites, the floor and the sky last. The output needs its colour cleared to
    // black and its depth to 1 (the sprites, the floor and the sky add themselves).
    void Draw(Rastel::DrawOutput* output);

    // The passes of Draw, for the benchmark and tests. BeginFrame takes the clock
    // and the camera's matrices for the passes after it. The shadow and depth passes
    // clear their framebuffers themselves, just before their first draw.
    void BeginFrame();
    void DrawScreen(); // the 96 x 96 picture
    void DrawShadow(); // the shadow map at depth 1, then the object into it (lit until the first)
    void DrawDepth();  // the main framebuffer black at depth 1, then the object's depth
    void DrawCones();  // the generated cones into the main framebuffer
    // The cones' light resolved into the light layer: rolled off so bright beams
    // saturate to colour, plus the glow (the light raised to "Gamma"); in alpha the
    // floor's shadow seen through each texel (lit until the first DrawLight).
    void DrawLight();
    void DrawObject(Rastel::DrawOutput* output); // the spinning object, with the cones' light
    // The camera-facing sprites, added where the object is not.
    void DrawSprites(Rastel::DrawOutput* output);
    // The shadowed floor with the cones' light, added behind the object.
    void DrawFloor(Rastel::DrawOutput* output);
    // The sky with the cones' light, added where the output's depth is still 1 (the
    // floor and the object add the light themselves).
    void DrawSky(Rastel::DrawOutput* output);

    // The light matrix computed at construction.
    const Quor::Matrix4& GetLightMatrix() const { return mLightMatrix; }
    // The object's world matrix of the current frame (set by BeginFrame).
    const Quor::Matrix4& GetWorld() const { return mWorld; }
    // Seconds since construction, as BeginFrame last read them.
    float GetFrameTime() const { return mTime; }
    // The shadow map's stored region (ConeShadowRegionSize square; its texel (0, 0) is
    // the map's texel ConeShadowRegionOrigin each way).
    Rastel::Texture2D* GetShadowMap() const { return mShadowMap.GetPointer(); }
    // The cones' layer (half the output's size, half-float, with depth) and their
    // resolved light (the same size, half-float).
    Ostra::Framebuffer& GetMainFramebuffer() { return mMainFramebuffer; }
    Ostra::Framebuffer& GetLightFramebuffer() { return mLightFramebuffer; }
    Ostra::Framebuffer& GetScreenFramebuffer() { return mScreenFramebuffer; }

private:
    // Sets the parameters by which a pass at the output's size reads the light layer.
    void setLightParameters(Rastel::DrawCall* call);
    // The shadow and depth passes' draw calls over the model's welded positions, made
    // again when the model was reloaded (over its own vertices if they cannot be welded).
    void updateDepthCalls();

    Ostra::Framebuffer mMainFramebuffer;
    Ostra::Framebuffer mLightFramebuffer;
    Ostra::Framebuffer mScreenFramebuffer;
    Quor::Managed<Rastel::Buffer> mGridBuffer;
    Quor::Managed<Rastel::Buffer> mCornerBuffer;
    Quor::Managed<Rastel::Buffer> mSpriteBuffer;
    Quor::Managed<Rastel::InputLayout> mGridLayout, mSpriteLayout, mFloorLayout;
    Quor::Managed<Rastel::Drawable> mGridDrawable, mSpriteDrawable, mFloorDrawable;
    Quor::Managed<Rastel::DrawCall> mGeneratorCall;
    Quor::Managed<Rastel::DrawCall> mSpriteCall;
    Quor::Managed<Rastel::DrawCall> mObjectCall;
    Quor::Managed<Rastel::DrawCall> mShadowCall;
    Quor::Managed<Rastel::DrawCall> mObjectDepthCall;
    // The model the depth calls were made for, and their geometry.
    Quor::Managed<Plexa::Psg::Drawable> mDepthSource;
    Quor::Managed<Rastel::Buffer> mPositionBuffer, mPositionIndexBuffer;
    Quor::Managed<Rastel::InputLayout> mPositionLayout;
    Quor::Managed<Rastel::Drawable> mPositionDrawable;
    Quor::Managed<Rastel::DrawCall> mFloorCall;
    Quor::Managed<Rastel::Texture2D> mShadowMap;
    Quor::Managed<Rastel::ShaderResourceView> mShadowMapView;
    Quor::Managed<Rastel::DepthStencilView> mShadowDepthView;
    Quor::Managed<Rastel::DrawOutput> mShadowOutput;
    Quor::Timer mClock;
    Quor::Matrix4 mLightMatrix;

    Ostra::Program mScreenProgram;
    Ostra::Program mLightProgram;
    Ostra::Program mSkyProgram, mStageSkyProgram;
    Ostra::Texture2D mP1, mP2, mScroll;

    // The frame's values, from BeginFrame.
    float mTime;
    float mSub;
    Quor::Matrix4 mWorld, mView, mProj, mViewProj;
};

} // namespace Nimbra
