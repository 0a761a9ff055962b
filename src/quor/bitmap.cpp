/*
 * Builds pixel rectangles over reference-counted byte blocks and derives new ones from them. One
 * constructor allocates a tightly packed block, the other checks and wraps part of an existing
 * one; SubBitmap uses the second, while ConvertTo and DownSample2x2 write into bitmaps made by the
 * first. Views share pixels with their source, so a write through one shows in the other. Rows are
 * reached through mPitch, which in a view may exceed the row's pixel bytes or be negative.
 */
#include "quor/bitmap.h"

#include <algorithm>
#include <climits>

#include "quor/stream.h"

namespace Quor {

Bitmap::Bitmap(int width, int height, Format format)
    : mFormat(format), mWidth(width), mHeight(height), mPitch(0), mData(nullptr)
{
    const int size = FormatInfo::SizeOf(format);
    const long long bytes = static_cast<long long>(size) * width * height;
    if (width < 0 || height < 0 || bytes > INT_MAX)
        QUOR_THROW(Exception, "Invalid bitmap size");
    mPitch = size * width;
    Buffer* buffer = Buffer::Create(static_cast<int>(bytes));
    mBlock = buffer;
    mData = static_cast<unsigned char*>(buffer->GetData());
}

// The initialiser list takes the reference before the body tests block for null.
Bitmap::Bitmap(int width, int height, Format format, DataAccessor* block, int pitch, int offset)
    : mFormat(format), mWidth(width), mHeight(height), mPitch(pitch), mBlock(retainedOrNull(block)), mData(nullptr)
{
    if (!block)
        QUOR_THROW(NullPointerException);
    const int size = FormatInfo::SizeOf(format);
    const long long blockSize = block->GetSizeInBytes();
    bool inside = width >= 0 && height >= 0 && offset >= 0 && offset <= blockSize;
    // An empty view touches no bytes, so only its offset is checked, and it may sit right at the
    // block's end.
    if (inside && width > 0 && height > 0) {
        const long long lastRow = static_cast<long long>(height - 1) * pitch;
        // A negative pitch puts the last row lowest in memory. For 2x3 pixels of 3 bytes with
        // pitch -8 and offset 16, lastRow is -16, first is 0 and end is 22. The final row needs
        // only its pixels, not a whole pitch.
        const long long first = offset + std::min(0LL, lastRow);
        const long long end = offset + std::max(0LL, lastRow) + static_cast<long long>(width) * size;
        inside = first >= 0 && end <= blockSize;
    }
    if (!inside)
        QUOR_THROW(IndexOutOfBoundsException);
    mData = static_cast<unsigned char*>(block->GetData()) + offset;
}

Bitmap* Bitmap::ToBitmap()
{
    Retain();
    return this;
}

Bitmap* Bitmap::SubBitmap(const Recti& rect)
{
    if (rect.Left < 0 || rect.Right > mWidth || rect.Top < 0 || rect.Bottom > mHeight || rect.Left > rect.Right ||
        rect.Top > rect.Bottom)
        QUOR_THROW(IndexOutOfBoundsException);
    DataAccessor* block = mBlock.Get();
    // The offset into the block is not stored, so it is recovered from the pointers; this lets a
    // view of a view work. With start 0, pitch 12 and 3-byte pixels, Left 1 and Top 2 give 0 + 3 +
    // 24 = 27.
    const long long start = mData - static_cast<unsigned char*>(block->GetData());
    const long long offset = start + static_cast<long long>(rect.Left) * FormatInfo::SizeOf(mFormat) +
                             static_cast<long long>(rect.Top) * mPitch;
    return new Bitmap(rect.Right - rect.Left, rect.Bottom - rect.Top, mFormat, block, mPitch, static_cast<int>(offset));
}

Bitmap* Bitmap::ConvertTo(Format target)
{
    // The caller gets this same object, not a copy, so changing the result changes the source.
    if (target == mFormat)
        return ToBitmap();
    if (mFormat != FormatRGB_8_8_8_UInt_Normalize || target != FormatRGBA_8_8_8_8_UInt_Normalize)
        QUOR_THROW(Exception, String("Unable to convert ") + FormatInfo::ToString(mFormat) + " to " +
                                  FormatInfo::ToString(target));
    Bitmap* result = new Bitmap(mWidth, mHeight, target);
    for (int y = 0; y < mHeight; ++y) {
        // Each row start is computed from its own pitch, since the source may have gaps between
        // rows that the packed result lacks.
        const unsigned char* src = mData + static_cast<long long>(y) * mPitch;
        unsigned char* dst = result->mData + static_cast<long long>(y) * result->mPitch;
        for (int x = 0; x < mWidth; ++x) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
            src += 3;
            dst += 4;
        }
    }
    return result;
}

Bitmap* Bitmap::DownSample2x2()
{
    const int size = FormatInfo::SizeOf(mFormat);
    // Averaging works on single bytes, so only formats with exactly one byte per component pass.
    if (size != FormatInfo::ComponentCount(mFormat))
        QUOR_THROW(Exception, "Can't DownSample: Unsupported pixel format");
    if (mWidth == 1 && mHeight == 1)
        QUOR_THROW(Exception, "Can't DownSample: Bitmap is 1x1");
    // A bitmap without pixels has nothing to average.
    if (mWidth < 1 || mHeight < 1)
        QUOR_THROW(Exception, "Can't DownSample: Bitmap is empty");

    if (mWidth > 1 && mHeight > 1) {
        // Halving rounds down, so an odd last column or row is dropped: 5x3 becomes 2x1.
        Bitmap* result = new Bitmap(mWidth / 2, mHeight / 2, mFormat);
        for (int y = 0; y < result->mHeight; ++y) {
            const unsigned char* top = mData + static_cast<long long>(2 * y) * mPitch;
            const unsigned char* bottom = top + mPitch;
            unsigned char* dst = result->mData + static_cast<long long>(y) * result->mPitch;
            for (int x = 0; x < result->mWidth; ++x) {
                const int a = 2 * x * size;
                const int b = a + size;
                // Each component is averaged on its own. The sum is an int of at most 1020, so it
                // cannot wrap, and the shift rounds down: 1, 1, 1, 0 gives 0.
                for (int c = 0; c < size; ++c)
                    dst[c] = static_cast<unsigned char>((top[a + c] + top[b + c] + bottom[a + c] + bottom[b + c]) >> 2);
                dst += size;
            }
        }
        return result;
    }

    // One side is a single pixel: average pairs along the long side.
    const bool wide = mWidth > 1;
    const int count = (wide ? mWidth : mHeight) / 2;
    Bitmap* result = wide ? new Bitmap(count, 1, mFormat) : new Bitmap(1, count, mFormat);
    // Distance between neighbouring pixels along the long side: one pixel when wide, one row when
    // tall. A 1x5 bitmap gives count 2, averaging rows 0 with 1 and 2 with 3, and leaves row 4
    // out.
    const long long step = wide ? size : mPitch;
    unsigned char* dst = result->mData;
    for (int k = 0; k < count; ++k) {
        const unsigned char* first = mData + 2 * k * step;
        const unsigned char* second = first + step;
        for (int c = 0; c < size; ++c)
            dst[c] = static_cast<unsigned char>((first[c] + second[c]) >> 1);
        dst += size; // the result is tightly packed either way: one pixel per row or per column
    }
    return result;
}

} // namespace Quor
