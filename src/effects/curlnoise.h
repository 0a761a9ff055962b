#pragma once
// Part 0: ten thousand particles moved on the graphics device through the curl field
// by a stream-output step at a fixed 60 Hz, drawn as ray-traced spheres into a small
// geometry buffer, darkened by additively accumulated sphere occlusion, lit by a
// deferred pass over the sky next to the turning info text, laid onto the demo
// framebuffer with a blurred copy added as glow.
//
// The effect also owns the curl field (effects/curlfield.h): loaded from or computed
// into "cache/curl.dat" and uploaded as the signed-normalised 3D texture published
// through GlobalCurlTexture for the cloud particles.

#include "effects/curlfield.h"
#include "ostra/render/resources.h"
#include "ostra/render/scene.h"
#include "quor/object.h"

namespace Rastel {
class Buffer;
class DrawCall;
class Drawable;
class DrawOutput;
class InputLayout;
class OutputLayout;
class StreamOutput;
class Texture2D;
class Texture3D;
} // namespace Rastel

namespace Nimbra {

// The curl texture: 32^3, FormatRGBA_8_8_8_8_Int_Normalize, one level, shader
// resource only. Owned by the curl noise: null until it has been constructed; set by
// its construction and withdrawn only by its destruction (after the demo object has
// destroyed the cloud particles that use it, the part table constructing the curl
// noise first). Read by the cloud noise (effects/stormclouds.h), which refuses to
// build without it.
extern Rastel::Texture3D* GlobalCurlTexture;

class CurlNoise {
public:
    typedef CurlParticle Particle;

    // Builds the info text, the geometry buffer and its outputs, the curl field and
    // texture, the particles and their buffers, the simulation, sphere and
    // occlusion draw calls. Raises "Use of non-initialized Program" or "Use of
    // non-initialized Scene" for missing content.
    CurlNoise();
    ~CurlNoise();
    CurlNoise(const CurlNoise&) = delete;
    CurlNoise& operator=(const CurlNoise&) = delete;

    // Grants the frame's delta time to the simulation while the music plays and
    // "Shockwave" is above 0, then runs every 1/60 s step it covers. While R is held
    // the camera is put at (-40, 0, 0) looking along +x.
    void Update();
    // Renders the effect onto output (the demo framebuffer's draw output).
    void Draw(Rastel::DrawOutput* output);

    // One simulation step: all particles through "curl.hlsl" from the current buffer
    // into the other, with "Attractor" at the current row.
    void Step();

    // Inspection, for tests and benchmarks.
    const CurlField& GetField() const { return *mField; }
    CurlFieldOrigin GetFieldOrigin() const { return mFieldOrigin; }
    Rastel::Texture3D* GetCurlTexture() const { return mCurlTexture.GetPointer(); }
    double GetStepClock() const { return mStepClock; }
    double GetSimulationClock() const { return mSimulationClock; }
    long GetStepCount() const { return mStepCount; }
    // False: the next step reads buffer A and writes B; true: reads B, writes A.
    bool GetPingPong() const { return mPingPong; }
    Rastel::Buffer* GetParticleBuffer(int index) const;
    // The buffer the next step reads (the output of the last step).
    Rastel::Buffer* GetLatestBuffer() const { return GetParticleBuffer(mPingPong ? 1 : 0); }
    Rastel::Drawable* GetDrawable() const { return mDrawable.GetPointer(); }
    Rastel::Texture2D* GetPositionBuffer() const { return mPositionBuffer.GetPointer(); }
    // World normals biased to 0..1, the particle's tint key as alpha.
    Rastel::Texture2D* GetNormalBuffer() const { return mNormalBuffer.GetPointer(); }
    Rastel::Texture2D* GetOcclusionBuffer() const { return mOcclusionBuffer.GetPointer(); }
    // Whether the point passes of spheres and occlusion clip away the points they do
    // not draw instead of drawing them as single pixels that change nothing (false,
    // the default: the same pixels, cheaper for the device). For comparison in tests
    // and benchmarks.
    void SetClipsDropped(bool enabled) { mClipsDropped = enabled; }
    bool GetClipsDropped() const { return mClipsDropped; }
    Rastel::DrawCall* GetSimulationCall() const { return mSimulationCall.GetPointer(); }
    Rastel::DrawCall* GetSphereCall() const { return mSphereCall.GetPointer(); }
    Rastel::DrawCall* GetLargeSphereCall() const { return mLargeSphereCall.GetPointer(); }
    Rastel::DrawCall* GetOcclusionCall() const { return mOcclusionCall.GetPointer(); }

    // The passes of Draw one by one (Draw runs them in this order), for benchmarks.
    void DrawSpheres();
    void DrawSky();
    void DrawOcclusion();
    void DrawLighting();
    void DrawInfoText();
    void DrawComposite(Rastel::DrawOutput* output);

private:
    void createTargets();
    void createCurlTexture();
    void createParticles();

    // First, so that the draw calls that bind the texture go before it.
    CurlField* mField;
    CurlFieldOrigin mFieldOrigin;
    Quor::Managed<Rastel::Texture3D> mCurlTexture;

    Quor::Managed<Rastel::Buffer> mParticleBuffers[2];
    Quor::Managed<Rastel::InputLayout> mLayout;
    Quor::Managed<Rastel::Drawable> mDrawable;
    Quor::Managed<Rastel::OutputLayout> mStreamLayout;
    Quor::Managed<Rastel::DrawCall> mSimulationCall;
    Quor::Managed<Rastel::StreamOutput> mStreamOutputs[2];
    bool mPingPong;
    Quor::Managed<Rastel::DrawCall> mSphereCall;
    Quor::Managed<Rastel::DrawCall> mLargeSphereCall;
    Quor::Managed<Rastel::DrawCall> mOcclusionCall;
    Quor::Managed<Rastel::Texture2D> mPositionBuffer;
    Quor::Managed<Rastel::Texture2D> mNormalBuffer;
    Quor::Managed<Rastel::Texture2D> mOcclusionBuffer;
    bool mClipsDropped;
    Quor::Managed<Rastel::DrawOutput> mGeometryOutput;
    Quor::Managed<Rastel::DrawOutput> mOcclusionOutput;
    double mStepClock;
    double mSimulationClock;
    Ostra::Scene mInfoText;
    long mStepCount;
};

} // namespace Nimbra
