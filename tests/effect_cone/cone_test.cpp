// The cone scene: its fixed geometry, the object's spin and the fixed light, and, on
// a headless device with the built content, the shadow map and the shadow it casts
// on the floor in a rendered frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/conescene.h"
#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/camera.h"
#include "platform/d3d10/d3d10.h"
#include "plexa/psg/mesh.h"
#include "quor/buffer.h"
#include "quor/clock.h"
#include "quor/exception.h"
#include "quor/filesystem.h"
#include "quor/selector.h"
#include "rastel/device.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/texture.h"
#include "stage/skybox.h"

namespace {

// The floor plane of the arena's shaders (content/shaders/cone_common.hlsli).
constexpr float FloorHeight = -330.0f;

std::string text(const Quor::String& s)
{
    std::string out;
    for (int i = 0; i < s.Length(); ++i)
        out += static_cast<char>(s.GetData()[i] & 0xFF);
    return out;
}

void expectMatrixNear(const Quor::Matrix4& a, const Quor::Matrix4& b, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

Ostra::CameraState cameraAt(float x, float y, float z, float yaw, float pitch, float fov)
{
    Ostra::CameraState c = Ostra::Camera;
    c.Position = Quor::Vector3(x, y, z);
    c.Rotation = Quor::Vector3(yaw, pitch, 0.0f);
    c.Fov = fov;
    c.Aspect = 1.7777778f;
    c.Near = 1.0f;
    c.Far = 10000.0f;
    return c;
}

TEST(ConeGeometry, GridPointsRowByRowAndCornersOfTheUnitSquare)
{
    static Quor::Vector2t<int16_t> points[Nimbra::ConeGridPointCount];
    Nimbra::BuildConeGridPoints(points);
    ASSERT_EQ(sizeof(points), 9216u);
    for (int i = 0; i < Nimbra::ConeGridPointCount; ++i) {
        ASSERT_EQ(points[i].x, i % 48) << i;
        ASSERT_EQ(points[i].y, i / 48) << i;
    }
    const int16_t corners[12] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
    EXPECT_EQ(sizeof(Nimbra::ConeCorners), 24u);
    EXPECT_EQ(std::memcmp(corners, Nimbra::ConeCorners, sizeof(corners)), 0);
}

// A mesh of float3 positions (with a second attribute after them, so the stride is
// not the position's size) and optional 16-bit indices.
Plexa::Psg::Mesh* positionMesh(const std::vector<float>& xyz, const std::vector<uint16_t>& indices,
                               Quor::Format format = Quor::FormatRGB_32_32_32_Float)
{
    auto* mesh = new Plexa::Psg::Mesh();
    mesh->PrimitiveType = Plexa::Psg::Mesh::PrimitiveTriangleList;
    mesh->VertexCount = static_cast<int>(xyz.size() / 3);
    Plexa::Psg::VertexAttribute normal, position;
    normal.Name = "NORMAL";
    position.Name = "POSITION";
    mesh->Attributes.Add(normal);
    mesh->Attributes.Add(position);
    Plexa::Psg::AttributePlacement normalAt, positionAt;
    normalAt.Format = Quor::FormatRGB_32_32_32_Float;
    positionAt.Format = format;
    positionAt.Offset = 12;
    mesh->Layout.Add(normalAt);
    mesh->Layout.Add(positionAt);
    std::vector<float> interleaved;
    for (size_t v = 0; v < xyz.size() / 3; ++v) {
        interleaved.insert(interleaved.end(), {0.0f, 0.0f, 1.0f});
        interleaved.insert(interleaved.end(), xyz.begin() + v * 3, xyz.begin() + v * 3 + 3);
    }
    mesh->VertexBuffers.Add(Quor::Managed<Plexa::Psg::MeshBuffer>(new Plexa::Psg::MeshBuffer(
        24, Quor::Buffer::Create(interleaved.data(), static_cast<int>(interleaved.size() * sizeof(float))))));
    if (!indices.empty()) {
        mesh->IndexCount = static_cast<int>(indices.size());
        mesh->IndexBuffer = new Plexa::Psg::MeshBuffer(
            2, Quor::Buffer::Create(indices.data(), static_cast<int>(indices.size() * sizeof(uint16_t))));
    }
    return mesh;
}

TEST(ConeGeometry, PositionMeshWeldsEqualPositionsAndKeepsEveryTriangle)
{
    // Two faces of a box corner, split per face as the model is (six vertices, four
    // of them repeats), drawn indexed and drawn in order; and the faults.
    const std::vector<float> split = {0, 0, 0, 1, 0, 0, 1, 1, 0, /* second face */ 0, 0, 0, 1, 1, 0, 0, 1, 0,
                                      /* third */ 1, 0, 0, 1, 1, 0, 1, 0, 1};
    const std::vector<uint16_t> indexed = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* Name;
        Quor::Local<Plexa::Psg::Mesh> Mesh;
        bool Built;
        size_t Vertices;
    };
    Case cases[] = {
        {"indexed", Quor::Local<Plexa::Psg::Mesh>(positionMesh(split, indexed)), true, 5},
        {"in order", Quor::Local<Plexa::Psg::Mesh>(positionMesh(split, {})), true, 5},
        {"index past the last vertex", Quor::Local<Plexa::Psg::Mesh>(positionMesh(split, {0, 1, 9})), false, 0},
        {"half-float positions",
         Quor::Local<Plexa::Psg::Mesh>(positionMesh(split, indexed, Quor::FormatRGBA_16_16_16_16_Float)), false, 0},
    };
    for (Case& c : cases) {
        Nimbra::ConePositionMesh out;
        out.Positions = {7.0f};
        ASSERT_EQ(Nimbra::BuildConePositionMesh(*c.Mesh, out), c.Built) << c.Name;
        EXPECT_EQ(out.Positions.size(), c.Vertices * 3) << c.Name;
        if (!c.Built) {
            EXPECT_TRUE(out.Indices.empty()) << c.Name;
            continue;
        }
        ASSERT_EQ(out.Indices.size(), 9u) << c.Name;
        // Every corner of every triangle at its own position, in the triangles' order.
        for (size_t i = 0; i < 9; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(out.Positions[out.Indices[i] * 3 + k], split[i * 3 + k]) << c.Name << " corner " << i;
    }
}

TEST(ConeGeometry, PositionMeshMergesEachCellAndDropsTrianglesThatFallTogether)
{
    // A large triangle, a small one inside one unit cell, and one that shares a cell
    // with the large one's first corner at one corner only.
    const std::vector<float> xyz = {0.2f, 0.2f, 0.2f, 5.5f, 0.2f, 0.2f, 0.2f, 5.5f, 0.2f, /* small */ 2.1f, 2.1f, 0.5f,
                                    2.6f, 2.2f, 0.5f, 2.3f, 2.9f, 0.5f, /* sharing */ 0.7f, 0.9f, 0.1f, 3.5f, 3.5f, 0.5f,
                                    0.5f, 9.5f, 0.5f};
    Quor::Local<Plexa::Psg::Mesh> mesh(positionMesh(xyz, {}));
    Nimbra::ConePositionMesh out;
    // A position of no number has no cell.
    std::vector<float> broken = xyz;
    broken[4] = std::nanf("");
    EXPECT_FALSE(Nimbra::BuildConePositionMesh(*Quor::Local<Plexa::Psg::Mesh>(positionMesh(broken, {})), out, 1.0f));
    EXPECT_TRUE(out.Positions.empty() && out.Indices.empty());
    ASSERT_TRUE(Nimbra::BuildConePositionMesh(*mesh, out, 1.0f));
    // The small triangle's cell keeps its (unused) position 3.
    const std::vector<uint32_t> indices = {0, 1, 2, 0, 4, 5};
    EXPECT_EQ(out.Indices, indices);
    // The first position met stands for its cell.
    const std::vector<float> positions = {0.2f, 0.2f, 0.2f, 5.5f, 0.2f, 0.2f, 0.2f, 5.5f, 0.2f,
                                          2.1f, 2.1f, 0.5f, 3.5f, 3.5f, 0.5f, 0.5f, 9.5f, 0.5f};
    EXPECT_EQ(out.Positions, positions);
}

TEST(ConeWorld, AtTimeZeroNoRotationScaleFiveAtTheCentre)
{
    const Quor::Matrix4 expected(5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 5, 0, 960, 960, 0, 1);
    const Quor::Matrix4 world = Nimbra::ConeObjectWorld(0.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(world[i], expected[i]) << "element " << i;
}

TEST(ConeWorld, SpinsAboutItsOwnOriginWithRotationsInOrder)
{
    const float times[] = {0.5f, 3.0f, 41.7f};
    for (float t : times) {
        const Quor::Matrix4 world = Nimbra::ConeObjectWorld(t);
        const Quor::Vector3 origin = world.TransformPoint(Quor::Vector3(0, 0, 0));
        EXPECT_NEAR(origin.x, 960.0f, 1e-3f);
        EXPECT_NEAR(origin.y, 960.0f, 1e-3f);
        EXPECT_NEAR(origin.z, 0.0f, 1e-3f);
        // z first, then y, then x (row vectors: the leftmost factor acts first).
        const Quor::Matrix4 rotation = Quor::Matrix4::RotationZ(0.6f * t) * Quor::Matrix4::RotationY(0.9f * t) *
                                       Quor::Matrix4::RotationX(0.3f * t);
        const Quor::Vector3 p(3.0f, -7.0f, 11.0f);
        const Quor::Vector3 expected = rotation.TransformPoint(p) * 5.0f + Quor::Vector3(960, 960, 0);
        const Quor::Vector3 got = world.TransformPoint(p);
        EXPECT_NEAR(got.x, expected.x, 1e-3f) << t;
        EXPECT_NEAR(got.y, expected.y, 1e-3f) << t;
        EXPECT_NEAR(got.z, expected.z, 1e-3f) << t;
    }
}

TEST(ConeLight, LooksStraightDownOnTheCentreWhateverTheCamera)
{
    const Ostra::CameraState saved = Ostra::Camera;
    Ostra::Camera = cameraAt(-500, 3000, 120, 200, 350, 60);
    Ostra::Camera.Near = 3.0f;
    Ostra::Camera.Far = 7000.0f;
    const Quor::Matrix4 a = Nimbra::ConeLightMatrix();
    // The light camera stays set, with the earlier planes restored.
    EXPECT_EQ(Ostra::Camera.Position.z, 2200.0f);
    EXPECT_EQ(Ostra::Camera.Rotation.y, -45.0f);
    EXPECT_EQ(Ostra::Camera.Fov, 30.0f);
    EXPECT_EQ(Ostra::Camera.Near, 3.0f);
    EXPECT_EQ(Ostra::Camera.Far, 7000.0f);

    Ostra::Camera = cameraAt(1500, -200, 900, 45, 10, 40);
    const Quor::Matrix4 b = Nimbra::ConeLightMatrix();
    expectMatrixNear(a, b, 0.0f);

    // Points below the light land in the middle, deeper the lower they are.
    const Quor::Vector4 top = a.Transform(Quor::Vector4(960, 960, 0, 1));
    const Quor::Vector4 floor = a.Transform(Quor::Vector4(960, 960, FloorHeight, 1));
    EXPECT_NEAR(top.x / top.w, 0.0f, 1e-4f);
    EXPECT_NEAR(top.y / top.w, 0.0f, 1e-4f);
    EXPECT_NEAR(top.w, 2200.0f, 0.1f);
    EXPECT_GT(floor.z / floor.w, top.z / top.w);
    EXPECT_GT(top.z / top.w, 0.0f);
    EXPECT_LT(floor.z / floor.w, 1.0f);
    // Up on the light's picture is world +x (the forward direction at yaw 0).
    const Quor::Vector4 ahead = a.Transform(Quor::Vector4(1160, 960, 0, 1));
    EXPECT_GT(ahead.y / ahead.w, 0.1f);
    EXPECT_NEAR(ahead.x / ahead.w, 0.0f, 1e-4f);
    Ostra::Camera = saved;
}

// ------------------------------------------------------------------------------------
// On a headless device with the built content.

const char* const RunDir = NIMBRA_RUN_DIR;
double gFakeTime = 100.0;
bool gReady = false;
std::string gSkipReason;

class ConeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::filesystem::path cache = std::filesystem::path(RunDir) / "cache";
        for (const char* name : {"cone_generator.hlsl.compiled", "cubethingy.dae.psg", "cubethingy.png",
                                 "skybox.hlsl.compiled", "nimbra.jpg", "blur7x7.hlsl.compiled"})
            if (!std::filesystem::exists(cache / name)) {
                gSkipReason = std::string("the content folder is not built (build 'content'): ") + name;
                return;
            }
        Quor::Selector::Init();
        Quor::SetTimeSource([] { return gFakeTime; });
        Ostra::CacheFileSystem = new Quor::NativeFileSystem(Quor::String(cache.string().c_str()));
        Ostra::ScreenSize = Quor::Vector2t<int>(320, 180);
        try {
            Ostra::Device = Rastel::CreateGraphicsDevice(Ostra::ScreenSize.x, Ostra::ScreenSize.y);
            Ostra::SetupScreenPasses();
            mSkybox = new Nimbra::Skybox();
        } catch (const Quor::Exception& e) {
            FAIL() << "set-up failed: " << text(e.GetMessage()) << " in " << text(e.GetFunction());
        }
        gReady = true;
    }
    void TearDown() override
    {
        delete mSkybox;
        Quor::SetTimeSource(nullptr);
    }

private:
    Nimbra::Skybox* mSkybox = nullptr;
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ConeEnvironment());

#define REQUIRE_CONTENT()                \
    do {                                 \
        if (!gReady)                     \
            GTEST_SKIP() << gSkipReason; \
    } while (0)

template <class T> std::vector<T> readTexture(Rastel::Texture2D* texture, int* width = nullptr, int* height = nullptr)
{
    auto* device = static_cast<Rastel::DX10Device*>(Ostra::Device);
    auto* native = static_cast<Rastel::DX10Texture2D*>(texture)->GetNativeTexture();
    std::vector<uint8_t> bytes;
    NativeGL::SubresourceLayout layout;
    EXPECT_EQ(NativeGL::ReadSubresource(device->GetNativeDevice(), native, 0, bytes, &layout), NativeGL::S_OK);
    if (width)
        *width = static_cast<int>(layout.width);
    if (height)
        *height = static_cast<int>(layout.height);
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// A target like the demo's: screen-size RGBA8 with depth.
struct Target {
    Target()
    {
        fb.Desc = Ostra::FramebufferDesc::ColorAndDepth(Ostra::ScreenSize.x, Ostra::ScreenSize.y);
        fb.Lock();
        fb.Clear(0, 0, 0, 0, 1);
    }
    std::vector<uint8_t> read() { return readTexture<uint8_t>(fb.GetColorBuffer()); }
    // Mean brightness (sum of r, g, b) over a square of pixels around (x, y).
    static double patch(const std::vector<uint8_t>& rgba, int x, int y, int r)
    {
        double sum = 0.0;
        int n = 0;
        for (int j = y - r; j <= y + r; ++j)
            for (int i = x - r; i <= x + r; ++i) {
                const uint8_t* p = &rgba[(static_cast<size_t>(j) * Ostra::ScreenSize.x + i) * 4];
                sum += p[0] + p[1] + p[2];
                ++n;
            }
        return sum / n;
    }
    Ostra::Framebuffer fb;
};

// Pixel of a world point for the current camera.
void project(const Quor::Vector3& p, int& x, int& y)
{
    const Quor::Vector4 c = Ostra::CameraViewProj().Transform(Quor::Vector4(p.x, p.y, p.z, 1.0f));
    x = static_cast<int>((0.5f + 0.5f * c.x / c.w) * Ostra::ScreenSize.x);
    y = static_cast<int>((0.5f - 0.5f * c.y / c.w) * Ostra::ScreenSize.y);
}

TEST(ConeScene, ShadowMapHoldsTheObjectsDepthInsideItsFootprint)
{
    REQUIRE_CONTENT();
    gFakeTime = 100.0;
    Nimbra::ConeScene scene;
    gFakeTime = 102.5;
    scene.BeginFrame();
    scene.DrawShadow();
    EXPECT_FLOAT_EQ(scene.GetFrameTime(), 2.5f);

    int w = 0, h = 0;
    const std::vector<float> depth = readTexture<float>(scene.GetShadowMap(), &w, &h);
    ASSERT_EQ(w, Nimbra::ConeShadowRegionSize);
    ASSERT_EQ(h, Nimbra::ConeShadowRegionSize);
    const int origin = Nimbra::ConeShadowRegionOrigin;

    // The texels of the whole map that a box around the object's bounding sphere
    // (radius 26 x 5) can reach: they lie inside the stored region, so the shadow
    // outside it is rightly lit.
    const Quor::Matrix4& light = scene.GetLightMatrix();
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int i = 0; i < 8; ++i) {
        const Quor::Vector4 c =
            light.Transform(Quor::Vector4(960.0f + ((i & 1) ? 131.0f : -131.0f), 960.0f + ((i & 2) ? 131.0f : -131.0f),
                                          (i & 4) ? 131.0f : -131.0f, 1.0f));
        const float x = (0.5f + 0.5f * c.x / c.w) * Nimbra::ConeShadowMapSize;
        const float y = (0.5f - 0.5f * c.y / c.w) * Nimbra::ConeShadowMapSize;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    EXPECT_GE(minX, origin + 2.0f);
    EXPECT_GE(minY, origin + 2.0f);
    EXPECT_LE(maxX, origin + w - 2.0f);
    EXPECT_LE(maxY, origin + h - 2.0f);
    int covered = 0, outside = 0;
    float nearest = 1.0f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float d = depth[static_cast<size_t>(y) * w + x];
            if (d >= 1.0f)
                continue;
            ++covered;
            nearest = std::min(nearest, d);
            const int mx = x + origin, my = y + origin;
            if (mx + 1 < minX || mx > maxX + 1 || my + 1 < minY || my > maxY + 1)
                ++outside;
        }
    EXPECT_GT(covered, 5000);
    EXPECT_EQ(outside, 0);
    // The depth holds the light's distance to the object's top: its core block's half
    // size is 13 x 5 and its farthest point 26 x 5 from the centre, 2200 below the light.
    const float n = 100.0f, f = 4300.0f;
    const float distance = n * f / (f - nearest * (f - n));
    EXPECT_GT(distance, 2200.0f - 131.0f);
    EXPECT_LT(distance, 2200.0f - 64.0f);
    // The object's centre column (the whole map's texel 512) is covered.
    EXPECT_LT(depth[static_cast<size_t>(512 - origin) * w + (512 - origin)], 1.0f);
}

TEST(ConeScene, LightAndShadowStayFixedWhileTheCameraFlies)
{
    REQUIRE_CONTENT();
    const Ostra::CameraState saved = Ostra::Camera;
    gFakeTime = 10.0;
    Nimbra::ConeScene scene;
    const Quor::Matrix4 light = scene.GetLightMatrix();
    Ostra::Camera.Aspect = 1.7777778f;
    expectMatrixNear(light, Nimbra::ConeLightMatrix(), 0.0f);
    Target target;

    gFakeTime = 13.0;
    Ostra::Camera = cameraAt(-300, 960, 500, 0, 340, 45);
    scene.Draw(target.fb.GetOutput());
    const std::vector<float> first = readTexture<float>(scene.GetShadowMap());

    Ostra::Camera = cameraAt(2100, 300, 900, 150, 330, 60);
    scene.Draw(target.fb.GetOutput());
    const std::vector<float> second = readTexture<float>(scene.GetShadowMap());

    expectMatrixNear(scene.GetLightMatrix(), light, 0.0f);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);
    Ostra::Camera = saved;
}

TEST(ConeScene, FloorIsDarkerUnderTheObjectInARenderedFrame)
{
    REQUIRE_CONTENT();
    const Ostra::CameraState saved = Ostra::Camera;
    gFakeTime = 20.0;
    Nimbra::ConeScene scene;
    gFakeTime = 27.0;
    // From the -x side, 33.6 degrees down onto the floor below the object.
    Ostra::Camera = cameraAt(960.0f - 1100.0f, 960.0f, 400.0f, 0.0f, 326.4f, 45.0f);
    int sx, sy, lx, ly;
    project(Quor::Vector3(960.0f, 960.0f, FloorHeight), sx, sy);
    project(Quor::Vector3(960.0f, 960.0f + 520.0f, FloorHeight), lx, ly);
    ASSERT_NEAR(sx, Ostra::ScreenSize.x / 2, 2);
    ASSERT_NEAR(sy, Ostra::ScreenSize.y / 2, 2);

    // The floor's frame (object, floor, sky) twice: with the shadow map as it starts,
    // and with the object drawn into it first; the light layer (black without the
    // cones) carries the floor's shadow to the floor. The beams and sprites are left
    // out: they would cover the floor where the picture is bright.
    Target lit, shadowed;
    auto floorFrame = [&](Target& target, bool shadow) {
        scene.BeginFrame();
        scene.DrawScreen();
        if (shadow)
            scene.DrawShadow();
        scene.DrawDepth();
        scene.DrawLight();
        scene.DrawObject(target.fb.GetOutput());
        scene.DrawFloor(target.fb.GetOutput());
        scene.DrawSky(target.fb.GetOutput());
    };
    floorFrame(lit, false);
    floorFrame(shadowed, true);

    const std::vector<uint8_t> a = lit.read(), b = shadowed.read();
    const double unshadowedCentre = Target::patch(a, sx, sy, 3), shadowedCentre = Target::patch(b, sx, sy, 3);
    const double unshadowedSide = Target::patch(a, lx, ly, 3), shadowedSide = Target::patch(b, lx, ly, 3);
    EXPECT_GT(unshadowedCentre, 60.0);
    EXPECT_LT(shadowedCentre, 0.6 * unshadowedCentre);
    EXPECT_LT(shadowedCentre, 0.6 * shadowedSide);
    EXPECT_NEAR(shadowedSide, unshadowedSide, 0.03 * unshadowedSide + 1.0);
    Ostra::Camera = saved;
}

TEST(ConeScene, SkyAddsTheConesLightWhereNothingCoversIt)
{
    REQUIRE_CONTENT();
    const Ostra::CameraState saved = Ostra::Camera;
    gFakeTime = 30.0;
    Nimbra::ConeScene scene;
    // Low over the floor's edge toward the horizon: floor below, sky above.
    Ostra::Camera = cameraAt(960.0f - 1700.0f, 960.0f, 150.0f, 0.0f, 0.0f, 60.0f);
    scene.BeginFrame();
    scene.DrawScreen();
    scene.DrawShadow();

    // The same floor and sky with the light layer black, then an even light (the
    // floor lit in both).
    Target dark, lit;
    auto frame = [&](Target& target, float light) {
        scene.GetLightFramebuffer().ClearColorBuffer(light, light * 0.5f, 0.0f, 1.0f);
        scene.DrawFloor(target.fb.GetOutput());
        scene.DrawSky(target.fb.GetOutput());
    };
    frame(dark, 0.0f);
    frame(lit, 0.25f);
    Target skyOnly;
    scene.GetLightFramebuffer().ClearColorBuffer(0.0f, 0.0f, 0.0f, 1.0f);
    scene.DrawSky(skyOnly.fb.GetOutput());
    const std::vector<uint8_t> a = dark.read(), b = lit.read(), sky = skyOnly.read();
    // The top row shows the sky, the bottom row the floor; both get the light once.
    const int w = Ostra::ScreenSize.x, h = Ostra::ScreenSize.y;
    EXPECT_EQ(std::memcmp(&a[0], &sky[0], static_cast<size_t>(w) * 4), 0);
    const size_t bottom = static_cast<size_t>(h - 3) * w * 4;
    EXPECT_NE(std::memcmp(&a[bottom], &sky[bottom], static_cast<size_t>(w) * 4), 0);
    for (int y : {2, h - 3})
        for (int x = 0; x < w; x += 7) {
            const uint8_t* p = &a[(static_cast<size_t>(y) * w + x) * 4];
            const uint8_t* q = &b[(static_cast<size_t>(y) * w + x) * 4];
            EXPECT_NEAR(q[0], std::min(255, p[0] + 64), 1) << x << "," << y;
            EXPECT_NEAR(q[1], std::min(255, p[1] + 32), 1) << x << "," << y;
            EXPECT_EQ(q[2], p[2]) << x << "," << y;
        }
    Ostra::Camera = saved;
}

// Opens files from the content folder, except the hidden one, which is missing.
class HidingFileSystem : public Quor::FileSystem {
public:
    HidingFileSystem(Quor::FileSystem* inner, const char* hidden) : mInner(inner), mHidden(hidden) {}
    Quor::Stream* OpenFile(const Quor::String& name, Quor::FileMode mode) override
    {
        if (text(name) == mHidden)
            return mInner->OpenFile(name + Quor::String(".hidden-by-test"), mode);
        return mInner->OpenFile(name, mode);
    }

private:
    Quor::FileSystem* mInner;
    std::string mHidden;
};

// A missing file ends construction with the file system's own exception. The caches
// keep what loaded, so each case runs in a fresh process of its own (a re-executed
// death test) that exits 0 when construction raised that message.
TEST(ConeSceneDeathTest, MissingFileRaisesTheFileSystemsMessage)
{
    REQUIRE_CONTENT();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* file : {"cone_floor.hlsl.compiled", "floor.jpg", "cubethingy.dae.psg"}) {
        EXPECT_EXIT(
            {
                Ostra::CacheFileSystem = new HidingFileSystem(Ostra::CacheFileSystem, file);
                try {
                    Nimbra::ConeScene scene;
                    std::fprintf(stderr, "constructed without %s\n", file);
                    std::exit(2);
                } catch (const Quor::Exception& e) {
                    const std::string message = text(e.GetMessage());
                    std::fprintf(stderr, "raised: %s\n", message.c_str());
                    const bool expected =
                        message.rfind("Couldn't open file: ", 0) == 0 &&
                        message.find(std::string("/") + file + ".hidden-by-test") != std::string::npos;
                    std::exit(expected ? 0 : 3);
                }
            },
            ::testing::ExitedWithCode(0), "raised: Couldn't open file")
            << file;
    }
}

} // namespace
