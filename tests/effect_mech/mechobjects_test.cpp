// The mechanical objects on a headless device: construction from the shared
// generator, and frames of the part read back from a small screen. The content
// folder (programs, textures, scenes, music) must be built.

#include "effects/mechobjects.h"
#include "stage/skybox.h"
#include "stage/textscene.h"

#include "app/production.h"
#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/scene.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/syncdevice.h"
#include "platform/audio/bass.h"
#include "platform/d3d10/d3d10.h"
#include "quor/random.h"
#include "quor/window.h"
#include "rastel/device.h"
#include "rastel/drawable.h"
#include "rastel/dx10/buffer.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/texture.h"
#include "readback.h"
#include "track_file.h"
#include "work_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int Width = 320, Height = 180;

using TestSupport::Image;
using TestSupport::ReadTexture;

// Mean absolute difference of the colour channels over a rectangle.
double difference(const Image& a, const Image& b, int x0, int y0, int x1, int y1)
{
    double sum = 0.0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c]));
    return sum / (3.0 * (x1 - x0) * (y1 - y0));
}

// Peak signal-to-noise ratio of the colour channels over a rectangle, in dB (1000
// for equal pictures).
double psnr(const Image& a, const Image& b, int x0, int y0, int x1, int y1)
{
    double sum = 0.0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = int(a.at(x, y)[c]) - int(b.at(x, y)[c]);
                sum += d * d;
            }
    const double mse = sum / (3.0 * (x1 - x0) * (y1 - y0));
    return mse == 0.0 ? 1000.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> bufferBytes(Rastel::Buffer* buffer)
{
    std::vector<uint8_t> bytes;
    auto* device = static_cast<Rastel::DX10Device*>(Ostra::Device);
    auto* native = dynamic_cast<Rastel::DX10Buffer*>(buffer);
    EXPECT_NE(native, nullptr);
    if (native) {
        EXPECT_EQ(NativeGL::ReadSubresource(device->GetNativeDevice(), native->GetNativeBuffer(), 0, bytes),
                  NativeGL::S_OK);
    }
    return bytes;
}

bool contentBuilt()
{
    const fs::path run(NIMBRA_RUN_DIR);
    for (const char* file : {"music.mp3", "cache/nimbra.jpg", "cache/mechegg.hlsl.compiled", "cache/vessir.dae.psg"})
        if (!fs::exists(run / file))
            return false;
    return true;
}

// A working folder linking the content's cache/ and music beside its own syncdata/,
// a small headless device with the engine set up, the skybox and the logo list.
class Engine : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!contentBuilt())
            return;
        const fs::path run = fs::absolute(NIMBRA_RUN_DIR);
        mOld = fs::current_path();
        mDir = fs::absolute("effect_mech_test_" + std::to_string(getpid()));
        TestSupport::EnterWorkFolder(run, mDir);
        Quor::InitWindowSystem();
        Audio::SetOutput(Audio::Output::ExternalClock);
        Ostra::ScreenSize = Quor::Vector2t<int>(Width, Height);
        Ostra::Device = Rastel::CreateGraphicsDevice(Width, Height);
        Nimbra::SetupEngine();
        Sky = new Nimbra::Skybox();
        Nimbra::LogoSceneList = new Quor::Array<Ostra::Scene, 4>();
        Nimbra::LogoSceneList->Add(Ostra::Scene("logo.dae", Ostra::Program("textstuff.hlsl")));
        Output = Ostra::Device->GetBackbufferOutput();
        Ready = true;
    }
    void TearDown() override
    {
        if (!Ready)
            return;
        Ostra::ShutdownSync();
        fs::current_path(mOld);
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }
    static inline bool Ready = false;
    static inline Nimbra::Skybox* Sky = nullptr;
    static inline Rastel::DrawOutput* Output = nullptr;

private:
    fs::path mOld, mDir;
};

::testing::Environment* const gEngine = ::testing::AddGlobalTestEnvironment(new Engine());

// Track files holding one value each from row 0; every other track is empty (0).
void useTracks(const std::map<std::string, float>& tracks)
{
    Ostra::ShutdownSync();
    fs::remove_all("syncdata");
    fs::create_directory("syncdata");
    for (const auto& [name, value] : tracks)
        TestSupport::WriteTrack(name, value);
    Audio::SetClock(0.0);
    Ostra::InitSync(Nimbra::Tempo);
    Ostra::Sync->Update();
}

void setCamera(float x, float y, float z, float yaw, float pitch, float fov)
{
    Ostra::Camera.Position = Quor::Vector3(x, y, z);
    Ostra::Camera.Rotation = Quor::Vector3(yaw, pitch, 0.0f);
    Ostra::Camera.Fov = fov;
    Ostra::Camera.Aspect = 1.7777778f;
    Ostra::Camera.Near = 1.0f;
    Ostra::Camera.Far = 10000.0f;
}

Image drawFrame(Nimbra::MechObjects& mech, double time)
{
    Ostra::Time = time;
    Ostra::Device->GetBackbufferRenderTargetView()->Clear(Quor::Vector4(0.0f, 0.0f, 0.0f, 1.0f));
    mech.Draw(Engine::Output);
    return ReadTexture(Ostra::Device->GetBackbufferRenderTargetView()->GetTexture());
}

#define REQUIRE_ENGINE()                                                                               \
    do {                                                                                               \
        if (!Engine::Ready)                                                                            \
            FAIL() << "The content folder " NIMBRA_RUN_DIR " is not built (build the target content)"; \
    } while (0)

} // namespace

TEST(MechObjects, ConstructionIsTheSameOnEveryRunWhateverTheGeneratorHeld)
{
    REQUIRE_ENGINE();
    Nimbra::MechObjects first;
    std::vector<Nimbra::MechCubeInstance> cubes(first.GetCubeInstances(),
                                                first.GetCubeInstances() + Nimbra::MechCubeCount);
    std::vector<std::vector<uint8_t>> egg;
    for (int k = 0; k < Nimbra::MechEggPieceCount; ++k)
        egg.push_back(bufferBytes(first.GetEggPiece(k)->GetVertexBuffer(0)));
    const std::vector<uint8_t> clouds = bufferBytes(first.GetCloudSprites().GetVertexBuffer());

    for (int i = 0; i < 999; ++i)
        Quor::SharedRandom.Next();
    Nimbra::MechObjects second;
    EXPECT_EQ(std::memcmp(second.GetCubeInstances(), cubes.data(), cubes.size() * sizeof cubes[0]), 0);
    for (int k = 0; k < Nimbra::MechEggPieceCount; ++k)
        EXPECT_EQ(bufferBytes(second.GetEggPiece(k)->GetVertexBuffer(0)), egg[k]) << "piece " << k;
    EXPECT_EQ(bufferBytes(second.GetCloudSprites().GetVertexBuffer()), clouds);

    // The swarm is the generator's sequence after 43981, the sprites likewise.
    std::vector<Nimbra::MechCubeInstance> expected(Nimbra::MechCubeCount);
    Quor::Random random;
    Nimbra::CreateMechCubeInstances(expected.data(), Nimbra::MechCubeCount, random);
    EXPECT_EQ(std::memcmp(second.GetCubeInstances(), expected.data(), expected.size() * sizeof expected[0]), 0);
    std::vector<Nimbra::CloudVector> sprites(Nimbra::CloudSpriteVertexCount);
    Nimbra::CreateCloudSprites(sprites.data(), random);
    ASSERT_EQ(clouds.size(), sprites.size() * sizeof(Nimbra::CloudVector));
    EXPECT_EQ(std::memcmp(clouds.data(), sprites.data(), clouds.size()), 0);
    // Piece sizes: two triangles per cell of each piece, indexed, over the distinct
    // grid points of its cells (column 128 apart from column 0: its "UV" differs).
    EXPECT_EQ(second.GetEggPiece(0)->GetIndexCount(), 48 * 128 * 6);
    EXPECT_EQ(second.GetEggPiece(0)->GetVertexCount(), 129 * 49);
    EXPECT_EQ(second.GetEggPiece(6)->GetIndexCount(), 48 * 48 * 6);
    EXPECT_EQ(second.GetEggPiece(6)->GetVertexCount(), 49 * 49);

    ASSERT_NE(Nimbra::MakersLogoScene, nullptr);
    EXPECT_GE(Nimbra::MakersLogoScene->GetDrawCallCount(), 1);
}

TEST(MechObjects, SwarmShowsOnItsPathAndHidesFromSplinePositionTwo)
{
    REQUIRE_ENGINE();
    Nimbra::MechObjects mech;
    // Looking from the side at the upper part of the stream, away from egg and logo.
    setCamera(-60.0f, -180.0f, 150.0f, 300.0f, 0.0f, 45.0f);
    useTracks({{"MechCubeSplinePos", 0.0f}});
    const Image shown = drawFrame(mech, 20.0);
    useTracks({{"MechCubeSplinePos", 2.0f}});
    const Image hidden = drawFrame(mech, 20.0);
    const std::vector<uint8_t> matrices = bufferBytes(mech.GetCubeDrawable()->GetVertexBuffer(1));
    useTracks({{"MechCubeSplinePos", 7.5f}});
    const Image alsoHidden = drawFrame(mech, 20.0);
    // Hidden, the instance matrices are not even rewritten; just below 2 they are
    // (though every cube has shrunk to nothing there).
    EXPECT_EQ(bufferBytes(mech.GetCubeDrawable()->GetVertexBuffer(1)), matrices);
    useTracks({{"MechCubeSplinePos", 1.99f}});
    const Image shrunk = drawFrame(mech, 20.0);
    EXPECT_NE(bufferBytes(mech.GetCubeDrawable()->GetVertexBuffer(1)), matrices);
    EXPECT_EQ(difference(shrunk, hidden, 0, 0, Width, Height), 0.0);

    EXPECT_FALSE(mech.GetFramebuffer().IsLocked());
    EXPECT_GT(difference(shown, hidden, 0, 0, Width, Height), 1.0);
    EXPECT_EQ(difference(hidden, alsoHidden, 0, 0, Width, Height), 0.0);
    // The black cubes darken the frame where they pass.
    EXPECT_LT(shown.mean(0, 0, 0, Width, Height) + 1.0, hidden.mean(0, 0, 0, Width, Height));
}

TEST(MechObjects, EggStaysClosedAtZeroAndOpensAroundTheMakersLogoAtOne)
{
    REQUIRE_ENGINE();
    Nimbra::MechObjects mech;
    // Facing the egg from -x at the height of the makers' logo (z = -7).
    setCamera(-30.0f, 0.0f, -7.0f, 0.0f, 0.0f, 40.0f);
    const int x0 = Width / 2 - 20, x1 = Width / 2 + 20, y0 = Height / 2 - 6, y1 = Height / 2 + 6;

    useTracks({{"MechCubeSplinePos", 3.0f}, {"MechOpenAmt", 0.0f}});
    const Image closed = drawFrame(mech, 47.0);
    const Image closedEarly = drawFrame(mech, 40.0);
    useTracks({{"MechCubeSplinePos", 3.0f}, {"MechOpenAmt", 1.0f}});
    const Image open = drawFrame(mech, 47.0);
    const Image openEarly = drawFrame(mech, 40.0);

    // Closed, the shell hides the logo: the time makes no difference.
    EXPECT_EQ(difference(closed, closedEarly, 0, 0, Width, Height), 0.0);
    // Open, the gap between the middle pieces and the bottom cap shows it: gold.
    EXPECT_GT(difference(open, openEarly, x0, y0, x1, y1), 20.0);
    EXPECT_GT(open.mean(0, x0, y0, x1, y1), open.mean(2, x0, y0, x1, y1) + 25.0);
    EXPECT_GT(difference(open, closed, x0, y0, x1, y1), 20.0);
}

TEST(MechObjects, MakersLogoFromFortySixSeconds)
{
    REQUIRE_ENGINE();
    Nimbra::MechObjects mech;
    setCamera(-30.0f, 0.0f, -7.0f, 0.0f, 0.0f, 40.0f);
    useTracks({{"MechCubeSplinePos", 3.0f}, {"MechOpenAmt", 1.0f}});
    const Image before = drawFrame(mech, 45.9);
    const Image at = drawFrame(mech, 46.0);
    const Image after = drawFrame(mech, 80.0);
    const Image earlier = drawFrame(mech, 12.0);
    const int x0 = Width / 2 - 30, x1 = Width / 2 + 30, y0 = Height / 2 - 8, y1 = Height / 2 + 8;
    EXPECT_GT(difference(before, at, x0, y0, x1, y1), 20.0);
    EXPECT_EQ(difference(at, after, 0, 0, Width, Height), 0.0);
    EXPECT_EQ(difference(before, earlier, 0, 0, Width, Height), 0.0);
    // Only the logo's neighbourhood changes (with the bloom's spill around it).
    EXPECT_LT(difference(before, at, 0, 0, Width, Height / 4), 0.5);
    EXPECT_LT(difference(before, at, 0, 3 * Height / 4, Width, Height), 0.5);
}

TEST(MechObjects, CloudSpritesCutToTheirOutlinesDrawTheSameAsWholeQuads)
{
    REQUIRE_ENGINE();
    Nimbra::MechObjects mech;
    Nimbra::CloudSprites& clouds = mech.GetCloudSprites();
    // Opacity a hundred times the production's, so every texel a puff does not leave
    // black shows (a sprite cut short would lose whole steps, not rounding).
    for (Rastel::DrawCall* call : {clouds.GetDrawCall(), clouds.GetOutlineCall()})
        call->Set(call->GetParameter(Quor::Selector("COLOR")), Quor::Vector4(0.85f, 0.85f, 0.85f, 100.0f));
    // Over the sky, so every blend shows: inside the shell, at its edge and far out,
    // where the sprites are drawn from different mip levels.
    const float cameras[][6] = {{-40.0f, 0.0f, 0.0f, 0.0f, 0.0f, 45.0f},
                                {-150.0f, -100.0f, 60.0f, 33.0f, 345.0f, 50.0f},
                                {10.0f, 30.0f, -20.0f, 200.0f, 30.0f, 70.0f},
                                {-600.0f, 0.0f, 0.0f, 0.0f, 0.0f, 40.0f}};
    for (const auto& c : cameras) {
        setCamera(c[0], c[1], c[2], c[3], c[4], c[5]);
        Image pictures[3];
        for (int k = 0; k < 3; ++k) {
            mech.BeginFrame();
            mech.DrawSky();
            if (k == 1)
                clouds.DrawQuads(mech.GetFramebuffer().GetOutput());
            else if (k == 2)
                clouds.Draw(mech.GetFramebuffer().GetOutput());
            pictures[k] = ReadTexture(mech.GetFramebuffer().GetColorBuffer());
            mech.EndFrame();
        }
        // The same pixels, up to the rounding of attributes interpolated over other
        // triangles (a few steps here, at a hundred times the opacity); a puff cut
        // short changes hundreds of pixels by more.
        int worst = 0, off = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const int d = std::abs(int(pictures[1].at(x, y)[ch]) - int(pictures[2].at(x, y)[ch]));
                    worst = std::max(worst, d);
                    off += d > 1;
                }
        EXPECT_LE(worst, 8) << "camera at " << c[0];
        EXPECT_LE(off, 20) << "camera at " << c[0];
        // The sprites are there to compare.
        EXPECT_GT(difference(pictures[0], pictures[2], 0, 0, Width, Height), 2.0) << "camera at " << c[0];
    }
}

// The clouds drawn into the half-size layer and laid over the frame by the bloom
// against the same sprites blended straight onto the full-size frame: inside the
// shell facing the open egg (puffs in front of it and behind it), from far out
// through the shell onto it, at the shell's edge, and with the scene drawn at half
// its size.
TEST(MechObjects, HalfSizeCloudLayerMatchesTheCloudsDrawnAtFullSize)
{
    REQUIRE_ENGINE();
    Nimbra::MechObjects mech;
    Nimbra::CloudSprites& clouds = mech.GetCloudSprites();
    // Three times the production's opacity, so the clouds weigh in every picture.
    for (Rastel::DrawCall* call : {clouds.GetOutlineCall(), clouds.GetLayerCall()})
        call->Set(call->GetParameter(Quor::Selector("COLOR")), Quor::Vector4(0.85f, 0.85f, 0.85f, 3.0f));
    useTracks({{"MechCubeSplinePos", 0.45f}, {"MechOpenAmt", 1.0f}});
    // The frame alone through the bloom, without its blurred copy (which the layer
    // joins unblurred: a change of the glow, not of the clouds).
    Rastel::DrawCall* bloom = Ostra::GetScreenPass(Ostra::Program("mechbloom.hlsl"));
    bloom->Set(bloom->GetParameter(Quor::Selector("ALPHA")), 1.0f);
    bloom->Set(bloom->GetParameter(Quor::Selector("BLOOMALPHA")), 0.0f);

    enum Clouds { None, FullSize, Layer };
    const auto draw = [&](Clouds clouds) {
        Ostra::Time = 50.0;
        Ostra::Device->GetBackbufferRenderTargetView()->Clear(Quor::Vector4(0.0f, 0.0f, 0.0f, 1.0f));
        mech.BeginFrame();
        mech.DrawLogos();
        mech.DrawSwarm();
        mech.DrawEgg();
        mech.DrawSky();
        if (clouds == FullSize)
            mech.DrawCloudsFullSize();
        else if (clouds == Layer)
            mech.DrawClouds();
        mech.DrawBloom(Engine::Output);
        mech.EndFrame();
        return ReadTexture(Ostra::Device->GetBackbufferRenderTargetView()->GetTexture());
    };
    // The least PSNR of the whole picture and around the egg, where the depths of the
    // clouds and the shell decide: a few dB under what the layer gives (on this
    // small screen, where its pixels are large). Without the layer's depth, or read
    // bilinearly across the outlines, or without the crop at half the size, it falls
    // below them by 3 to 20 dB.
    struct Case {
        float camera[6];
        float scale;
        double whole, egg;
    };
    const Case cases[] = {{{-40.0f, 0.0f, -7.0f, 0.0f, 0.0f, 45.0f}, 1.0f, 36.0, 31.0},
                          {{-400.0f, 0.0f, 0.0f, 0.0f, 0.0f, 8.0f}, 1.0f, 42.0, 40.0},
                          {{-150.0f, -100.0f, 60.0f, 33.0f, 345.0f, 50.0f}, 1.0f, 34.0, 32.0},
                          {{-40.0f, 0.0f, -7.0f, 0.0f, 0.0f, 45.0f}, 0.5f, 30.0, 27.0},
                          {{-400.0f, 0.0f, 0.0f, 0.0f, 0.0f, 8.0f}, 0.5f, 38.0, 36.0}};
    const int x0 = Width / 2 - 50, x1 = Width / 2 + 50, y0 = Height / 2 - 45, y1 = Height / 2 + 45;
    for (const Case& c : cases) {
        const auto* v = c.camera;
        setCamera(v[0], v[1], v[2], v[3], v[4], v[5]);
        Ostra::Device->SetSceneScale(c.scale);
        const Image none = draw(None), full = draw(FullSize), layer = draw(Layer);
        Ostra::Device->SetSceneScale(1.0f);
        const std::string where = "camera at " + std::to_string(v[0]) + ", scale " + std::to_string(c.scale);
        // The clouds are there to compare.
        EXPECT_GT(difference(none, full, 0, 0, Width, Height), 10.0) << where;
        EXPECT_GT(difference(none, full, x0, y0, x1, y1), 10.0) << where;
        EXPECT_GT(psnr(full, layer, 0, 0, Width, Height), c.whole) << where;
        EXPECT_GT(psnr(full, layer, x0, y0, x1, y1), c.egg) << where;
    }
    bloom->Set(bloom->GetParameter(Quor::Selector("ALPHA")), 0.7f);
    bloom->Set(bloom->GetParameter(Quor::Selector("BLOOMALPHA")), 0.6f);
}

TEST(MechObjects, HoldingRMovesTheCameraToThePreviewPose)
{
    REQUIRE_ENGINE();
    Nimbra::MechObjects mech;
    setCamera(5.0f, 6.0f, 7.0f, 30.0f, 20.0f, 45.0f);
    Ostra::Camera.Rotation.z = 10.0f;
    mech.Update();
    EXPECT_EQ(Ostra::Camera.Position.x, 5.0f);
    EXPECT_EQ(Ostra::Camera.Rotation.x, 30.0f);

    Ostra::EventQueue.OnKeyDown('R');
    mech.Update();
    Ostra::EventQueue.OnKeyUp('R');
    EXPECT_EQ(Ostra::Camera.Position.x, -40.0f);
    EXPECT_EQ(Ostra::Camera.Position.y, 0.0f);
    EXPECT_EQ(Ostra::Camera.Position.z, 0.0f);
    EXPECT_EQ(Ostra::Camera.Rotation.x, 0.0f);
    EXPECT_EQ(Ostra::Camera.Rotation.y, 0.0f);
    EXPECT_EQ(Ostra::Camera.Rotation.z, 0.0f);
    EXPECT_EQ(Ostra::Camera.Fov, 45.0f);

    setCamera(5.0f, 6.0f, 7.0f, 30.0f, 20.0f, 45.0f);
    mech.Update();
    EXPECT_EQ(Ostra::Camera.Position.x, 5.0f);
}

// The machine's own sky program leaves out the other lights' branches: in the
// machine's light ("Sub" 2 to 4, pulse included) it draws what the general sky draws,
// and in any other light the part falls back to the general sky.
TEST(MechObjects, SkyInTheMachinesLightIsTheGeneralSky)
{
    REQUIRE_ENGINE();
    Nimbra::MechObjects mech;
    setCamera(-30.0f, 0.0f, -7.0f, 200.0f, 10.0f, 40.0f);
    auto sky = [&](bool general) {
        mech.BeginFrame();
        if (general)
            Engine::Sky->DrawBehind(mech.GetFramebuffer().GetOutput());
        else
            mech.DrawSky();
        Image picture = ReadTexture(mech.GetFramebuffer().GetColorBuffer());
        mech.EndFrame();
        return picture;
    };
    for (const float sub : {2.0f, 2.45f, 2.6f, 3.9f, 0.35f, 5.0f}) {
        useTracks({{"Sub", sub}});
        const Image general = sky(true);
        const Image own = sky(false);
        ASSERT_EQ(own.rgba.size(), general.rgba.size());
        EXPECT_TRUE(own.rgba == general.rgba) << "Sub " << sub;
    }
    // The lights differ, so the comparison above sees which light was drawn.
    useTracks({{"Sub", 2.6f}});
    const Image steel = sky(false);
    useTracks({{"Sub", 0.35f}});
    EXPECT_NE(sky(false).rgba, steel.rgba);
}
