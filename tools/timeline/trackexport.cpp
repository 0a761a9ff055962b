// Exports every track of a sync editor project to FOLDER/_NAME.track.
//   nimbra_trackexport PROJECT.xml FOLDER
#include "timeline_format.h"

#include <cstdio>

// Returns 2 for a wrong argument count and 1 when parsing or writing fails.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PROJECT.xml FOLDER\n", argv[0]);
        return 2;
    }
    Timeline::SyncProject project;
    std::string error;
    // The whole project is parsed before the first write, so a malformed one produces no track
    // files.
    if (!Timeline::ParseSyncProject(argv[1], project, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Stops at the first file that fails; tracks exported before it stay in the folder.
    for (const Timeline::TrackSource& track : project.tracks) {
        if (!Timeline::WriteFileBytes(Timeline::TrackFileName(argv[2], track.name), Timeline::EncodeTrack(track.keys),
                                      error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
