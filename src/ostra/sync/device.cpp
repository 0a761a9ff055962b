#include "ostra/sync/device.h"

namespace Sync
{
const Track& PlayerDevice::GetTrack(const std::string& name)
{
    for (const auto& track : tracks_)
        if (track->GetName() == name)
            return *track;
    tracks_.push_back(std::make_unique<Track>(name));
    Track& track = *tracks_.back();
    track.Load(base_ + "_" + name + ".track");
    return track;
}
} // namespace Sync
