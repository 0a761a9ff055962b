#pragma once
// The production: owns every effect and composes each frame. Each frame clears the
// demo framebuffer, lets the "Part" track choose the one effect that draws into it
// (with the camera shaken by "Camshake"), restores the camera, and draws the final
// pass ("postproc2.hlsl" and its variants) onto the device's back buffer: the scene
// with the overlay "std_overlay.png" and the fades "Black" and "White" laid over it,
// then the grade, all in one pass.

#include <functional>

#include "demo/sequencer.h"
#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"
#include "quor/object.h"
#include "rastel/output.h"
#include "rastel/texture.h"

namespace Nimbra {

class Skybox;

// Told of each step of the demo's start-up as it ends: what it was ("Genesis",
// "warm-up: Genesis", ...), the share done so far and the whole, in units of about
// what a step takes on a first run.
typedef std::function<void(const char* step, int done, int total)> LoadProgress;

class Demo {
public:
    // Builds the demo framebuffer's description, constructs the registered parts in
    // the part table's order (stage/parts.h) and the skybox, loads the overlay,
    // creates the logo scene list, locks the framebuffer and, unless warmUp is false,
    // warms the driver up (WarmUp). Raises the loaders' exceptions for any missing
    // resource.
    // progress, when given, is told of each step of loading and warming up as it ends.
    explicit Demo(bool warmUp = true, LoadProgress progress = nullptr);
    // Destroys the effects in reverse order and unlocks the framebuffer.
    ~Demo();
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    // Draws one frame into the back buffer (without presenting it).
    void Render();
    // Runs one frame as Render does but draws nothing: the selected part updates and
    // advances what its drawing would (Part::SkipDraw), under the same shaken camera.
    // A run that advances some frames and renders the rest gives the same pictures as
    // one that renders them all.
    void Advance();

    // Composes one frame of every registered part, offscreen and without presenting:
    // the part's Draw (never Update) into the demo framebuffer and the final pass
    // (with both fades) onto the back buffer, then the final pass that scales a
    // smaller scene up, then waits for the device.
    // The driver compiles its shader variant of each program and state combination
    // at the first draw with it, which would otherwise stall the first frame of every
    // part while the music plays on. The frames are drawn as before the music starts
    // (no sync device, so every track reads 0), with no delta time and at
    // WarmUpTime; the camera, Ostra::Time, Ostra::DeltaTime and Ostra::Sync are
    // restored afterwards, so no simulation, accumulator or clock moves. Returns the
    // number of parts drawn.
    int WarmUp();

    Ostra::Framebuffer& GetFramebuffer() { return mFramebuffer; }
    PartSequencer& GetParts() { return mParts; }
    // The part drawn by the last Render (-1 for none).
    int GetLastPart() const { return mLastPart; }

    // Edge anti-aliasing in the final pass (on by default).
    void SetAntiAlias(bool on) { mAntiAlias = on; }
    bool GetAntiAlias() const { return mAntiAlias; }

    // The scene's internal resolution for the next frames, as a fraction of the screen
    // size in each direction (SceneScaleFloor to 1, default 1): the effects draw into
    // that part of their screen-sized targets (Rastel::GraphicsDevice::SetSceneScale)
    // and the final pass scales it up to the full size; the overlay, the fades and the
    // grade stay at the full size.
    void SetSceneScale(float scale);
    float GetSceneScale() const { return mSceneScale; }

    // The one pass from the demo framebuffer to the back buffer: scene, overlay, the
    // fades (black over, white added; 0 or less for none) and the grade.
    void DrawFinalPass(float black, float white);

private:
    void clearBackBuffer();
    // One step of the start-up done, of this weight: tells the progress.
    void step(const char* what, int weight);

    Ostra::Framebuffer mFramebuffer;
    PartSequencer mParts;
    Skybox* mSkybox;
    int mLastPart;
    Quor::Managed<Rastel::DrawOutput> mFinalOutput;
    // The scene anti-aliased at its own resolution, when it is drawn smaller.
    Quor::Managed<Rastel::Texture2D> mAntiAliased;
    Quor::Managed<Rastel::DrawOutput> mAntiAliasedOutput;
    // The overlay at the screen's size (the picture itself when it is that size).
    Quor::Managed<Rastel::Texture2D> mOverlay;
    bool mAntiAlias;
    int mFinalConfigured; // one bit per final-pass program set up (and the anti-aliasing pass)
    float mSceneScale;
    LoadProgress mProgress;
    int mStepsDone;
    int mStepCount;
};

// The smallest scene scale: half the screen size in each direction.
constexpr float SceneScaleFloor = 0.5f;

// The music time of the warm-up frames: the part table's PartsWarmUpTime, late
// enough for every draw a part gates on music time (the makers' logo from 46 s on).
extern const double WarmUpTime;

// The camera shake offset for an amplitude at a music time: amplitude times
// (sin 15t, sin 13.93t, sin 14.86t), each sine rounded to single precision.
Quor::Vector3 CameraShake(float amplitude, double time);

} // namespace Nimbra
