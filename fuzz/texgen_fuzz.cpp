// Texture parameter files of tools/texgen: parsed, then the texture generated and
// encoded. Sizes the generators accept are shrunk to at most 64 pixels, so one input
// takes milliseconds; values outside the accepted ranges are left for the checks.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "generators.h"
#include "params.h"

#ifndef NIMBRA_SOURCE_DIR
#define NIMBRA_SOURCE_DIR "."
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        Texgen::Params params = Texgen::Params::Parse(std::string(reinterpret_cast<const char*>(data), size),
                                                      "fuzz.tex", NIMBRA_SOURCE_DIR "/content/textures/");
        for (const char* key : {"size", "width", "height", "face", "cell", "text_size", "text_gap", "bracket"}) {
            if (!params.Has(key))
                continue;
            const std::string value = params.String(key);
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (end != value.c_str() && *end == '\0' && n > 64 && n <= 4096)
                params.Set(key, "64");
        }
        Texgen::Options options;
        options.threads = 1;
        const bool png = params.Has("alpha");
        Texgen::GenerateTexture(png ? "fuzz.png" : "fuzz.jpg", params, options);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
