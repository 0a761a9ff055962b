/*
 * Checks the frame loop in two ways. The FrameLoop tests drive RunFrameLoop with a scripted host
 * that supplies music positions, clock readings and end conditions and logs the calls, so both the
 * frame count and the order of steps can be compared. The EngineHostTest case runs single frames
 * on the real engine host with only the window and drawing parts replaced, and follows a value
 * from a track file through the path choice to the global camera. That part depends on the working
 * folder, the audio clock and the sync state, which each test sets up and resets.
 */
#include "app/enginehost.h"
#include "app/frameloop.h"

#include "ostra/globals.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/syncdevice.h"
#include "platform/audio/bass.h"

#include "mp3_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A scripted host: music positions per frame, and the frame (1-based, counted at
// the start of an iteration or after a present) at which Escape is held or the
// window closes. Records every call.
class ScriptedHost : public Nimbra::FrameHost {
public:
    std::vector<double> positions;
    int escapeFromIteration = 0; // Escape held at the top of this iteration (0: never)
    int closeAfterPresent = 0;   // window closed after this many presents (0: never)
    bool closedAtStart = false;
    std::vector<double> clock; // readings per frame
    std::vector<std::string> calls;

    int iterations = 0, reads = 0, renders = 0, presents = 0;
    double seconds = 0.0;
    std::vector<double> deltas, times;

    // Called once at the top of each iteration, so its counter numbers the iterations from 1.
    bool IsEscapeHeld() override
    {
        ++iterations;
        calls.push_back("escape?");
        return escapeFromIteration && iterations >= escapeFromIteration;
    }
    bool IsWindowClosed() override
    {
        calls.push_back("closed?");
        return closedAtStart || (closeAfterPresent && presents >= closeAfterPresent);
    }
    void UpdateMusic() override
    {
        calls.push_back("music");
        // After the last scripted position, that one repeats. positions must therefore not be
        // empty once a frame is run.
        seconds = reads < static_cast<int>(positions.size()) ? positions[reads] : positions.back();
        ++reads;
    }
    double GetMusicSeconds() override { return seconds; }
    // 70 beats a minute with 8 rows each: 30 s gives 35 beats, which is row 280.
    double GetMusicRow() override { return seconds * 70.0 / 60.0 * 8.0; }
    float GetCameraTrackValue(float) override { return 0.0f; }
    void UpdateCamera(int, double) override { calls.push_back("camera"); }
    void SetFrameTimes(double s, double d) override
    {
        times.push_back(s);
        deltas.push_back(d);
    }
    // Indexed by finished renders, so a frame gets the same reading however often it asks before
    // rendering. An empty script reads 0, and a short one repeats its last value.
    double GetClock() override { return clock.empty() ? 0.0 : clock[std::min<size_t>(renders, clock.size() - 1)]; }
    void Render() override
    {
        calls.push_back("render");
        ++renders;
    }
    void Present() override
    {
        calls.push_back("present");
        ++presents;
    }
    void PumpMessages() override { calls.push_back("pump"); }
};

} // namespace

TEST(FrameLoop, EndsOnTheFirstFrameAfterTheEndTimeAndRendersIt)
{
    // The end test is strictly greater than 179.0 and comes after the frame is shown. In the first
    // case 179.0 twice goes on, 179.001 is the fifth and last frame, and 180.0 is never read.
    struct Case {
        std::vector<double> positions;
        int presents;
    } cases[] = {
        {{0.0, 100.0, 179.0, 179.0, 179.001, 180.0}, 5}, // 179.0 continues; 179.001 is shown, then the end
        {{179.0000001}, 1},
        {{0.0, 178.99, 179.0, 179.5, 179.6}, 4},
        {{200.0}, 1},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        host.positions = c.positions;
        EXPECT_EQ(Nimbra::RunFrameLoop(host, 0.0), c.presents);
        EXPECT_EQ(host.presents, c.presents);
        EXPECT_EQ(host.renders, c.presents);
        EXPECT_GT(host.times.back(), Nimbra::EndTime);
        EXPECT_EQ(host.calls.back(), "pump");
    }
}

TEST(FrameLoop, EscapeHeldEndsBeforeTheMusicIsRead)
{
    // Escape in iteration n leaves n - 1 finished frames: held from the start, it gives no frame
    // and no reading of the music.
    for (int escapeAt : {1, 2, 5}) {
        ScriptedHost host;
        host.positions = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
        host.escapeFromIteration = escapeAt;
        EXPECT_EQ(Nimbra::RunFrameLoop(host, 0.0), escapeAt - 1);
        EXPECT_EQ(host.reads, escapeAt - 1);
        EXPECT_EQ(host.calls.back(), "escape?");
    }
}

TEST(FrameLoop, ClosedWindowEndsAfterThePresentedFrame)
{
    // A window closed beforehand ends the loop before Escape is even asked about.
    ScriptedHost before;
    before.positions = {1.0};
    before.closedAtStart = true;
    EXPECT_EQ(Nimbra::RunFrameLoop(before, 0.0), 0);
    EXPECT_EQ(before.iterations, 0);
    EXPECT_EQ(before.reads, 0);

    ScriptedHost during;
    during.positions = {1.0, 2.0, 3.0, 4.0, 5.0};
    during.closeAfterPresent = 3;
    EXPECT_EQ(Nimbra::RunFrameLoop(during, 0.0), 3);
    EXPECT_EQ(during.renders, 3);
    // Closing is noticed only after the messages are pumped, so the third frame is still shown in
    // full.
    const std::vector<std::string> tail = {"render", "present", "pump", "closed?"};
    EXPECT_EQ(std::vector<std::string>(during.calls.end() - 4, during.calls.end()), tail);
}

TEST(FrameLoop, StepOrderAndDeltaTimeFromTheTimerStart)
{
    ScriptedHost host;
    host.positions = {0.5, 0.6, 179.5};
    host.clock = {10.25, 10.5, 11.0};
    EXPECT_EQ(Nimbra::RunFrameLoop(host, 10.0), 3);
    const std::vector<std::string> first = {"closed?", "escape?", "music", "camera",
                                            "render",  "present", "pump",  "closed?"};
    EXPECT_EQ(std::vector<std::string>(host.calls.begin(), host.calls.begin() + 8), first);
    // The first delta counts from the start time passed in: 10.25 - 10.0, then 10.5 - 10.25, then
    // 11.0 - 10.5. These values are exact in binary, so they can be compared with ==.
    EXPECT_EQ(host.deltas, (std::vector<double>{0.25, 0.25, 0.5}));
    EXPECT_EQ(host.times, (std::vector<double>{0.5, 0.6, 179.5}));
}

TEST(FrameLoop, CameraValueTruncatesTowardZero)
{
    // The negative cases tell truncation from rounding down: -0.5 gives 0, not -1, and -3.7 gives
    // -3, not -4.
    struct Case {
        float value;
        int index;
    } cases[] = {{2.9f, 2}, {-0.5f, 0}, {-3.7f, -3}, {16.0f, 16}, {0.999f, 0}, {15.5f, 15}};
    for (const Case& c : cases)
        EXPECT_EQ(Nimbra::CameraIndexFromValue(c.value), c.index) << c.value;
}

namespace {

// A folder with a short "music.mp3" and "syncdata/", the working folder of a test.
class EngineHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        old = std::filesystem::current_path();
        // A folder per test name, emptied first, so no track file from an earlier run is picked
        // up.
        dir = std::filesystem::absolute("app_frameloop_test") /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "syncdata");
        std::filesystem::current_path(dir);
        ASSERT_TRUE(WriteTestMp3("music.mp3", 2 * 44100));
        Audio::SetOutput(Audio::Output::ExternalClock);
        Audio::SetClock(0.0);
    }
    void TearDown() override
    {
        // Covers a test that a failure ended before its own shutdown.
        Ostra::ShutdownSync();
        Audio::SetOutput(Audio::Output::Automatic);
        std::filesystem::current_path(old);
    }
    // Writes one key: count 1, row 0, the value and an interpolation byte of 0, 13 bytes in all. A
    // single key at row 0 lets the track give this value at the later time the test uses.
    void writeCamTrack(float value)
    {
        std::ofstream f("syncdata/_Cam.track", std::ios::binary);
        const uint32_t count = 1, row = 0;
        f.write(reinterpret_cast<const char*>(&count), 4);
        f.write(reinterpret_cast<const char*>(&row), 4);
        f.write(reinterpret_cast<const char*>(&value), 4);
        f.put(0);
    }
    // Path i holds one key with the camera at x = 10 + i.
    void fillPaths()
    {
        for (int i = 0; i < Ostra::CameraPathCount; ++i) {
            Ostra::CamValue v = Ostra::CamValue::Default();
            v.Position = Quor::Vector3(10.0f + i, 0.0f, 0.0f);
            // Position and field of view both carry the path number, so either one shows which
            // path was used.
            v.Fov = 30.0f + i;
            Ostra::CameraPaths[i]->AddKey(0.0, Ostra::CamKey{v, v, Ostra::CamLinear});
        }
    }
    std::filesystem::path old, dir;
};

// Keeps the engine's own music, camera and timing steps and replaces only what would need a window
// or a keyboard.
class RenderlessHost : public Nimbra::EngineFrameHost {
public:
    bool IsEscapeHeld() override { return false; }
    bool IsWindowClosed() override { return false; }
    void Render() override { ++renders; }
    void Present() override {}
    void PumpMessages() override {}
    int renders = 0;
};

} // namespace

TEST_F(EngineHostTest, CamTrackSelectsTheTruncatedClampedPath)
{
    // The value is truncated and then clamped to 0 to 15: -3.7 becomes -3 and then 0, while 16.0
    // and 99.0 become 15. Without a track file, path 0 is used.
    struct Case {
        bool hasTrack;
        float value;
        int path;
    } cases[] = {{true, 2.9f, 2},   {true, -0.5f, 0},   {true, -3.7f, 0}, {true, 16.0f, 15},
                 {true, 99.0f, 15}, {true, 15.99f, 15}, {false, 0.0f, 0}, {true, 7.0f, 7}};
    for (const Case& c : cases) {
        // The previous case's file must go, or the case without a track would still find one. The
        // new file is written before InitSync so that it is there when the sync starts.
        std::filesystem::remove("syncdata/_Cam.track");
        if (c.hasTrack)
            writeCamTrack(c.value);
        Ostra::InitSync(70.0f);
        fillPaths();
        Audio::SetClock(0.5);
        RenderlessHost host;
        double last = 0.0;
        Nimbra::RenderFrame(host, last);
        EXPECT_EQ(host.renders, 1);
        EXPECT_FLOAT_EQ(Ostra::Camera.Position.x, 10.0f + c.path) << c.value;
        EXPECT_FLOAT_EQ(Ostra::Camera.Fov, 30.0f + c.path) << c.value;
        EXPECT_DOUBLE_EQ(Ostra::Time, 0.5);
        // Ends the sync so that the next case starts it afresh with its own track file.
        Ostra::ShutdownSync();
        Audio::SetClock(0.0);
    }
}
