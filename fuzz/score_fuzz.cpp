// The music score: parsed, then every track's note events made, as rendering does
// first (the render itself is left out: minutes of audio per input).
#include <stdexcept>
#include <string>

#include "synth/score.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const synth::Score score =
            synth::parseScore(std::string(reinterpret_cast<const char*>(data), size), "fuzz.score");
        volatile size_t events = 0;
        for (const auto& track : synth::trackEvents(score))
            events = events + track.size();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
