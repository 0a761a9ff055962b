#pragma once
// JPEG decoding into bitmaps through libjpeg.

#include <memory>

#include "quor/image/imagereader.h"
#include "quor/stream.h"

namespace Quor {

class JpegReader : public ImageReader {
public:
    // Retains stream and reads the image header. Greyscale images give
    // FormatL_8_UInt_Normalize, colour images FormatRGB_8_8_8_UInt_Normalize; any
    // other component count raises "Unsupported JPEG pixel format". With topDown
    // false the rows are stored bottom row first.
    JpegReader(Stream* stream, bool topDown);
    ~JpegReader() override;

    int GetWidth() override { return mWidth; }
    int GetHeight() override { return mHeight; }
    int GetDepth() override { return 1; }
    int GetBufferSize() override { return mWidth * mHeight * mComponents; }
    Format GetFormat() override { return mFormat; }
    void Read(void* destination, ImageReadProgress* progress) override;

    // libjpeg's records, the stream source and the error return point.
    struct Decoder;

private:
    // Raises the error that stopped libjpeg: a stream's own exception, or
    // "Error while reading JPEG file: " with libjpeg's text.
    [[noreturn]] void raiseDecodeError();

    Local<Stream> mStream;
    std::unique_ptr<Decoder> mDecoder;
    int mWidth;
    int mHeight;
    int mComponents;
    Format mFormat;
    bool mTopDown;
};

// Decodes a whole JPEG stream into a new bitmap, top row first.
Bitmap* LoadJpeg(Stream* stream);

} // namespace Quor
