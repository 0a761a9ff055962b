#include "demo/demo.h"
#include "ostra/render/scene.h"
#include "plexa/psg/scene.h"
#include "stage/parts.h"
#include "stage/textscene.h"

#include "render_fixture.h"

#include "ostra/render/resources.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/camera.h"
#include "rastel/drawcall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> events;

// Records its calls; optionally changes the camera while drawing.
class FakePart : public Nimbra::Part {
public:
    explicit FakePart(int id) : mId(id) { events.push_back("construct " + std::to_string(id)); }
    ~FakePart() override { events.push_back("destroy " + std::to_string(mId)); }
    void Update() override { events.push_back("update " + std::to_string(mId)); }
    void Draw(Rastel::DrawOutput*) override
    {
        events.push_back("draw " + std::to_string(mId));
        cameraAtDraw.push_back(Ostra::Camera);
        if (disturbCamera) {
            Ostra::Camera.Position = Quor::Vector3(1e4f, -5e3f, 77.0f);
            Ostra::Camera.Fov = 3.0f;
            Ostra::Camera.Near = 50.0f;
        }
    }
    static inline std::vector<Ostra::CameraState> cameraAtDraw;
    static inline bool disturbCamera = false;

private:
    int mId;
};

template <int N> Nimbra::Part* makeFake()
{
    return new FakePart(N);
}

template <int... N> void registerFakes(std::integer_sequence<int, N...>)
{
    (Nimbra::RegisterPart(N, makeFake<N>), ...);
}

// Registers fakes for the four parts while it lives, restoring the registered effects after.
struct FakeRegistry {
    Nimbra::PartFactory saved[Nimbra::PartCount];
    FakeRegistry()
    {
        for (int i = 0; i < Nimbra::PartCount; ++i)
            saved[i] = Nimbra::GetPartFactory(i);
        registerFakes(std::make_integer_sequence<int, Nimbra::PartCount>());
        events.clear();
        FakePart::cameraAtDraw.clear();
        FakePart::disturbCamera = false;
    }
    ~FakeRegistry()
    {
        for (int i = 0; i < Nimbra::PartCount; ++i)
            Nimbra::RegisterPart(i, saved[i]);
    }
};

bool sameCamera(const Ostra::CameraState& a, const Ostra::CameraState& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const auto* const engine = ::testing::AddGlobalTestEnvironment(new AppTest::Engine(1280, 720));

} // namespace

TEST(PartDispatch, TruncatesAndCallsUpdateOnlyForPartsZeroAndTwo)
{
    FakeRegistry fakes;
    Nimbra::PartSequencer parts;
    for (int i = 0; i < Nimbra::PartCount; ++i)
        parts.SetPart(i, new FakePart(i));
    struct Case {
        float value;
        int drawn;
        std::vector<std::string> calls;
    } cases[] = {
        {3.99f, 3, {"draw 3"}},
        {-0.5f, 0, {"update 0", "draw 0"}},
        {0.0f, 0, {"update 0", "draw 0"}},
        {1.7f, 1, {"draw 1"}},
        {2.0f, 2, {"update 2", "draw 2"}},
        {-1.0f, -1, {}},
        {4.0f, -1, {}},
        {7.0f, -1, {}},
        {-3.7f, -1, {}},
    };
    for (const Case& c : cases) {
        events.clear();
        EXPECT_EQ(parts.Run(c.value, nullptr), c.drawn) << c.value;
        EXPECT_EQ(events, c.calls) << c.value;
    }
}

TEST(PartDispatch, MissingEffectDrawsNothing)
{
    Nimbra::PartSequencer parts;
    parts.SetPart(1, new FakePart(1));
    events.clear();
    EXPECT_EQ(parts.Run(0.5f, nullptr), -1);
    EXPECT_EQ(parts.Run(1.0f, nullptr), 1);
    EXPECT_EQ(events, std::vector<std::string>{"draw 1"});
}

TEST(PartDispatch, RegisteredPartsAreBuiltInMemberOrderAndDestroyedInReverse)
{
    FakeRegistry fakes;
    {
        Nimbra::PartSequencer parts;
        parts.ConstructRegistered();
    }
    EXPECT_EQ(events, (std::vector<std::string>{"construct 0", "construct 3", "construct 1", "construct 2", "destroy 2",
                                                "destroy 1", "destroy 3", "destroy 0"}));
}

TEST(CameraShake, FollowsThreeSinesOfMusicTime)
{
    const double t = 12.345;
    const Quor::Vector3 s = Nimbra::CameraShake(2.5f, t);
    EXPECT_EQ(s.x, 2.5f * static_cast<float>(std::sin(15.0 * t)));
    EXPECT_EQ(s.y, 2.5f * static_cast<float>(std::sin(13.93 * t)));
    EXPECT_EQ(s.z, 2.5f * static_cast<float>(std::sin(14.86 * t)));
    const Quor::Vector3 zero = Nimbra::CameraShake(0.0f, t);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
}

class DemoTest : public ::testing::Test {
protected:
    void TearDown() override { Ostra::ShutdownSync(); }
};

TEST_F(DemoTest, PartTrackSelectsTheEffectAndTheCameraShakeNeverAccumulates)
{
    NIMBRA_REQUIRE_ENGINE();
    FakeRegistry fakes;
    Nimbra::Demo demo;
    // Construction ends with the warm-up: one Draw of every part, no Update.
    EXPECT_EQ(events, (std::vector<std::string>{"construct 0", "construct 3", "construct 1", "construct 2", "draw 0",
                                                "draw 1", "draw 2", "draw 3"}));
    ASSERT_NE(Nimbra::LogoSceneList, nullptr);
    EXPECT_EQ(Nimbra::LogoSceneList->Count(), 1);
    EXPECT_TRUE(demo.GetFramebuffer().IsLocked());

    AppTest::StartSync({{"Part", 3.99f}, {"Camshake", 2.0f}}, 0.0);
    Ostra::Camera.Position = Quor::Vector3(10.0f, 20.0f, 30.0f);
    FakePart::disturbCamera = true;
    const Ostra::CameraState before = Ostra::Camera;
    for (double t : {5.0, 5.5, 6.25}) {
        Audio::SetClock(t);
        Ostra::Sync->Update();
        Ostra::Time = Ostra::Sync->GetSeconds();
        events.clear();
        demo.Render();
        EXPECT_EQ(demo.GetLastPart(), 3);
        EXPECT_EQ(events, std::vector<std::string>{"draw 3"});
        ASSERT_FALSE(FakePart::cameraAtDraw.empty());
        const Ostra::CameraState seen = FakePart::cameraAtDraw.back();
        const Quor::Vector3 shake = Nimbra::CameraShake(2.0f, Ostra::Time);
        EXPECT_EQ(seen.Position.x, before.Position.x + shake.x);
        EXPECT_EQ(seen.Position.y, before.Position.y + shake.y);
        EXPECT_EQ(seen.Position.z, before.Position.z + shake.z);
        EXPECT_GT(std::fabs(shake.x) + std::fabs(shake.y) + std::fabs(shake.z), 0.1f);
        // Neither the shake nor the effect's own change outlives the frame.
        EXPECT_TRUE(sameCamera(Ostra::Camera, before));
    }
}

TEST_F(DemoTest, FadesToBlackAndWhiteCoverTheWholeFrame)
{
    NIMBRA_REQUIRE_ENGINE();
    FakeRegistry fakes;
    Nimbra::Demo demo;
    struct Case {
        std::vector<std::pair<std::string, float>> tracks;
        int low, high; // every channel of every pixel in [low, high]
    } cases[] = {
        {{{"Part", -1.0f}, {"Black", 1.0f}}, 0, 0},
        {{{"Part", 5.0f}, {"White", 1.0f}}, 255, 255},
        {{{"Part", -1.0f}, {"Black", 1.0f}, {"White", 1.0f}}, 255, 255}, // black first, then white
        {{{"Part", -1.0f}, {"White", 2.5f}}, 255, 255},
    };
    for (const Case& c : cases) {
        AppTest::StartSync(c.tracks, 3.0);
        demo.Render();
        const AppTest::Image frame = AppTest::ReadBackBuffer();
        ASSERT_EQ(frame.width, 1280);
        uint8_t lo = 255, hi = 0;
        for (size_t i = 0; i < frame.rgba.size(); i += 4)
            for (int k = 0; k < 3; ++k) {
                lo = std::min(lo, frame.rgba[i + k]);
                hi = std::max(hi, frame.rgba[i + k]);
            }
        EXPECT_EQ(lo, c.low);
        EXPECT_EQ(hi, c.high);
        Ostra::ShutdownSync();
    }
}

TEST_F(DemoTest, OverlayIsLaidOverAnEmptyFrameAndZeroOrNegativeFadesAreSkipped)
{
    NIMBRA_REQUIRE_ENGINE();
    FakeRegistry fakes;
    Nimbra::Demo demo;
    AppTest::StartSync({{"Part", -1.0f}}, 3.0);
    demo.Render();
    const AppTest::Image plain = AppTest::ReadBackBuffer();
    Ostra::ShutdownSync();

    // The frame is mostly dark with the overlay's thin frame lines and its mark.
    EXPECT_LT(plain.mean(1, 400, 200, 880, 520), 8.0);
    int bright = 0;
    for (size_t i = 0; i < plain.rgba.size(); i += 4)
        bright += plain.rgba[i + 1] > 60;
    EXPECT_GT(bright, 500);
    EXPECT_LT(bright, static_cast<int>(plain.rgba.size() / 4 / 20));
    // The lower right holds the mark: brighter than the centre.
    EXPECT_GT(plain.mean(1, 1050, 660, 1230, 700), plain.mean(1, 400, 200, 880, 520) + 3.0);

    for (float fade : {0.0f, -1.0f}) {
        AppTest::StartSync({{"Part", -1.0f}, {"Black", fade}, {"White", fade}}, 3.0);
        demo.Render();
        EXPECT_TRUE(AppTest::ReadBackBuffer() == plain) << fade;
        Ostra::ShutdownSync();
    }
}

// The final pass folds the overlay and both fades into one pass over the scene: the
// frames it gives equal those of the scene darkened or lightened beforehand, the
// overlay covers the scene where it is opaque, and a scene drawn smaller is read only
// from its part of the demo framebuffer.
class FinalPassTest : public DemoTest {
protected:
    // Fills the demo framebuffer's colour with c where the scene is drawn (all of it
    // at scale 1), through a full-screen pass into its output.
    static void fillScene(Nimbra::Demo& demo, float r, float g, float b)
    {
        Rastel::DrawCall* call = Ostra::GetScreenPass(Ostra::Program("blit_color.hlsl"));
        call->Set(call->GetParameter(Quor::Selector("Color")), Quor::Vector4(r, g, b, 1.0f));
        call->SetBlendEnabled(0, false);
        call->SetDrawOutput(demo.GetFramebuffer().GetOutput());
        call->Draw();
    }
    static AppTest::Image finalFrame(Nimbra::Demo& demo, float r, float g, float b, float black, float white)
    {
        demo.GetFramebuffer().Clear(0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
        fillScene(demo, r, g, b);
        demo.DrawFinalPass(black, white);
        return AppTest::ReadBackBuffer();
    }
    // The largest difference of any colour channel.
    static int maxDifference(const AppTest::Image& a, const AppTest::Image& b)
    {
        int worst = 0;
        for (size_t i = 0; i < a.rgba.size(); i += 4) {
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int(a.rgba[i + k]) - int(b.rgba[i + k])));
        }
        return worst;
    }
};

TEST_F(FinalPassTest, FadesEqualTheSceneFadedBeforehandAndTheOverlayCoversIt)
{
    NIMBRA_REQUIRE_ENGINE();
    FakeRegistry fakes;
    Nimbra::Demo demo(false);
    demo.SetAntiAlias(false);
    // The overlay's own alpha, pixel for pixel (it is the size of the frame).
    const AppTest::Image overlay = AppTest::ReadTexture(Ostra::Texture2D("std_overlay.png").Get());
    ASSERT_EQ(overlay.width, 1280);
    // Where the overlay is clear, the folded fades give what the scene already faded
    // gives, to within the rounding the separate 8-bit passes had.
    const float c[3] = {0.6f, 0.4f, 0.2f};
    struct Case {
        float Black, White;
    } cases[] = {{0.5f, 0.0f}, {0.25f, 0.0f}, {0.0f, 0.2f}, {0.5f, 0.3f}};
    for (const Case& k : cases) {
        const AppTest::Image folded = finalFrame(demo, c[0], c[1], c[2], k.Black, k.White);
        auto faded = [&](float v) { return std::min(1.0f, v * (1.0f - k.Black) + k.White); };
        const AppTest::Image before = finalFrame(demo, faded(c[0]), faded(c[1]), faded(c[2]), 0.0f, 0.0f);
        int worst = 0, compared = 0;
        for (size_t i = 0; i < folded.rgba.size(); i += 4) {
            if (overlay.rgba[i + 3] != 0)
                continue;
            ++compared;
            for (int ch = 0; ch < 3; ++ch)
                worst = std::max(worst, std::abs(int(folded.rgba[i + ch]) - int(before.rgba[i + ch])));
        }
        EXPECT_GT(compared, 1280 * 720 / 2);
        EXPECT_LE(worst, 2) << k.Black << " " << k.White;
    }
    // The overlay lies over the scene (and under the fades): where it is nearly opaque,
    // two different scenes differ far less than where it is clear.
    const AppTest::Image red = finalFrame(demo, 0.9f, 0.1f, 0.1f, 0.0f, 0.0f);
    const AppTest::Image blue = finalFrame(demo, 0.1f, 0.1f, 0.9f, 0.0f, 0.0f);
    double covered = 0.0, clear = 0.0;
    int coveredCount = 0, clearCount = 0;
    for (size_t i = 0; i < red.rgba.size(); i += 4) {
        const double d = std::abs(int(red.rgba[i]) - int(blue.rgba[i]));
        if (overlay.rgba[i + 3] >= 180)
            covered += d, ++coveredCount;
        else if (overlay.rgba[i + 3] == 0)
            clear += d, ++clearCount;
    }
    ASSERT_GT(coveredCount, 100);
    EXPECT_LT(covered / coveredCount, 0.5 * clear / clearCount);
}

// A white disc on black, its centre moved by (dx, dy) from the frame's: every edge
// direction, hard stair steps, and flat areas the grade leaves pure black and white.
// At a scene scale below 1 the disc is drawn texel for texel into the scene's part,
// its size and place scaled, and the final pass scales it up.
static AppTest::Image discFrame(Nimbra::Demo& demo, int dx, int dy, float scale = 1.0f)
{
    const int width = static_cast<int>(std::lround(Ostra::ScreenSize.x * scale));
    const int height = static_cast<int>(std::lround(Ostra::ScreenSize.y * scale));
    const float radius = 150.0f * scale;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int u = x - width / 2 - dx, v = y - height / 2 - dy;
            const uint8_t c = u * u + v * v < radius * radius ? 255 : 0;
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = p[1] = p[2] = c;
        }
    Quor::Managed<Rastel::Texture2D> disc(Ostra::Device->CreateTexture2D(
        Rastel::BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, width, height, 1));
    disc->Update(0, pixels.data(), width * 4);
    Ostra::Device->SetSceneScale(scale);
    Rastel::DrawCall* copy =
        Ostra::GetScreenPass(Ostra::Program("blit.hlsl"), true, nullptr, demo.GetFramebuffer().GetOutput());
    copy->SetBlendEnabled(0, false);
    copy->SetDepthTestEnabled(false);
    copy->Set(copy->GetParameter(Quor::Selector("SceneCrop")), 0.0f);
    copy->SetTexture(Quor::Selector("Source"), disc->GetShaderResourceView());
    copy->Draw();
    demo.DrawFinalPass(0.0f, 0.0f);
    Ostra::Device->SetSceneScale(1.0f);
    return AppTest::ReadBackBuffer();
}

TEST_F(FinalPassTest, EdgeAntiAliasingSmoothsStairStepsAlikeWhereverTheyLie)
{
    NIMBRA_REQUIRE_ENGINE();
    FakeRegistry fakes;
    Nimbra::Demo demo(false);
    const int width = Ostra::ScreenSize.x, height = Ostra::ScreenSize.y;
    demo.SetAntiAlias(false);
    const AppTest::Image plain = discFrame(demo, 0, 0);
    demo.SetAntiAlias(true);
    const AppTest::Image smooth = discFrame(demo, 0, 0);
    // Around the disc, inside the overlay's clear middle: without the anti-aliasing only
    // black and white; with it, the pixels beside the stair steps take tones between
    // and the rest stays as it was.
    const int x0 = width / 2 - 170, x1 = width / 2 + 170, y0 = height / 2 - 170, y1 = height / 2 + 170;
    int edgePixels = 0, blended = 0, flatChanged = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t p = plain.at(x, y)[1];
            ASSERT_TRUE(p == 0 || p == 255) << x << "," << y << ": " << int(p);
            bool flat = true;
            for (int v = -1; v <= 1; ++v)
                for (int u = -1; u <= 1; ++u)
                    flat = flat && plain.at(x + u, y + v)[1] == p;
            const uint8_t s = smooth.at(x, y)[1];
            if (flat) {
                flatChanged += s != p;
                continue;
            }
            ++edgePixels;
            blended += s > 24 && s < 231;
        }
    EXPECT_EQ(flatChanged, 0);
    EXPECT_GT(edgePixels, 1500);
    EXPECT_GT(blended, edgePixels * 2 / 5) << edgePixels;
    // The same disc one pixel over, across or both gives the same picture one pixel
    // over (to within the grain and vignette, which stay with the frame): each pixel's
    // neighbours are found alike on either side of its 2x2 quad.
    for (const auto& [dx, dy] : {std::pair(1, 0), std::pair(0, 1), std::pair(1, 1), std::pair(-1, -1)}) {
        const AppTest::Image moved = discFrame(demo, dx, dy);
        int worst = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                worst = std::max(worst, std::abs(int(moved.at(x + dx, y + dy)[1]) - int(smooth.at(x, y)[1])));
        EXPECT_LE(worst, 12) << dx << "," << dy;
    }
}

// A scene drawn at half the size is anti-aliased at its own resolution before it is
// scaled up: the disc's outline varies less around the disc (pixels at one distance
// from the centre differ less from each other, as they do in the full-size frame with
// the anti-aliasing), the flat areas stay as they were, and a disc one texel over gives
// the same picture two pixels over.
TEST_F(FinalPassTest, AHalfSizeSceneIsAntiAliasedBeforeItIsScaledUp)
{
    NIMBRA_REQUIRE_ENGINE();
    FakeRegistry fakes;
    Nimbra::Demo demo(false);
    const int width = Ostra::ScreenSize.x, height = Ostra::ScreenSize.y;
    const int x0 = width / 2 - 170, x1 = width / 2 + 170, y0 = height / 2 - 170, y1 = height / 2 + 170;
    // The spread of the tones at one distance from the centre, summed over rings a
    // quarter pixel wide across the outline (stair steps make it large).
    auto ringSpread = [&](const AppTest::Image& image) {
        const int rings = 64;
        double sum[rings] = {}, squares[rings] = {};
        int count[rings] = {};
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const double u = x + 0.5 - width / 2, v = y + 0.5 - height / 2;
                const int ring = static_cast<int>((std::sqrt(u * u + v * v) - 142.0) * 4.0);
                if (ring < 0 || ring >= rings)
                    continue;
                const double g = image.at(x, y)[1];
                sum[ring] += g, squares[ring] += g * g, ++count[ring];
            }
        double spread = 0.0;
        for (int k = 0; k < rings; ++k)
            if (count[k] > 1)
                spread += squares[k] / count[k] - (sum[k] / count[k]) * (sum[k] / count[k]);
        return spread;
    };
    demo.SetAntiAlias(true);
    const AppTest::Image smooth = discFrame(demo, 0, 0, 0.5f);
    demo.SetAntiAlias(false);
    const AppTest::Image plain = discFrame(demo, 0, 0, 0.5f);
    int flatChanged = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int u = x - width / 2, v = y - height / 2;
            if (std::fabs(std::sqrt(double(u * u + v * v)) - 150.0) > 8.0)
                flatChanged += smooth.at(x, y)[1] != plain.at(x, y)[1];
        }
    EXPECT_EQ(flatChanged, 0);
    EXPECT_LT(ringSpread(smooth), 0.9 * ringSpread(plain)) << ringSpread(smooth) << " " << ringSpread(plain);
    demo.SetAntiAlias(true);
    for (const auto& [dx, dy] : {std::pair(1, 0), std::pair(0, 1), std::pair(-1, -1)}) {
        const AppTest::Image moved = discFrame(demo, dx, dy, 0.5f);
        int worst = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                worst = std::max(worst, std::abs(int(moved.at(x + 2 * dx, y + 2 * dy)[1]) - int(smooth.at(x, y)[1])));
        EXPECT_LE(worst, 12) << dx << "," << dy;
    }
}

// A scene of exactly half the size is scaled up by its own program, which reads each
// texel once and shares it across the 2x2 quads of pixels: over a scene of noise (every
// texel differs, so a texel taken from the wrong neighbour shows) it gives the frame the
// general scale-up gives, to within the rounding of the filtered reads.
TEST_F(FinalPassTest, AHalfSizeSceneIsScaledUpAsTheGeneralFilterDoes)
{
    NIMBRA_REQUIRE_ENGINE();
    FakeRegistry fakes;
    Nimbra::Demo demo(false);
    demo.SetAntiAlias(false);
    const int width = Ostra::ScreenSize.x / 2, height = Ostra::ScreenSize.y / 2;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 255);
    uint32_t state = 12345;
    for (size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        if (i % 4 != 3)
            pixels[i] = static_cast<uint8_t>(state >> 24);
    }
    Quor::Managed<Rastel::Texture2D> noise(Ostra::Device->CreateTexture2D(
        Rastel::BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, width, height, 1));
    noise->Update(0, pixels.data(), width * 4);
    Ostra::Device->SetSceneScale(0.5f);
    Rastel::DrawCall* copy =
        Ostra::GetScreenPass(Ostra::Program("blit.hlsl"), true, nullptr, demo.GetFramebuffer().GetOutput());
    copy->SetBlendEnabled(0, false);
    copy->SetDepthTestEnabled(false);
    copy->Set(copy->GetParameter(Quor::Selector("SceneCrop")), 0.0f);
    copy->SetTexture(Quor::Selector("Source"), noise->GetShaderResourceView());
    copy->Draw();
    demo.DrawFinalPass(0.0f, 0.0f);
    const AppTest::Image half = AppTest::ReadBackBuffer();

    Rastel::DrawCall* general = Ostra::GetScreenPass(Ostra::Program("postproc2_up_plain.hlsl"), true,
                                                     &demo.GetFramebuffer(), Ostra::Device->GetBackbufferOutput());
    general->SetSamplerFilter(Quor::Selector("SourceSampler"), Rastel::FilterMinMagLinearMipPoint);
    general->SetSamplerWrapMode(Quor::Selector("SourceSampler"), Rastel::WrapModeClamp);
    general->SetDepthTestEnabled(false);
    general->SetTexture(Quor::Selector("Overlay"), Ostra::Texture2D("std_overlay.png")->GetShaderResourceView());
    general->Set(general->GetParameter(Quor::Selector("Color")), Quor::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    general->Set(general->GetParameter(Quor::Selector("Fade")), Quor::Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    general->Set(general->GetParameter(Quor::Selector("Scene")), Quor::Vector4(0.5f, 0.5f, 0.0f, 0.0f));
    general->Set(general->GetParameter(Quor::Selector("TargetSize")),
                 Quor::Vector2(static_cast<float>(Ostra::ScreenSize.x), static_cast<float>(Ostra::ScreenSize.y)));
    general->Draw();
    Ostra::Device->SetSceneScale(1.0f);
    const AppTest::Image reference = AppTest::ReadBackBuffer();
    EXPECT_LE(maxDifference(half, reference), 3);
}

TEST_F(FinalPassTest, AScaledSceneIsReadFromItsPartOnlyAndEdgeAntiAliasingLeavesFlatAreas)
{
    NIMBRA_REQUIRE_ENGINE();
    FakeRegistry fakes;
    Nimbra::Demo demo(false);
    demo.SetAntiAlias(true);
    const AppTest::Image full = finalFrame(demo, 0.3f, 0.5f, 0.7f, 0.0f, 0.0f);
    demo.SetAntiAlias(false);
    // A flat scene has no edges: the anti-aliasing changes nothing.
    EXPECT_EQ(maxDifference(full, finalFrame(demo, 0.3f, 0.5f, 0.7f, 0.0f, 0.0f)), 0);
    for (float scale : {0.875f, 0.625f, 0.5f}) {
        // The framebuffer holds another colour outside the scene's part: none of it shows.
        demo.GetFramebuffer().ClearColorBuffer(1.0f, 0.0f, 0.0f, 1.0f);
        Ostra::Device->SetSceneScale(scale);
        fillScene(demo, 0.3f, 0.5f, 0.7f);
        demo.SetAntiAlias(true);
        demo.DrawFinalPass(0.0f, 0.0f);
        Ostra::Device->SetSceneScale(1.0f);
        EXPECT_LE(maxDifference(AppTest::ReadBackBuffer(), full), 1) << scale;
    }
}
