/*
 * Turns one constant value or one camera pose into a sync file with a single key; when the writer
 * reports an error, its text goes to fail.
 */
#include "app/trackoverrides.h"

#include <algorithm>

#include "app/fail.h"
#include "ostra/sync/syncfiles.h"

namespace Nimbra {

void WriteConstantTrack(const std::string& path, float value)
{
    Sync::TrackFileKey key;
    key.value = value;
    std::string error;
    if (!Sync::WriteTrackFile(path, {key}, error))
        fail(error);
}

void WriteConstantCamera(const std::string& path, const float camera[7])
{
    Sync::DemoCamFileKey key;
    // Arrival and departure get the same seven values, so the key holds no jump.
    std::copy(camera, camera + 7, key.arrival);
    std::copy(camera, camera + 7, key.departure);
    std::string error;
    if (!Sync::WriteDemoCamFile(path, {key}, error))
        fail(error);
}

} // namespace Nimbra
