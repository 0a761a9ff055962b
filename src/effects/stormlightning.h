#pragma once
// The lightning of the storm part: a branching bolt grown once at start-up through
// the curl field read back from "cache/curl.dat", turned into thin tubes (bands the
// vertex stage turns to face the eye) and drawn additively into the scene target while two sweeps run along it, so the
// strike travels along the bolt. The cloud noise owns it, draws it every frame of
// part 3 and scatters its cloud particles around the bolt's points.

#include "effects/stormgeometry.h"
#include "quor/object.h"

namespace Rastel {
class DrawCall;
class Texture2D;
} // namespace Rastel

namespace Nimbra {

// The bolt's draw call: grows the root branch from Quor::SharedRandom, appends the
// seed points (10 x, 10 y, -10 z) of every bolt point to seeds, builds the band mesh
// (vertex buffer, 32-bit index buffer, "POSITION", "AXIS", "T", "WIDTH", "SIDE" at
// stride 36) and the draw call of "lightning.hlsl" without culling, additive blending (One,
// One) on target 0 and depth test and writes off. Hands the caller the first
// reference. Raises "Use of non-initialized Program" when the program is missing.
Rastel::DrawCall* createLightningDC(const CurlField& field, LightningSeedPoints& seeds);

class Lightning {
public:
    // Reads the curl field from "cache/curl.dat" and builds draw call 0 and the seed
    // points from it. When the file cannot be read completely, the field is computed
    // as the curl noise computes it from a generator in its starting state (without
    // touching the program-wide one).
    Lightning();
    ~Lightning();
    Lightning(const Lightning&) = delete;
    Lightning& operator=(const Lightning&) = delete;

    // Draws the bolt into Ostra::SceneTarget with the camera's view ("WVP"),
    // "PB" = positionTexture, "C" = 0.1 x "C", and the sweeps "Time" and "Time2" after
    // adding "V0" and "V1" times the frame's delta time to their accumulators.
    void Draw(Rastel::Texture2D* positionTexture);
    // The sweeps' step of Draw alone, for a frame that is not drawn.
    void Advance();

    const LightningSeedPoints& GetSeedPoints() const { return mSeedPoints; }
    Rastel::DrawCall* GetDrawCall() const { return mDrawCalls[mSelected].GetPointer(); }
    // Whether the field came from the cache file.
    bool FieldWasRead() const { return mFieldRead; }

    static constexpr int DrawCallCount = 10;

private:
    // Only the first is created and drawn.
    Quor::Managed<Rastel::DrawCall> mDrawCalls[DrawCallCount];
    int mUnused;
    int mSelected;
    LightningSeedPoints mSeedPoints;
    bool mFieldRead;
};

} // namespace Nimbra
