/*
 * Answers the frame loop from the engine's global state: music time and row come from Ostra::Sync,
 * and the frame times are written to Ostra::Time and Ostra::DeltaTime.
 */
#include "app/enginehost.h"

#include "ostra/globals.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/syncdevice.h"
#include "ostra/sync/synctrack.h"
#include "quor/clock.h"

namespace Nimbra {

void EngineFrameHost::UpdateMusic()
{
    Ostra::Sync->Update();
}

double EngineFrameHost::GetMusicSeconds()
{
    return Ostra::Sync->GetSeconds();
}

double EngineFrameHost::GetMusicRow()
{
    return Ostra::Sync->GetRow();
}

float EngineFrameHost::GetCameraTrackValue(float row)
{
    // Static, so the track is constructed on the first call, not at program start, and is then
    // shared by all hosts.
    static Ostra::SyncTrack cam("Cam");
    return cam.ValueAt(row);
}

void EngineFrameHost::UpdateCamera(int index, double seconds)
{
    Ostra::UpdateCamera(index, seconds);
}

void EngineFrameHost::SetFrameTimes(double seconds, double deltaTime)
{
    Ostra::Time = seconds;
    Ostra::DeltaTime = deltaTime;
}

double EngineFrameHost::GetClock()
{
    return Quor::GetTime();
}

} // namespace Nimbra
