/*
 * Checks BASS-style playback calls on a generated stereo MP3, with the position driven by a
 * hand-set clock, by SDL's dummy audio driver and by the system clock. The fixture selects the
 * external clock before initialising, so its tests can step time by hand and compare byte
 * positions exactly. The tests outside the fixture initialise and free the library themselves,
 * because its state is shared by the whole process. They also put the output choice back to
 * automatic for whatever runs next.
 */
#include "platform/audio/bass.h"

#include "mp3_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// 88323 frames, a little over two seconds; at 4 bytes per stereo 16-bit frame that is 353292
// bytes.
constexpr int kFrames = 2 * 44100 + 123; // not a multiple of the MP3 frame size

// The file is written on the first call and removed when the process exits. An empty string means
// that writing failed, so callers assert on it before opening anything.
const std::string& TestMp3()
{
    // One file per process: tests may run in parallel.
    struct File {
        std::string path = "sync_audio_test_" + std::to_string(getpid()) + ".mp3";
        // Members are initialised in declaration order, so the path is ready when this uses it.
        bool written = WriteTestMp3(path, kFrames);
        ~File() { std::remove(path.c_str()); }
    };
    static const File file;
    static const std::string none;
    return file.written ? file.path : none;
}

// Opens the test MP3 on the external clock at time zero for each test. A fatal failure in SetUp
// skips the test body, but GoogleTest still calls TearDown, so the output choice is restored
// either way.
class AudioClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestMp3().empty()) << "could not write the test MP3";
        Audio::SetOutput(Audio::Output::ExternalClock);
        ASSERT_NE(BASS_Init(1, 44100, 0, nullptr, nullptr), 0) << Audio::LastError();
        // An earlier test may have left the clock at another time.
        Audio::SetClock(0.0);
        stream = BASS_StreamCreateFile(0, TestMp3().c_str(), 0, 0, BASS_STREAM_PRESCAN);
        ASSERT_NE(stream, 0u) << Audio::LastError();
    }
    void TearDown() override
    {
        BASS_Free();
        Audio::SetOutput(Audio::Output::Automatic);
    }
    uint32_t stream = 0;
};
} // namespace

TEST_F(AudioClockTest, LengthIsTheEncodedSampleCount)
{
    EXPECT_EQ(Audio::GetSampleRate(stream), 44100);
    EXPECT_EQ(Audio::GetChannels(stream), 2);
    EXPECT_EQ(Audio::GetLengthBytes(stream), uint64_t(kFrames) * 4);
    // The end itself is a valid position; one frame beyond it is refused.
    EXPECT_TRUE(BASS_ChannelSetPosition(stream, uint64_t(kFrames) * 4, BASS_POS_BYTE));
    EXPECT_FALSE(BASS_ChannelSetPosition(stream, uint64_t(kFrames + 1) * 4, BASS_POS_BYTE));
}

TEST_F(AudioClockTest, BytesAndSecondsConvertInWholeFrames)
{
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(stream, 1.0), 176400u);
    // Half a frame rounds down to nothing and one and a half frames to one frame, 4 bytes, so a
    // converted position falls on a frame boundary. Negative times become zero.
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(stream, 0.5 / 44100), 0u);
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(stream, 1.5 / 44100), 4u);
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(stream, -2.0), 0u);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stream, 176400), 1.0);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stream, 4), 1.0 / 44100);
    // An unknown handle is reported as -1 seconds.
    EXPECT_EQ(BASS_ChannelBytes2Seconds(stream + 1000, 4), -1.0);
}

// Position is the clock time that passed while playing, added up across a pause. The clock runs
// from 3.0 to 4.5 for the first 1.5 seconds, stands for nothing while paused, and counts again
// from 10.0.
TEST_F(AudioClockTest, PositionFollowsTheExternalClock)
{
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
    Audio::SetClock(3.0); // the clock before Play does not count
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u);
    // Frames of a 60 Hz offline render: 735 samples each, exactly.
    for (int frame = 1; frame <= 90; ++frame) {
        Audio::SetClock(3.0 + frame / 60.0);
        // One video frame is 44100 / 60 = 735 samples, or 2940 bytes. The clock sums are not exact
        // in binary, yet the result may not come out one sample short.
        ASSERT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), uint64_t(frame) * 735 * 4) << frame;
    }
    Audio::SetClock(3.5); // a clock going back holds the position
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 90u * 735 * 4);

    // The clock is back at its highest value so far, so the pause is taken at 1.5 seconds.
    Audio::SetClock(4.5);
    ASSERT_TRUE(BASS_ChannelPause(stream));
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PAUSED);
    Audio::SetClock(10.0);
    // The 5.5 seconds that passed during the pause add nothing: the position is still 264600
    // bytes.
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 1.5 * 44100 * 4);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0)); // resumes where it paused
    Audio::SetClock(10.25);
    // A quarter of a second after resuming, 1.5 + 0.25 seconds gives 308700 bytes.
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 1.75 * 44100 * 4);

    Audio::SetClock(100.0); // past the end: the position stops at the length
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), uint64_t(kFrames) * 4);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
}

// Seeking while playing rebases the position on the current clock. After the seek to 0.25 at clock
// 1.0, clock 1.5 gives 0.25 + 0.5 = 0.75 seconds.
TEST_F(AudioClockTest, SetPositionMovesPlayback)
{
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    Audio::SetClock(1.0);
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, BASS_ChannelSeconds2Bytes(stream, 0.25), BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0.25 * 176400);
    Audio::SetClock(1.5);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0.75 * 176400);
    // A non-zero second argument starts again from the beginning, where zero would carry on from
    // the current position.
    ASSERT_TRUE(BASS_ChannelPlay(stream, 1)); // restart
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u);
    // A byte position inside a frame is rounded down to the frame.
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, 4003, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 4000u);
}

// Each call has its own failure value: false, stopped, or the largest 64-bit number for a
// position, which cannot be mistaken for the valid position zero. A freed stream's handle then
// behaves like one that was never issued.
TEST_F(AudioClockTest, UnknownHandlesFail)
{
    const uint32_t bad = stream + 77;
    EXPECT_FALSE(BASS_ChannelPlay(bad, 0));
    EXPECT_FALSE(BASS_ChannelPause(bad));
    EXPECT_EQ(BASS_ChannelGetPosition(bad, BASS_POS_BYTE), UINT64_MAX);
    EXPECT_EQ(BASS_ChannelIsActive(bad), BASS_ACTIVE_STOPPED);
    EXPECT_FALSE(BASS_StreamFree(bad));
    EXPECT_TRUE(BASS_StreamFree(stream));
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), UINT64_MAX);
}

// Opening must return handle zero for a missing file, an empty one and plain text, while a
// shortened MP3 still opens with a shorter length.
TEST(AudioFiles, MissingCorruptAndTruncatedFilesDoNotOpen)
{
    ASSERT_FALSE(TestMp3().empty());
    Audio::SetOutput(Audio::Output::ExternalClock);
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr)); // already started

    EXPECT_EQ(BASS_StreamCreateFile(0, "no_such_file.mp3", 0, 0, BASS_STREAM_PRESCAN), 0u);
    auto writeFile = [](const char* path, const std::vector<unsigned char>& bytes) {
        FILE* f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    writeFile("sync_empty.mp3", {});
    EXPECT_EQ(BASS_StreamCreateFile(0, "sync_empty.mp3", 0, 0, BASS_STREAM_PRESCAN), 0u);
    std::vector<unsigned char> text(5000);
    // Repeats a 16-character line, so the file is long enough to be scanned but holds no MP3 data.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<unsigned char>("not an mp3 file\n"[i % 16]);
    writeFile("sync_text.mp3", text);
    EXPECT_EQ(BASS_StreamCreateFile(0, "sync_text.mp3", 0, 0, BASS_STREAM_PRESCAN), 0u);

    // A file cut in the middle opens with the frames that are still there.
    FILE* f = std::fopen(TestMp3().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> whole(1 << 20);
    // The buffer takes up to 1 MiB and is then cut to the number of bytes actually read.
    whole.resize(std::fread(whole.data(), 1, whole.size(), f));
    std::fclose(f);
    whole.resize(whole.size() / 2);
    writeFile("sync_half.mp3", whole);
    const uint32_t half = BASS_StreamCreateFile(0, "sync_half.mp3", 0, 0, BASS_STREAM_PRESCAN);
    ASSERT_NE(half, 0u) << Audio::LastError();
    // Half the file should hold about half of the 353292 bytes of sound. The limits, 117764 and
    // 235528, leave room because the cut falls at an arbitrary byte.
    EXPECT_GT(Audio::GetLengthBytes(half), uint64_t(kFrames) * 4 / 3);
    EXPECT_LT(Audio::GetLengthBytes(half), uint64_t(kFrames) * 4 * 2 / 3);

    EXPECT_TRUE(BASS_Free());
    EXPECT_EQ(BASS_StreamCreateFile(0, TestMp3().c_str(), 0, 0, 0), 0u); // not started
    Audio::SetOutput(Audio::Output::Automatic);
}

// Plays against real time and compares the reported position with a straight line, since a device
// that only moved its position once per buffer would show as steps around that line.
TEST(AudioDevice, PositionOnTheDummyDriverIsMonotonicAndSteady)
{
    ASSERT_FALSE(TestMp3().empty());
    // SDL picks its driver from this variable when audio starts, so it is set before BASS_Init and
    // removed straight after.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Audio::SetOutput(Audio::Output::Device);
    const int ok = BASS_Init(1, 44100, 0, nullptr, nullptr);
    // Restored before the possible skip below, so a skipped test does not leave the device output
    // selected.
    Audio::SetOutput(Audio::Output::Automatic);
    unsetenv("SDL_AUDIODRIVER");
    if (!ok)
        GTEST_SKIP() << "SDL's dummy audio driver is not available: " << Audio::LastError();
    EXPECT_STREQ(Audio::OutputName(), "dummy");
    const uint32_t stream = BASS_StreamCreateFile(0, TestMp3().c_str(), 0, 0, BASS_STREAM_PRESCAN);
    ASSERT_NE(stream, 0u) << Audio::LastError();

    using Clock = std::chrono::steady_clock;
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    const auto start = Clock::now();
    std::vector<double> t, p;
    uint64_t last = 0;
    while (Clock::now() - start < std::chrono::milliseconds(700)) {
        // The position read is bracketed by two clock reads, so its duration is known and the
        // later one serves as its time.
        const auto before = Clock::now();
        const uint64_t bytes = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
        const auto after = Clock::now();
        ASSERT_GE(bytes, last) << "the position went backwards";
        last = bytes;
        // A read the scheduler interrupted has no well-defined time: leave it out of the fit.
        if (after - before < std::chrono::microseconds(200)) {
            t.push_back(std::chrono::duration<double>(after - start).count());
            p.push_back(BASS_ChannelBytes2Seconds(stream, bytes));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Fit a straight line over the samples after the first buffer.
    double n = 0, st = 0, sp = 0, stt = 0, stp = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] < 0.1)
            continue;
        n += 1;
        st += t[i];
        sp += p[i];
        stt += t[i] * t[i];
        stp += t[i] * p[i];
    }
    // Enough samples for a meaningful fit; this also keeps the divisions below away from zero and
    // the distance list from being empty.
    ASSERT_GT(n, 50);
    const double slope = (n * stp - st * sp) / (n * stt - st * st);
    const double offset = (sp - slope * st) / n;
    // Playback must run at real speed to within 3 percent.
    EXPECT_NEAR(slope, 1.0, 0.03);
    std::vector<double> distance;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] >= 0.1)
            distance.push_back(std::abs(p[i] - (offset + slope * t[i])));
    std::sort(distance.begin(), distance.end());
    // The middle of the sorted list is the median, which a few delayed reads barely move.
    const double typical = distance[distance.size() / 2];
    const double worst = distance.back();
    RecordProperty("worst_ms", std::to_string(worst * 1000));
    RecordProperty("slope", std::to_string(slope));
    // Most reads lie within 2 ms of the line; a read after the device's thread was held
    // up by a busy machine may stray further, but never by half a frame.
    EXPECT_LT(typical, 0.002) << "median distance from a straight line, seconds";
    EXPECT_LT(worst, 0.5 / 60) << "largest distance from a straight line, seconds";

    ASSERT_TRUE(BASS_ChannelPause(stream));
    const uint64_t paused = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), paused);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PAUSED);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Counts only what played after the pause. The sleep was 100 ms, and the wide limits allow for
    // buffering and a late wake-up.
    const double resumed = BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE)) -
                           BASS_ChannelBytes2Seconds(stream, paused);
    EXPECT_GT(resumed, 0.05);
    EXPECT_LT(resumed, 0.2);
    BASS_Free();
}

// The running output keeps the system clock although the choice is set back to automatic right
// after BASS_Init.
TEST(AudioSystemClock, PositionAdvancesInRealTimeWithoutAnyDevice)
{
    ASSERT_FALSE(TestMp3().empty());
    Audio::SetOutput(Audio::Output::SystemClock);
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    Audio::SetOutput(Audio::Output::Automatic);
    EXPECT_EQ(Audio::ActiveOutput(), Audio::Output::SystemClock);
    const uint32_t stream = BASS_StreamCreateFile(0, TestMp3().c_str(), 0, 0, BASS_STREAM_PRESCAN);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double seconds = BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE));
    // Taken after the position, so the position may not exceed it by more than 1 ms, an allowance
    // for the gap between the play call and the start time.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.045);
    EXPECT_LE(seconds, elapsed + 0.001);
    BASS_Free();
}
