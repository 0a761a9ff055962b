// The camera-path text of tools/timeline, and the ".democam" file written from it.
#include <string>

#include "timeline_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<Timeline::CameraKeySource> keys;
    std::string error;
    if (Timeline::ParseCameraPathText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.cam", keys,
                                      error)) {
        volatile size_t n = Timeline::EncodeDemoCam(keys).size();
        (void)n;
    }
    return 0;
}
