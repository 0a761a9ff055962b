// Writes a camera path written as text to a ".democam" file.
//   nimbra_camexport PATH.cam OUTPUT.democam
#include "timeline_format.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PATH.cam OUTPUT.democam\n", argv[0]);
        return 2;
    }
    std::vector<Timeline::CameraKeySource> keys;
    std::string error;
    if (!Timeline::ParseCameraPath(argv[1], keys, error) ||
        !Timeline::WriteFileBytes(argv[2], Timeline::EncodeDemoCam(keys), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
