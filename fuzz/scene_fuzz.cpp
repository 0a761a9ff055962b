// Scene descriptions of tools/scenegen: parsed, then built when the scene is small
// enough to build in milliseconds (boxes, short texts, small greeble atlases).
#include <stdexcept>
#include <string>

#include "scenes.h"

#ifndef NIMBRA_FONT_DIR
#define NIMBRA_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const SceneGen::SceneDescription d =
            SceneGen::ParseSceneDescription(std::string(reinterpret_cast<const char*>(data), size), "fuzz.scene");
        size_t characters = 0;
        for (const auto& line : d.Lines)
            characters += line.Text.size();
        const bool small = d.Type == "box" || (d.Type == "text" && characters <= 32 && d.Rects.size() <= 8) ||
                           (d.Type == "greeble" && d.Atlas <= 64 && d.Ao.Rays <= 16);
        if (small)
            SceneGen::BuildScene(d, NIMBRA_FONT_DIR, 1);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
