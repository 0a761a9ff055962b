#pragma once
// One line of text over the picture (the edit program's build errors): drawn with
// FreeType into a transparent screen-sized picture, white on a dark band at the
// bottom, and blended over the back buffer.

#include <string>

#include "quor/object.h"

namespace Rastel {
class DrawOutput;
class Texture2D;
} // namespace Rastel

namespace Nimbra {

class OverlayText {
public:
    // fontFile: a TrueType font; without it the text is not drawn (Draw does nothing).
    OverlayText(std::string fontFile, int width, int height);
    ~OverlayText();
    OverlayText(const OverlayText&) = delete;
    OverlayText& operator=(const OverlayText&) = delete;

    // The line to show; empty shows nothing. The picture is made again only when
    // the text changes.
    void SetText(const std::string& text);
    const std::string& GetText() const { return mText; }
    // Blends the line over output (nothing without text or font).
    void Draw(Rastel::DrawOutput* output);

    // Rasterizes text into RGBA8 pixels of width x height (rows top first): the
    // band and the glyphs; false when the font cannot be used.
    static bool Rasterize(const std::string& fontFile, const std::string& text, int width, int height,
                          unsigned char* rgba);

private:
    std::string mFontFile;
    int mWidth, mHeight;
    std::string mText;
    Quor::Managed<Rastel::Texture2D> mTexture;
    bool mFontFailed = false;
};

} // namespace Nimbra
