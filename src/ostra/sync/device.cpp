#include "ostra/sync/device.h"

#include <cstdio>
#include <fstream>

namespace Sync {
const Track& PlayerDevice::GetTrack(const std::string& name)
{
    for (const auto& track : tracks_)
        if (track->GetName() == name)
            return *track;
    tracks_.push_back(std::make_unique<Track>(name));
    Track& track = *tracks_.back();
    const std::string fileName = base_ + "_" + name + ".track";
    // A missing file is an empty track, which reads 0; a misspelt name is said once.
    if (!track.Load(fileName) && track.GetKeys().empty() && !std::ifstream(fileName))
        std::fprintf(stderr, "Sync track \"%s\" has no file \"%s\": it reads 0\n", name.c_str(), fileName.c_str());
    return track;
}
} // namespace Sync
