#pragma once
// A rectangle of pixels in one format over a shared byte block.

#include "quor/buffer.h"
#include "quor/format.h"
#include "quor/rect.h"

namespace Quor {

// Pixel (x, y) starts at GetData() + y * GetPitch() + x * SizeOf(format); row 0 is
// the top row as the image readers store it.
class Bitmap : public Object {
public:
    // A tightly packed bitmap over a new buffer (contents undefined).
    Bitmap(int width, int height, Format format);
    // A view on block, which it retains, starting offset bytes into it. Raises
    // NullPointerException for a null block and IndexOutOfBoundsException when
    // the view does not lie inside the block.
    Bitmap(int width, int height, Format format, DataAccessor* block, int pitch, int offset);

    virtual int GetWidth() { return mWidth; }
    virtual int GetHeight() { return mHeight; }
    virtual Format GetFormat() { return mFormat; }
    // This bitmap with one more reference.
    virtual Bitmap* ToBitmap();

    int GetPitch() const { return mPitch; }
    unsigned char* GetData() const { return mData; }
    DataAccessor* GetBuffer() const { return mBlock.Get(); }
    int GetSizeInBytes() const { return mBlock->GetSizeInBytes(); }

    // A new bitmap on the same block showing rect of this one.
    Bitmap* SubBitmap(const Recti& rect);
    // This bitmap (one more reference) for its own format, a new RGBA copy of an
    // RGB bitmap, otherwise raises "Unable to convert <source> to <target>".
    Bitmap* ConvertTo(Format target);
    // A new bitmap of half the size with box-filtered pixels, for mip chains.
    Bitmap* DownSample2x2();

private:
    Format mFormat;
    int mWidth;
    int mHeight;
    int mPitch;
    Managed<DataAccessor> mBlock;
    unsigned char* mData;
};

} // namespace Quor
