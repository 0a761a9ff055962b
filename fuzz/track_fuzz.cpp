// ".track" files: the keys the file holds, then the value at rows through and
// beyond them.
#include "fuzz_support.h"
#include "ostra/sync/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteInput("_input.track", data, size);
    Sync::Track track("input");
    track.Load(path);
    volatile float sink = 0.0f;
    for (float row : {-1e30f, -1.0f, 0.0f, 0.5f, 1.5f, 100.25f, 4095.9f, 4294967040.0f, 1e30f})
        sink = sink + track.GetValue(row);
    for (const auto& key : track.GetKeys())
        sink = sink + track.GetValue(float(key.first) + 0.5f);
    return 0;
}
