// Drawable scenes: PSG files written by the scene writer, built into device
// drawables and draw calls through the caches and drawn for real.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/scene.h"
#include "plexa/psg/scene.h"
#include "psg/writer.h"
#include "rastel/drawable.h"
#include "rastel/drawcall.h"
#include "rastel/texture.h"
#include "render_test_util.h"

using namespace rendertest;

namespace {

// Multiplying the colour by the weight makes the result depend on all three vertex buffers, so a
// wrongly bound one shows in the pixels.
const char* const kSceneProgram = R"(
struct VSIn { float3 Position : POSITION; float4 Color : COLOR; float Weight : WEIGHT; };
struct VSOut { float4 Position : SV_Position; float4 Color : COLOR; };
VSOut VSMain(VSIn i)
{
    VSOut o;
    o.Position = float4(i.Position.xy, 0, 1);
    o.Color = float4(i.Color.rgb * i.Weight, 1);
    return o;
}
float4 PSMain(VSOut i) : SV_Target0 { return i.Color; }
)";

// Same as the plain program except that red and blue change places, so a pixel tells which program
// drew it.
const char* const kSwappedProgram = R"(
struct VSIn { float3 Position : POSITION; float4 Color : COLOR; float Weight : WEIGHT; };
struct VSOut { float4 Position : SV_Position; float4 Color : COLOR; };
VSOut VSMain(VSIn i)
{
    VSOut o;
    o.Position = float4(i.Position.xy, 0, 1);
    o.Color = float4(i.Color.bgr * i.Weight, 1);
    return o;
}
float4 PSMain(VSOut i) : SV_Target0 { return i.Color; }
)";

void programs()
{
    // Both files are compiled once per process, whichever test comes first. The flag is set after
    // the second write, so if either write throws, the next test tries again.
    static bool written = false;
    if (!written) {
        WriteProgram("scene_plain.hlsl", kSceneProgram);
        WriteProgram("scene_swapped.hlsl", kSwappedProgram);
        written = true;
    }
}

template <class T> std::vector<uint8_t> bytesOf(const std::vector<T>& values)
{
    std::vector<uint8_t> out(values.size() * sizeof(T));
    // Copies the raw memory, so T must be trivially copyable, as the floats used here are.
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// Two triangles in clip space: the left one clockwise on screen (front facing),
// the right one counter-clockwise. Three vertex buffers: positions (stride 12),
// padding then colours (stride 8, colour at byte 4), weights (stride 4).
PsgWriter::Mesh twoTriangles()
{
    PsgWriter::Mesh m;
    m.VertexCount = 6;
    m.AddAttribute("POSITION", 3, PsgWriter::Format::RGB32Float, 0, 0);
    m.AddAttribute("COLOR", 4, PsgWriter::Format::RGBA8UNorm, 1, 4);
    m.AddAttribute("WEIGHT", 1, PsgWriter::Format::R32Float, 2, 0);
    m.AddVertexBuffer(12, bytesOf(std::vector<float>{-1, -1, 0, -1, 1, 0, 0, 1, 0, 0, -1, 0, 1, -1, 0, 1, 1, 0}));
    // The first four bytes are padding. If the colour's offset of 4 were ignored, the shader would
    // read EE in every channel instead of 255, 128, 64.
    const uint8_t vertexColor[8] = {0xEE, 0xEE, 0xEE, 0xEE, 255, 128, 64, 255};
    std::vector<uint8_t> colors(6 * 8);
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = vertexColor[i % 8];
    m.AddVertexBuffer(8, colors);
    m.AddVertexBuffer(4, bytesOf(std::vector<float>(6, 0.8f)));
    m.SetIndices({0, 1, 2, 3, 4, 5});
    return m;
}

void writeScene(const std::string& name, const std::vector<PsgWriter::Mesh>& meshes)
{
    PsgWriter::Scene s;
    // Adds one drawable per mesh in the given order, so drawable i of the loaded scene belongs to
    // meshes[i]. An empty list still writes a scene file, one with no drawables.
    for (const PsgWriter::Mesh& m : meshes)
        s.AddDrawable({{}, s.AddMesh(m)});
    WriteFile(name + ".psg", s.Write());
}

Ostra::FramebufferDesc targetDesc()
{
    Ostra::FramebufferDesc d;
    d.Width = 8;
    d.Height = 8;
    d.ColorFormats[0] = Quor::FormatRGBA_8_8_8_8_UInt_Normalize;
    d.DepthFormat = Quor::FormatD_32_Float;
    return d;
}

} // namespace

TEST(DrawableScenes, APsgSceneIsDrawnThroughScene)
{
    programs();
    writeScene("triangles.dae", {twoTriangles()});
    // The program and scene files must exist before this line, as both handles load by name when
    // they are constructed.
    Ostra::Scene scene("triangles.dae", Ostra::Program("scene_plain.hlsl"));
    ASSERT_EQ(scene.GetDrawCallCount(), 1);
    Rastel::Drawable* drawable = scene.GetDrawable(0);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_NE(drawable->GetVertexBuffer(slot), nullptr) << slot;
    // The mesh has three vertex buffers, so slot 3 is the first that must stay empty.
    EXPECT_EQ(drawable->GetVertexBuffer(3), nullptr);
    EXPECT_EQ(drawable->GetIndexCount(), 6);
    EXPECT_NE(drawable->GetIndexBuffer(), nullptr);

    Ostra::Framebuffer fb(targetDesc());
    fb.Lock();
    fb.Clear(0, 0, 0, 0, 1.0f);
    Rastel::DrawCall* call = scene.GetDrawCall(0);
    call->SetDrawOutput(fb.GetOutput());
    call->Draw();
    std::vector<uint8_t> out = ReadTexture(fb.GetColorBuffer(), 0);
    // Captures out by reference, so after the second read-back below it looks at the new image.
    // Pixel (7, 7) starts at byte (7 * 8 + 7) * 4 = 252.
    auto pixel = [&](int x, int y) {
        return std::vector<int>(out.begin() + (y * 8 + x) * 4, out.begin() + (y * 8 + x) * 4 + 4);
    };
    const std::vector<int> colour = pixel(0, 0); // top left: the front-facing triangle
    // The weight of 0.8 scales the vertex colour: 255 gives 204, 128 gives 102.4 and 64 gives
    // 51.2. Alpha is set to 1 in the shader and is not scaled.
    EXPECT_NEAR(colour[0], 204, 1);
    EXPECT_NEAR(colour[1], 102, 1);
    EXPECT_NEAR(colour[2], 51, 1);
    EXPECT_EQ(colour[3], 255);
    // This pixel's centre lies inside the second triangle, so the clear colour here means that the
    // triangle was culled, not that it missed the pixel.
    EXPECT_EQ(pixel(7, 7), std::vector<int>({0, 0, 0, 0})); // bottom right: culled

    // The other program's draw call, without culling, also draws the second triangle.
    Ostra::Scene swapped("triangles.dae", Ostra::Program("scene_swapped.hlsl"));
    call = swapped.GetDrawCall(0);
    // The draw call is cached per scene and program, so this change reaches every scene made from
    // the same pair. No other test uses this scene file.
    call->SetCullFace(Rastel::PolygonFaceNone);
    call->SetDrawOutput(fb.GetOutput());
    // Removes the first program's pixels, so the values read below can come only from this draw.
    fb.Clear(0, 0, 0, 0, 1.0f);
    call->Draw();
    out = ReadTexture(fb.GetColorBuffer(), 0);
    for (auto xy : {std::pair<int, int>(0, 0), std::pair<int, int>(7, 7)}) {
        const std::vector<int> p = pixel(xy.first, xy.second);
        EXPECT_NEAR(p[0], 51, 1);
        EXPECT_NEAR(p[2], 204, 1);
    }
}

TEST(DrawableScenes, ScenesShareGeometryAcrossProgramsAndDrawCallsPerProgram)
{
    programs();
    // The two meshes are identical, yet each must get its own drawable, as the last check of this
    // test shows: geometry is shared by scene name, not by content.
    writeScene("shared.dae", {twoTriangles(), twoTriangles()});
    Ostra::Program plain("scene_plain.hlsl"), swappedProgram("scene_swapped.hlsl");
    Ostra::Scene a("shared.dae", plain);
    Ostra::Scene b("shared.dae", swappedProgram);
    Ostra::Scene again("shared.dae", plain);
    // Geometry depends on the scene name alone and draw calls on the name and the program. So a
    // and b share the drawables but not the draw calls, while again shares both with a.
    EXPECT_EQ(a.GetDrawableScene(), b.GetDrawableScene());
    EXPECT_NE(a.GetDrawCallScene(), b.GetDrawCallScene());
    EXPECT_EQ(again.GetDrawCallScene(), a.GetDrawCallScene());
    EXPECT_EQ(Files().Opens("shared.dae.psg"), 1);

    ASSERT_EQ(a.GetDrawCallCount(), 2);
    ASSERT_EQ(a.GetDrawableCount(), 2);
    Ostra::PsgScene psg("shared.dae");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(a.GetDrawable(i), b.GetDrawable(i));
        EXPECT_NE(a.GetDrawCall(i), b.GetDrawCall(i));
        // Both scenes must point back to the same cached PSG drawable at the same index, so the
        // order of the file is kept at each stage.
        EXPECT_EQ(a.GetSource(i), psg->GetDrawable(i));
        EXPECT_EQ(b.GetSource(i), psg->GetDrawable(i));
        EXPECT_EQ(a.GetDrawableScene()->GetSource(i), psg->GetDrawable(i));
    }
    EXPECT_NE(a.GetDrawable(0), a.GetDrawable(1));
}

TEST(DrawableScenes, AnEmptySceneGivesEmptyScenes)
{
    programs();
    writeScene("empty.dae", {});
    Ostra::Scene scene("empty.dae", Ostra::Program("scene_plain.hlsl"));
    // A scene without drawables is still a loaded one: its counts are 0, whereas an empty handle
    // raises when asked for them.
    EXPECT_FALSE(scene.IsNull());
    EXPECT_EQ(scene.GetDrawCallCount(), 0);
    EXPECT_EQ(scene.GetDrawableCount(), 0);
}

TEST(DrawableScenes, ANullProgramFailsButKeepsTheGeometry)
{
    programs();
    writeScene("later.dae", {twoTriangles()});
    // The empty program is accepted as an argument and raises only when the draw calls are built.
    // By then the geometry has been loaded and cached, which is why the second request below
    // leaves the open count at 1.
    Quor::Exception e = Raised([] { Ostra::Scene s("later.dae", Ostra::Program()); });
    EXPECT_EQ(text(e.GetMessage()), "Use of non-initialized Program");
    EXPECT_EQ(Files().Opens("later.dae.psg"), 1);
    Ostra::Scene scene("later.dae", Ostra::Program("scene_plain.hlsl"));
    EXPECT_EQ(scene.GetDrawCallCount(), 1);
    EXPECT_EQ(Files().Opens("later.dae.psg"), 1);
}

TEST(DrawableScenes, MeshesThatCannotBeDrawnAreRefused)
{
    programs();
    PsgWriter::Mesh lines = twoTriangles();
    lines.PrimitiveType = 1;
    PsgWriter::Mesh farIndex = twoTriangles();
    // Six vertices allow indices 0 to 5, so 6 is the first bad one.
    farIndex.SetIndices({0, 1, 6});
    PsgWriter::Mesh outside = twoTriangles();
    // Placements follow the order of the AddAttribute calls: 1 is the colour here and 2 is the
    // weight below. Bytes 6 to 9 would run past the end of the vertex at 8.
    outside.Placements[1].Offset = 6; // four bytes from byte 6 of an 8-byte vertex
    PsgWriter::Mesh noBuffer = twoTriangles();
    // The mesh has buffers 0 to 2, so 3 is the first missing one.
    noBuffer.Placements[2].BufferIndex = 3;
    struct Case {
        const char* name;
        PsgWriter::Mesh mesh;
        const char* message;
    };
    const Case cases[] = {
        {"lines.dae", lines, "Unsupported primitive type"},
        {"farindex.dae", farIndex, "Invalid mesh: index past the last vertex"},
        {"outside.dae", outside, "Invalid mesh: attribute outside its vertex"},
        {"nobuffer.dae", noBuffer, "Invalid mesh: attribute in a missing vertex buffer"},
    };
    for (const Case& c : cases) {
        writeScene(c.name, {c.mesh});
        // The second attempt must fail with the same message; a half-built scene left in a cache
        // would behave differently.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Quor::Exception e = Raised([&] { Ostra::Scene s(c.name, Ostra::Program("scene_plain.hlsl")); });
            EXPECT_EQ(text(e.GetMessage()), c.message) << c.name;
            EXPECT_EQ(text(e.GetFunction()), "<unknown>");
        }
    }

    // A drawable without mesh (not possible in a file) raises the holder's null-pointer error.
    Quor::Local<Plexa::Psg::Scene> scene(new Plexa::Psg::Scene());
    // Built in memory and passed straight to DrawableScene, as the scene writer gives each
    // drawable a mesh.
    scene->Drawables.Add(Quor::Managed<Plexa::Psg::Drawable>(new Plexa::Psg::Drawable()));
    Quor::Exception e = Raised([&] { Ostra::DrawableScene d(scene.Get()); });
    EXPECT_EQ(text(e.GetMessage()), "Null pointer access attempt");
    EXPECT_EQ(text(e.GetFunction()), "Quor::Local<Plexa::Psg::Mesh>::Local");

    // A missing or corrupt file is the loader's error.
    WriteFile("garbage.dae.psg", {'P', 'S', 'G', 0});
    EXPECT_EQ(text(Raised([] { Ostra::Scene s("nothere.dae", Ostra::Program("scene_plain.hlsl")); }).GetMessage())
                  .rfind("Couldn't open file", 0),
              0u);
    // Checks only that an error is raised; its text is left open.
    Raised([] { Ostra::Scene s("garbage.dae", Ostra::Program("scene_plain.hlsl")); });
}

TEST(DrawableScenes, AnEmptySceneHandleRaisesOnUse)
{
    Ostra::Scene scene;
    EXPECT_TRUE(scene.IsNull());
    // IsNull may be asked of an empty handle, but each of these three calls must raise, the count
    // as well as the two that take an index.
    for (auto use : std::vector<std::function<void()>>{[&] { scene.GetDrawCall(0); }, [&] { scene.GetDrawableCount(); },
                                                       [&] { scene.GetSource(0); }}) {
        Quor::Exception e = Raised(use);
        EXPECT_EQ(text(e.GetMessage()), "Use of non-initialized Scene");
        EXPECT_EQ(e.GetLine(), 0);
    }
}
