/*
 * Checks the JPEG and PNG readers on files made in memory by libjpeg and libpng. Pixel functions
 * describe an image, the encoders turn it into bytes, a ByteStream feeds those bytes to a reader,
 * and the decoded Bitmap is compared with the same functions or with fixed colours. JPEG is lossy,
 * so its pixels are mostly compared within a tolerance, while PNG pixels must match exactly.
 * Further tests cut, damage or interrupt the data and require the reader's own error, or the
 * stream's error unchanged. Reference counts show that the readers let go of their streams.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <jpeglib.h>
#include <png.h>

#include "quor/file.h"
#include "quor/image/jpegreader.h"
#include "quor/image/pngreader.h"
#include "testutil.h"

using namespace Quor;
using iotest::ByteStream;
using iotest::raised;
using iotest::text;

namespace {

typedef std::vector<uint8_t> Bytes;

// ---- JPEG files written through libjpeg ----

struct JpegSpec {
    int width, height, components;
    J_COLOR_SPACE space;
    // Called once per pixel and component, with c counting from 0; the result is cut to a byte.
    std::function<int(int x, int y, int c)> value;
    // Zero writes no comment marker.
    int commentBytes = 0;
};

// Compresses a described image to JPEG bytes in memory. The order of the libjpeg calls matters:
// error handler, create, destination, image description, defaults, overrides of the defaults,
// start, markers, rows, finish.
Bytes encodeJpeg(const JpegSpec& s)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The handler must be in place before the compressor is created, as creation can already
    // report errors. The standard one ends the process on a fatal error, so a spec libjpeg cannot
    // encode stops the whole test program.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Starting from a null pointer and size 0, libjpeg allocates the output with malloc and
    // enlarges it as needed; the buffer is then ours to free.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(s.width);
    c.image_height = static_cast<JDIMENSION>(s.height);
    c.input_components = s.components;
    // Must be set before jpeg_set_defaults, which picks the colour space of the file from it.
    c.in_color_space = s.space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    // One sample per pixel for every component turns off chroma subsampling, which would blend
    // colours across an edge and exceed the tolerances. It has to come after the defaults, which
    // would overwrite it, and before the start.
    for (int i = 0; i < c.num_components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    // libjpeg accepts extra markers only between the start of compression and the first row.
    if (s.commentBytes) {
        Bytes comment(static_cast<size_t>(s.commentBytes), 'c');
        jpeg_write_marker(&c, JPEG_COM, comment.data(), static_cast<unsigned>(comment.size()));
    }
    Bytes row(static_cast<size_t>(s.width * s.components));
    // The library advances next_scanline with each row written, so the loop needs no counter of
    // its own.
    while (c.next_scanline < c.image_height) {
        int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < s.width; ++x)
            for (int k = 0; k < s.components; ++k)
                row[static_cast<size_t>(x * s.components + k)] = static_cast<uint8_t>(s.value(x, y, k));
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    // The pointer and size are final only after jpeg_finish_compress has flushed the last bytes.
    // The data is copied out before the buffer is freed.
    Bytes bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&c);
    return bytes;
}

// Top half one colour, bottom half another: orientation is plain to see.
const int kTop[3] = {200, 30, 40};
const int kBottom[3] = {20, 40, 210};
JpegSpec twoColourJpeg(int w = 16, int h = 16)
{
    // The height is captured by value because the function object outlives this call. With the
    // default 16 rows the edge falls between two 8-row blocks, so each block has a single colour
    // and survives compression almost unchanged.
    return {w, h, 3, JCS_RGB, [h](int, int y, int c) { return y < h / 2 ? kTop[c] : kBottom[c]; }};
}

// Index of the 0xFF that starts the first such marker, or the size of the data when there is none.
// It compares plain byte pairs and does not walk the segments. Inside the compressed data an 0xFF
// byte is followed by a stuffed zero, so it is not mistaken for a marker.
size_t findMarker(const Bytes& b, uint8_t marker)
{
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == marker)
            return i;
    return b.size();
}

// ---- PNG files written through libpng ----

struct PngImage {
    int width, height, colorType, bitDepth;
    bool interlaced = false;
    // Left empty, this and paletteAlpha write no chunk. paletteAlpha may be shorter than the
    // palette; the remaining entries are then opaque.
    std::vector<png_color> palette;
    Bytes paletteAlpha;     // tRNS of a palette image
    bool colourKey = false; // tRNS of a grey or RGB image
    png_color_16 key{};
    std::vector<Bytes> rows; // packed as stored
};

// Output callback for libpng: appends each piece to the vector that was registered as the I/O
// pointer.
void writeToVector(png_structp png, png_bytep data, size_t n)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Writes the described image as a complete PNG file. The image is not const because libpng takes
// pointers to mutable rows and palette entries.
Bytes encodePng(PngImage& img)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, &writeToVector, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), img.bitDepth,
                 img.colorType, img.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette and transparency must be set before png_write_info, which is what writes them,
    // ahead of the pixel data.
    if (!img.palette.empty())
        png_set_PLTE(png, info, img.palette.data(), static_cast<int>(img.palette.size()));
    if (!img.paletteAlpha.empty())
        png_set_tRNS(png, info, img.paletteAlpha.data(), static_cast<int>(img.paletteAlpha.size()), nullptr);
    // Grey and RGB images name one transparent colour instead of a list of alpha values, hence the
    // null list and count 0.
    if (img.colourKey)
        png_set_tRNS(png, info, nullptr, 0, &img.key);
    png_write_info(png, info);
    // The whole image is handed over at once, since interlacing goes over the rows several times;
    // png_write_image runs those passes itself.
    std::vector<png_bytep> pointers;
    for (Bytes& r : img.rows)
        pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Samples stored per pixel. A palette pixel is a single index, whatever the number of colours it
// leads to.
int channelsOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// Packs samples (most significant bits first below 8 bits, big-endian at 16).
Bytes pack(const std::vector<int>& samples, int bitDepth)
{
    Bytes out;
    if (bitDepth == 16) {
        for (int s : samples) {
            out.push_back(static_cast<uint8_t>(s >> 8));
            out.push_back(static_cast<uint8_t>(s));
        }
    } else if (bitDepth == 8) {
        for (int s : samples)
            out.push_back(static_cast<uint8_t>(s));
    } else {
        // Samples are shifted in from the right until a byte is full: the 2-bit samples 0, 1, 2, 3
        // become 00011011, or 0x1B. Depths 1, 2 and 4 divide 8, so the count hits 8 exactly.
        // Samples are not masked and must fit their depth.
        int bits = 0, acc = 0;
        for (int s : samples) {
            acc = (acc << bitDepth) | s;
            bits += bitDepth;
            if (bits == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                bits = acc = 0;
            }
        }
        // A row that ends inside a byte is moved up to the high bits. Eleven 2-bit samples leave
        // three over: 0, 1, 2 is 000110, stored as 00011000.
        if (bits)
            out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    }
    return out;
}

// Returns the samples of one pixel, one per channel, in file order.
typedef std::function<std::vector<int>(int x, int y)> PixelFn;

// Builds an image by asking the function for each pixel. Palette, transparency and interlacing are
// left unset for the caller to add before encoding.
PngImage makePng(int w, int h, int colorType, int bitDepth, const PixelFn& samples)
{
    PngImage img;
    img.width = w;
    img.height = h;
    img.colorType = colorType;
    img.bitDepth = bitDepth;
    for (int y = 0; y < h; ++y) {
        std::vector<int> row;
        for (int x = 0; x < w; ++x) {
            std::vector<int> p = samples(x, y);
            // A wrong sample count would shift the rest of the row. EXPECT is used because the
            // ASSERT macros need a function returning void.
            EXPECT_EQ(static_cast<int>(p.size()), channelsOf(colorType));
            row.insert(row.end(), p.begin(), p.end());
        }
        // Packed row by row because each PNG row starts on a fresh byte.
        img.rows.push_back(pack(row, bitDepth));
    }
    return img;
}

Bytes smallRgbPng()
{
    // Six RGB pixels make rows of 18 bytes, a figure the tests below rely on. The largest samples
    // are 200, 180 and 5 * 3 * 13 = 195, so none wraps.
    PngImage img = makePng(6, 4, PNG_COLOR_TYPE_RGB, 8, [](int x, int y) {
        return std::vector<int>{x * 40, y * 60, (x * y * 13) & 255};
    });
    return encodePng(img);
}

// Records progress calls and checks that they count up from 0 without gaps.
class CountingProgress : public ImageReadProgress {
public:
    void Progress(int done, int total) override
    {
        // The number of earlier calls is the value due now, so the comparison has to come before
        // the push. Once false, the flag stays false.
        if (done != static_cast<int>(calls.size()))
            ordered = false;
        calls.push_back(total);
    }
    std::vector<int> calls;
    bool ordered = true;
};

} // namespace

// ---- JPEG ----

TEST(JpegReader, DecodesColourImagesTopDownOrBottomUp)
{
    Bytes jpeg = encodeJpeg(twoColourJpeg());
    for (bool topDown : {true, false}) {
        SCOPED_TRACE(topDown);
        // A new stream for each direction, as reading uses it up.
        Local<ByteStream> stream(new ByteStream(jpeg));
        Local<JpegReader> reader(new JpegReader(stream.Get(), topDown));
        // One reference is held here and one by the reader, which keeps the stream alive while it
        // decodes.
        EXPECT_EQ(stream->GetRefCount(), 2);
        EXPECT_EQ(reader->GetWidth(), 16);
        EXPECT_EQ(reader->GetHeight(), 16);
        EXPECT_EQ(reader->GetDepth(), 1);
        EXPECT_EQ(reader->GetFormat(), FormatRGB_8_8_8_UInt_Normalize);
        EXPECT_EQ(reader->GetBufferSize(), 16 * 16 * 3);
        CountingProgress progress;
        Local<Bitmap> b(reader->ReadBitmap(&progress));
        EXPECT_EQ(b->GetPitch(), 48);
        EXPECT_EQ(b->GetSizeInBytes(), 16 * 16 * 3);
        EXPECT_EQ(static_cast<void*>(b->GetData()), b->GetBuffer()->GetData());
        EXPECT_TRUE(progress.ordered);
        // Sixteen rows give seventeen calls, numbered 0 to 16, so both the start and the end are
        // reported.
        EXPECT_EQ(progress.calls.size(), 17u);
        // The outer rows and the two on either side of the colour edge; an image flipped or
        // shifted by a row fails on one of them.
        for (int row : {0, 7, 8, 15}) {
            // Rows 0 to 7 show the top colour when reading top down and the bottom colour
            // otherwise. For row 0 bottom up, true == false is false, so kBottom is expected.
            const bool top = (row < 8) == topDown;
            const int* expected = top ? kTop : kBottom;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(b->GetData()[row * 48 + 5 * 3 + c], expected[c], 6) << "row " << row;
        }
    }
}

TEST(JpegReader, DecodesGreyscaleAndRefusesCmyk)
{
    // Width 12 is not a multiple of the 8-pixel block, so the pitch of 12 also shows that block
    // padding stays out of the bitmap.
    Bytes grey = encodeJpeg({12, 8, 1, JCS_GRAYSCALE, [](int x, int, int) { return x < 8 ? 50 : 180; }});
    Local<ByteStream> stream(new ByteStream(grey));
    Local<Bitmap> b(LoadJpeg(stream.Get()));
    EXPECT_EQ(b->GetFormat(), FormatL_8_UInt_Normalize);
    EXPECT_EQ(b->GetWidth(), 12);
    EXPECT_EQ(b->GetPitch(), 12);
    EXPECT_NEAR(b->GetData()[3 * 12 + 2], 50, 4);
    EXPECT_NEAR(b->GetData()[3 * 12 + 10], 180, 4);

    // Four components, which libjpeg itself can handle; the refusal comes from the reader's
    // constructor, before any pixel is read.
    Bytes cmyk = encodeJpeg({8, 8, 4, JCS_CMYK, [](int, int, int c) { return c * 60; }});
    Local<ByteStream> cmykStream(new ByteStream(cmyk));
    Exception e = raised<Exception>([&] { JpegReader r(cmykStream.Get(), true); });
    EXPECT_EQ(text(e.GetMessage()), "Unsupported JPEG pixel format");
    EXPECT_EQ(text(e.GetFunction()), "Quor::JpegReader::JpegReader");
}

TEST(JpegReader, EarlyEndOfDataEndsTheImageCleanly)
{
    // Cut in the middle of the entropy-coded data: the source supplies an
    // end-of-image marker and the decoded top rows are intact.
    Bytes jpeg = encodeJpeg({32, 64, 3, JCS_RGB, [](int x, int y, int c) { return (x * 7 + y * 3 + c * 50) & 255; }});
    // 0xDA starts the scan, with the compressed pixels after it. Cutting halfway from there to the
    // end leaves the header whole.
    size_t sos = findMarker(jpeg, 0xDA);
    ASSERT_LT(sos, jpeg.size());
    Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(sos + (jpeg.size() - sos) / 2));
    Local<ByteStream> full(new ByteStream(jpeg));
    Local<ByteStream> partial(new ByteStream(cut));
    Local<Bitmap> expected(LoadJpeg(full.Get()));
    Local<Bitmap> got(LoadJpeg(partial.Get()));
    EXPECT_TRUE(partial->End());
    // Only the first eight rows, one row of blocks, are compared: 8 * 32 * 3 bytes. They are
    // decoded from the same data in both cases, so they match exactly and not just nearly.
    EXPECT_EQ(std::memcmp(got->GetData(), expected->GetData(), 8 * 32 * 3), 0);
}

TEST(JpegReader, EveryTruncationEndsInTheReadersOwnError)
{
    Bytes jpeg = encodeJpeg(twoColourJpeg(8, 8));
    int failures = 0;
    // Tries every proper prefix, from no bytes to all but the last. Cuts late in the pixel data
    // may still give a picture, so success is allowed and only failures are counted.
    for (size_t n = 0; n < jpeg.size(); ++n) {
        Local<ByteStream> stream(new ByteStream(Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(n))));
        try {
            Local<Bitmap> b(LoadJpeg(stream.Get()));
        } catch (const Exception& e) {
            ++failures;
            // Searching backwards from position 0 can match only there, so this tests for a
            // prefix.
            ASSERT_EQ(text(e.GetMessage()).rfind("Error while reading JPEG file: ", 0), 0u)
                << n << ": " << text(e.GetMessage());
            ASSERT_EQ(text(e.GetFunction()), "Quor::JpegReader::errorExit");
        }
    }
    // Guards against a loop that passes because nothing failed: the headers alone offer more than
    // 100 places to cut.
    EXPECT_GT(failures, 100);

    // The end marker supplied for missing data explains both texts. With no input, its bytes 0xff
    // 0xd9 are the first ones seen. Twenty bytes are the 2-byte start marker and the 18-byte JFIF
    // segment, so the image ends before any frame is described.
    struct Case {
        size_t length;
        const char* message;
    } cases[] = {
        {0, "Error while reading JPEG file: Not a JPEG file: starts with 0xff 0xd9"},
        {20, "Error while reading JPEG file: JPEG datastream contains no image"},
    };
    for (const Case& c : cases) {
        Local<ByteStream> stream(new ByteStream(Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(c.length))));
        EXPECT_EQ(text(raised<Exception>([&] { JpegReader r(stream.Get(), true); }).GetMessage()), c.message);
    }
}

TEST(JpegReader, CorruptDataRaisesLibjpegsText)
{
    Bytes jpeg = encodeJpeg(twoColourJpeg(8, 8));
    Bytes notJpeg = jpeg;
    // Only the first byte changes, so the message shows 0x12 next to the untouched 0xd8.
    notJpeg[0] = 0x12;
    Bytes badPrecision = jpeg;
    // 0xC0 is the baseline frame header. Two marker bytes and two length bytes come before the
    // precision, so it sits at offset 4.
    badPrecision[findMarker(jpeg, 0xC0) + 4] = 12;
    struct Case {
        Bytes bytes;
        const char* message;
    } cases[] = {
        {notJpeg, "Error while reading JPEG file: Not a JPEG file: starts with 0x12 0xd8"},
        {badPrecision, "Error while reading JPEG file: Unsupported JPEG data precision 12"},
    };
    for (const Case& c : cases) {
        Local<ByteStream> stream(new ByteStream(c.bytes));
        Exception e = raised<Exception>([&] { JpegReader r(stream.Get(), true); });
        EXPECT_EQ(text(e.GetMessage()), c.message);
    }

    // Any single damaged byte gives a picture or the reader's error, nothing else.
    for (size_t i = 0; i < jpeg.size(); ++i) {
        Bytes damaged = jpeg;
        // XOR with a nonzero value changes the byte whatever it held.
        damaged[i] ^= 0xA5;
        Local<ByteStream> stream(new ByteStream(damaged));
        try {
            Local<Bitmap> b(LoadJpeg(stream.Get()));
        } catch (const Exception& e) {
            std::string m = text(e.GetMessage());
            // Damage to the header can also describe an image the reader itself refuses, hence the
            // second accepted text.
            ASSERT_TRUE(m.rfind("Error while reading JPEG file: ", 0) == 0 || m == "Unsupported JPEG pixel format")
                << m;
        }
    }
}

TEST(JpegReader, StreamErrorsPassThroughUnchanged)
{
    Bytes jpeg = encodeJpeg({64, 64, 3, JCS_RGB, [](int x, int y, int c) { return (x * 37 + y * 91 + c * 53) & 255; }});
    // The busy pattern compresses badly on purpose: the file must reach well past byte 2048, where
    // the late stream fails.
    ASSERT_GT(jpeg.size(), 3000u);
    // Raised while the header is read, then while the pixels are (the source
    // reads 1024 bytes at a time and the header fits in the first block).
    Local<ByteStream> early(new ByteStream(jpeg, 10));
    raised<StreamCantReadException>([&] { JpegReader r(early.Get(), true); });
    // Confirms that the scan starts inside the first 1024-byte block, so the constructor below can
    // finish without meeting the failure.
    ASSERT_LT(findMarker(jpeg, 0xDA), 1000u);
    Local<ByteStream> late(new ByteStream(jpeg, 2048));
    Local<JpegReader> reader(new JpegReader(late.Get(), true));
    Bytes pixels(static_cast<size_t>(reader->GetBufferSize()));
    raised<StreamCantReadException>([&] { reader->Read(pixels.data(), nullptr); });
    raised<NullPointerException>([] { JpegReader r(nullptr, true); });
}

TEST(JpegReader, SkipsLongMarkersBySeeking)
{
    JpegSpec spec = twoColourJpeg();
    // Longer than the 1024-byte blocks the source reads, so the comment cannot be skipped within
    // one buffer.
    spec.commentBytes = 5000;
    Local<ByteStream> stream(new ByteStream(encodeJpeg(spec)));
    Local<Bitmap> b(LoadJpeg(stream.Get()));
    EXPECT_GE(stream->seeks(), 1);
    // The last row has the right colour only if decoding resumed exactly behind the comment.
    EXPECT_NEAR(b->GetData()[15 * 48], kBottom[0], 6);
}

TEST(JpegReader, ReadsFromFiles)
{
    iotest::TempDir dir;
    dir.write("t.jpg", encodeJpeg(twoColourJpeg(20, 10)));
    Local<File> file(new File(dir / "t.jpg", FileModeRead));
    Local<Bitmap> b(LoadJpeg(file.Get()));
    EXPECT_EQ(b->GetWidth(), 20);
    EXPECT_EQ(b->GetHeight(), 10);
    // The reader made inside LoadJpeg has released its reference to the file by now.
    EXPECT_EQ(file->GetRefCount(), 1);
}

// ---- PNG ----

TEST(PngReader, ColourTypesBecomeEightBitFormats)
{
    const std::vector<png_color> palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {200, 210, 220}};
    // samples gives the values stored in the file and expected the bytes the reader must deliver.
    // extra adjusts the image before encoding and is null where nothing needs changing.
    struct Case {
        const char* name;
        int colorType, bitDepth;
        PixelFn samples;
        Format format;
        PixelFn expected;
        std::function<void(PngImage&)> extra;
    } cases[] = {
        {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8,
         [](int x, int y) { return std::vector<int>{(x + y) % 4}; }, FormatRGBA_8_8_8_8_UInt_Normalize,
         [&](int x, int y) {
             // The file gives alpha for the first two entries only: index 0 is transparent, 1 is
             // half transparent, 2 and 3 default to opaque.
             int i = (x + y) % 4;
             return std::vector<int>{palette[i].red, palette[i].green, palette[i].blue,
                                     i == 0   ? 0
                                     : i == 1 ? 128
                                              : 255};
         },
         [&](PngImage& img) {
             img.palette = palette;
             img.paletteAlpha = {0, 128};
         }},
        {"2-bit palette", PNG_COLOR_TYPE_PALETTE, 2, [](int x, int) { return std::vector<int>{x % 4}; },
         FormatRGB_8_8_8_UInt_Normalize,
         [&](int x, int) {
             return std::vector<int>{palette[x % 4].red, palette[x % 4].green, palette[x % 4].blue};
         },
         [&](PngImage& img) { img.palette = palette; }},
        {"16-bit grey", PNG_COLOR_TYPE_GRAY, 16, [](int x, int y) { return std::vector<int>{x * 6000 + y * 311}; },
         FormatL_8_UInt_Normalize, [](int x, int y) { return std::vector<int>{(x * 6000 + y * 311) >> 8}; }, nullptr},
        {"1-bit grey", PNG_COLOR_TYPE_GRAY, 1, [](int x, int y) { return std::vector<int>{(x + y) & 1}; },
         FormatL_8_UInt_Normalize, [](int x, int y) { return std::vector<int>{(x + y) & 1 ? 255 : 0}; }, nullptr},
        {"4-bit grey", PNG_COLOR_TYPE_GRAY, 4, [](int x, int y) { return std::vector<int>{(x * 3 + y) & 15}; },
         FormatL_8_UInt_Normalize, [](int x, int y) { return std::vector<int>{((x * 3 + y) & 15) * 17}; }, nullptr},
        {"grey with a colour key", PNG_COLOR_TYPE_GRAY, 8, [](int x, int) { return std::vector<int>{x * 7}; },
         FormatLA_8_8_UInt_Normalize,
         [](int x, int) {
             // The key is 7 and the grey value x * 7, so just column 1 becomes transparent.
             return std::vector<int>{x * 7, x == 1 ? 0 : 255};
         },
         [](PngImage& img) {
             img.colourKey = true;
             img.key.gray = 7;
         }},
        {"grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8,
         [](int x, int y) {
             return std::vector<int>{x * 20, y * 40};
         },
         FormatLA_8_8_UInt_Normalize,
         [](int x, int y) {
             return std::vector<int>{x * 20, y * 40};
         },
         nullptr},
        {"16-bit grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 16,
         [](int x, int y) {
             return std::vector<int>{x * 5000 + 77, 65535 - y * 4000};
         },
         FormatLA_8_8_UInt_Normalize,
         [](int x, int y) {
             // Sixteen bits are reduced by keeping the high byte, not by rounding: for x = 1, 5077
             // >> 8 is 19, while 5077 / 257 would round to 20.
             return std::vector<int>{(x * 5000 + 77) >> 8, (65535 - y * 4000) >> 8};
         },
         nullptr},
        {"RGB", PNG_COLOR_TYPE_RGB, 8,
         [](int x, int y) {
             return std::vector<int>{x * 23, y * 40, 250 - x};
         },
         FormatRGB_8_8_8_UInt_Normalize,
         [](int x, int y) {
             return std::vector<int>{x * 23, y * 40, 250 - x};
         },
         nullptr},
        {"16-bit RGB", PNG_COLOR_TYPE_RGB, 16,
         [](int x, int y) {
             return std::vector<int>{x * 3000, y * 9000, 65535};
         },
         FormatRGB_8_8_8_UInt_Normalize,
         [](int x, int y) {
             return std::vector<int>{(x * 3000) >> 8, (y * 9000) >> 8, 255};
         },
         nullptr},
        {"RGB with a colour key", PNG_COLOR_TYPE_RGB, 8,
         [](int x, int y) {
             return std::vector<int>{x, y, 9};
         },
         FormatRGBA_8_8_8_8_UInt_Normalize,
         [](int x, int y) {
             // All three components must equal the key (2, 1, 9), so a single pixel is
             // transparent; others in column 2 or row 1 stay opaque.
             return std::vector<int>{x, y, 9, x == 2 && y == 1 ? 0 : 255};
         },
         [](PngImage& img) {
             img.colourKey = true;
             img.key.red = 2;
             img.key.green = 1;
             img.key.blue = 9;
         }},
        {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8,
         [](int x, int y) {
             return std::vector<int>{x, y, x * y, 100 + x};
         },
         FormatRGBA_8_8_8_8_UInt_Normalize,
         [](int x, int y) {
             return std::vector<int>{x, y, x * y, 100 + x};
         },
         nullptr},
        {"interlaced RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8,
         [](int x, int y) {
             return std::vector<int>{x * 9, y * 11, x ^ y, 255 - y};
         },
         FormatRGBA_8_8_8_8_UInt_Normalize,
         [](int x, int y) {
             // The same values as a plain image: interlacing changes the order in the file, and
             // the reader must put the rows back together.
             return std::vector<int>{x * 9, y * 11, x ^ y, 255 - y};
         },
         [](PngImage& img) { img.interlaced = true; }},
    };
    // Eleven pixels at 1, 2 or 4 bits do not fill whole bytes, so the padding at the row ends is
    // exercised. Neither side is a multiple of the 8 x 8 interlacing pattern.
    const int w = 11, h = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngImage img = makePng(w, h, c.colorType, c.bitDepth, c.samples);
        // Has to run between makePng, which sets the basic fields, and encodePng, which reads
        // them.
        if (c.extra)
            c.extra(img);
        Local<ByteStream> stream(new ByteStream(encodePng(img)));
        Local<PngReader> reader(new PngReader(stream.Get(), true));
        ASSERT_EQ(reader->GetFormat(), c.format) << FormatInfo::ToString(reader->GetFormat());
        // Bytes per pixel, which equals the number of components here because every expected
        // format has 8-bit components.
        const int bpp = FormatInfo::SizeOf(c.format);
        EXPECT_EQ(reader->GetWidth(), w);
        EXPECT_EQ(reader->GetHeight(), h);
        EXPECT_EQ(reader->GetBufferSize(), w * h * bpp);
        Local<Bitmap> b(reader->ReadBitmap(nullptr));
        EXPECT_EQ(b->GetPitch(), w * bpp);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::vector<int> want = c.expected(x, y);
                for (int k = 0; k < bpp; ++k)
                    ASSERT_EQ(b->GetData()[y * w * bpp + x * bpp + k], want[static_cast<size_t>(k)])
                        << "pixel " << x << "," << y << " component " << k;
            }
    }
}

TEST(PngReader, BottomUpReversesTheRows)
{
    Bytes png = smallRgbPng();
    Local<ByteStream> a(new ByteStream(png));
    Local<ByteStream> b(new ByteStream(png));
    Local<PngReader> down(new PngReader(a.Get(), true));
    Local<PngReader> up(new PngReader(b.Get(), false));
    CountingProgress progress;
    Local<Bitmap> top(down->ReadBitmap(nullptr));
    Local<Bitmap> bottom(up->ReadBitmap(&progress));
    // Row y read top down must be row 3 - y read bottom up, over all 18 bytes.
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(top->GetData() + y * 18, bottom->GetData() + (3 - y) * 18, 18), 0) << y;
    EXPECT_TRUE(progress.ordered);
    EXPECT_EQ(progress.calls.size(), 5u);
}

TEST(PngReader, EveryTruncationRaisesTheReadError)
{
    Bytes png = smallRgbPng();
    // Unlike JPEG, no prefix is accepted: even a file that lacks just its last byte must fail, so
    // loading has to read through the closing chunk.
    for (size_t n = 0; n < png.size(); ++n) {
        Local<ByteStream> stream(new ByteStream(Bytes(png.begin(), png.begin() + static_cast<long>(n))));
        Exception e = raised<Exception>([&] { Local<Bitmap> b(LoadPng(stream.Get())); });
        ASSERT_EQ(text(e.GetMessage()), "Error while reading from PNG file") << n;
        ASSERT_EQ(text(e.GetFunction()), "Quor::PngReader::error") << n;
    }
}

TEST(PngReader, CorruptFilesRaiseTheReadError)
{
    Bytes png = smallRgbPng();
    Bytes jpeg = encodeJpeg(twoColourJpeg(8, 8));
    Bytes badCrc = png;
    // Offset 29 comes after 8 signature bytes, 4 of length, 4 of type and 13 of header data. The
    // header itself stays valid and only the checksum disagrees.
    badCrc[29] ^= 1;                               // last byte of the header chunk's CRC
    Bytes hugeText(png.begin(), png.begin() + 33); // the header chunk, then a zTXt chunk declaring 2 GiB
    // The length 0x7FFFFFFF is followed by the chunk type and no data at all, so the reader has to
    // fail with its usual error in place of producing an image.
    hugeText.insert(hugeText.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'z', 'T', 'X', 't'});
    for (const Bytes& bytes : {jpeg, badCrc, hugeText}) {
        Local<ByteStream> stream(new ByteStream(bytes));
        Exception e = raised<Exception>([&] { PngReader r(stream.Get(), true); });
        EXPECT_EQ(text(e.GetMessage()), "Error while reading from PNG file");
    }
    // Any single damaged byte gives a picture or the reader's error, nothing else.
    for (size_t i = 0; i < png.size(); ++i) {
        Bytes damaged = png;
        damaged[i] ^= 0x5A;
        Local<ByteStream> stream(new ByteStream(damaged));
        try {
            Local<Bitmap> b(LoadPng(stream.Get()));
        } catch (const Exception& e) {
            std::string m = text(e.GetMessage());
            ASSERT_TRUE(m == "Error while reading from PNG file" || m == "Unsupported PNG pixel format")
                << i << ": " << m;
        }
    }
}

TEST(PngReader, StreamErrorsPassThroughUnchanged)
{
    Bytes png = smallRgbPng();
    // Twelve bytes cover the signature and the length of the first chunk, so the failure falls
    // inside the header.
    Local<ByteStream> early(new ByteStream(png, 12));
    raised<StreamCantReadException>([&] { PngReader r(early.Get(), true); });
    // The last four bytes are the checksum of the closing chunk. The constructor and the pixels
    // get through, and the error appears when Read goes on to the end of the file.
    Local<ByteStream> late(new ByteStream(png, static_cast<long>(png.size()) - 4));
    Local<PngReader> reader(new PngReader(late.Get(), true));
    Bytes pixels(static_cast<size_t>(reader->GetBufferSize()));
    raised<StreamCantReadException>([&] { reader->Read(pixels.data(), nullptr); });
}

TEST(PngReader, ReadsFromFiles)
{
    // Declared first so that it is destroyed last, after the file opened inside it has been
    // released.
    iotest::TempDir dir;
    dir.write("t.png", smallRgbPng());
    Local<File> file(new File(dir / "t.png", FileModeRead));
    Local<Bitmap> b(LoadPng(file.Get()));
    EXPECT_EQ(b->GetFormat(), FormatRGB_8_8_8_UInt_Normalize);
    // Green of the last pixel, (5, 3): byte 54 + 15 + 1 = 70, with the value 3 * 60 = 180.
    EXPECT_EQ(b->GetData()[3 * 18 + 5 * 3 + 1], 180);
    EXPECT_EQ(file->GetRefCount(), 1);
}
