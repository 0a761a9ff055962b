// The resource cache: each name loads once, mip chains and cube strips, file-name
// rules, failures that are not remembered, and empty handles.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "ostra/globals.h"
#include "ostra/render/resources.h"
#include "plexa/psg/scene.h"
#include "psg/writer.h"
#include "quor/selector.h"
#include "rastel/device.h"
#include "rastel/dx10/shader.h"
#include "rastel/dx10/texture.h"
#include "rastel/layout.h"
#include "rastel/shader.h"
#include "render_test_util.h"

using namespace rendertest;

namespace {

// Has a vertex and a pixel stage, the two that the first test expects to find in the loaded
// program.
const char* const kFlatProgram = R"(
float4 VSMain(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }
float4 PSMain() : SV_Target0 { return float4(1, 1, 1, 1); }
)";

// A picture whose quadrants differ, so orientation and down-sampling show.
std::vector<uint8_t> quadrants(int width, int height)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red tells left (40) from right (200) and green tells top (20) from bottom (220), so
            // for even sizes the average is 120, 120, 100. In a 1 x 1 image, 0 >= 0 holds for
            // both, and the only pixel is the bottom-right colour.
            const bool right = x >= width / 2, bottom = y >= height / 2;
            out.insert(out.end(), {uint8_t(right ? 200 : 40), uint8_t(bottom ? 220 : 20), 100, 255});
        }
    return out;
}

// Rewrites the size in a JPEG file's frame header: the header then promises far
// more pixels than the file holds.
void patchJpegSize(const std::string& name, int width, int height)
{
    const std::string path = Files().Scratch() + "/" + name;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Looks for the first baseline (FF C0) or progressive (FF C2) frame marker. After it come two
    // length bytes and one precision byte, then height and width, each with the high byte first,
    // hence offsets 5 to 8. For example, 23170 is 0x5A82 and is stored as 5A 82.
    for (size_t i = 0; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = uint8_t(height >> 8), bytes[i + 6] = uint8_t(height);
            bytes[i + 7] = uint8_t(width >> 8), bytes[i + 8] = uint8_t(width);
            break;
        }
    WriteFile(name, bytes);
}

int levelCount(const Ostra::Texture2D& t)
{
    // The cast is to a reference, so a texture of another type throws std::bad_cast instead of
    // giving a null pointer to check.
    return dynamic_cast<Rastel::DX10Texture2D&>(*t.Get()).GetLevelCount();
}

} // namespace

TEST(ResourceCache, AProgramRequestedTwiceIsOpenedOnce)
{
    // The caches and the open counts last for the whole process, so a test that checks Opens needs
    // file names no other test requests.
    WriteProgram("twice.hlsl", kFlatProgram);
    Ostra::Program first("twice.hlsl");
    // One handle is made from a literal and one from a Quor::String; both must lead to the same
    // cache entry.
    Ostra::Program second(Quor::String("twice.hlsl"));
    EXPECT_EQ(Files().Opens("twice.hlsl.compiled"), 1);
    ASSERT_FALSE(first.IsNull());
    EXPECT_EQ(first, second);
    EXPECT_NE(first->GetVertexShader(), nullptr);
    EXPECT_NE(first->GetPixelShader(), nullptr);
}

TEST(ResourceCache, TheFirstRequestOfANameDecidesOnStreamOutput)
{
    const char* source = R"(
struct V { float4 p : POSITION; };
V VSMain(float4 p : POSITION) { V v; v.p = p; return v; }
[maxvertexcount(1)] void GSMain(point V i[1], inout PointStream<V> s) { s.Append(i[0]); }
)";
    // The same source goes under two names because the first request settles how a name is loaded,
    // and the test needs both orders.
    WriteProgram("streamed.hlsl", source);
    WriteProgram("plain_gs.hlsl", source);
    Quor::Managed<Rastel::OutputLayout> layout(Ostra::Device->CreateOutputLayout());
    layout->AddAttribute(Quor::Selector("POSITION"), 0, 0, 0, 4);

    // First order: the request with a layout comes first, so the cached geometry shader streams
    // out with a stride of 16 bytes, four floats of 4 bytes. The later request without a layout
    // gets this same program.
    Ostra::Program streamed("streamed.hlsl", layout.GetPointer(), 16);
    auto* gs = dynamic_cast<Rastel::DX10GeometryShaderWithStreamOutput*>(streamed->GetGeometryShader());
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(gs->GetOutputStride(), 16);
    EXPECT_EQ(Ostra::Program("streamed.hlsl"), streamed);

    Ostra::Program plain("plain_gs.hlsl");
    // Second order: the plain request came first, so the layout and stride given here have no
    // effect and the geometry shader stays an ordinary one.
    EXPECT_EQ(Ostra::Program("plain_gs.hlsl", layout.GetPointer(), 16), plain);
    ASSERT_NE(plain->GetGeometryShader(), nullptr);
    EXPECT_EQ(dynamic_cast<Rastel::DX10GeometryShaderWithStreamOutput*>(plain->GetGeometryShader()), nullptr);
    EXPECT_EQ(Files().Opens("streamed.hlsl.compiled"), 1);
    EXPECT_EQ(Files().Opens("plain_gs.hlsl.compiled"), 1);
}

TEST(ResourceCache, FailedLoadsAreNotRemembered)
{
    // Missing files, a corrupt program and a corrupt image fail on every request.
    WriteFile("corrupt.hlsl.compiled", {'R', 'S', '_', 'D', 'X', '1', '0'});
    // Starts like the PNG signature, but 1, 2, 3 follow where the signature has its line-ending
    // bytes.
    WriteFile("corrupt.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    struct Case {
        std::string file;
        std::function<void()> request;
    };
    // The file field holds the name as it reaches the file system, with the ".compiled" or ".psg"
    // that the handle adds, because Opens counts under that name.
    const Case cases[] = {
        {"absent.hlsl.compiled", [] { Ostra::Program p("absent.hlsl"); }},
        {"corrupt.hlsl.compiled", [] { Ostra::Program p("corrupt.hlsl"); }},
        {"absent.png", [] { Ostra::Texture2D t("absent.png"); }},
        {"corrupt.png", [] { Ostra::Texture2D t("corrupt.png"); }},
        {"absent.jpg", [] { Ostra::TextureCube t("absent.jpg"); }},
        {"absent.dae.psg", [] { Ostra::PsgScene s("absent.dae"); }},
    };
    for (const Case& c : cases) {
        Quor::Exception first = Raised(c.request);
        Quor::Exception second = Raised(c.request);
        EXPECT_EQ(text(first.GetMessage()), text(second.GetMessage())) << c.file;
        // Two requests must give two opens. A remembered failure would leave the count at 1, even
        // if the message were the same.
        EXPECT_EQ(Files().Opens(c.file), 2) << c.file;
    }
    // rfind with position 0 can match only at the start, so 0 means the message begins with this
    // text.
    EXPECT_EQ(text(Raised(cases[0].request).GetMessage()).rfind("Couldn't open file", 0), 0u);
}

TEST(ResourceCache, TexturesGetAFullMipChain)
{
    struct Case {
        const char* name;
        int width, height, levels;
    };
    // Each level halves both sides, rounding down but not below 1, until it is 1 x 1. From 256
    // that takes eight halvings, hence nine levels.
    const Case cases[] = {
        {"one.png", 1, 1, 1},
        {"odd.png", 5, 3, 3}, // 5x3, 2x1, 1x1
        {"square.jpg", 256, 256, 9},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> pixels = quadrants(c.width, c.height);
        if (std::string(c.name).find(".jpg") != std::string::npos)
            WriteJpeg(c.name, c.width, c.height, pixels);
        else
            WritePng(c.name, c.width, c.height, pixels, false); // RGB, converted on load
        Ostra::Texture2D texture(c.name);
        EXPECT_EQ(levelCount(texture), c.levels) << c.name;
        EXPECT_EQ(texture->GetWidth(), c.width);
        EXPECT_EQ(texture->GetHeight(), c.height);
        int w = 0, h = 0;
        std::vector<uint8_t> last = ReadTexture(texture.Get(), c.levels - 1, &w, &h);
        EXPECT_EQ(w, 1) << c.name;
        EXPECT_EQ(h, 1) << c.name;
        // Only this picture is large enough for its first pixel to lie well inside a quadrant. The
        // last level must be the mean: (40 + 200) / 2 = 120 for red and (20 + 220) / 2 = 120 for
        // green. The margin of 3 leaves room for JPEG loss and rounding. Alpha is exact because
        // JPEG stores none and the load has to supply 255.
        if (c.width == 256) {
            // The top-left quadrant stays top left; the last level is the average.
            std::vector<uint8_t> top = ReadTexture(texture.Get(), 0);
            EXPECT_NEAR(top[0], 40, 3);
            EXPECT_NEAR(top[1], 20, 3);
            EXPECT_EQ(top[3], 255);
            EXPECT_NEAR(last[0], 120, 3);
            EXPECT_NEAR(last[1], 120, 3);
            EXPECT_NEAR(last[2], 100, 3);
        }
    }
    // The handles here are temporaries, so equal pointers and an open count still at 1 show that
    // the name maps to one cached texture.
    EXPECT_EQ(Ostra::Texture2D("one.png").Get(), Ostra::Texture2D("one.png").Get());
    EXPECT_EQ(Files().Opens("one.png"), 1);
}

TEST(ResourceCache, ACubeStripGivesSixFacesFromTheFaceSizeDownToTwo)
{
    const uint8_t colors[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    std::vector<uint8_t> strip;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 3072; ++x) {
            // The strip is six 512-pixel faces side by side, so x / 512 is the face: x = 1023
            // still belongs to face 1 and x = 1024 starts face 2.
            const uint8_t* c = colors[x / 512];
            strip.insert(strip.end(), {c[0], c[1], c[2], 255});
        }
    WritePng("strip.png", 3072, 512, strip);
    Ostra::TextureCube cube("strip.png");
    auto& native = dynamic_cast<Rastel::DX10TextureCube&>(*cube.Get());
    EXPECT_EQ(native.GetSize(), 512);
    // 512 halved eight times is 2, so the chain has nine levels and stops before 1 x 1. This is an
    // ASSERT because the subresource numbers below are built on 9.
    ASSERT_EQ(native.GetLevelCount(), 9);
    for (int face = 0; face < 6; ++face) {
        for (int level : {0, 8}) {
            int w = 0, h = 0;
            // Subresources run through all levels of one face before the next face: face 5, level
            // 8 is 5 * 9 + 8 = 53, the last of 54. As each face has one colour, its smallest level
            // must still hold that exact colour; any mixing with a neighbouring face would show.
            std::vector<uint8_t> data = ReadTexture(cube.Get(), face * 9 + level, &w, &h);
            EXPECT_EQ(w, 512 >> level);
            EXPECT_EQ(h, 512 >> level);
            ASSERT_GE(data.size(), 4u);
            EXPECT_EQ(data[0], colors[face][0]) << "face " << face << " level " << level;
            EXPECT_EQ(data[1], colors[face][1]);
            EXPECT_EQ(data[2], colors[face][2]);
        }
    }
}

TEST(ResourceCache, FileNamesAndStripSizesThatAreRefused)
{
    const std::vector<uint8_t> strip = Solid(12, 2, 9, 9, 9, 255);
    // 12 x 2 is a valid strip of six 2 x 2 faces, so this file and flat.bmp can be refused only
    // for their names.
    WriteJpeg("upper.JPG", 12, 2, strip);
    WritePng("flat.bmp", 12, 2, strip);
    // Six faces of 1 x 1, just under the smallest size. The 12 x 3 strip below fails on shape
    // instead, as faces 3 high would need a width of 18.
    WritePng("narrow.png", 6, 1, Solid(6, 1, 9, 9, 9, 255));
    WritePng("tall.png", 12, 3, Solid(12, 3, 9, 9, 9, 255));
    WriteJpeg("huge.jpg", 8, 8, Solid(8, 8, 9, 9, 9, 255));
    // As RGBA this would take 23170 * 23170 * 4 = 2147395600 bytes, which still fits a signed
    // 32-bit integer, so it takes the limit on the sides to refuse it.
    patchJpegSize("huge.jpg", 23170, 23170);
    WriteJpeg("hugestrip.jpg", 12, 2, strip);
    // Each face is 4096 on a side, within the 8192 limit, but six of them make 6 * 16 = 96
    // megapixels, over the total of 64. This reaches the second half of the size rule.
    patchJpegSize("hugestrip.jpg", 6 * 4096, 4096);
    struct Case {
        std::function<void()> request;
        const char* message;
    };
    const char* size = "Unsupported TextureCube size: the strip must hold six square faces of at least 2 x 2";
    const Case cases[] = {
        {[] { Ostra::TextureCube t("upper.JPG"); }, "Unsupported TextureCube file format"},
        {[] { Ostra::TextureCube t("flat.bmp"); }, "Unsupported TextureCube file format"},
        {[] { Ostra::Texture2D t("flat.bmp"); }, "Unsupported Texture2D file format"},
        {[] { Ostra::TextureCube t("narrow.png"); }, size},
        {[] { Ostra::TextureCube t("tall.png"); }, size},
        {[] { Ostra::Texture2D t("huge.jpg"); }, "Unsupported Texture2D size: at most 8192 x 8192 pixels"},
        {[] { Ostra::TextureCube t("hugestrip.jpg"); },
         "Unsupported TextureCube size: faces of at most 8192 x 8192 pixels, 64 megapixels in all"},
    };
    for (const Case& c : cases) {
        Quor::Exception e = Raised(c.request);
        EXPECT_EQ(text(e.GetMessage()), c.message);
        // These errors carry no source position: the function reads "<unknown>" and the line is 0.
        EXPECT_EQ(text(e.GetFunction()), "<unknown>");
        EXPECT_EQ(e.GetLine(), 0);
    }
    // The name is checked after the file is opened: a missing file reports itself.
    EXPECT_EQ(text(Raised([] { Ostra::TextureCube t("missing.JPG"); }).GetMessage()).rfind("Couldn't open file", 0),
              0u);
    // The refused name was still opened once, which confirms that the open comes before the check
    // of the extension.
    EXPECT_EQ(Files().Opens("upper.JPG"), 1);
}

TEST(ResourceCache, PsgScenesAreReadOnce)
{
    PsgWriter::Scene s;
    PsgWriter::Mesh m;
    m.VertexCount = 3;
    m.AddAttribute("POSITION", 3, PsgWriter::Format::RGB32Float, 0, 0);
    // Three vertices of 12 bytes each, so 36 bytes of zeros. The positions do not matter, as
    // nothing is drawn here.
    m.AddVertexBuffer(12, std::vector<uint8_t>(36, 0));
    m.SetIndices({0, 1, 2});
    s.AddDrawable({{}, s.AddMesh(m)});
    WriteFile("once.dae.psg", s.Write());
    Ostra::PsgScene a("once.dae"), b("once.dae");
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a->GetDrawableCount(), 1);
    EXPECT_EQ(Files().Opens("once.dae.psg"), 1);
}

TEST(ResourceCache, EmptyHandlesRaiseOnUse)
{
    struct Case {
        std::function<void()> use;
        const char* message;
    };
    // Making an empty handle is allowed; the error comes only from Get, and its message names the
    // handle type.
    const Case cases[] = {
        {[] { Ostra::Program().Get(); }, "Use of non-initialized Program"},
        {[] { Ostra::Texture2D().Get(); }, "Use of non-initialized Texture2D"},
        {[] { Ostra::TextureCube().Get(); }, "Use of non-initialized TextureCube"},
        {[] { Ostra::PsgScene().Get(); }, "Use of non-initialized PsgScene"},
    };
    for (const Case& c : cases) {
        Quor::Exception e = Raised(c.use);
        EXPECT_EQ(text(e.GetMessage()), c.message);
        EXPECT_EQ(text(e.GetFunction()), "<unknown>");
    }
    EXPECT_TRUE(Ostra::Program().IsNull());
    // Comparing empty handles does not raise, and a handle made from a null pointer equals a
    // default one.
    EXPECT_EQ(Ostra::Program(), Ostra::Program(static_cast<Rastel::Program*>(nullptr)));
}
