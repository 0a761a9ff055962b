// The sync project XML of tools/timeline, and each track it holds encoded as the
// ".track" file the exporter writes.
#include <string>

#include "timeline_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Timeline::SyncProject project;
    std::string error;
    if (Timeline::ParseSyncProjectText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.xml", project,
                                       error))
        for (const Timeline::TrackSource& track : project.tracks) {
            volatile size_t n = Timeline::EncodeTrack(track.keys).size();
            (void)n;
        }
    return 0;
}
