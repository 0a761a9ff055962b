// Text rasterised with FreeType into a coverage mask.
#pragma once

#include <string>
#include <vector>

namespace Texgen {

struct TextMask {
    int width = 0, height = 0;   // tight box around the inked pixels
    std::vector<float> coverage; // 0..1, row 0 at the top
    float At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0.0f;
        return coverage[static_cast<size_t>(y) * width + x];
    }
};

// Renders `text` (ASCII) with the font file at a nominal pixel size; `tracking` adds
// that many pixels between letters. Throws Texgen::Error when the font cannot be used.
TextMask RenderText(const std::string& fontPath, const std::string& text, int pixelSize, float tracking = 0.0f);

// Samples a mask bilinearly at fractional coordinates (0 outside).
float SampleMask(const TextMask& mask, float x, float y);

} // namespace Texgen
