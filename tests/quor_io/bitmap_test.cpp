/*
 * Checks pixel format lookups and the Bitmap class: ownership of the memory block, views into it,
 * conversion to RGBA and halving by 2 x 2 averages. The tests build small bitmaps whose bytes
 * encode their coordinates, take views or derived bitmaps from them, and compare single pixels
 * with values worked out by hand. Objects are reference counted: Local releases its object on
 * leaving scope, while raw pointers are released explicitly. Expected failures run through raised,
 * and the exception it returns is often checked for its message and function name too.
 */
#include <gtest/gtest.h>

#include "quor/bitmap.h"
#include "testutil.h"

using namespace Quor;
using iotest::raised;
using iotest::text;

namespace {

// Address of the first byte of pixel (x, y). Rows are stepped by the pitch and not by the width,
// so it also works on sub-bitmaps, whose pitch stays that of the parent. In a tightly packed RGB
// bitmap 5 pixels wide, (2, 1) lies at 1 * 15 + 2 * 3 = 21. Nothing is range checked.
unsigned char* pixel(Bitmap& b, int x, int y)
{
    return b.GetData() + y * b.GetPitch() + x * FormatInfo::SizeOf(b.GetFormat());
}

// A greyscale bitmap whose pixel (x, y) holds value(x, y).
template <class F> Bitmap* greyBitmap(int w, int h, F value)
{
    // The caller receives the creating reference and must hand it to a Local or call Release. The
    // format has one byte per pixel, so values above 255 would lose their high bits in the cast.
    Bitmap* b = new Bitmap(w, h, FormatL_8_UInt_Normalize);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *pixel(*b, x, y) = static_cast<unsigned char>(value(x, y));
    return b;
}

} // namespace

TEST(FormatInfo, TableOfSizesComponentsAndNames)
{
    // One row per format value. The name, the size and the component count are checked
    // independently: 52 to 55 have sizes but no name, and 500 to 502 have a size but no component
    // count.
    struct Row {
        int value;
        const char* name;
        int size, components; // 0: the query raises
    } rows[] = {
        {0, "FormatUnspecified", 0, 0},
        {1, "FormatR_8_Int", 1, 1},
        {2, "FormatRG_8_8_Int", 2, 2},
        {3, "FormatRGB_8_8_8_Int", 3, 3},
        {4, "FormatRGBA_8_8_8_8_Int", 4, 4},
        {5, "FormatR_8_UInt", 1, 1},
        {6, "FormatRG_8_8_UInt", 2, 2},
        {7, "FormatRGB_8_8_8_UInt", 3, 3},
        {8, "FormatRGBA_8_8_8_8_UInt", 4, 4},
        {9, "FormatR_8_Int_Normalize", 1, 1},
        {10, "FormatRG_8_8_Int_Normalize", 2, 2},
        {11, "FormatRGB_8_8_8_Int_Normalize", 3, 3},
        {12, "FormatRGBA_8_8_8_8_Int_Normalize", 4, 4},
        {13, "FormatR_8_UInt_Normalize", 1, 1},
        {14, "FormatRG_8_8_UInt_Normalize", 2, 2},
        {15, "FormatRGB_8_8_8_UInt_Normalize", 3, 3},
        {16, "FormatRGBA_8_8_8_8_UInt_Normalize", 4, 4},
        {17, "FormatR_8_Typeless", 0, 0},
        {18, "FormatRG_8_8_Typeless", 0, 0},
        {19, "FormatRGB_8_8_8_Typeless", 0, 0},
        {20, "FormatRGBA_8_8_8_8_Typeless", 0, 0},
        {21, "FormatA_8_UInt_Normalize", 1, 1},
        {22, "FormatL_8_UInt_Normalize", 1, 1},
        {23, "FormatLA_8_8_UInt_Normalize", 2, 2},
        {24, "FormatR_16_Int", 2, 1},
        {25, "FormatRG_16_16_Int", 4, 2},
        {26, "FormatRGB_16_16_16_Int", 6, 3},
        {27, "FormatRGBA_16_16_16_16_Int", 8, 4},
        {28, "FormatR_16_Int_Normalize", 2, 1},
        {29, "FormatRG_16_16_Int_Normalize", 4, 2},
        {30, "FormatRGB_16_16_16_Int_Normalize", 6, 3},
        {31, "FormatRGBA_16_16_16_16_Int_Normalize", 8, 4},
        {32, "FormatR_16_UInt", 2, 1},
        {33, "FormatRG_16_16_UInt", 4, 2},
        {34, "FormatRGB_16_16_16_UInt", 6, 3},
        {35, "FormatRGBA_16_16_16_16_UInt", 8, 4},
        {36, "FormatR_16_UInt_Normalize", 2, 1},
        {37, "FormatRG_16_16_UInt_Normalize", 4, 2},
        {38, "FormatRGB_16_16_16_UInt_Normalize", 6, 3},
        {39, "FormatRGBA_16_16_16_16_UInt_Normalize", 8, 4},
        {40, "FormatR_16_Float", 2, 1},
        {41, "FormatRG_16_16_Float", 4, 2},
        {42, "FormatRGB_16_16_16_Float", 6, 3},
        {43, "FormatRGBA_16_16_16_16_Float", 8, 4},
        {44, "FormatR_16_Typeless", 0, 0},
        {45, "FormatRG_16_16_Typeless", 0, 0},
        {46, "FormatRGB_16_16_16_Typeless", 0, 0},
        {47, "FormatRGBA_16_16_16_16_Typeless", 0, 0},
        {48, "FormatR_32_Float", 4, 1},
        {49, "FormatRG_32_32_Float", 8, 2},
        {50, "FormatRGB_32_32_32_Float", 12, 3},
        {51, "FormatRGBA_32_32_32_32_Float", 16, 4},
        {52, "<Unknown Format>", 4, 1},
        {53, "<Unknown Format>", 8, 2},
        {54, "<Unknown Format>", 12, 3},
        {55, "<Unknown Format>", 16, 4},
        {56, "FormatR_32_Typeless", 0, 0},
        {57, "FormatRG_32_32_Typeless", 0, 0},
        {58, "FormatRGB_32_32_32_Typeless", 0, 0},
        {59, "FormatRGBA_32_32_32_32_Typeless", 0, 0},
        {60, "FormatCompressed_BC1", 0, 0},
        {61, "FormatCompressed_BC2", 0, 0},
        {62, "FormatCompressed_BC3", 0, 0},
        {63, "FormatCompressed_BC4", 0, 0},
        {64, "FormatCompressed_BC5", 0, 0},
        {65, "FormatCompressed_ETC", 0, 0},
        {500, "FormatD_32_Float", 4, 0},
        {501, "FormatDSX_32_8_24_Float_UInt_Typeless", 8, 0},
        {502, "FormatDS_24_8_UInt_Normalize_UInt", 4, 0},
        {66, "<Unknown Format>", 0, 0},
        {499, "<Unknown Format>", 0, 0},
        {-1, "<Unknown Format>", 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        // The cast lets the table pass numbers such as 66, 499 and -1, which must give the
        // fallback name and raise in both queries.
        Format f = static_cast<Format>(r.value);
        EXPECT_STREQ(FormatInfo::ToString(f), r.name);
        // Both queries share this wording, ComponentCount included, so only the function name
        // tells the two failures apart.
        const std::string unknown = std::string("Unknown size of ") + r.name;
        if (r.size) {
            EXPECT_EQ(FormatInfo::SizeOf(f), r.size);
        } else {
            Exception e = raised<Exception>([&] { FormatInfo::SizeOf(f); });
            EXPECT_EQ(text(e.GetMessage()), unknown);
            EXPECT_EQ(text(e.GetFunction()), "Quor::FormatInfo::SizeOf");
        }
        if (r.components) {
            EXPECT_EQ(FormatInfo::ComponentCount(f), r.components);
        } else {
            Exception e = raised<Exception>([&] { FormatInfo::ComponentCount(f); });
            EXPECT_EQ(text(e.GetMessage()), unknown);
            EXPECT_EQ(text(e.GetFunction()), "Quor::FormatInfo::ComponentCount");
        }
    }
}

TEST(Bitmap, OwnsATightlyPackedBlock)
{
    // Three bytes per pixel give a pitch of 5 * 3 = 15 and a block of 15 * 3 = 45 bytes. A pitch
    // rounded up to a multiple of four would be 16 and fail here.
    Local<Bitmap> b(new Bitmap(5, 3, FormatRGB_8_8_8_UInt_Normalize));
    EXPECT_EQ(b->GetWidth(), 5);
    EXPECT_EQ(b->GetHeight(), 3);
    EXPECT_EQ(b->GetPitch(), 15);
    EXPECT_EQ(b->GetSizeInBytes(), 45);
    EXPECT_EQ(static_cast<void*>(b->GetData()), b->GetBuffer()->GetData());
    // Asking for a bitmap returns the same object with one more reference, so the count is 2 until
    // the explicit Release balances it. Without that call the bitmap would outlive b.
    Bitmap* same = b->ToBitmap();
    EXPECT_EQ(same, b.Get());
    EXPECT_EQ(b->GetRefCount(), 2);
    same->Release();

    raised<Exception>([] { Bitmap bad(-1, 2, FormatL_8_UInt_Normalize); });
    // The size would be 65536 * 65536 * 4 = 2^34 bytes, which wraps to 0 in 32 bits. The
    // constructor has to notice this before it allocates.
    raised<Exception>([] { Bitmap big(65536, 65536, FormatRGBA_8_8_8_8_UInt_Normalize); });
}

TEST(Bitmap, ViewsMustLieInsideTheirBlock)
{
    // 64 bytes hold exactly four rows of four RGBA pixels, so the first view fills the block and
    // any shift or extra row leaves it.
    Local<Buffer> block(Buffer::Create(64));
    Bitmap view(4, 4, FormatRGBA_8_8_8_8_UInt_Normalize, block.Get(), 16, 0);
    EXPECT_EQ(block->GetRefCount(), 2);
    EXPECT_EQ(static_cast<void*>(view.GetData()), block->GetData());
    raised<NullPointerException>([] { Bitmap v(1, 1, FormatL_8_UInt_Normalize, nullptr, 1, 0); });
    // Each case leaves the 64 bytes in its own way: the last row ends at 1 + 48 + 16 = 65, a fifth
    // row ends at 80, a single row ends at 48 + 20 = 68, the start lies before the block, and a
    // negative pitch puts the second row at -16.
    struct Case {
        int w, h, pitch, offset;
    } outside[] = {{4, 4, 16, 1}, {4, 5, 16, 0}, {5, 1, 20, 48}, {1, 1, 1, -1}, {1, 2, -16, 0}};
    for (const Case& c : outside)
        raised<IndexOutOfBoundsException>(
            [&] { Bitmap v(c.w, c.h, FormatRGBA_8_8_8_8_UInt_Normalize, block.Get(), c.pitch, c.offset); });
    // Still the block's own reference and the one of view: a constructor that raises must not
    // leave a reference behind.
    EXPECT_EQ(block->GetRefCount(), 2);
    // A bottom-up view (negative pitch) inside the block is fine.
    Bitmap flipped(4, 4, FormatRGBA_8_8_8_8_UInt_Normalize, block.Get(), -16, 48);
}

TEST(Bitmap, SubBitmapsShareTheBlock)
{
    // Row and column sit in separate hexadecimal digits, so a wrong pixel value shows where it
    // came from: 0x32 is column 2 of row 3.
    Local<Bitmap> parent(greyBitmap(8, 8, [](int x, int y) { return y * 16 + x; }));
    Local<Bitmap> whole(parent->SubBitmap(Recti(0, 0, 8, 8)));
    EXPECT_EQ(whole->GetBuffer(), parent->GetBuffer());
    EXPECT_EQ(whole->GetData(), parent->GetData());
    EXPECT_EQ(whole->GetPitch(), 8);

    // The rectangle gives left, top, right and bottom with the last two exclusive, hence 8 - 2 = 6
    // columns and 8 - 3 = 5 rows.
    Local<Bitmap> inner(parent->SubBitmap(Recti(2, 3, 8, 8)));
    EXPECT_EQ(inner->GetWidth(), 6);
    EXPECT_EQ(inner->GetHeight(), 5);
    EXPECT_EQ(*pixel(*inner, 0, 0), 3 * 16 + 2);
    // A sub-bitmap of a sub-bitmap is placed within its own parent, not at the block's start.
    Local<Bitmap> nested(inner->SubBitmap(Recti(1, 1, 3, 3)));
    // Offsets add up: (2, 3) of inner plus (1, 1) of nested is (3, 4) in the parent, value 67, at
    // byte 4 * 8 + 3 = 35 of the block.
    EXPECT_EQ(*pixel(*nested, 0, 0), 4 * 16 + 3);
    EXPECT_EQ(*pixel(*nested, 1, 1), 5 * 16 + 4);
    EXPECT_EQ(nested->GetData() - static_cast<unsigned char*>(parent->GetBuffer()->GetData()), 4 * 8 + 3);
    // Writing through a view writes the shared pixels.
    *pixel(*nested, 0, 0) = 200;
    EXPECT_EQ(*pixel(*parent, 3, 4), 200);

    // The limits are those of inner, 6 x 5, not of the block. The last rectangle has its right
    // edge left of its left edge, which would give a negative width.
    for (Recti r : {Recti(-1, 0, 1, 1), Recti(0, -1, 1, 1), Recti(0, 0, 9, 8), Recti(0, 0, 8, 9), Recti(3, 0, 2, 1)}) {
        Exception e = raised<IndexOutOfBoundsException>([&] { inner->SubBitmap(r); });
        EXPECT_EQ(text(e.GetFunction()), "Quor::Bitmap::SubBitmap");
    }
    // One column more than inner's six, with the height exactly right, so the width check alone
    // must catch it.
    raised<IndexOutOfBoundsException>([&] { inner->SubBitmap(Recti(0, 0, 7, 5)); });
}

TEST(Bitmap, SubBitmapKeepsTheBlockAlive)
{
    Bitmap* parent = greyBitmap(4, 4, [](int x, int y) { return x + y; });
    Local<Bitmap> part(parent->SubBitmap(Recti(1, 1, 3, 3)));
    // Gives up the test's only reference to the parent. The pixels must stay valid through the
    // reference the sub-bitmap holds on the block.
    parent->Release();
    // Pixel (1, 1) of the part is (2, 2) of the parent, so 2 + 2 = 4.
    EXPECT_EQ(*pixel(*part, 1, 1), 4);
}

TEST(Bitmap, ConvertsRgbToRgba)
{
    // Read from a view whose pitch is wider than its rows.
    Local<Bitmap> source(new Bitmap(4, 2, FormatRGB_8_8_8_UInt_Normalize));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // Red carries the column, green the row and blue a constant, so swapped channels,
            // shifted columns and repeated rows each give different bytes.
            unsigned char* p = pixel(*source, x, y);
            p[0] = static_cast<unsigned char>(10 + x);
            p[1] = static_cast<unsigned char>(20 + y);
            p[2] = 30;
        }
    // Two pixels take 6 bytes of a 12-byte pitch. A conversion that ran straight through memory
    // would pick up source pixels outside the view in its second row.
    Local<Bitmap> view(source->SubBitmap(Recti(1, 0, 3, 2)));
    Local<Bitmap> rgba(view->ConvertTo(FormatRGBA_8_8_8_8_UInt_Normalize));
    EXPECT_EQ(rgba->GetFormat(), FormatRGBA_8_8_8_8_UInt_Normalize);
    EXPECT_EQ(rgba->GetWidth(), 2);
    EXPECT_EQ(rgba->GetPitch(), 8);
    EXPECT_NE(rgba->GetBuffer(), source->GetBuffer());
    // Columns 1 and 2 of both rows, each pixel completed with an opaque alpha of 255.
    const unsigned char expected[16] = {11, 20, 30, 255, 12, 20, 30, 255, 11, 21, 30, 255, 12, 21, 30, 255};
    EXPECT_EQ(std::memcmp(rgba->GetData(), expected, 16), 0);

    // Converting to the format it already has copies nothing: the same object comes back with an
    // added reference.
    Local<Bitmap> same(rgba->ConvertTo(FormatRGBA_8_8_8_8_UInt_Normalize));
    EXPECT_EQ(same.Get(), rgba.Get());
    EXPECT_EQ(rgba->GetRefCount(), 2);

    Exception e = raised<Exception>([&] { rgba->ConvertTo(FormatRGB_8_8_8_UInt_Normalize); });
    EXPECT_EQ(text(e.GetMessage()),
              "Unable to convert FormatRGBA_8_8_8_8_UInt_Normalize to FormatRGB_8_8_8_UInt_Normalize");
    EXPECT_EQ(text(e.GetFunction()), "Quor::Bitmap::ConvertTo");
}

TEST(Bitmap, DownSamplesByTruncatingAverages)
{
    // Averages drop the fraction: (1 + 2 + 3 + 4) / 4 gives 2, and (0 + 255 + 255 + 255) / 4 gives
    // 191, a sum that would overflow a byte. When one side is 1, pairs are averaged along the
    // other, so (100 + 201) / 2 gives 150. A trailing odd column such as the 250 is ignored.
    struct Case {
        int w, h;
        std::vector<int> pixels;
        int rw, rh;
        std::vector<int> expected;
    } cases[] = {
        {3, 3, {1, 2, 9, 3, 4, 9, 9, 9, 9}, 1, 1, {2}}, // odd row and column dropped
        {4, 2, {0, 255, 10, 13, 255, 255, 20, 21}, 2, 1, {191, 16}},
        {4, 1, {1, 2, 3, 6}, 2, 1, {1, 4}}, // pairs (0, 1) and (2, 3)
        {1, 4, {7, 8, 100, 201}, 1, 2, {7, 150}},
        {5, 1, {2, 4, 6, 8, 250}, 2, 1, {3, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Local<Bitmap> b(greyBitmap(c.w, c.h, [&](int x, int y) { return c.pixels[y * c.w + x]; }));
        Local<Bitmap> half(b->DownSample2x2());
        // These stop the test on a mismatch because the loop below indexes the result by the
        // expected size.
        ASSERT_EQ(half->GetWidth(), c.rw);
        ASSERT_EQ(half->GetHeight(), c.rh);
        EXPECT_EQ(half->GetPitch(), c.rw);
        for (int i = 0; i < c.rw * c.rh; ++i)
            EXPECT_EQ(half->GetData()[i], c.expected[i]) << i;
    }
}

TEST(Bitmap, DownSamplesEachComponentOfAView)
{
    Local<Bitmap> parent(new Bitmap(3, 3, FormatRGBA_8_8_8_8_UInt_Normalize));
    // 36 bytes are 3 x 3 pixels of four components. The largest value is 35 * 7 = 245, so no byte
    // wraps and all differ.
    for (int i = 0; i < 36; ++i)
        parent->GetData()[i] = static_cast<unsigned char>(i * 7);
    Local<Bitmap> view(parent->SubBitmap(Recti(1, 1, 3, 3)));
    Local<Bitmap> half(view->DownSample2x2());
    ASSERT_EQ(half->GetWidth(), 1);
    for (int c = 0; c < 4; ++c) {
        // Sums the four pixels of the 2 x 2 view per component, in int since the sum can reach
        // 1020. The shift by two is the truncating division by 4.
        int sum = pixel(*view, 0, 0)[c] + pixel(*view, 1, 0)[c] + pixel(*view, 0, 1)[c] + pixel(*view, 1, 1)[c];
        EXPECT_EQ(half->GetData()[c], sum >> 2);
    }

    // The mip chain of 5 x 3 ends at 1 x 1, which refuses to shrink further.
    Local<Bitmap> level(new Bitmap(5, 3, FormatL_8_UInt_Normalize));
    int levels = 1;
    // Sizes run 5 x 3, 2 x 1, 1 x 1, which makes three levels. The condition uses "or" because 2 x
    // 1 can still shrink along its width.
    while (level->GetWidth() > 1 || level->GetHeight() > 1) {
        // The smaller bitmap is complete before the assignment replaces the old level it was read
        // from.
        level = Local<Bitmap>(level->DownSample2x2());
        ++levels;
    }
    EXPECT_EQ(levels, 3);
    Exception one = raised<Exception>([&] { level->DownSample2x2(); });
    EXPECT_EQ(text(one.GetMessage()), "Can't DownSample: Bitmap is 1x1");
    EXPECT_EQ(text(one.GetFunction()), "Quor::Bitmap::DownSample2x2");

    // The size of 2 x 2 could be halved, so the refusal can only be about the 16-bit format.
    Local<Bitmap> wide(new Bitmap(2, 2, FormatR_16_UInt_Normalize));
    Exception format = raised<Exception>([&] { wide->DownSample2x2(); });
    EXPECT_EQ(text(format.GetMessage()), "Can't DownSample: Unsupported pixel format");
    EXPECT_EQ(text(format.GetFunction()), "Quor::Bitmap::DownSample2x2");

    // A bitmap without columns can be created, but there is nothing to average, so halving it must
    // raise.
    Local<Bitmap> empty(new Bitmap(0, 4, FormatL_8_UInt_Normalize));
    raised<Exception>([&] { empty->DownSample2x2(); });
}
