// The generated models: valid drawable meshes, outward winding, orientation as the cameras
// see them, placement, atlas layout and the occlusion bake.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ao.h"
#include "charts.h"
#include "greeble.h"
#include "preview.h"
#include "scenes.h"
#include "text.h"

using namespace SceneGen;
namespace fs = std::filesystem;

namespace {

const std::string fontDir = NIMBRA_FONT_DIR;
const std::string fontPath = fontDir + "/DejaVuSans-Bold.ttf";

SceneDescription loadDescription(const std::string& file)
{
    std::ifstream f(fs::path(NIMBRA_SCENES_DIR) / file);
    std::ostringstream s;
    s << f.rdbuf();
    return ParseSceneDescription(s.str(), file);
}

// Builds a scene from its description; the occlusion bake is made cheap, the mesh is the same.
const MeshData& model(const std::string& file)
{
    static std::map<std::string, MeshData> cache;
    auto it = cache.find(file);
    if (it != cache.end())
        return it->second;
    SceneDescription d = loadDescription(file);
    d.Atlas = 64;
    d.Ao.Rays = 1;
    return cache[file] = BuildScene(d, fontDir, 2).Mesh;
}

PreviewCamera camera(const Vec3& eye, const Vec3& target, float fov = 40)
{
    PreviewCamera c;
    c.Eye = eye;
    c.Target = target;
    c.FovDegrees = fov;
    c.Near = 0.5f;
    return c;
}

} // namespace

TEST(Models, EveryDescriptionGivesAValidDrawableMesh)
{
    size_t count = 0;
    for (const auto& e : fs::directory_iterator(NIMBRA_SCENES_DIR)) {
        if (e.path().extension() != ".scene")
            continue;
        ++count;
        std::string file = e.path().filename().string();
        const MeshData& m = model(file);
        PsgWriter::Scene scene = SingleMeshScene(m);
        EXPECT_TRUE(scene.Check().empty()) << file;
        std::vector<std::string> problems = PsgWriter::CheckDrawableMesh(scene.Meshes()[0]);
        EXPECT_TRUE(problems.empty()) << file << ": " << (problems.empty() ? "" : problems[0]);
        EXPECT_GT(m.Indices.size(), 0u) << file;
        // Closed and consistently wound.
        EXPECT_EQ(OpenEdgeCount(m), 0u) << file;
        double volume = SignedVolume(m);
        if (file == "centerbox.scene")
            EXPECT_LT(volume, 0) << "the sky box faces inward";
        else
            EXPECT_GT(volume, 0) << file << " faces outward";
    }
    EXPECT_EQ(count, 6u);
}

TEST(Models, PreviewCullsLikeTheEngine)
{
    // Camera at the origin looking along +x: (10,0,0), (10,0,1), (10,1,0) appears clockwise,
    // and its (b - a) x (c - a) = (-1, 0, 0) points at the camera: a front face.
    MeshData tri;
    Vertex v;
    v.Position = Vec3(10, 0, 0), tri.AddVertex(v);
    v.Position = Vec3(10, 0, 1), tri.AddVertex(v);
    v.Position = Vec3(10, 1, 0), tri.AddVertex(v);
    tri.AddTriangle(0, 1, 2);
    PreviewCamera c = camera(Vec3(0, 0, 0), Vec3(10, 0.3f, 0.3f), 20);
    PreviewCounts front = CountPreviewPixels(tri, c, 32, 32);
    EXPECT_GT(front.Front, 20u);
    EXPECT_EQ(front.Back, 0u);
    tri.FlipFaces();
    PreviewCounts back = CountPreviewPixels(tri, c, 32, 32);
    EXPECT_EQ(back.Front, 0u);
    EXPECT_EQ(back.Back, front.Front);
}

TEST(Models, SeenFromTheirCamerasOnlyFrontFacesShow)
{
    struct Case {
        const char* file;
        Vec3 eye, target;
    };
    // Model space; the credits are turned half a turn in the world, so a world camera looking
    // along +y looks along -y in model space.
    const Case cases[] = {
        {"logo.scene", Vec3(-150, 0, 0), Vec3(0, 0, 0)},
        {"logo.scene", Vec3(-90, 70, 40), Vec3(0, 0, 0)},
        {"infotext.scene", Vec3(-1600, 0, 2900), Vec3(0, 0, 2900)},
        {"vessir.scene", Vec3(-120, -30, 20), Vec3(0, 0, 0)},
        {"endcred.scene", Vec3(0, 900, -250), Vec3(0, 0, -250)},
        {"cubethingy.scene", Vec3(60, 25, -20), Vec3(0, 0, 0)},
        {"cubethingy.scene", Vec3(-30, -50, 45), Vec3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        PreviewCounts n = CountPreviewPixels(model(c.file), camera(c.eye, c.target), 160, 90);
        EXPECT_GT(n.Front, 300u) << c.file;
        EXPECT_EQ(n.Back, 0u) << c.file;
    }
    // From inside the sky box every pixel shows an inside face.
    for (const Vec3& dir : {Vec3(1, 0, 0), Vec3(-0.3f, 1, 0.2f), Vec3(0, 0.1f, -1)}) {
        PreviewCamera c = camera(Vec3(0, 0, 0), dir, 90);
        if (dir.z < -0.9f)
            c.Up = Vec3(1, 0, 0);
        PreviewCounts n = CountPreviewPixels(model("centerbox.scene"), c, 64, 36);
        EXPECT_EQ(n.Front, 64u * 36u);
    }
}

TEST(Models, TextReadsLeftToRightAndUprightOnScreen)
{
    // "L": the stem is on the left, the foot at the bottom. A mirrored or upside-down build
    // moves the ink to the other side.
    struct Case {
        Vec3 reading, up, eye;
    };
    const Case cases[] = {
        {Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(-40, 0, 0)}, // viewed along +x: screen-right is +y
        {Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, 40, 0)},  // viewed along -y: screen-right is +x
    };
    for (const Case& c : cases) {
        TextStyle style;
        style.FontPath = fontPath;
        style.Em = 10;
        style.Reading = c.reading;
        style.Up = c.up;
        MeshData m = BuildText(style, {{"L", 1}});
        std::vector<uint8_t> kind = PreviewCoverage(m, camera(c.eye, Vec3(0, 0, 0), 30), 64, 64);
        size_t left = 0, right = 0, top = 0, bottom = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (kind[y * 64 + x] == 1) {
                    (x < 32 ? left : right)++;
                    (y < 32 ? top : bottom)++;
                }
        EXPECT_GT(left, right * 13 / 10);
        EXPECT_GT(bottom, top * 13 / 10);
    }
}

TEST(Models, PlacementFitsTheEffects)
{
    // The makers' logo stays inside the closed egg: world = 0.2 * (p + (0, 0, -35)), egg
    // half-axes 14, 10, 10 at the origin.
    for (const Vertex& v : model("vessir.scene").Vertices) {
        Vec3 w = (v.Position + Vec3(0, 0, -35)) * 0.2f;
        ASSERT_LT(w.x * w.x / 196 + w.y * w.y / 100 + w.z * w.z / 100, 1.0f);
    }
    // The sky box lies between the near and far planes in every direction.
    for (const Vertex& v : model("centerbox.scene").Vertices) {
        EXPECT_GT(Length(v.Position) / std::sqrt(3.0f), 1.0f);
        EXPECT_LT(Length(v.Position), 10000.0f);
    }
    // The info text turns about the vertical through its centre, high enough above its
    // pivot to stay clear of the swarm (world z = 0.025 * model z, swarm radius about 45),
    // and is about 20 world units wide at scale 0.025.
    Vec3 lo, hi;
    model("infotext.scene").Bounds(lo, hi);
    EXPECT_NEAR((lo.y + hi.y) / 2, 0, 1);
    EXPECT_NEAR((lo.x + hi.x) / 2, 0, 1);
    EXPECT_GT(lo.z * 0.025f, 60);
    EXPECT_GT((hi.y - lo.y) * 0.025f, 12);
    EXPECT_LT((hi.y - lo.y) * 0.025f, 30);
    // The credits hang from their first line, down along -z.
    model("endcred.scene").Bounds(lo, hi);
    EXPECT_LT(hi.z, 60);
    EXPECT_LT(lo.z, -300);
    EXPECT_NEAR((lo.x + hi.x) / 2, 0, 1);
    // The mechanical object: radius 20 to 40 model units around its pivot.
    float r = 0;
    for (const Vertex& v : model("cubethingy.scene").Vertices)
        r = std::max(r, Length(v.Position));
    EXPECT_GT(r, 20);
    EXPECT_LT(r, 40);
}

TEST(Models, AtlasChartsDoNotOverlap)
{
    ChartedMesh m = BuildCubeThingy(13);
    AtlasLayout layout = PackCharts(m, 512, 2);
    ASSERT_GT(layout.TexelsPerUnit, 2.0f);
    std::vector<uint8_t> owner(512 * 512, 0);
    for (size_t c = 0; c < m.Charts.size(); ++c) {
        if (m.Charts[c].Hidden)
            continue;
        const AtlasLayout::Rect& r = layout.Rects[c];
        ASSERT_TRUE(r.X >= 0 && r.Y >= 0 && r.X + r.W <= 512 && r.Y + r.H <= 512);
        for (int y = r.Y; y < r.Y + r.H; ++y)
            for (int x = r.X; x < r.X + r.W; ++x)
                ASSERT_EQ(owner[y * 512 + x]++, 0) << "chart " << c;
    }
    // Every visible vertex lies inside its chart's rectangle, off the padding.
    for (size_t v = 0; v < m.Mesh.Vertices.size(); ++v) {
        int c = m.VertexChart[v];
        if (m.Charts[c].Hidden)
            continue;
        const AtlasLayout::Rect& r = layout.Rects[c];
        Vec2 t = m.Mesh.Vertices[v].TexCoord;
        EXPECT_GE(t.x * 512, r.X + 2);
        EXPECT_LE(t.x * 512, r.X + r.W - 2);
        EXPECT_GE(t.y * 512, r.Y + 2);
        EXPECT_LE(t.y * 512, r.Y + r.H - 2);
    }
}

namespace {

// Occlusion at a point of the top face of the slab in the test scene below.
float aoAt(const ChartedMesh& m, const RgbImage& img, float x, float y)
{
    const MeshData& mesh = m.Mesh;
    for (size_t t = 0; t + 2 < mesh.Indices.size(); t += 3) {
        const Vertex &a = mesh.Vertices[mesh.Indices[t]], &b = mesh.Vertices[mesh.Indices[t + 1]],
                     &c = mesh.Vertices[mesh.Indices[t + 2]];
        if (a.Normal.z < 0.99f || std::fabs(a.Position.z) > 1e-4f)
            continue;
        float d = (b.Position.x - a.Position.x) * (c.Position.y - a.Position.y) -
                  (b.Position.y - a.Position.y) * (c.Position.x - a.Position.x);
        float w1 =
            ((x - a.Position.x) * (c.Position.y - a.Position.y) - (y - a.Position.y) * (c.Position.x - a.Position.x)) /
            d;
        float w2 =
            ((b.Position.x - a.Position.x) * (y - a.Position.y) - (b.Position.y - a.Position.y) * (x - a.Position.x)) /
            d;
        if (w1 < 0 || w2 < 0 || w1 + w2 > 1)
            continue;
        float u = a.TexCoord.x + w1 * (b.TexCoord.x - a.TexCoord.x) + w2 * (c.TexCoord.x - a.TexCoord.x);
        float v = a.TexCoord.y + w1 * (b.TexCoord.y - a.TexCoord.y) + w2 * (c.TexCoord.y - a.TexCoord.y);
        int px = std::min(img.Width - 1, int(u * img.Width)), py = std::min(img.Height - 1, int(v * img.Height));
        return img.Pixels[(py * img.Width + px) * 3] / 255.0f;
    }
    return -1;
}

// A cube standing on a slab whose top face is z = 0.
ChartedMesh cubeOnSlab()
{
    ChartedMesh m;
    ChartedMesh slab = ChamferBox(Vec3(10, 10, 0.5f), 0, false);
    slab.Transform(Basis{}, Vec3(0, 0, -0.5f));
    ChartedMesh cube = ChamferBox(Vec3(1, 1, 1), 0.1f, true);
    cube.Transform(Basis{}, Vec3(0, 0, 1));
    m.Append(slab);
    m.Append(cube);
    return m;
}

} // namespace

TEST(Models, OcclusionDarkensContactsAndLeavesOpenSurfacesLit)
{
    ChartedMesh m = cubeOnSlab();
    AtlasLayout layout = PackCharts(m, 128, 2);
    AoSettings s;
    s.Rays = 64;
    s.Radius = 3;
    RgbImage img = BakeAmbientOcclusion(m, layout, s);
    ASSERT_EQ(img.Pixels.size(), 128u * 128u * 3u);
    float near = aoAt(m, img, 1.15f, 0.0f), far = aoAt(m, img, 8.0f, 8.0f);
    ASSERT_GE(near, 0);
    ASSERT_GE(far, 0);
    EXPECT_GT(far, 0.95f);
    EXPECT_LT(near, 0.75f);
    // A lone convex box occludes nothing.
    ChartedMesh box = ChamferBox(Vec3(2, 2, 2), 0.3f, false);
    RgbImage open = BakeAmbientOcclusion(box, PackCharts(box, 64, 2), s);
    for (size_t i = 0; i < open.Pixels.size(); ++i)
        ASSERT_GE(open.Pixels[i], 250) << i;
}

TEST(Models, GenerationIsDeterministic)
{
    // Text: identical bytes from two builds.
    const MeshData& logo = model("logo.scene");
    SceneDescription d = loadDescription("logo.scene");
    EXPECT_EQ(SingleMeshScene(BuildScene(d, fontDir, 1).Mesh).Write(), SingleMeshScene(logo).Write());
    // Occlusion: identical pixels whatever the thread count.
    ChartedMesh m = cubeOnSlab();
    AtlasLayout layout = PackCharts(m, 96, 2);
    AoSettings s;
    s.Rays = 16;
    s.Threads = 1;
    RgbImage one = BakeAmbientOcclusion(m, layout, s);
    s.Threads = 3;
    EXPECT_EQ(one.Pixels, BakeAmbientOcclusion(m, layout, s).Pixels);
}

TEST(Models, DescriptionErrorsNameTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"name a\ntype text\nsize x\n", "d.scene:3: expected a number"},
        {"name a\ncolour 3\n", "d.scene:2: unknown key \"colour\""},
        {"name a\ntype box\nfacing sideways\n", "d.scene:3: facing must be"},
        {"type box\n", "d.scene: no scene name"},
        {"name a\ntype text\n", "needs a font"},
        {"name a\ntype box\nhalfsize 5 6\n", "d.scene:3: unexpected \"6\""},
        {"name a\ntype text\nfont f.ttf\nline 1 A\nreading 1 0 0\nup 1 1 0\n", "perpendicular"},
        {"name a\ntype greeble\natlas 3e9\n", "d.scene:3: \"atlas\" must be a whole number from 16 to 8192"},
        {"name a\ntype greeble\npadding 3e9\n", "d.scene:3: \"padding\" must be a whole number"},
        {"name a\ntype greeble\nrays 3e9\n", "d.scene:3: \"rays\" must be a whole number"},
        {"name a\ntype text\ncurve 0.0\n", "d.scene:3: \"curve\" must be an angle above 0"},
    };
    for (const Case& c : cases) {
        try {
            ParseSceneDescription(c.text, "d.scene");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    TextStyle style;
    style.FontPath = "/nonexistent.ttf";
    EXPECT_THROW(BuildText(style, {{"A", 1}}), std::runtime_error);
}
