/*
 * Steps the production through FrameHost a frame at a time: the music is read first because row,
 * camera and frame times follow from it, and drawing comes last.
 */
#include "app/frameloop.h"

namespace Nimbra {

int CameraIndexFromValue(float value)
{
    return static_cast<int>(value);
}

void RenderFrame(FrameHost& host, double& last)
{
    host.UpdateMusic();
    const double seconds = host.GetMusicSeconds();
    const float row = static_cast<float>(host.GetMusicRow());
    const int index = CameraIndexFromValue(host.GetCameraTrackValue(row));
    host.UpdateCamera(index, seconds);
    // Read before Render, so the next delta also covers the time this frame takes to draw and
    // present.
    const double now = host.GetClock();
    host.SetFrameTimes(seconds, now - last);
    last = now;
    host.Render();
}

int RunFrameLoop(FrameHost& host, double last)
{
    int frames = 0;
    if (host.IsWindowClosed())
        return frames;
    for (;;) {
        if (host.IsEscapeHeld())
            break;
        RenderFrame(host, last);
        host.Present();
        ++frames;
        host.PumpMessages();
        if (host.GetMusicSeconds() > EndTime || host.IsWindowClosed())
            break;
    }
    return frames;
}

} // namespace Nimbra
