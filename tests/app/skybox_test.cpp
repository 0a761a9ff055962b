/*
 * Renders the skybox and the text scene offscreen and checks the pixels read back, comparing whole
 * images exactly or statistics such as band differences, covered area and mean colour. The fixture
 * starts the sync at one second of music and keeps one colour-and-depth target locked for the
 * length of a test. A test sets the global camera, draws, then copies the colour buffer to an
 * image before the next draw overwrites it. Pixels are cleared to alpha 0, so alpha 255 marks what
 * a draw has covered.
 */
#include "stage/skybox.h"
#include "stage/textscene.h"

#include "render_fixture.h"

#include "app/offline.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/resources.h"
#include "ostra/render/scene.h"
#include "ostra/sync/camera.h"
#include "plexa/psg/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

const int W = 256, H = 144;
// Registered during static initialisation, so the engine is set up before the first test runs.
// GoogleTest takes ownership of the environment and deletes it.
const auto* const engine = ::testing::AddGlobalTestEnvironment(new AppTest::Engine(W, H));

Ostra::FramebufferDesc targetDesc()
{
    return Ostra::FramebufferDesc::ColorAndDepth(W, H);
}

void setCamera(float x, float y, float z, float yaw, float pitch, float roll = 0.0f, float fov = 60.0f)
{
    Ostra::Camera.Position = Quor::Vector3(x, y, z);
    Ostra::Camera.Rotation = Quor::Vector3(yaw, pitch, roll);
    Ostra::Camera.Fov = fov;
    // 256 / 144 = 1.7777778, so this constant has to change together with W and H.
    Ostra::Camera.Aspect = 1.7777778f;
    Ostra::Camera.Near = 1.0f;
    Ostra::Camera.Far = 10000.0f;
}

// Mean absolute channel difference of a band of rows, with b shifted by dx columns.
double bandDifference(const AppTest::Image& a, const AppTest::Image& b, int dx)
{
    // Averages 16 rows around the middle (64 to 79) over columns 24 to 231, that is 16 * 208 * 3 =
    // 9984 samples. The margin of 24 columns keeps x + dx inside the image for shifts up to 24
    // either way.
    double sum = 0.0;
    int n = 0;
    for (int y = H / 2 - 8; y < H / 2 + 8; ++y)
        for (int x = 24; x < W - 24; ++x)
            for (int c = 0; c < 3; ++c) {
                sum += std::abs(int(a.at(x, y)[c]) - int(b.at(x + dx, y)[c]));
                ++n;
            }
    return sum / n;
}

// Mean absolute difference over all four channels, alpha included: colours 4 apart with equal
// alpha give 3, not 4. Both images must have the same size, since b is indexed by a's length.
double imageDifference(const AppTest::Image& a, const AppTest::Image& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        sum += std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    return sum / a.rgba.size();
}

class SkyboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Returning here doesn't stop the test body from running; NIMBRA_REQUIRE_ENGINE at the top
        // of each test then reports the failure.
        if (!AppTest::Engine::Ready)
            return;
        AppTest::StartSync({}, 1.0);
        target.Desc = targetDesc();
        target.Lock();
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp returned early, and then the target was never locked.
        if (target.IsLocked())
            target.Unlock();
        Ostra::ShutdownSync();
    }
    AppTest::Image drawSky(Nimbra::Skybox& sky, float clearDepth = 1.0f)
    {
        // The colour is cleared to transparent black, so a pixel the sky missed would show up with
        // alpha 0.
        target.Clear(0.0f, 0.0f, 0.0f, 0.0f, clearDepth);
        sky.Draw(target.GetOutput());
        return AppTest::ReadTexture(target.GetColorBuffer());
    }
    Ostra::Framebuffer target;
};

} // namespace

TEST_F(SkyboxTest, MovingTheCameraLeavesTheSkyUnchangedAndTurningItTurnsTheSky)
{
    NIMBRA_REQUIRE_ENGINE();
    Nimbra::Skybox sky;
    EXPECT_EQ(Nimbra::GlobalSkybox, &sky);
    EXPECT_NE(sky.GetEnvironmentMap(), nullptr);

    setCamera(0, 0, 0, 20, 5);
    const AppTest::Image here = drawSky(sky);
    // Same angles from a distant position. The comparison is exact, so the position may not shift
    // even one channel by one step.
    setCamera(4000, -2500, 900, 20, 5);
    const AppTest::Image there = drawSky(sky);
    EXPECT_TRUE(here == there);

    // Turning a few degrees slides the picture sideways: some shift matches far better
    // than none, and the turned image differs from the first.
    setCamera(0, 0, 0, 26, 5);
    const AppTest::Image turned = drawSky(sky);
    EXPECT_GT(imageDifference(here, turned), 1.0);
    double best = 1e9;
    int bestShift = 0;
    // Tries each shift up to 20 columns both ways, within the 24-column margin of bandDifference.
    for (int dx = -20; dx <= 20; ++dx) {
        const double d = bandDifference(here, turned, dx);
        if (d < best)
            best = d, bestShift = dx;
    }
    EXPECT_NE(bestShift, 0);
    // Shift 0 is among the candidates, so best can't exceed the unshifted difference; it has to be
    // less than half of it. With 10 unshifted, the best match must be below 5.
    EXPECT_LT(best, 0.5 * bandDifference(here, turned, 0));

    if (const char* dump = std::getenv("NIMBRA_TEST_DUMP")) {
        Nimbra::WritePng(std::string(dump) + "/sky_here.png", here.rgba.data(), W, H);
        Nimbra::WritePng(std::string(dump) + "/sky_turned.png", turned.rgba.data(), W, H);
    }
    // Opaque everywhere, so the blit of the scene target keeps its colour.
    for (size_t i = 3; i < here.rgba.size(); i += 4)
        ASSERT_EQ(here.rgba[i], 255);
}

TEST_F(SkyboxTest, SkyAboveIsTheTopOfTheCubeMap)
{
    NIMBRA_REQUIRE_ENGINE();
    Nimbra::Skybox sky;
    // The dusk sky is dark teal overhead and warm toward the horizon's glow.
    setCamera(0, 0, 0, 0, 85);
    const AppTest::Image up = drawSky(sky);
    setCamera(0, 0, 0, 0, 0);
    const AppTest::Image level = drawSky(sky);
    const double upBlue = up.mean(2, 0, 0, W, H), upRed = up.mean(0, 0, 0, W, H);
    EXPECT_GT(upBlue, upRed);
    EXPECT_LT(up.mean(0, 0, 0, W, H), level.mean(0, 0, 0, W, H));
    if (const char* dump = std::getenv("NIMBRA_TEST_DUMP")) {
        Nimbra::WritePng(std::string(dump) + "/sky_up.png", up.rgba.data(), W, H);
        Nimbra::WritePng(std::string(dump) + "/sky_level.png", level.rgba.data(), W, H);
    }
}

TEST_F(SkyboxTest, DrawnWithoutDepthTest)
{
    NIMBRA_REQUIRE_ENGINE();
    Nimbra::Skybox sky;
    setCamera(0, 0, 0, 45, 10);
    const AppTest::Image normal = drawSky(sky, 1.0f);
    // With depth cleared to 0, a less-than depth test would reject the sky and leave the black
    // clear colour.
    const AppTest::Image nearest = drawSky(sky, 0.0f);
    EXPECT_TRUE(normal == nearest);
}

// Behind a scene the sky fills exactly the pixels whose depth is still the cleared 1:
// the logo's pixels keep the logo, the rest match the sky drawn alone.
TEST_F(SkyboxTest, DrawnBehindFillsOnlyWhatNothingCovers)
{
    NIMBRA_REQUIRE_ENGINE();
    Nimbra::Skybox sky;
    const Ostra::Scene logo("logo.dae", Ostra::Program("textstuff.hlsl"));
    const Quor::Matrix4t<float> world = Quor::Matrix4t<float>::Translation(0.0f, 0.0f, 100.0f);
    setCamera(-90.0f, 0.0f, 100.0f, 0, 0, 0, 45.0f);
    const AppTest::Image alone = drawSky(sky);
    // The sky drawn just before left its own pixels in the target; without this clear they would
    // count as logo in the alpha mask below.
    target.Clear(0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    Nimbra::DrawTextScene(logo, world, target.GetOutput());
    const AppTest::Image logoOnly = AppTest::ReadTexture(target.GetColorBuffer());
    // No clear in between: the sky relies on the depth the logo has just written.
    sky.DrawBehind(target.GetOutput());
    const AppTest::Image behind = AppTest::ReadTexture(target.GetColorBuffer());
    int covered = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool onLogo = logoOnly.at(x, y)[3] == 255;
            covered += onLogo;
            const AppTest::Image& expected = onLogo ? logoOnly : alone;
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(behind.at(x, y)[c], expected.at(x, y)[c]) << x << "," << y << " channel " << c;
        }
    // 256 * 144 / 40 = 921 pixels at least, so the loop can't pass merely because no logo was
    // drawn.
    EXPECT_GT(covered, W * H / 40);
    // Drawn plainly afterwards, the sky covers everything again.
    EXPECT_TRUE(drawSky(sky) == alone);
}

TEST_F(SkyboxTest, GlobalPointerFollowsTheSkyboxLifetime)
{
    NIMBRA_REQUIRE_ENGINE();
    {
        // The inner scope destroys the sky before the pointer is checked for null.
        Nimbra::Skybox sky;
        EXPECT_EQ(&Nimbra::GetSkybox(), &sky);
    }
    EXPECT_EQ(Nimbra::GlobalSkybox, nullptr);
    try {
        Nimbra::GetSkybox();
        FAIL() << "no exception";
    } catch (const Quor::Exception& e) {
        EXPECT_EQ(Quor::NarrowString(e.GetMessage()), Quor::NarrowString("Use of non-initialized Skybox"));
    }
}

TEST_F(SkyboxTest, TextSceneDrawsWithTheCameraPositionAndReflections)
{
    NIMBRA_REQUIRE_ENGINE();
    const Ostra::Scene logo("logo.dae", Ostra::Program("textstuff.hlsl"));
    const Quor::Matrix4t<float> world = Quor::Matrix4t<float>::Translation(0.0f, 0.0f, 100.0f);
    auto drawLogo = [&](float y) {
        setCamera(-90.0f, y, 100.0f, 0, 0, 0, 45.0f);
        target.Clear(0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
        Nimbra::DrawTextScene(logo, world, target.GetOutput());
        return AppTest::ReadTexture(target.GetColorBuffer());
    };
    // Counts the opaque pixels and puts their mean column in cx: pixels at columns 100 and 110
    // give 105. With none covered cx is -1, which avoids dividing by zero.
    auto coverage = [](const AppTest::Image& im, double& cx) {
        int n = 0;
        double sx = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (im.at(x, y)[3] == 255)
                    ++n, sx += x;
        cx = n ? sx / n : -1;
        return n;
    };
    double centred = 0, moved = 0;
    const AppTest::Image a = drawLogo(0.0f);
    const int n = coverage(a, centred);
    EXPECT_GT(n, W * H / 40);
    EXPECT_LT(n, W * H / 2);
    // The centre may lie at most 7.68 columns from column 128.
    EXPECT_NEAR(centred, W / 2.0, W * 0.03);
    // Not flat: the reflection and highlights give a range of brightness.
    int lo = 255, hi = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (a.at(x, y)[3] == 255) {
                // Brightness is judged by the green channel of the logo's pixels alone, as the
                // cleared background would pull the minimum to 0.
                lo = std::min<int>(lo, a.at(x, y)[1]);
                hi = std::max<int>(hi, a.at(x, y)[1]);
            }
    EXPECT_GT(hi - lo, 40);

    // Screen right is world +y at yaw 0: a camera moved to +y sees the logo to its left.
    const AppTest::Image b = drawLogo(15.0f);
    coverage(b, moved);
    // The logo has to move left by more than 12.8 columns.
    EXPECT_LT(moved, centred - W * 0.05);

    try {
        Nimbra::DrawTextScene(Ostra::Scene(), world, target.GetOutput());
        FAIL() << "no exception";
    } catch (const Quor::Exception& e) {
        EXPECT_EQ(Quor::NarrowString(e.GetMessage()), Quor::NarrowString("Use of non-initialized Scene"));
    }

    if (const char* dump = std::getenv("NIMBRA_TEST_DUMP")) {
        Nimbra::WritePng(std::string(dump) + "/logo.png", a.rgba.data(), W, H);
    }
}
