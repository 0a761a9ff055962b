#pragma once
// The production: owns every effect and composes each frame. Each frame clears the
// demo framebuffer, lets the "Part" track choose the one effect that draws into it
// (with the camera shaken by "Camshake"), lays the overlay "std_overlay.png" and the
// fades "Black" and "White" over it, restores the camera and post-processes the
// result onto the device's back buffer with "postproc2.hlsl".

#include "demo/parts.h"
#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"

namespace Nimbra {

class Skybox;

class Demo {
public:
    // Builds the demo framebuffer's description, constructs the effects (curl noise,
    // cloud noise, cone scene, mechanical objects) and the skybox, loads the overlay,
    // creates the logo scene list and locks the framebuffer. Raises the loaders'
    // exceptions for any missing resource.
    Demo();
    // Destroys the effects in reverse order and unlocks the framebuffer.
    ~Demo();
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    // Draws one frame into the back buffer (without presenting it).
    void Render();

    Ostra::Framebuffer& GetFramebuffer() { return mFramebuffer; }
    PartSequencer& GetParts() { return mParts; }
    // The part drawn by the last Render (-1 for none).
    int GetLastPart() const { return mLastPart; }

private:
    Ostra::Framebuffer mFramebuffer;
    PartSequencer mParts;
    Skybox* mSkybox;
    int mLastPart;
};

// The camera shake offset for an amplitude at a music time: amplitude times
// (sin 15t, sin 13.93t, sin 14.86t), each sine rounded to single precision.
Quor::Vector3 CameraShake(float amplitude, double time);

} // namespace Nimbra
