#include "app/trackoverrides.h"

#include <algorithm>

#include "ostra/sync/syncfiles.h"
#include "quor/exception.h"

namespace Nimbra {

namespace {

[[noreturn]] void fail(const std::string& message)
{
    throw Quor::Exception(message.c_str());
}

} // namespace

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
    std::copy(camera, camera + 7, key.arrival);
    std::copy(camera, camera + 7, key.departure);
    std::string error;
    if (!Sync::WriteDemoCamFile(path, {key}, error))
        fail(error);
}

} // namespace Nimbra
