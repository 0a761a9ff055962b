#pragma once
// PNG decoding into bitmaps through libpng.

#include <memory>

#include "quor/image/imagereader.h"
#include "quor/stream.h"

namespace Quor {

class PngReader : public ImageReader {
public:
    // Retains stream and reads the image header. Palettes and grey below 8 bits
    // are expanded, a transparency chunk becomes an alpha channel and 16-bit
    // channels are stripped to 8 bits, giving L, LA, RGB or RGBA with 8-bit
    // components. With topDown false the rows are stored bottom row first.
    PngReader(Stream* stream, bool topDown);
    ~PngReader() override;

    int GetWidth() override { return mWidth; }
    int GetHeight() override { return mHeight; }
    int GetDepth() override { return 1; }
    int GetBufferSize() override { return mWidth * mHeight * mBytesPerPixel; }
    Format GetFormat() override { return mFormat; }
    void Read(void* destination, ImageReadProgress* progress) override;

    // libpng's records, the stream source and the error state.
    struct Decoder;

private:
    // Raises the error that stopped libpng: a stream's own exception, or
    // "Error while reading from PNG file".
    [[noreturn]] void raiseDecodeError();

    Local<Stream> mStream;
    std::unique_ptr<Decoder> mDecoder;
    int mWidth;
    int mHeight;
    Format mFormat;
    int mBytesPerPixel;
    bool mTopDown;
};

// Decodes a whole PNG stream into a new bitmap, top row first.
Bitmap* LoadPng(Stream* stream);

} // namespace Quor
