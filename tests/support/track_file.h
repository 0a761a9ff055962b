#pragma once
// Track files for tests that play the production's timeline.

#include <string>

#include "ostra/sync/syncfiles.h"

namespace TestSupport {

// Writes "syncdata/_<name>.track" in the working folder: one key at row 0 holding
// value, with step interpolation, so the track has that value everywhere.
inline bool WriteTrack(const std::string& name, float value)
{
    Sync::TrackFileKey key;
    key.value = value;
    std::string error;
    return Sync::WriteTrackFile(Sync::TrackFileName("syncdata", name), {key}, error);
}

} // namespace TestSupport
