// The storm part on a headless device: the refusal without the curl noise, the bolt
// read from the cache file and grown from the program-wide generator, the cloud
// particles on the device, the untouched position texture, the sweeps, and rendered
// frames with the strike and the credits.

#include "effects/stormclouds.h"

#include "app/production.h"
#include "effects/curlnoise.h"
#include "effects/stormlightning.h"
#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/syncdevice.h"
#include "platform/audio/bass.h"
#include "platform/d3d10/d3d10.h"
#include "quor/exception.h"
#include "quor/window.h"
#include "rastel/buffer.h"
#include "rastel/device.h"
#include "rastel/dx10/buffer.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/texture.h"
#include "rastel/view.h"
#include "stage/skybox.h"
#include "stage/textscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "track_file.h"
#include "work_folder.h"

#ifndef NIMBRA_RUN_DIR_PATH
#error "NIMBRA_RUN_DIR_PATH must name the content folder"
#endif

namespace fs = std::filesystem;

namespace {

const int kWidth = 320, kHeight = 180;

bool contentAvailable()
{
    const fs::path run(NIMBRA_RUN_DIR_PATH);
    return fs::exists(run / "music.mp3") && fs::exists(run / "cache" / "lightning.hlsl.compiled") &&
           fs::exists(run / "cache" / "endcred.DAE.psg") && fs::exists(run / "cache" / "nimbra.jpg");
}

// A working folder of its own: cache/ links every built content file except
// "curl.dat", which the curl noise writes here when it is built.
class Engine : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!contentAvailable())
            return;
        const fs::path run = fs::absolute(NIMBRA_RUN_DIR_PATH);
        mOld = fs::current_path();
        mDir = fs::absolute("effect_storm_test_" + std::to_string(getpid()));
        TestSupport::EnterWorkFolder(run, mDir, "curl.dat");
        Quor::InitWindowSystem();
        Audio::SetOutput(Audio::Output::ExternalClock);
        Ostra::ScreenSize = Quor::Vector2t<int>(kWidth, kHeight);
        Ostra::Device = Rastel::CreateGraphicsDevice(kWidth, kHeight);
        Nimbra::SetupEngine();
        Ready = true;
    }
    void TearDown() override
    {
        if (!Ready)
            return;
        delete Clouds;
        delete Curl;
        delete Sky;
        fs::current_path(mOld);
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }
    static inline bool Ready = false;
    static inline Nimbra::CurlNoise* Curl = nullptr;
    static inline Nimbra::Skybox* Sky = nullptr;
    static inline Nimbra::CloudNoise* Clouds = nullptr;

private:
    fs::path mOld, mDir;
};

const auto* const engine = ::testing::AddGlobalTestEnvironment(new Engine());

#define REQUIRE_ENGINE()                                                                                    \
    do {                                                                                                    \
        if (!Engine::Ready)                                                                                 \
            FAIL() << "The content folder " NIMBRA_RUN_DIR_PATH " is not built (build the target content)"; \
    } while (0)

// The curl noise (which writes the cache file the lightning reads back) and the sky,
// built once.
void curlAndSky()
{
    if (!Engine::Curl) {
        Engine::Curl = new Nimbra::CurlNoise();
        Engine::Sky = new Nimbra::Skybox();
    }
}

// The cloud noise after them, built once.
Nimbra::CloudNoise& clouds()
{
    curlAndSky();
    if (!Engine::Clouds)
        Engine::Clouds = new Nimbra::CloudNoise();
    return *Engine::Clouds;
}

// Starts music and tracks (only the given ones exist) at a music time.
void startSync(const std::vector<std::pair<std::string, float>>& tracks, double seconds = 150.0)
{
    if (Ostra::Sync)
        Ostra::ShutdownSync();
    fs::remove_all("syncdata");
    fs::create_directory("syncdata");
    for (const auto& [name, value] : tracks)
        TestSupport::WriteTrack(name, value);
    Audio::SetClock(0.0);
    Ostra::InitSync(Nimbra::Tempo);
    Audio::SetClock(seconds);
    Ostra::Sync->Update();
    Ostra::Time = Ostra::Sync->GetSeconds();
}

std::vector<uint8_t> readResource(NativeGL::ID3D10Resource* resource, NativeGL::SubresourceLayout* layout = nullptr)
{
    auto* device = static_cast<Rastel::DX10Device*>(Ostra::Device);
    std::vector<uint8_t> data;
    EXPECT_EQ(NativeGL::ReadSubresource(device->GetNativeDevice(), resource, 0, data, layout), NativeGL::S_OK);
    return data;
}

std::vector<uint8_t> readTexture(Rastel::Texture2D* texture)
{
    return readResource(static_cast<Rastel::DX10Texture2D*>(texture)->GetNativeTexture());
}

// Sum of the colour channels over the whole scene target.
double sceneBrightness()
{
    const std::vector<uint8_t> rgba = readTexture(Ostra::SceneTarget);
    double sum = 0.0;
    for (size_t i = 0; i < rgba.size(); i += 4)
        sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
    return sum;
}

void setCamera(float x, float y, float z, float yaw, float pitch, float fov)
{
    Ostra::Camera.Fov = fov;
    Ostra::Camera.Position = Quor::Vector3(x, y, z);
    Ostra::Camera.Rotation = Quor::Vector3(yaw, pitch, 0.0f);
    Ostra::Camera.Aspect = 1.7777778f;
    Ostra::Camera.Near = 1.0f;
    Ostra::Camera.Far = 10000.0f;
}

class CloudNoiseTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (Ostra::Sync)
            Ostra::ShutdownSync();
        Ostra::DeltaTime = 0.0;
        Nimbra::LightningSweep0 = 0.0;
        Nimbra::LightningSweep1 = 0.0;
    }
};

TEST_F(CloudNoiseTest, RefusesToBuildBeforeTheCurlNoise)
{
    REQUIRE_ENGINE();
    Rastel::Texture3D* saved = Nimbra::GlobalCurlTexture;
    Nimbra::GlobalCurlTexture = nullptr;
    bool raised = false;
    try {
        Nimbra::CloudNoise refused;
    } catch (const Quor::Exception& e) {
        raised = true;
        EXPECT_STREQ(Quor::NarrowString(e.GetMessage()).GetData(),
                     "CloudNoise requires that CurlNoise is loaded (first)");
        EXPECT_STREQ(Quor::NarrowString(e.GetFunction()).GetData(), "Nimbra::CloudNoise::CloudNoise");
        EXPECT_GT(e.GetLine(), 0);
    }
    Nimbra::GlobalCurlTexture = saved;
    EXPECT_TRUE(raised);
}

TEST_F(CloudNoiseTest, ParticlesSitAroundTheSeedPointsInRandOrder)
{
    REQUIRE_ENGINE();
    curlAndSky();
    ASSERT_TRUE(fs::exists("cache/curl.dat"));
    const Nimbra::RuntimeRand before = Nimbra::ProgramRand;
    Nimbra::CloudNoise c;
    EXPECT_TRUE(c.GetLightning().FieldWasRead());

    const Nimbra::LightningSeedPoints& seeds = c.GetLightning().GetSeedPoints();
    ASSERT_GE(seeds.Count(), 500);
    std::vector<Nimbra::CloudParticle> expected(Nimbra::CloudParticleCount);
    Nimbra::RuntimeRand rand = before;
    Quor::Random offsets(1);
    Nimbra::ScatterCloudParticles(seeds, rand, offsets, expected.data(), Nimbra::CloudParticleCount);
    EXPECT_EQ(Nimbra::ProgramRand.State, rand.State);

    // Each particle once for each of the four corners of its puff, in order.
    const std::vector<uint8_t> bytes =
        readResource(static_cast<Rastel::DX10Buffer*>(c.GetParticleBuffer())->GetNativeBuffer());
    const size_t size = sizeof(Nimbra::CloudParticle);
    ASSERT_EQ(bytes.size(), 4 * size * Nimbra::CloudParticleCount);
    for (size_t i = 0; i < bytes.size() / size; ++i)
        ASSERT_EQ(std::memcmp(bytes.data() + i * size, &expected[i / 4], size), 0) << "corner " << i;
    EXPECT_EQ(c.GetDrawable()->GetVertexCount(), 4 * Nimbra::CloudParticleCount);
    EXPECT_EQ(c.GetDrawable()->GetIndexCount(), 6 * Nimbra::CloudParticleCount);
}

TEST_F(CloudNoiseTest, SameBoltFromTheSameGeneratorState)
{
    REQUIRE_ENGINE();
    clouds();
    const Quor::Random saved = Quor::SharedRandom;
    Nimbra::Lightning first;
    const Quor::Random after = Quor::SharedRandom;
    Quor::SharedRandom = saved;
    Nimbra::Lightning second;
    EXPECT_EQ(Quor::SharedRandom.z, after.z);
    EXPECT_EQ(Quor::SharedRandom.w, after.w);
    EXPECT_NE(saved.z, after.z); // the growth drew from the shared generator

    const Nimbra::LightningSeedPoints& a = first.GetSeedPoints();
    const Nimbra::LightningSeedPoints& b = second.GetSeedPoints();
    ASSERT_EQ(a.Count(), b.Count());
    EXPECT_EQ(std::memcmp(a.GetData(), b.GetData(), sizeof(Quor::Vector3) * a.Count()), 0);
    EXPECT_GE(Nimbra::LightningBoltLength, 500.0f);
}

TEST_F(CloudNoiseTest, PositionTextureStaysClearedToZero)
{
    REQUIRE_ENGINE();
    Nimbra::CloudNoise& c = clouds();
    startSync({{"Part", 3.0f}, {"V0", 100.0f}, {"Gamma", 2.0f}});
    Ostra::DeltaTime = 1.0 / 60.0;
    c.Draw(Ostra::Device->GetBackbufferOutput());
    const std::vector<uint8_t> texels = readTexture(c.GetPositionTexture());
    ASSERT_EQ(texels.size(), static_cast<size_t>(kWidth) * kHeight * 8);
    for (uint8_t b : texels)
        ASSERT_EQ(b, 0);
}

TEST_F(CloudNoiseTest, SweepsFollowTheirTracks)
{
    REQUIRE_ENGINE();
    Nimbra::CloudNoise& c = clouds();
    setCamera(-450.0f, 415.0f, -30.0f, 0.0f, 0.0f, 55.0f);
    // "V0" = 0 freezes "Time": the accumulators stay and the frames are identical.
    startSync({{"Part", 3.0f}, {"V0", 0.0f}, {"V1", 0.0f}, {"Gamma", 2.0f}, {"scroller", 5000.0f}});
    Ostra::DeltaTime = 0.25;
    c.Draw(Ostra::Device->GetBackbufferOutput());
    const std::vector<uint8_t> first = readTexture(Ostra::SceneTarget);
    c.Draw(Ostra::Device->GetBackbufferOutput());
    EXPECT_EQ(Nimbra::LightningSweep0, 0.0);
    EXPECT_EQ(Nimbra::LightningSweep1, 0.0);
    EXPECT_TRUE(readTexture(Ostra::SceneTarget) == first);

    // Each track adds its value times the frame's delta time; a negative one runs back.
    startSync({{"Part", 3.0f}, {"V0", 120.0f}, {"V1", -40.0f}, {"Gamma", 2.0f}, {"scroller", 5000.0f}});
    c.Draw(Ostra::Device->GetBackbufferOutput());
    c.Draw(Ostra::Device->GetBackbufferOutput());
    EXPECT_DOUBLE_EQ(Nimbra::LightningSweep0, 60.0);
    EXPECT_DOUBLE_EQ(Nimbra::LightningSweep1, -20.0);
}

TEST_F(CloudNoiseTest, StrikeLightsTheBolt)
{
    REQUIRE_ENGINE();
    Nimbra::CloudNoise& c = clouds();
    // Side on to the whole bolt, which the storm's layout stands under its cloud deck.
    setCamera(-2200.0f, 1500.0f, -350.0f, 0.0f, 0.0f, 55.0f);
    startSync({{"Part", 3.0f}, {"V0", 0.0f}, {"V1", 0.0f}, {"Gamma", 2.0f}, {"scroller", 5000.0f}});
    Ostra::DeltaTime = 0.0;
    // Both fronts before the bolt's root: only the faint trace shows.
    Nimbra::LightningSweep0 = -1.0;
    Nimbra::LightningSweep1 = -0.5 * Nimbra::LightningBoltLength - 1.0;
    c.DrawSky();
    c.DrawLightning();
    const double dark = sceneBrightness();
    c.DrawSky();
    const double sky = sceneBrightness();
    // The first front halfway along the bolt: the channel behind it glows.
    Nimbra::LightningSweep0 = 0.5 * Nimbra::LightningBoltLength + 5.0;
    c.DrawSky();
    c.DrawLightning();
    const double lit = sceneBrightness();
    EXPECT_GT(dark, sky);
    EXPECT_GT(lit - sky, 1.5 * (dark - sky) + 1000.0);
}

// The clouds drawn into their half-resolution layer (in four runs, each in a quarter
// of a target of its own, laid together) and laid over the sky give the picture,
// colour and alpha, that blending every puff straight over the sky gives, to within
// the layer's coarser pixels; away from the puffs the sky stays as it was. At the full
// size and with the scene drawn smaller (the quarters move with the scale).
TEST_F(CloudNoiseTest, CloudLayerMatchesBlendingThePuffsStraightOverTheSky)
{
    REQUIRE_ENGINE();
    Nimbra::CloudNoise& c = clouds();
    setCamera(520.0f, 420.0f, -40.0f, 180.0f, 0.0f, 60.0f); // the whole storm in view
    startSync({{"Part", 3.0f}});
    for (float scale : {1.0f, 0.5f}) {
        Ostra::Device->SetSceneScale(scale);
        Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
        c.DrawSky();
        const std::vector<uint8_t> sky = readTexture(Ostra::SceneTarget);
        c.DrawClouds();
        const std::vector<uint8_t> layered = readTexture(Ostra::SceneTarget);

        // The same puffs, with the parameters the pass set, blended one by one over the
        // sky at full resolution (the cover output has no target there).
        c.DrawSky();
        Rastel::DrawCall* call = c.GetCloudCall();
        call->SetDrawOutput(Ostra::SceneOutput);
        call->Draw();
        const std::vector<uint8_t> direct = readTexture(Ostra::SceneTarget);
        Ostra::Device->SetSceneScale(1.0f);
        ASSERT_EQ(layered.size(), direct.size());

        const int w = static_cast<int>(std::lround(kWidth * scale)), h = static_cast<int>(std::lround(kHeight * scale));
        size_t clouded = 0, clear = 0, clearKept = 0, far = 0;
        double difference[4] = {};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
                const bool touched = std::memcmp(&direct[i], &sky[i], 4) != 0;
                clouded += touched;
                if (!touched) {
                    ++clear;
                    clearKept += std::memcmp(&layered[i], &sky[i], 4) == 0;
                }
                for (int k = 0; k < 4; ++k) {
                    const int d = std::abs(static_cast<int>(layered[i + k]) - static_cast<int>(direct[i + k]));
                    difference[k] += d;
                    far += k == 0 && d > 12;
                }
            }
        const double pixels = static_cast<double>(w) * h;
        ASSERT_GT(clouded, pixels / 10) << "the view shows clouds, scale " << scale;
        // The alpha, which the puffs bring down from 1 over the whole cloud, differs
        // most where the layer's coarser pixels meet the puffs' edges; a smaller scene
        // has as many more of those pixels against the puffs' size.
        for (int k = 0; k < 4; ++k)
            EXPECT_LT(difference[k] / pixels, (k < 3 ? 1.5 : 2.5) / scale) << "channel " << k << ", scale " << scale;
        EXPECT_LT(far, pixels / 100) << "scale " << scale;
        EXPECT_GT(clearKept, clear * 9 / 10) << "scale " << scale;
    }
}

// The scene and its glow laid onto the framebuffer in one pass give what the alpha
// blit of the scene followed by the additive blit of the glow gives, colour and
// alpha, at the full size and with the scene drawn smaller.
TEST_F(CloudNoiseTest, CompositeLaysOnTheSceneAndItsGlowAsTheTwoBlitsDo)
{
    REQUIRE_ENGINE();
    Nimbra::CloudNoise& c = clouds();
    setCamera(520.0f, 420.0f, -40.0f, 180.0f, 0.0f, 60.0f); // the whole storm in view
    // "Gamma" above the storm's own lights the clouds from inside, as on a strike.
    startSync({{"Part", 3.0f}, {"Gamma", 2.4f}, {"scroller", 5000.0f}});
    Nimbra::LightningSweep0 = 0.5 * Nimbra::LightningBoltLength;
    Ostra::FramebufferDesc desc;
    desc.Width = kWidth;
    desc.Height = kHeight;
    desc.ColorFormats[0] = Quor::FormatRGBA_8_8_8_8_UInt_Normalize;
    Ostra::Framebuffer one(desc), two(desc);
    one.Lock();
    two.Lock();
    for (float scale : {1.0f, 0.5f}) {
        Ostra::Device->SetSceneScale(scale);
        c.DrawSky();
        c.DrawLightning();
        c.DrawClouds();
        c.DrawGlow();
        one.ClearColorBuffer(0.0f, 0.0f, 0.0f, 0.0f);
        c.DrawComposite(one.GetOutput());
        two.ClearColorBuffer(0.0f, 0.0f, 0.0f, 0.0f);
        Ostra::Blit(Ostra::SceneTarget, two.GetOutput());
        const std::vector<uint8_t> blitted = readTexture(two.GetColorBuffer());
        Ostra::BlitAdd(c.GetGlow(), two.GetOutput());
        Ostra::Device->SetSceneScale(1.0f);
        const std::vector<uint8_t> composite = readTexture(one.GetColorBuffer());
        const std::vector<uint8_t> blits = readTexture(two.GetColorBuffer());
        ASSERT_EQ(composite.size(), blits.size());

        const int w = static_cast<int>(std::lround(kWidth * scale)), h = static_cast<int>(std::lround(kHeight * scale));
        int worst = 0;
        double glow = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 4; ++k) {
                    const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4 + k;
                    worst = std::max(worst, std::abs(static_cast<int>(composite[i]) - static_cast<int>(blits[i])));
                    glow += blits[i] - blitted[i];
                }
        EXPECT_LE(worst, 1) << "scale " << scale;
        EXPECT_GT(glow, 2.0 * w * h) << "the glow adds light, scale " << scale;
    }
}

TEST_F(CloudNoiseTest, CreditsStandAheadOfTheCreditsCamera)
{
    REQUIRE_ENGINE();
    Nimbra::CloudNoise& c = clouds();
    // From (120, 300, 0) looking along +y the credits' first line is 300 units ahead,
    // at the middle of the picture while "scroller" is 0.
    setCamera(120.0f, 300.0f, 0.0f, 270.0f, 0.0f, 45.0f);
    // The number of pixels around the middle that the credits cover.
    auto covered = [&](float scroller) {
        startSync({{"Part", 3.0f}, {"scroller", scroller}});
        // The demo clears the depth the credits are tested against every frame.
        Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
        c.DrawSky();
        c.DrawCredits();
        const std::vector<uint8_t> rgba = readTexture(Ostra::SceneTarget);
        c.DrawSky();
        const std::vector<uint8_t> sky = readTexture(Ostra::SceneTarget);
        size_t changed = 0;
        for (int y = kHeight / 2 - 8; y < kHeight / 2 + 8; ++y)
            for (int x = kWidth / 2 - 40; x < kWidth / 2 + 40; ++x) {
                const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
                changed += std::memcmp(&rgba[i], &sky[i], 3) != 0;
            }
        return changed;
    };
    const size_t atZero = covered(0.0f);
    const size_t away = covered(2000.0f);
    EXPECT_GT(atZero, 200u);
    EXPECT_EQ(away, 0u);
}

// Draw lays the clouds on after the credits, behind them: the scene, colour and
// alpha, is the one that laying the clouds on first and drawing the credits over them
// gives, byte for byte, with the credits' lines across the clouds, at the full size
// and with the scene drawn smaller.
TEST_F(CloudNoiseTest, CloudsLaidOnBehindTheCreditsGiveWhatCreditsOverTheCloudsGive)
{
    REQUIRE_ENGINE();
    Nimbra::CloudNoise& c = clouds();
    // The credits camera at 170 s: every line in the picture, before the cloud deck.
    setCamera(159.0f, 296.0f, 7.0f, 266.0f, 5.0f, 45.0f);
    startSync({{"Part", 3.0f}, {"scroller", 300.0f}});
    for (float scale : {1.0f, 0.5f}) {
        Ostra::Device->SetSceneScale(scale);
        Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
        c.DrawSky();
        c.DrawLightning();
        const std::vector<uint8_t> bare = readTexture(Ostra::SceneTarget);
        c.DrawClouds();
        const std::vector<uint8_t> clouded = readTexture(Ostra::SceneTarget);
        c.DrawCredits();
        const std::vector<uint8_t> over = readTexture(Ostra::SceneTarget);

        Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
        c.DrawSky();
        c.DrawLightning();
        c.DrawCloudLayer();
        c.DrawCredits();
        c.DrawCloudComposite();
        const std::vector<uint8_t> behind = readTexture(Ostra::SceneTarget);
        Ostra::Device->SetSceneScale(1.0f);
        EXPECT_NE(clouded, bare) << "the clouds show, scale " << scale;
        EXPECT_NE(over, clouded) << "the credits show, scale " << scale;
        EXPECT_TRUE(behind == over) << "scale " << scale;
    }
}

// The credits are drawn piece by piece, only the pieces in the picture: the frame is
// the one a single draw of the whole mesh gives, byte for byte.
TEST_F(CloudNoiseTest, CreditsInPiecesDrawWhatTheWholeMeshDraws)
{
    REQUIRE_ENGINE();
    Nimbra::CloudNoise& c = clouds();
    // 100 units before the first line, which crosses the middle of the picture; the
    // rest runs down out of it.
    setCamera(120.0f, 500.0f, 0.0f, 270.0f, 0.0f, 45.0f);
    startSync({{"Part", 3.0f}, {"scroller", 0.0f}});
    Rastel::DrawCall* call = c.GetCredits().GetDrawCall(0);
    const int whole = c.GetCredits().GetDrawable(0)->GetIndexCount();

    Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
    c.DrawSky();
    const std::vector<uint8_t> sky = readTexture(Ostra::SceneTarget);
    c.DrawCredits();
    const std::vector<uint8_t> pieces = readTexture(Ostra::SceneTarget);
    int drawn = 0;
    for (const auto& run : c.GetCreditsRuns())
        drawn += run.second;
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, whole / 4) << "most lines are out of the picture";

    Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
    c.DrawSky();
    call->SetIndexOffset(0);
    call->SetIndexCount(whole);
    Nimbra::DrawTextScene(c.GetCredits(), Nimbra::CreditsWorld(0.0f), Ostra::SceneOutput);
    const std::vector<uint8_t> one = readTexture(Ostra::SceneTarget);
    ASSERT_EQ(pieces.size(), one.size());
    EXPECT_NE(pieces, sky) << "the credits show";
    EXPECT_TRUE(pieces == one);
}

} // namespace
