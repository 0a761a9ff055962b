// Tests of the texture generator against the production's own parameter files: the
// output is deterministic, decodes to the sizes and colour types the loaders accept, the
// sky strip is seamless and upright, and the tileable materials tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "cubemap.h"
#include "generators.h"
#include "params.h"

namespace {

// Used without a trailing slash; callers add one before the file name.
const std::string kParamsDir = NIMBRA_TEXTURE_PARAMS_DIR;

// Returns an empty list when the directory cannot be opened, so a caller looping over it must
// check the size first or it would pass without testing a thing.
std::vector<std::string> ParamFiles()
{
    std::vector<std::string> names;
    if (DIR* d = opendir(kParamsDir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The length must exceed four, so a file named just ".tex", which would give an empty
            // output name, is left out.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tex") == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    // readdir promises no order; sorting gives the same sequence on every machine.
    std::sort(names.begin(), names.end());
    return names;
}

// Cuts the four characters of ".tex", so "floor.jpg.tex" becomes "floor.jpg". The extension that
// remains decides which decoder is used. The argument must end in ".tex", as the names from
// ParamFiles do.
std::string OutputName(const std::string& paramFile)
{
    return paramFile.substr(0, paramFile.size() - 4);
}

// A decoded image: 8-bit channels, rows top first.
struct Decoded {
    // A channel count of -1 marks a JPEG that does not decode to three components. All three stay
    // 0 when nothing was decoded.
    int width = 0, height = 0, channels = 0;
    // These keep their defaults for a JPEG, so a colour type of 0 or more tells that the image
    // came from a PNG.
    int pngColorType = -1, pngBitDepth = 0, pngInterlace = -1;
    // Stays empty for a PNG that is not 8 bits deep, so pixels may be read only after the format
    // has been accepted.
    std::vector<uint8_t> px;
    // No range check: x and y must lie inside the image. With width 6144 and 3 channels, texel (1,
    // 1) starts at byte (6144 + 1) * 3 = 18435.
    const uint8_t* At(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * channels]; }
    float Channel(int x, int y, int c) const { return At(x, y)[c] / 255.0f; }
};

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to this part, and JpegErrorExit
    // casts it to the whole struct to reach the jump buffer.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg's own handler would end the process, and a replacement must not return to the library.
// The jump goes back to the setjmp in DecodeJpeg, which cleans up and returns false.
void JpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

bool DecodeJpeg(const std::vector<uint8_t>& bytes, Decoded& out)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    // The standard handlers are installed first and only the fatal one is replaced. This has to
    // precede jpeg_create_decompress, which can already report an error.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    // Yields 0 when the jump point is set and 1 when an error jumps back here. It must be set
    // before the first libjpeg call that can fail.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // Older libjpeg headers take a non-const pointer, hence the cast; the source only reads. The
    // bytes are not copied, so they must stay alive until decoding ends.
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // The production's reader takes the file's own colour space: it must be 3-component RGB.
    out.channels = cinfo.num_components;
    if (cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_RGB)
        out.channels = -1;
    jpeg_start_decompress(&cinfo);
    // The output size and component count are valid only after jpeg_start_decompress.
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    const int comps = cinfo.output_components;
    out.px.resize(static_cast<size_t>(out.width) * out.height * comps);
    // jpeg_read_scanlines advances output_scanline itself, so the row address is worked out anew
    // from it in each round.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &out.px[static_cast<size_t>(cinfo.output_scanline) * out.width * comps];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Allowed only after all scanlines have been read; libjpeg raises an error otherwise.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (comps != 3)
        out.channels = -1;
    else
        out.channels = 3;
    return true;
}

// A read position over bytes in memory. It must live as long as libpng may still call PngRead.
struct PngSource {
    const std::vector<uint8_t>* bytes;
    size_t pos;
};

void PngRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in DecodePng, so a truncated file never
    // reaches the copy below.
    if (src->pos + length > src->bytes->size())
        png_error(png, "truncated");
    std::memcpy(data, src->bytes->data() + src->pos, length);
    src->pos += length;
}

bool DecodePng(const std::vector<uint8_t>& bytes, Decoded& out)
{
    // Null handlers select libpng's defaults, whose error path jumps through png_jmpbuf.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // All later libpng errors, including those raised in PngRead, land here, so it has to come
    // before the first read.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    PngSource src{&bytes, 0};
    png_set_read_fn(png, &src, PngRead);
    png_read_info(png, info);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    // No conversions are requested, so these fields describe the file as stored, which is what the
    // loader test compares.
    out.pngColorType = png_get_color_type(png, info);
    out.pngBitDepth = png_get_bit_depth(png, info);
    out.pngInterlace = png_get_interlace_type(png, info);
    out.channels = png_get_channels(png, info);
    // Still counts as decoded, so the caller can report the wrong depth. The pixels are skipped
    // because the buffer is laid out for one byte per channel.
    if (out.pngBitDepth != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    out.px.resize(static_cast<size_t>(out.width) * out.height * out.channels);
    // libpng writes through one pointer per row; they all point into the single block in px, so
    // the rows end up contiguous, top first.
    std::vector<png_bytep> rows(out.height);
    for (int y = 0; y < out.height; ++y)
        rows[y] = &out.px[static_cast<size_t>(y) * out.width * out.channels];
    png_read_image(png, rows.data());
    // Reads on to the end of the file, so damage after the pixel data is noticed too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Chooses by name alone: ".jpg" goes to the JPEG decoder and everything else is tried as PNG.
bool Decode(const Texgen::EncodedFile& f, Decoded& out)
{
    return f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".jpg") == 0 ? DecodeJpeg(f.bytes, out)
                                                                                  : DecodePng(f.bytes, out);
}

// Textures of the production at full size, generated on first use (each test process
// makes only the files its test reads).
class TexgenFiles : public ::testing::Test {
protected:
    // The reference stays valid while other textures are added, because a std::map does not move
    // its elements on insertion.
    static const Decoded& Get(const std::string& name)
    {
        auto it = decoded_.find(name);
        if (it != decoded_.end())
            return it->second;
        // The entry is created before generation starts. If that fails, the empty image stays
        // cached: later calls return it without another attempt or a second message.
        Decoded& d = decoded_[name];
        try {
            Texgen::Params params = Texgen::Params::Load(kParamsDir + "/" + name + ".tex");
            Texgen::EncodedFile f = Texgen::GenerateTexture(name, params, Texgen::Options{});
            // The non-fatal form is needed because FAIL() returns without a value, which a
            // function returning a reference cannot do.
            if (!Decode(f, d))
                ADD_FAILURE() << name << " does not decode";
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
        return d;
    }
    // Static because GoogleTest builds a new fixture object for each test; the images are shared
    // by the tests of one process.
    static std::map<std::string, Decoded> decoded_;
};
std::map<std::string, Decoded> TexgenFiles::decoded_;

// ---- Cube addressing, written here independently of the generator ----------------------

struct V3 {
    double x, y, z;
};

// Direction of face coordinates (s, t) in [-1, 1], t downwards, per the Direct3D table.
V3 FaceDir(int face, double s, double t)
{
    // The result is not normalised; the face's own axis is exactly 1 or -1. Values of s or t
    // beyond that range are allowed and point past the border onto a neighbouring face, which
    // SeamStats relies on.
    switch (face) {
    case 0:
        return {1, -t, -s};
    case 1:
        return {-1, -t, s};
    case 2:
        return {s, 1, t};
    case 3:
        return {s, -1, -t};
    case 4:
        return {s, -t, 1};
    default:
        return {-s, -t, -1};
    }
}

// The texel a cube lookup of direction c reads (major axis selects the face).
void Lookup(V3 c, int n, int& face, int& x, int& y)
{
    double ax = std::fabs(c.x), ay = std::fabs(c.y), az = std::fabs(c.z), sc, tc, ma;
    // On a tie x wins over y and y over z, so directions along cube edges and corners still have
    // one definite face.
    if (ax >= ay && ax >= az) {
        // Undoes FaceDir: face 0 has direction (1, -t, -s), so -z gives back s and -y gives back
        // t. Dividing by the major axis removes the length.
        ma = ax, face = c.x > 0 ? 0 : 1, sc = c.x > 0 ? -c.z : c.z, tc = -c.y;
    } else if (ay >= az) {
        ma = ay, face = c.y > 0 ? 2 : 3, sc = c.x, tc = c.y > 0 ? c.z : -c.z;
    } else {
        ma = az, face = c.z > 0 ? 4 : 5, sc = c.z > 0 ? c.x : -c.x, tc = -c.y;
    }
    // Maps -1..1 to 0..n. A value of exactly 1 would give n, one past the last texel, so the
    // result is clamped.
    x = std::min(n - 1, std::max(0, static_cast<int>(std::floor((sc / ma * 0.5 + 0.5) * n))));
    y = std::min(n - 1, std::max(0, static_cast<int>(std::floor((tc / ma * 0.5 + 0.5) * n))));
}

// Shaders look the cube up with (world.y, world.z, world.x).
V3 CubeFromWorld(V3 w)
{
    // World z points up and becomes the cube's y, so the zenith (0, 0, 1) turns into (0, 1, 0) and
    // falls on face 2.
    return {w.y, w.z, w.x};
}

float TexelDiff(const Decoded& img, int x0, int y0, int x1, int y1)
{
    // Mean absolute difference of the first three channels, from 0 to 1. Alpha is ignored, and the
    // image needs at least three channels.
    float d = 0;
    for (int c = 0; c < 3; ++c)
        d += std::fabs(img.Channel(x0, y0, c) - img.Channel(x1, y1, c));
    return d / 3.0f;
}

// Mean difference between each face's border texels and the texels a lookup finds just
// across the border, and the mean difference between neighbouring texels one step inside.
void SeamStats(const Decoded& strip, double& seam, double& inner)
{
    // The faces lie side by side and are as wide as the strip is high, so column x of a face is at
    // face * n + x.
    const int n = strip.height;
    seam = inner = 0;
    int count = 0;
    for (int face = 0; face < 6; ++face) {
        for (int i = 0; i < n; ++i) {
            // Four borders: (x, y) of the border texel and the inward step.
            const int border[4][4] = {{0, i, 1, 0}, {n - 1, i, -1, 0}, {i, 0, 0, 1}, {i, n - 1, 0, -1}};
            for (const auto& b : border) {
                int bx = b[0], by = b[1];
                // On the right border bx = n - 1 and the inward step is -1, so s becomes 1 + 1/n.
                // On face 0 that makes z the major axis, and Lookup returns the leftmost column of
                // face 5.
                double s = (2.0 * bx + 1.0) / n - 1.0 - 2.0 * b[2] / n; // one texel outward
                double t = (2.0 * by + 1.0) / n - 1.0 - 2.0 * b[3] / n;
                int f2, x2, y2;
                Lookup(FaceDir(face, s, t), n, f2, x2, y2);
                seam += TexelDiff(strip, face * n + bx, by, f2 * n + x2, y2);
                // The reference runs at right angles to the same border, from one texel inside to
                // two inside, so both averages see similar picture content.
                inner += TexelDiff(strip, face * n + bx + b[2], by + b[3], face * n + bx + 2 * b[2], by + 2 * b[3]);
                ++count;
            }
        }
    }
    seam /= count;
    inner /= count;
}

} // namespace

TEST(TexgenCube, LookupInvertsFaceDirections)
{
    // The independent lookup above must find every texel centre again, and the generator's
    // mapping must be the same table.
    const int n = 16;
    // Covers 6 * 16 * 16 = 1536 texels; the first mismatch stops the test.
    for (int face = 0; face < 6; ++face)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Texel centres, not edges: with n = 16 they run from -0.9375 to 0.9375 and stay
                // clear of ties between faces.
                double s = (2.0 * x + 1) / n - 1, t = (2.0 * y + 1) / n - 1;
                int f2, x2, y2;
                Lookup(FaceDir(face, s, t), n, f2, x2, y2);
                ASSERT_EQ(f2, face);
                ASSERT_EQ(x2, x);
                ASSERT_EQ(y2, y);
                // The generator works in float, so the double results of FaceDir are narrowed
                // before they are compared.
                Texgen::Vec3 g = Texgen::CubeFaceDirection(face, static_cast<float>(s), static_cast<float>(t));
                V3 e = FaceDir(face, s, t);
                ASSERT_FLOAT_EQ(g.x, static_cast<float>(e.x));
                ASSERT_FLOAT_EQ(g.y, static_cast<float>(e.y));
                ASSERT_FLOAT_EQ(g.z, static_cast<float>(e.z));
            }
}

TEST(TexgenDeterminism, SameBytesForAnyThreadCount)
{
    const auto files = ParamFiles();
    // Keeps the loop from passing on an empty or half-filled directory.
    ASSERT_GE(files.size(), 11u);
    for (const std::string& p : files) {
        Texgen::Params a = Texgen::Params::Load(kParamsDir + "/" + p), b = a;
        if (a.Has("face")) { // keep the sky small here; the full strip is checked below
            a.Set("face", "64");
            b.Set("face", "64");
        }
        Texgen::Options one, many;
        one.threads = 1;
        many.threads = 5;
        auto fa = Texgen::GenerateTexture(OutputName(p), a, one);
        auto fb = Texgen::GenerateTexture(OutputName(p), b, many);
        // Two empty results would also be equal, so the comparison below needs this check.
        EXPECT_FALSE(fa.bytes.empty()) << p;
        // Compares the encoded files, which covers the encoder as well as the picture. EXPECT_TRUE
        // avoids printing both byte arrays on failure.
        EXPECT_TRUE(fa.bytes == fb.bytes) << p << " differs between runs";
    }
}

TEST_F(TexgenFiles, SizesAndColourTypesMatchTheLoaders)
{
    struct Expect {
        const char* name;
        int width, height, channels;
    };
    // JPEGs must be 3-component colour; PNGs 8-bit RGB or RGBA, not interlaced.
    const Expect table[] = {
        {"nimbra.jpg", 6144, 1024, 3}, {"std_overlay.png", 1280, 720, 4}, {"p1.jpg", 256, 256, 3},
        {"p2.jpg", 256, 256, 3},       {"scroll.jpg", 1024, 128, 3},      {"floor.jpg", 512, 512, 3},
        {"pattern.jpg", 512, 512, 3},  {"clouds.jpg", 1024, 512, 3},      {"egg.jpg", 512, 512, 3},
        {"eggbump.jpg", 512, 512, 3},  {"gradient.png", 256, 16, 3},
    };
    for (const Expect& e : table) {
        const Decoded& d = Get(e.name);
        EXPECT_EQ(d.width, e.width) << e.name;
        EXPECT_EQ(d.height, e.height) << e.name;
        EXPECT_EQ(d.channels, e.channels) << e.name;
        if (d.pngColorType >= 0) {
            EXPECT_EQ(d.pngColorType, e.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB) << e.name;
            EXPECT_EQ(d.pngBitDepth, 8) << e.name;
            EXPECT_EQ(d.pngInterlace, PNG_INTERLACE_NONE) << e.name;
        }
    }
    // The cube strip: six square faces of a power-of-two size of at least 512.
    const Decoded& sky = Get("nimbra.jpg");
    EXPECT_EQ(sky.width, 6 * sky.height);
    EXPECT_GE(sky.height, 512);
    // A power of two shares no bits with the number below it: 1024 & 1023 is 0, but 1536 & 1535 is
    // 1024. Zero would pass as well, which the minimum size above rules out.
    EXPECT_EQ(sky.height & (sky.height - 1), 0);
}

TEST_F(TexgenFiles, CubeStripIsSeamless)
{
    const Decoded& sky = Get("nimbra.jpg");
    ASSERT_EQ(sky.width, 6 * sky.height);
    double seam, inner;
    SeamStats(sky, seam, inner);
    // Across a face border the picture changes no more than between neighbours inside.
    EXPECT_LT(seam, 1.5 * inner + 0.004) << "seam " << seam << " inner " << inner;

    // The measure is sensitive: with the +X face mirrored left to right the seams break.
    Decoded broken = sky;
    const int n = sky.height;
    // Reads from the untouched sky, since mirroring in place would pick up texels already
    // overwritten.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            std::memcpy(&broken.px[(static_cast<size_t>(y) * broken.width + x) * 3], sky.At(n - 1 - x, y), 3);
    double bseam, binner;
    SeamStats(broken, bseam, binner);
    // Only the borders of one face break, but each is counted from both sides, so 8 of the 24
    // border runs change and lift the average.
    EXPECT_GT(bseam, 3.0 * seam);
}

TEST_F(TexgenFiles, SkyIsUprightInWorldAxes)
{
    const Decoded& sky = Get("nimbra.jpg");
    const int n = sky.height;
    Texgen::Params p = Texgen::Params::Load(kParamsDir + "/nimbra.jpg.tex");
    // The parameter is in degrees, the trigonometry below in radians.
    const double az = p.Float("sun_azimuth") * M_PI / 180.0;
    auto sample = [&](double azimuth, double elevation, float rgb[3]) {
        // A unit vector with z up; the azimuth turns from the x axis towards the y axis.
        V3 w{std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};
        int f, x, y;
        Lookup(CubeFromWorld(w), n, f, x, y);
        for (int c = 0; c < 3; ++c)
            rgb[c] = sky.Channel(f * n + x, y, c);
    };
    float zenith[3], nadir[3], sunHorizon[3], awayHorizon[3];
    // Straight up and straight down the azimuth has no effect, so any value will do.
    sample(0, M_PI / 2, zenith);
    sample(0, -M_PI / 2, nadir);
    // 0.3 radians is about 17 degrees to the side, and 0.017 about one degree above the horizon.
    sample(az + 0.3, 0.017, sunHorizon); // beside the sun's disc and halo
    sample(az + M_PI, 0.01, awayHorizon);
    // Deep teal overhead, a warm bright glow on the horizon under the sun, dark below.
    EXPECT_GT(zenith[2], zenith[0]);
    EXPECT_GT(zenith[1], zenith[0]);
    EXPECT_GT(sunHorizon[0], sunHorizon[2] + 0.1f);
    EXPECT_GT(sunHorizon[0], 0.5f);
    EXPECT_GT(sunHorizon[0] + sunHorizon[1], zenith[0] + zenith[1] + 0.5f);
    // Together with the sun check this fixes the orientation: an upside-down sky would swap zenith
    // and nadir, and a wrong azimuth would miss the glow.
    EXPECT_LT(nadir[0] + nadir[1] + nadir[2], zenith[0] + zenith[1] + zenith[2]);
    EXPECT_GT(awayHorizon[0] + awayHorizon[1] + awayHorizon[2], nadir[0] + nadir[1] + nadir[2]);
}

// The wrap seam lies on a JPEG block border, so it is compared with the other block
// borders (8k-1 | 8k): a tiling texture's seam is no worse than the worst of them, while a
// seam between unrelated content is far worse.
bool Wraps(const Decoded& d, bool horizontal)
{
    const int along = horizontal ? d.width : d.height, across = horizontal ? d.height : d.width;
    // Here a and b are positions along the tested direction and i is the line across it, so one
    // loop serves both directions.
    auto diff = [&](int a, int b, int i) { return horizontal ? TexelDiff(d, a, i, b, i) : TexelDiff(d, i, a, i, b); };
    double wrap = 0, worst = 0;
    for (int i = 0; i < across; ++i)
        wrap += diff(along - 1, 0, i);
    // At 512 texels this visits the 63 inner borders from 7 | 8 up to 503 | 504.
    for (int k = 8; k < along; k += 8) {
        double sum = 0;
        for (int i = 0; i < across; ++i)
            sum += diff(k - 1, k, i);
        worst = std::max(worst, sum);
    }
    // Both sides are sums over all lines across. The added 0.5 is about 0.001 per line at 512
    // lines, a small allowance for an image with hardly any contrast.
    return wrap <= 1.1 * worst + 0.5;
}

TEST_F(TexgenFiles, TileableTexturesWrap)
{
    struct Case {
        const char* name;
        bool horizontal, vertical;
    };
    const Case cases[] = {{"floor.jpg", true, true},
                          {"pattern.jpg", true, true},
                          {"egg.jpg", true, true},
                          {"eggbump.jpg", true, true},
                          {"scroll.jpg", true, false}};
    for (const Case& c : cases) {
        const Decoded& d = Get(c.name);
        // Wraps needs at least one inner block border to compare with; at 8 texels or fewer its
        // reference would stay 0.
        ASSERT_GT(d.width, 8);
        if (c.horizontal) {
            EXPECT_TRUE(Wraps(d, true)) << c.name << " left/right edges";
        }
        if (c.vertical) {
            EXPECT_TRUE(Wraps(d, false)) << c.name << " top/bottom edges";
        }
    }
    // The measure is sensitive: the colour ramp does not wrap, along x nor (transposed) y.
    const Decoded& ramp = Get("gradient.png");
    Decoded transposed;
    transposed.width = ramp.height;
    transposed.height = ramp.width;
    transposed.channels = 3;
    // The pixels are appended, so the loops must run in row order. Texel (x, y) comes from (y, x)
    // of the ramp, which turns its horizontal run into a vertical one.
    for (int y = 0; y < transposed.height; ++y)
        for (int x = 0; x < transposed.width; ++x)
            transposed.px.insert(transposed.px.end(), ramp.At(y, x), ramp.At(y, x) + 3);
    EXPECT_FALSE(Wraps(ramp, true));
    EXPECT_FALSE(Wraps(transposed, false));
}

TEST_F(TexgenFiles, OverlayIsMostlyTransparentWithAMark)
{
    const Decoded& o = Get("std_overlay.png");
    // The alpha reads below use index 3 of each pixel, which would run into the next pixel of a
    // 3-channel image.
    ASSERT_EQ(o.channels, 4);
    size_t clear = 0;
    int markAlpha = 0;
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            int a = o.At(x, y)[3];
            // 26 of 255 is about a tenth, so faint texels still count as clear.
            if (a < 26)
                ++clear;
            // The last quarter in both directions: x above 960 and y above 540 in a 1280 by 720
            // picture.
            if (x > o.width * 3 / 4 && y > o.height * 3 / 4)
                markAlpha = std::max(markAlpha, a);
        }
    // For 1280 by 720 more than 783360 of the 921600 texels must be clear.
    EXPECT_GT(clear, static_cast<size_t>(o.width) * o.height * 85 / 100);
    EXPECT_EQ(o.At(o.width / 2, o.height / 2)[3], 0); // the centre of the picture is untouched
    EXPECT_GT(o.At(0, 0)[3], 0);                      // vignette in the corners
    EXPECT_GT(markAlpha, 150);                        // the mark in the lower right
}

TEST_F(TexgenFiles, CloudAtlasCellsHoldSeparatePuffs)
{
    const Decoded& c = Get("clouds.jpg");
    // Four columns and two rows: an atlas of 1024 by 512 has cells of 256 by 256.
    const int cw = c.width / 4, ch = c.height / 2;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i) {
            double centre = 0;
            int maxBorder = 0;
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) {
                    const uint8_t* p = c.At(i * cw + x, j * ch + y);
                    int l = std::max({p[0], p[1], p[2]});
                    // The outer two texels of a cell must stay almost black, or filtering at its
                    // edge would pick up a neighbouring puff.
                    if (x < 2 || y < 2 || x >= cw - 2 || y >= ch - 2)
                        maxBorder = std::max(maxBorder, l);
                    if (std::abs(x - cw / 2) < cw / 8 && std::abs(y - ch / 2) < ch / 8)
                        centre += l / 255.0;
                }
            centre /= (cw / 4) * (ch / 4);
            EXPECT_GT(centre, 0.4) << "cell " << i << "," << j;
            // 12 of 255 is just under 5 percent, which leaves room for JPEG noise around black.
            EXPECT_LE(maxBorder, 12) << "cell " << i << "," << j << " bleeds into its neighbours";
        }
}

TEST_F(TexgenFiles, BumpMapHoldsUnitNormalsFacingOut)
{
    const Decoded& b = Get("eggbump.jpg");
    double sum = 0, worst = 0;
    int count = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            // Expands each channel from 0..1 to -1..1. The flat normal (128, 128, 255) gives about
            // (0.004, 0.004, 1), whose length is almost exactly 1.
            double nx = b.Channel(x, y, 0) * 2 - 1, ny = b.Channel(x, y, 1) * 2 - 1, nz = b.Channel(x, y, 2) * 2 - 1;
            double err = std::fabs(std::sqrt(nx * nx + ny * ny + nz * nz) - 1.0);
            sum += err;
            worst = std::max(worst, err);
            ++count;
            // True from a blue byte of 128 upwards, since 127 already gives -0.004. One normal
            // facing inwards ends the test.
            ASSERT_GT(nz, 0.0);
        }
    // Lossy coding bends a few normals; on average they stay unit length.
    EXPECT_LT(sum / count, 0.02);
    EXPECT_LT(worst, 0.25);
}

TEST(TexgenParams, BadParametersGiveClearErrors)
{
    struct Case {
        const char* text;
        const char* name;
        // A fragment of the expected message, so the file and line details around it may change
        // freely.
        const char* message;
    };
    const Case cases[] = {
        {"generator gradient\nalpha 0\nwidth 8\nheight 2\n", "g.png", "missing key 'stops'"},
        {"generator gradient\nalpha 0\nwidth 8\nheight 2\nstops 0 0 0 0 1 1 1 1\nwidht 3\n", "g.png",
         "unknown key 'widht'"},
        {"generator gradient\nalpha 0\nwidth eight\nheight 2\nstops 0 0 0 0 1 1 1 1\n", "g.png", "not an integer"},
        {"generator gradient\nalpha 0\nwidth 8\nwidth 9\n", "g.png", "given twice"},
        {"generator gradient\nalpha 0\nwidth 100000\nheight 2\nstops 0 0 0 0 1 1 1 1\n", "g.png", "must lie in"},
        {"generator gradient\nalpha 0\nwidth 8\nheight 2\nstops 0 0 0 0 1 1 1\n", "g.png", "stops are groups"},
        {"generator gradient\nalpha 0\nwidth 8\nheight 2\nstops 0.5 0 0 0 0.2 1 1 1\n", "g.png", "must increase"},
        {"generator marble\n", "m.png", "unknown generator"},
        {"generator gradient\n", "g.bmp", "must end in .jpg or .png"},
        {"generator sky\nface 64\nquality 90\nseed 1\nzenith 0 0 nan\n", "s.jpg", "not a number"},
        {"include missing.inc\n", "g.png", "cannot open parameter file"},
        {"generator overlay\nalpha 1\nwidth 64\nheight 64\ncolour 1 1 1\nvignette 0.1\nvignette_start 0.5\n"
         "line_inset 4\nline_margin 4\nline_alpha 0.2\nline_fade 8\nbracket 3\nbracket_alpha 0.5\n"
         "font /nonexistent/font.ttf\ntext N\ntext_size 12\ntracking 0\ntext_alpha 1\ntext_gap 2\n",
         "o.png", "cannot open font"},
    };
    for (const Case& c : cases) {
        try {
            // Parsing and generating share one try block because a mistake may surface in either
            // step. The base directory does not exist, so the include in one case cannot be found.
            Texgen::Params p = Texgen::Params::Parse(c.text, "test.tex", "/nonexistent/");
            Texgen::GenerateTexture(c.name, p, Texgen::Options{});
            // Non-fatal, so the remaining cases still run after one that raises no error.
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const Texgen::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << "message '" << e.what() << "' lacks '" << c.message << "'";
        }
    }
}
