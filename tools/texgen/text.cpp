/*
 * Turns a string into a coverage mask in two passes and samples the result. RenderText first
 * rasterises the glyph of each byte and copies it out with its pen position, then measures the
 * inked box of the whole string and adds the glyphs into one mask. SampleMask reads that mask
 * through TextMask::At, which gives 0 outside the box.
 */
#include "text.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "params.h"

namespace Texgen {

namespace {

// Frees the FreeType objects on every exit from RenderText, throws included. The face goes first
// because FT_Done_FreeType also destroys the faces of its library.
struct FreeTypeLibrary {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeLibrary()
    {
        if (face)
            FT_Done_Face(face);
        if (lib)
            FT_Done_FreeType(lib);
    }
};

struct Glyph {
    int left, top, width, rows;
    std::vector<unsigned char> pixels;
    long advance; // 26.6
    long penX;    // 26.6, pen position of this glyph
};

} // namespace

TextMask RenderText(const std::string& fontPath, const std::string& text, int pixelSize, float tracking)
{
    if (pixelSize < 4 || pixelSize > 2048)
        throw Error("text size out of range: " + std::to_string(pixelSize));
    FreeTypeLibrary ft;
    if (FT_Init_FreeType(&ft.lib))
        throw Error("cannot initialise FreeType");
    if (FT_New_Face(ft.lib, fontPath.c_str(), 0, &ft.face))
        throw Error("cannot open font " + fontPath);
    if (FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(pixelSize)))
        throw Error("cannot size font " + fontPath);

    std::vector<Glyph> glyphs;
    long pen = 0;
    FT_UInt previous = 0;
    const bool kerning = FT_HAS_KERNING(ft.face);
    for (unsigned char ch : text) {
        FT_UInt index = FT_Get_Char_Index(ft.face, ch);
        // Index 0 is the font's missing glyph and also the start value of previous, so neither
        // takes part in kerning.
        if (kerning && previous && index) {
            FT_Vector k;
            if (!FT_Get_Kerning(ft.face, previous, index, FT_KERNING_DEFAULT, &k))
                pen += k.x;
        }
        if (FT_Load_Glyph(ft.face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING))
            throw Error("cannot render glyph of font " + fontPath);
        FT_GlyphSlot slot = ft.face->glyph;
        Glyph g;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(slot->bitmap.width);
        g.rows = static_cast<int>(slot->bitmap.rows);
        g.advance = slot->advance.x;
        g.penX = pen;
        // The face has one glyph slot, which the next FT_Load_Glyph overwrites, so the pixels are
        // copied.
        g.pixels.resize(static_cast<size_t>(g.width) * g.rows);
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x)
                g.pixels[static_cast<size_t>(y) * g.width + x] = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
        glyphs.push_back(std::move(g));
        // Pen units are 1/64 pixel: a tracking of 1.5 adds 96.
        pen += slot->advance.x + static_cast<long>(std::lround(tracking * 64.0f));
        previous = index;
    }

    // Tight bounds of all inked pixels, with the baseline at y = 0 and y growing downwards.
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (const Glyph& g : glyphs) {
        if (g.width == 0 || g.rows == 0)
            continue;
        // The shift rounds the pen down to a whole pixel, so 100 gives 1. FreeType measures top
        // upwards from the baseline, hence the minus sign.
        int x0 = static_cast<int>(g.penX >> 6) + g.left, y0 = -g.top;
        minX = std::min(minX, x0);
        minY = std::min(minY, y0);
        maxX = std::max(maxX, x0 + g.width);
        maxY = std::max(maxY, y0 + g.rows);
    }
    TextMask mask;
    // No glyph had ink, as with an empty string, so the mask stays 0 by 0.
    if (minX == INT_MAX)
        return mask;
    mask.width = maxX - minX;
    mask.height = maxY - minY;
    mask.coverage.assign(static_cast<size_t>(mask.width) * mask.height, 0.0f);
    for (const Glyph& g : glyphs) {
        int x0 = static_cast<int>(g.penX >> 6) + g.left - minX, y0 = -g.top - minY;
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x) {
                float& c = mask.coverage[static_cast<size_t>(y0 + y) * mask.width + (x0 + x)];
                // Glyph boxes can overlap, so coverage adds up but stops at 1: 0.7 and 0.5 give 1.
                c = std::min(1.0f, c + g.pixels[static_cast<size_t>(y) * g.width + x] / 255.0f);
            }
    }
    return mask;
}

float SampleMask(const TextMask& mask, float x, float y)
{
    // Pixel centres lie at half coordinates: x = 2.5 becomes 2.0 and reads column 2 alone, with tx
    // = 0.
    x -= 0.5f;
    y -= 0.5f;
    float fx = std::floor(x), fy = std::floor(y);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    float tx = x - fx, ty = y - fy;
    float a = mask.At(ix, iy) * (1 - tx) + mask.At(ix + 1, iy) * tx;
    float b = mask.At(ix, iy + 1) * (1 - tx) + mask.At(ix + 1, iy + 1) * tx;
    return a * (1 - ty) + b * ty;
}

} // namespace Texgen
