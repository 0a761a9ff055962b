#include "demo/demo.h"
#include "ostra/render/scene.h"
#include "plexa/psg/scene.h"
#include "stage/parts.h"
#include "stage/textscene.h"

#include "render_fixture.h"

#include "ostra/sync/camera.h"

#include <gtest/gtest.h>

#include <cmath>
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
    EXPECT_EQ(events, (std::vector<std::string>{"construct 0", "construct 3", "construct 1", "construct 2",
                                                "destroy 2", "destroy 1", "destroy 3", "destroy 0"}));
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
