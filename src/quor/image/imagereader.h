#pragma once
// Common base of the image decoders.

#include "quor/bitmap.h"
#include "quor/buffer.h"
#include "quor/format.h"

namespace Quor {

// Told how far decoding has come: (rows done, total rows) before each row and
// (total, total) after the last.
class ImageReadProgress {
public:
    virtual ~ImageReadProgress() = default;
    virtual void Progress(int rowsDone, int totalRows) = 0;
};

// A reader is used once: construction reads the header, then one Read,
// ReadData or ReadBitmap decodes the pixels.
class ImageReader : public Object {
public:
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual int GetDepth() = 0;
    // Width * height * bytes per pixel.
    virtual int GetBufferSize() = 0;
    virtual Format GetFormat() = 0;
    // Decodes every row into destination, GetBufferSize() bytes, rows tightly packed.
    virtual void Read(void* destination, ImageReadProgress* progress) = 0;
    // A new buffer of GetBufferSize() bytes filled by Read.
    virtual Buffer* ReadData(ImageReadProgress* progress);
    // A new tightly packed bitmap over the buffer from ReadData.
    virtual Bitmap* ReadBitmap(ImageReadProgress* progress);
};

} // namespace Quor
