#pragma once
// The frame loop: one iteration per presented frame, ended by Escape held at the top
// of an iteration, by the music passing the end time, or by the window closing.
// Everything the loop reads or drives goes through FrameHost, so the production, the
// offline renderer and tests each supply their own.

namespace Nimbra {

// The music time after which the production ends (strictly greater ends it).
constexpr double EndTime = 179.0;

class FrameHost {
public:
    virtual ~FrameHost() = default;

    // Key 257 (Escape) held down now.
    virtual bool IsEscapeHeld() = 0;
    // The window has been closed.
    virtual bool IsWindowClosed() = 0;
    // Reads the music position, stores seconds and rows in the sync device and hands
    // the row to the track player.
    virtual void UpdateMusic() = 0;
    // The seconds and row stored by the last UpdateMusic.
    virtual double GetMusicSeconds() = 0;
    virtual double GetMusicRow() = 0;
    // The value of the "Cam" track at a row.
    virtual float GetCameraTrackValue(float row) = 0;
    // Samples camera path index (clamped to the paths) at seconds into the camera.
    virtual void UpdateCamera(int index, double seconds) = 0;
    // Stores the frame's music time and wall-clock delta in the engine.
    virtual void SetFrameTimes(double seconds, double deltaTime) = 0;
    // The clock, in seconds.
    virtual double GetClock() = 0;
    // Composes the frame into the back buffer.
    virtual void Render() = 0;
    // Shows the back buffer with vertical synchronisation.
    virtual void Present() = 0;
    // Dispatches pending window messages without waiting.
    virtual void PumpMessages() = 0;
};

// The camera path index for a "Cam" value: truncated toward zero (clamping to the
// paths is the camera update's).
int CameraIndexFromValue(float value);

// One frame up to and including the render: music, row, camera, times, Render.
// last is the clock reading of the previous frame and is advanced to this one.
void RenderFrame(FrameHost& host, double& last);

// Runs frames until an end condition; last is the clock reading when the timer
// started. Returns the number of frames presented.
int RunFrameLoop(FrameHost& host, double last);

} // namespace Nimbra
