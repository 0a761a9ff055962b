/*
 * Turns a line of text into a screen-sized RGBA picture on the CPU and blends it over an output as
 * a texture. SetText does the costly part, rasterizing and creating the texture, and only for a
 * changed text; Draw merely blits what is there. A null texture is the shared sign for nothing to
 * show, whether the text is empty or the font failed.
 */
#include "app/overlaytext.h"

#include <algorithm>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "ostra/globals.h"
#include "ostra/render/screenpass.h"
#include "quor/array.h"
#include "quor/surface.h"
#include "rastel/device.h"
#include "rastel/texture.h"

namespace Nimbra {

OverlayText::OverlayText(std::string fontFile, int width, int height)
    : mFontFile(std::move(fontFile)), mWidth(width), mHeight(height)
{}

OverlayText::~OverlayText() {}

// Opens and closes FreeType and the font within the call, so it keeps no state. rgba must hold
// width * height * 4 bytes; on failure it is left fully transparent.
bool OverlayText::Rasterize(const std::string& fontFile, const std::string& text, int width, int height,
                            unsigned char* rgba)
{
    std::fill(rgba, rgba + static_cast<size_t>(width) * height * 4, 0);
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face;
    if (FT_New_Face(library, fontFile.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return false;
    }
    // At a height of 1080 the glyphs are 27 pixels, the band is 54 and starts at row 1026, and the
    // baseline lies at 1026 + 27 + 9 = 1062.
    const int pixels = std::max(10, height / 40);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    const int band = pixels * 2;
    const int top = height - band;
    // The band: black at three quarters.
    for (int y = top; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] = 192;
    const int baseline = top + band / 2 + pixels / 3;
    int penX = pixels / 2;
    // Read as unsigned, so bytes above 127 do not turn negative; a two-byte UTF-8 character shows
    // as two question marks.
    for (unsigned char c : text) {
        // Bytes outside ASCII (parts of UTF-8 sequences) are shown as '?'.
        const FT_ULong code = c >= 32 && c < 127 ? c : (c == '\t' ? ' ' : '?');
        if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot g = face->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; ++row) {
            const int y = baseline - g->bitmap_top + static_cast<int>(row);
            if (y < top || y >= height)
                continue;
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                const int x = penX + g->bitmap_left + static_cast<int>(col);
                if (x < 0 || x >= width)
                    continue;
                const unsigned char a = g->bitmap.buffer[row * g->bitmap.pitch + col];
                unsigned char* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
                // White over the band: colour and coverage straight into the pixel.
                const int value = std::max<int>(p[0], a);
                // Taking the larger value keeps a glyph's faint edge from darkening a neighbour it
                // overlaps.
                p[0] = p[1] = p[2] = static_cast<unsigned char>(value);
                // Alpha rises from the band's 192 to 255 with the coverage: 128 gives 192 + 31 =
                // 223.
                p[3] = static_cast<unsigned char>(std::max<int>(p[3], 192 + (63 * a) / 255));
            }
        }
        // The advance is in 64ths of a pixel, so 640 moves the pen by 10. The text does not wrap;
        // it ends at the right edge.
        penX += static_cast<int>(g->advance.x >> 6);
        if (penX >= width)
            break;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

void OverlayText::SetText(const std::string& text)
{
    if (text == mText)
        return;
    mText = text;
    // Dropped before the early returns, so the old line disappears even when no new one can be
    // made.
    mTexture = nullptr;
    if (mText.empty() || mFontFailed)
        return;
    std::vector<unsigned char> pixels(static_cast<size_t>(mWidth) * mHeight * 4);
    if (!Rasterize(mFontFile, mText, mWidth, mHeight, pixels.data())) {
        // A failure is remembered, so the font is not tried again for later texts.
        mFontFailed = true;
        return;
    }
    Quor::Array<Quor::Surface> levels;
    Quor::Surface s;
    s.Width = mWidth;
    s.Height = mHeight;
    s.Pitch = mWidth * 4;
    s.Data = pixels.data();
    levels.Add(s);
    mTexture =
        Ostra::Device->CreateTexture2D(Rastel::BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, levels);
}

void OverlayText::Draw(Rastel::DrawOutput* output)
{
    if (mTexture.GetPointer())
        Ostra::Blit(mTexture.GetPointer(), output);
}

} // namespace Nimbra
