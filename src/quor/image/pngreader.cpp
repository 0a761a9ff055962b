#include "quor/image/pngreader.h"

#include <climits>
#include <exception>

#include <png.h>

namespace Quor {

// Everything libpng touches. libpng reports errors through the error routine,
// which jumps back to the setjmp in run(), in a C++ frame, and the error is
// raised from there. Exceptions never pass through libpng.
struct PngReader::Decoder {
    static constexpr png_uint_32 MaxDimension = 1u << 16;
    static constexpr png_alloc_size_t MaxChunkBytes = 8u << 20;

    png_structp png = nullptr;
    png_infop info = nullptr;
    Stream* stream;
    // An exception raised by the stream while libpng was asking for data.
    std::exception_ptr pending;
    int passes = 1;

    explicit Decoder(Stream* s) : stream(s) {}
    ~Decoder()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }

    // Runs step; false when libpng stopped it with an error. Neither step nor
    // anything libpng calls holds objects with destructors across the jump.
    template <class Step> bool run(Step&& step)
    {
        if (setjmp(png_jmpbuf(png)) != 0)
            return false;
        step();
        return true;
    }

    [[noreturn]] static void error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    // Warnings are not printed.
    static void warning(png_structp, png_const_charp) {}

    // True when all count bytes arrived; false on a short read or when the stream raised.
    bool readStream(png_bytep data, size_t count)
    {
        try {
            while (count > 0) {
                int step = count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
                int got = stream->Read(data, 1, step);
                if (got != step)
                    return false;
                data += step;
                count -= static_cast<size_t>(step);
            }
            return true;
        } catch (...) {
            pending = std::current_exception();
            return false;
        }
    }

    static void readData(png_structp png, png_bytep data, size_t count)
    {
        Decoder* d = static_cast<Decoder*>(png_get_io_ptr(png));
        if (!d->readStream(data, count))
            png_error(png, "Read error");
    }
};

PngReader::PngReader(Stream* stream, bool topDown)
    : mStream(retainedOrNull(stream)), mDecoder(new Decoder(stream)), mWidth(0), mHeight(0), mFormat(FormatUnspecified),
      mBytesPerPixel(0), mTopDown(topDown)
{
    Decoder* d = mDecoder.get();
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, d, &Decoder::error, &Decoder::warning);
    if (!d->png)
        QUOR_THROW(Exception, "Not a PNG file");
    d->info = png_create_info_struct(d->png);
    if (!d->info)
        QUOR_THROW(Exception, "Not a PNG file");

    bool ok = d->run([d] {
        png_set_read_fn(d->png, d, &Decoder::readData);
        // libpng refuses, before allocating, what no image of ours needs: sizes beyond
        // the texture limits, chunks (and decompressed text) over 8 MiB. Ancillary
        // chunks the reader has no use for are skipped unread.
        png_set_user_limits(d->png, Decoder::MaxDimension, Decoder::MaxDimension);
        png_set_chunk_malloc_max(d->png, Decoder::MaxChunkBytes);
        png_set_chunk_cache_max(d->png, 128);
        static const png_byte ignored[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                          "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
        png_set_keep_unknown_chunks(d->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_keep_unknown_chunks(d->png, PNG_HANDLE_CHUNK_NEVER, ignored, static_cast<int>(sizeof ignored / 5));
        png_read_info(d->png, d->info);
        const int colorType = png_get_color_type(d->png, d->info);
        const int bitDepth = png_get_bit_depth(d->png, d->info);
        if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8))
            png_set_expand(d->png);
        if (png_get_valid(d->png, d->info, PNG_INFO_tRNS))
            png_set_expand(d->png);
        if (bitDepth == 16)
            png_set_strip_16(d->png);
        if (bitDepth < 8)
            png_set_packing(d->png);
        // Interlaced images are read pass by pass into the same rows.
        d->passes = png_set_interlace_handling(d->png);
        png_read_update_info(d->png, d->info);
    });
    if (!ok)
        raiseDecodeError();

    const png_uint_32 width = png_get_image_width(d->png, d->info);
    const png_uint_32 height = png_get_image_height(d->png, d->info);
    switch (png_get_color_type(d->png, d->info)) {
    case PNG_COLOR_TYPE_GRAY:
        mFormat = FormatL_8_UInt_Normalize;
        mBytesPerPixel = 1;
        break;
    case PNG_COLOR_TYPE_RGB:
        mFormat = FormatRGB_8_8_8_UInt_Normalize;
        mBytesPerPixel = 3;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        mFormat = FormatLA_8_8_UInt_Normalize;
        mBytesPerPixel = 2;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        mFormat = FormatRGBA_8_8_8_8_UInt_Normalize;
        mBytesPerPixel = 4;
        break;
    default:
        QUOR_THROW(Exception, "Unsupported PNG pixel format");
    }
    // Each row libpng delivers must be exactly one row of the destination.
    if (png_get_bit_depth(d->png, d->info) != 8 ||
        png_get_rowbytes(d->png, d->info) != static_cast<size_t>(width) * mBytesPerPixel)
        QUOR_THROW(Exception, "Unsupported PNG pixel format");
    if (static_cast<long long>(width) * height * mBytesPerPixel > INT_MAX)
        QUOR_THROW(Exception, "Error while reading from PNG file");
    mWidth = static_cast<int>(width);
    mHeight = static_cast<int>(height);
}

PngReader::~PngReader() = default;

void PngReader::Read(void* destination, ImageReadProgress* progress)
{
    Decoder* d = mDecoder.get();
    unsigned char* rows = static_cast<unsigned char*>(destination);
    const long long pitch = static_cast<long long>(mBytesPerPixel) * mWidth;
    bool ok = d->run([&] {
        for (int pass = 0; pass < d->passes; ++pass) {
            const bool last = pass == d->passes - 1;
            for (int y = 0; y < mHeight; ++y) {
                if (progress && last)
                    progress->Progress(y, mHeight);
                png_read_row(d->png, rows + (mTopDown ? y : mHeight - 1 - y) * pitch, nullptr);
            }
        }
        if (progress)
            progress->Progress(mHeight, mHeight);
        png_read_end(d->png, d->info);
    });
    if (!ok)
        raiseDecodeError();
}

void PngReader::raiseDecodeError()
{
    if (mDecoder->pending) {
        std::exception_ptr e = mDecoder->pending;
        mDecoder->pending = nullptr;
        std::rethrow_exception(e);
    }
    QUOR_THROW_IN("Quor::PngReader::error", Exception, "Error while reading from PNG file");
}

Bitmap* LoadPng(Stream* stream)
{
    Local<PngReader> reader(new PngReader(stream, true));
    return reader->ReadBitmap(nullptr);
}

} // namespace Quor
