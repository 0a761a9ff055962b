// The offline renderer's frames are byte for byte the same with the demo's start-up
// warm-up and without it (--no-warmup): at the start of every part, just before it,
// and inside it, with the fades in and out.

#include "process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using TestSupport::Outcome;
using TestSupport::run;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

fs::path scratch(const std::string& name)
{
    const fs::path p = fs::absolute("demo_warmup_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(p);
    return p;
}

// The music times at which the "Part" track changes its value, from its file: a
// count, then per key the row (32 bits), the value (a float) and the interpolation
// (a byte); 8 rows per beat at 70 beats per minute.
std::vector<double> partChanges()
{
    std::ifstream f(fs::path(NIMBRA_RUN_DIR_PATH) / "syncdata" / "_Part.track", std::ios::binary);
    uint32_t count = 0;
    f.read(reinterpret_cast<char*>(&count), 4);
    std::vector<double> times;
    float last = 0.0f;
    for (uint32_t i = 0; f && i < count && i < 1000; ++i) {
        uint32_t row = 0;
        float value = 0.0f;
        char interpolation = 0;
        f.read(reinterpret_cast<char*>(&row), 4);
        f.read(reinterpret_cast<char*>(&value), 4);
        f.read(&interpolation, 1);
        if (f && row > 0 && static_cast<int>(value) != static_cast<int>(last))
            times.push_back(row / (70.0 * 8.0 / 60.0));
        last = value;
    }
    return times;
}

bool contentBuilt()
{
    const fs::path run(NIMBRA_RUN_DIR_PATH);
    return fs::exists(run / "music.mp3") && fs::exists(run / "syncdata" / "_Part.track") &&
           fs::exists(run / "cache" / "postproc2.hlsl.compiled");
}

} // namespace

TEST(WarmUpFrames, SameWithAndWithoutTheWarmUpInEveryPart)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    // The fade in, the first frame of every part with the two before it, a frame in
    // the middle of each part, the makers' logo (from 46 s) and the fade out.
    std::vector<double> changes = partChanges();
    ASSERT_GE(changes.size(), 3u) << "the Part track changes part fewer than three times";
    std::vector<double> times = {0.5, 47.0, 176.0};
    double start = 0.0;
    changes.push_back(179.0);
    for (double change : changes) {
        times.push_back(std::round(0.5 * (start + change) * 60.0) / 60.0);
        if (change < 179.0)
            times.push_back(std::ceil(change * 60.0 + 1e-6) / 60.0);
        start = change;
    }
    std::string at;
    for (double t : times) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%.6f", at.empty() ? "" : ",", t);
        at += text;
    }
    const std::string common = std::string(NIMBRA_RENDER_PATH) + " --run-dir " +
                               fs::absolute(NIMBRA_RUN_DIR_PATH).string() + " --size 320x180 --warmup 2 --at " + at;
    const fs::path with = scratch("with"), without = scratch("without");
    const Outcome a = run(common + " --png " + with.string());
    ASSERT_EQ(a.status, 0) << a.output;
    EXPECT_NE(a.output.find("warm-up of 4 parts"), std::string::npos) << a.output;
    const Outcome b = run(common + " --no-warmup --png " + without.string());
    ASSERT_EQ(b.status, 0) << b.output;
    EXPECT_NE(b.output.find("no warm-up"), std::string::npos) << b.output;

    int files = 0;
    for (const auto& e : fs::directory_iterator(with)) {
        ++files;
        const std::string frame = readFile(e.path());
        EXPECT_GT(frame.size(), 100u) << e.path();
        EXPECT_TRUE(frame == readFile(without / e.path().filename())) << e.path().filename();
    }
    EXPECT_EQ(files, static_cast<int>(times.size()));
    fs::remove_all(with);
    fs::remove_all(without);
}
