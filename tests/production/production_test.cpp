// The finished production, end to end: the offline renderer plays the built content
// (programs, textures, scenes, music and the authored timeline) and the frames it
// writes at fixed music times are checked against what the timeline puts there.

#include "picture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using TestSupport::Picture;
using TestSupport::readPng;

namespace {

struct Stats {
    double mean = 0;   // luminance, 0..1
    double spread = 0; // standard deviation of the luminance
};

Stats statsOf(const Picture& p)
{
    Stats s;
    const size_t n = p.rgb.size() / 3;
    double sum = 0, sum2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double y = (0.2126 * p.rgb[3 * i] + 0.7152 * p.rgb[3 * i + 1] + 0.0722 * p.rgb[3 * i + 2]) / 255.0;
        sum += y;
        sum2 += y * y;
    }
    s.mean = sum / n;
    s.spread = std::sqrt(std::max(0.0, sum2 / n - s.mean * s.mean));
    return s;
}

// Mean absolute difference per channel, 0..1.
double difference(const Picture& a, const Picture& b)
{
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return 1.0;
    double d = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        d += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return d / (255.0 * a.rgb.size());
}

std::string runDir()
{
    return fs::absolute(NIMBRA_RUN_DIR_PATH).string();
}

bool contentBuilt()
{
    const fs::path d = runDir();
    return fs::exists(d / "music.mp3") && fs::exists(d / "cache" / "postproc2.hlsl.compiled") &&
           fs::exists(d / "syncdata" / "_Part.track");
}

// Renders one frame at a music time (320 x 180) with extra options; the frame is
// the first the run draws, so nothing carries over from other frames.
Picture frameAt(const std::string& name, double seconds, const std::string& options = "")
{
    const fs::path dir = fs::absolute("production_test") / name;
    fs::remove_all(dir);
    std::ostringstream at;
    at.setf(std::ios::fixed);
    at.precision(3);
    at << seconds;
    const std::string command = std::string(NIMBRA_RENDER_PATH) + " -q --run-dir " + runDir() +
                                " --size 320x180 --png " + dir.string() + " --at " + at.str() + " " + options;
    std::string output;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            output.append(buffer, n);
        const int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    const Picture pic = readPng(dir / ("at_" + at.str() + ".png"));
    EXPECT_EQ(pic.width, 320) << command << "\n" << output;
    return pic;
}

std::string partOption(int part)
{
    return "--track Part=" + std::to_string(part);
}

struct Moment {
    double seconds;
    int part;
    const char* what;
};

void PrintTo(const Moment& m, std::ostream* os)
{
    *os << m.seconds << " s, part " << m.part << " (" << m.what << ")";
}

class PartOnScreen : public ::testing::TestWithParam<Moment> {
protected:
    void SetUp() override
    {
        if (!contentBuilt())
            GTEST_SKIP() << "build the target content first";
    }
};

// One frame inside each part: it shows that part (the same picture as with the part
// forced), its effect draws something on it (it differs from the frame without an
// effect), it is a real picture (neither flat nor blown out), and two runs agree.
TEST_P(PartOnScreen, ShowsItsEffectAndIsStable)
{
    const Moment m = GetParam();
    const std::string tag = "mid_" + std::to_string(m.part);
    const Picture frame = frameAt(tag + "_a", m.seconds);
    const Picture again = frameAt(tag + "_b", m.seconds);
    const Picture forced = frameAt(tag + "_forced", m.seconds, partOption(m.part));
    const Picture none = frameAt(tag + "_none", m.seconds, partOption(-1));
    ASSERT_FALSE(frame.rgb.empty());

    EXPECT_EQ(frame.rgb, again.rgb) << "two runs differ";
    EXPECT_EQ(frame.rgb, forced.rgb) << "another part is on screen";
    EXPECT_GT(difference(frame, none), 0.05) << "the effect draws (almost) nothing";
    const Stats s = statsOf(frame);
    EXPECT_GT(s.mean, 0.04) << "too dark";
    EXPECT_LT(s.mean, 0.9) << "blown out";
    EXPECT_GT(s.spread, 0.05) << "flat picture";
}

INSTANTIATE_TEST_SUITE_P(Production, PartOnScreen,
                         ::testing::Values(Moment{20.0, 0, "pearl swarm and the title"},
                                           Moment{50.0, 2, "the open egg and the makers' logo"},
                                           Moment{100.0, 1, "the arena of light cones"},
                                           Moment{160.0, 3, "storm, lightning and the credits"}),
                         [](const ::testing::TestParamInfo<Moment>& i) {
                             return "Part" + std::to_string(i.param.part);
                         });

class PartChange : public ::testing::TestWithParam<Moment> {
protected:
    void SetUp() override
    {
        if (!contentBuilt())
            GTEST_SKIP() << "build the target content first";
    }
};

// The parts change on their bar lines: a frame just before a change still shows the
// old part, a frame just after it the new one.
TEST_P(PartChange, HappensOnTheBarLine)
{
    const Moment m = GetParam();
    const std::string tag = "change_" + std::to_string(static_cast<int>(m.seconds * 100));
    // Without the flash that marks some of the changes, which would hide the part.
    const Picture frame = frameAt(tag, m.seconds, "--track White=0");
    const Picture forced = frameAt(tag + "_forced", m.seconds, "--track White=0 " + partOption(m.part));
    ASSERT_FALSE(frame.rgb.empty());
    EXPECT_EQ(frame.rgb, forced.rgb);
    EXPECT_GT(statsOf(frame).spread, 0.03);
}

INSTANTIATE_TEST_SUITE_P(Production, PartChange,
                         ::testing::Values(Moment{41.10, 0, "end of bar 12"}, Moment{41.19, 2, "bar 13"},
                                           Moment{82.24, 2, "end of bar 24"}, Moment{82.33, 1, "bar 25"},
                                           Moment{130.24, 1, "end of bar 38"}, Moment{130.33, 3, "bar 39"}),
                         [](const ::testing::TestParamInfo<Moment>& i) {
                             return "At" + std::to_string(static_cast<int>(i.param.seconds * 100));
                         });

// It starts from black, is fully up after the first bar, and ends in black.
TEST(Production, FadesInFromBlackAndOutToBlack)
{
    if (!contentBuilt())
        GTEST_SKIP() << "build the target content first";
    const Picture start = frameAt("fade_start", 0.0);
    const Picture up = frameAt("fade_up", 4.0);
    const Picture end = frameAt("fade_end", 178.9);
    ASSERT_FALSE(start.rgb.empty());
    ASSERT_FALSE(end.rgb.empty());
    EXPECT_LT(statsOf(start).mean, 0.01);
    EXPECT_GT(statsOf(up).mean, 0.05);
    EXPECT_LT(statsOf(end).mean, 0.01);
}

} // namespace
