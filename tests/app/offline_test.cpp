/*
 * Tests the offline renderer on two levels. The first tests call its functions directly:
 * ParseRenderOptions turns arguments into RenderOptions, and from these come the frame schedule,
 * the division into chunks and jobs, and the identity that segments carry in their comments. The
 * later tests start the finished program through run() and judge its exit status, its messages and
 * the PNG or video files it leaves. Those need the built content folder and stop at once without
 * it. They write below app_offline_test, where a folder is emptied each time it is requested, so
 * pictures to be compared need folders with different names.
 */
#include "app/jobs.h"
#include "app/offline.h"
#include "app/segments.h"
#include "picture.h"
#include "process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using TestSupport::Outcome;
using TestSupport::Picture;
using TestSupport::readPng;
using TestSupport::run;

namespace {

// Gives the text of the parser's exception, or an empty string when the arguments are accepted, so
// a case that expects a refusal fails on silent acceptance. Only Quor::Exception is caught; any
// other exception ends the test.
std::string messageOf(const std::vector<std::string>& args)
{
    try {
        Nimbra::ParseRenderOptions(args);
    } catch (const Quor::Exception& e) {
        return Quor::NarrowString(e.GetMessage()).GetData();
    }
    return "";
}

std::string renderer()
{
    return NIMBRA_RENDER_PATH;
}

// Made absolute because a test below links to the cache inside this folder: a relative link target
// would be looked up from the link's own place, not from the working directory.
std::string runDir()
{
    return fs::absolute(NIMBRA_RUN_DIR_PATH).string();
}

// Only looks whether the music and one compiled shader exist, as a sign that the content was
// built; it does not check their age or the rest of the folder.
bool contentBuilt()
{
    return fs::exists(fs::path(runDir()) / "music.mp3") &&
           fs::exists(fs::path(runDir()) / "cache" / "postproc2.hlsl.compiled");
}

// A file that can not be opened gives an empty vector and no error. Two missing files therefore
// compare equal, so callers have to make sure by other means that the files exist.
std::vector<uint8_t> readFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Deletes whatever an earlier run or call left under this name. Asking for the same name twice
// within a test would destroy the first result.
fs::path scratch(const std::string& name)
{
    const fs::path p = fs::absolute("app_offline_test") / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

} // namespace

TEST(RenderOptions, AcceptsTheDocumentedForms)
{
    // No arguments at all are a valid request: the whole production as a video.
    const Nimbra::RenderOptions d = Nimbra::ParseRenderOptions({});
    EXPECT_EQ(d.Output, Nimbra::RenderOptions::Video);
    EXPECT_EQ(d.Path, "nimbra.mp4");
    EXPECT_EQ(d.Fps, 60.0);
    EXPECT_EQ(d.Width, 1280);
    EXPECT_EQ(d.Height, 720);

    // A repeated --track adds to the list in the order given. The camera's numbers are X, Y, Z,
    // yaw, pitch, roll and field of view, so index 3 is the yaw of 90 and index 4 the pitch; its
    // -10 must be read as a number, not as an option.
    const Nimbra::RenderOptions o = Nimbra::ParseRenderOptions(
        {"--png", "out", "--at", "12.5,40,90", "--fps", "30", "--size", "320x180", "--track", "Part=2", "--track",
         "Black=0.5", "--camera", "1,2,3,90,-10,0,50", "--warmup", "4", "--run-dir", "r", "-q"});
    EXPECT_EQ(o.Output, Nimbra::RenderOptions::Png);
    EXPECT_EQ(o.Path, "out");
    EXPECT_EQ(o.At, (std::vector<double>{12.5, 40.0, 90.0}));
    EXPECT_EQ(o.Fps, 30.0);
    EXPECT_EQ(o.Width, 320);
    EXPECT_EQ(o.Height, 180);
    ASSERT_EQ(o.Tracks.size(), 2u);
    EXPECT_EQ(o.Tracks[1].first, "Black");
    EXPECT_EQ(o.Tracks[1].second, 0.5f);
    EXPECT_TRUE(o.HasCamera);
    EXPECT_EQ(o.Camera[3], 90.0f);
    EXPECT_EQ(o.Camera[4], -10.0f);
    EXPECT_EQ(o.Warmup, 4);
    EXPECT_EQ(o.RunDir, "r");
    EXPECT_TRUE(o.Quiet);
}

TEST(RenderOptions, RefusesBadArgumentsWithAReason)
{
    // The messages are compared in full, so a change of wording in the parser has to be repeated
    // here. They quote the part that is wrong: for 8x8 just the "8", for 1,,2 the empty item
    // between the commas.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--bogus"}, "Unknown option \"--bogus\" (see --help)"},
        {{"--fps"}, "Missing value for --fps"},
        {{"--fps", "0"}, "Invalid value for --fps: frames per second from 1 to 1000"},
        {{"--fps", "sixty"}, "Invalid number for --fps: \"sixty\""},
        {{"--at", "5"}, "--at writes single frames: use it with --png"},
        {{"--png", "x", "--at", "1,,2"}, "Invalid number for --at: \"\""},
        {{"--png", "x", "--at", "-1"}, "Invalid value for --at: the music starts at 0"},
        {{"--exact"}, "--exact is for --at: a range is always exact (--fresh starts it afresh)"},
        {{"--png", "x", "--at", "5", "--exact", "--warmup", "3"},
         "--warmup has no use with --exact: every frame before is run"},
        {{"--png", "x", "--at", "5", "--fresh"}, "--fresh is for a range: --at frames start afresh unless --exact"},
        {{"--chunk", "1/3"}, "--chunk needs the folder for its segments: -o DIR (or --png DIR)"},
        {{"-o", "d", "--chunk", "1/3", "--fresh"}, "--chunk renders the whole run's frames: not with --fresh"},
        {{"-o", "d", "--chunk", "1/3", "--jobs", "2"}, "Give either --jobs or --chunk, not both"},
        {{"--jobs", "0"}, "Invalid value for --jobs: \"0\" (a whole number from 1 to 256)"},
        {{"--jobs", "3", "--fresh"}, "--jobs renders the whole run's frames: not with --fresh"},
        {{"--join", "d", "--png", "x"}, "--join writes a video: use -o FILE"},
        {{"--join", "d", "--from", "3"},
         "--join takes the range from its segments: give only -o, --run-dir, --ffmpeg and --force"},
        {{"--from", "5", "--to", "5"}, "Invalid range: --to must be later than --from"},
        {{"--size", "100"}, "Invalid value for --size: \"100\" (WIDTHxHEIGHT)"},
        {{"--size", "8x8"}, "Invalid value for --size: \"8\" (a whole number from 16 to 8192)"},
        {{"--track", "Part"}, "Invalid value for --track: \"Part\" (NAME=VALUE)"},
        {{"--track", "../x=1"}, "Invalid track name for --track: \"../x\""},
        {{"--camera", "1,2,3"}, "Invalid value for --camera: seven numbers X,Y,Z,YAW,PITCH,ROLL,FOV"},
        {{"--png", "a", "-o", "b.mp4"}, "Give either --png or --output, not both"},
        {{"--crf", "60"}, "Invalid value for --crf: \"60\" (a whole number from 0 to 51)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf(c.args), c.message) << c.args[0];
}

// A chunk spec reaches file names and the processes of --jobs: only digits, commas
// and one slash pass, each part within its count.
TEST(RenderOptions, ChunkSpecsAreCheckedStrictly)
{
    // The parts come back sorted, 7,1,4 as 1,4,7, since the schedule goes through the frames in
    // ascending order whatever order was typed.
    const Nimbra::RenderOptions o = Nimbra::ParseRenderOptions({"-o", "segs", "--chunk", "7,1,4/9"});
    EXPECT_EQ(o.Chunks, (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(o.ChunkCount, 9);
    EXPECT_EQ(Nimbra::ParseRenderOptions({"-o", "segs", "--chunk", "3/3"}).Chunks, (std::vector<int>{3}));
    // Besides parts outside 1 to the count, this refuses what a lenient number parser would let
    // through: signs, blanks, hexadecimal, decimals and trailing text. The count 10000 is out as
    // well, one more than fits the four digits used in segment file names.
    for (const char* spec : {"0/3", "4/3", "1/0", "a/3", "1/3/4", "1", "/3", "1/", "1;touch x/3", "1/3 ", " 1/3",
                             "+1/3", "-1/3", "1.0/3", "1,,2/3", "0x1/3", "1/10000", "999999/3"})
        EXPECT_NE(messageOf({"-o", "segs", "--chunk", spec}).find("Invalid value for --chunk: \""), std::string::npos)
            << spec;
    // A repeated part gets a reason of its own, as each number in it is valid by itself.
    EXPECT_EQ(messageOf({"-o", "segs", "--chunk", "2,2/3"}),
              "Invalid value for --chunk: \"2,2/3\" (a part listed twice)");
}

TEST(RenderSchedule, TheWholeProductionEndsWithTheFirstFramePastTheEnd)
{
    const auto frames = Nimbra::ScheduleFrames(Nimbra::ParseRenderOptions({}));
    // 179 s x 60 = 10740 is the number of the frame at exactly 179 s. With frame 0 and the one
    // frame beyond the end, that makes 10742.
    ASSERT_EQ(frames.size(), 10742u); // 0 .. 179 s at 60 fps, then 179.0167 s
    EXPECT_EQ(frames[0].Time, 0.0);
    EXPECT_EQ(frames[10740].Time, 179.0);
    EXPECT_GT(frames.back().Time, 179.0);
    for (size_t i = 0; i < frames.size(); ++i) {
        // ASSERT stops at the first wrong frame instead of reporting thousands.
        ASSERT_EQ(frames[i].Number, static_cast<int>(i));
        ASSERT_TRUE(frames[i].Write);
    }
}

TEST(RenderSchedule, RangesAndSingleFramesWithWarmUp)
{
    // A fresh range starts at --from.
    const auto range = Nimbra::ScheduleFrames(Nimbra::ParseRenderOptions({"--from", "10", "--to", "10.1", "--fresh"}));
    // The end is exclusive: 10 s x 60 = 600 is the first frame and 10.1 s x 60 = 606 is no longer
    // part of the range, which leaves 600 to 605.
    ASSERT_EQ(range.size(), 6u);
    EXPECT_EQ(range.front().Number, 600);
    EXPECT_EQ(range.back().Number, 605);
    EXPECT_DOUBLE_EQ(range.back().Time, 605.0 / 60.0);
    for (const auto& f : range)
        EXPECT_TRUE(f.Write && f.Draw);

    // The times are sorted and the second 40 is dropped. At 50 fps a warm-up frame lies 0.02 s
    // before the next, so 12.5 is preceded by 12.46 and 12.48. The warm-up of 12.52 would be 12.48
    // and 12.5, which have just run and are not repeated.
    const auto at = Nimbra::ScheduleFrames(
        Nimbra::ParseRenderOptions({"--png", "x", "--at", "40,12.5,40,12.52", "--warmup", "2", "--fps", "50"}));
    std::vector<double> times;
    std::vector<int> written;
    for (const auto& f : at) {
        times.push_back(f.Time);
        EXPECT_TRUE(f.Draw);
        if (f.Write)
            written.push_back(f.Number);
    }
    EXPECT_EQ(times, (std::vector<double>{12.46, 12.48, 12.5, 12.52, 39.96, 39.98, 40.0}));
    // A written frame keeps its position in the --at list: 12.5 was given as number 1, 12.52 as 3,
    // and 40 first as 0.
    EXPECT_EQ(written, (std::vector<int>{1, 3, 0}));
    // The options decide the form of the name: with --at it carries the time, for a range the
    // frame number.
    const Nimbra::RenderOptions o = Nimbra::ParseRenderOptions({"--png", "x", "--at", "12.5"});
    EXPECT_EQ(Nimbra::FrameFileName(o, at[2]), "at_12.500.png");
    EXPECT_EQ(Nimbra::FrameFileName(Nimbra::ParseRenderOptions({}), range[0]), "frame_000600.png");
}

// Exact: every frame from 0 on, those before the range (or between the times of
// --at) run without drawing, each at the time and clock of the whole run.
TEST(RenderSchedule, ExactRangesAndSingleFramesRunEveryFrameBefore)
{
    const auto range = Nimbra::ScheduleFrames(Nimbra::ParseRenderOptions({"--from", "10", "--to", "10.1"}));
    // 600 frames that only advance the state, then the six of the range.
    ASSERT_EQ(range.size(), 606u);
    for (size_t k = 0; k < range.size(); ++k) {
        // Compared without tolerance: a frame's time has to come from its number divided by the
        // rate. Adding up steps of 1/60 would gather rounding errors and drift away from the whole
        // run.
        ASSERT_EQ(range[k].Time, static_cast<long>(k) / 60.0) << k;
        ASSERT_EQ(range[k].Number, static_cast<int>(k));
        ASSERT_EQ(range[k].Write, k >= 600) << k;
        ASSERT_EQ(range[k].Draw, k >= 600) << k;
    }

    // Times between frames are taken to the frame shown then; the same frame twice is one.
    const auto at = Nimbra::ScheduleFrames(
        Nimbra::ParseRenderOptions({"--png", "x", "--at", "1,0.1,0.119,0.05", "--exact", "--fps", "20"}));
    // At 20 fps the times 0.05, 0.1, 0.119 and 1 fall on frames 1, 2, 2 (2.38 cut off) and 20, so
    // frames 0 to 20 run and three of them are written.
    ASSERT_EQ(at.size(), 21u);
    std::vector<int> written;
    for (size_t k = 0; k < at.size(); ++k) {
        EXPECT_EQ(at[k].Time, static_cast<long>(k) / 20.0) << k;
        EXPECT_EQ(at[k].Write, at[k].Draw) << k;
        if (at[k].Write)
            written.push_back(static_cast<int>(k));
    }
    EXPECT_EQ(written, (std::vector<int>{1, 2, 20}));
    EXPECT_EQ(at[2].Number, 1); // 0.1 and 0.119 are frame 2: named after the first given
}

TEST(RenderSchedule, ChunksDivideTheRangeOnFrameBoundaries)
{
    // 0 .. 179 s and the frame past the end: 10742 frames in 7 parts.
    const Nimbra::FrameRange whole = Nimbra::RangeFrames(Nimbra::ParseRenderOptions({}));
    EXPECT_EQ(whole.First, 0);
    EXPECT_EQ(whole.Count, 10742);
    long next = whole.First;
    for (int chunk = 1; chunk <= 7; ++chunk) {
        // Each part must begin where the one before ended, without gap or overlap. 10742 / 7 is
        // 1534 with 4 left over, so four parts have 1535 frames and three have 1534; which ones
        // are longer is left open here.
        const Nimbra::FrameRange c = Nimbra::ChunkFrames(whole, chunk, 7);
        EXPECT_EQ(c.First, next) << chunk;
        EXPECT_TRUE(c.Count == 10742 / 7 || c.Count == 10742 / 7 + 1) << chunk;
        next = c.First + c.Count;
    }
    EXPECT_EQ(next, whole.First + whole.Count);

    // Parts 1 and 3 of 3 of 2.0 .. 2.5 s at 30 fps: frames 60 .. 64 and 70 .. 74, with
    // every frame before and between run without drawing.
    const auto frames = Nimbra::ScheduleFrames(
        Nimbra::ParseRenderOptions({"-o", "d", "--chunk", "3,1/3", "--fps", "30", "--from", "2", "--to", "2.5"}));
    ASSERT_EQ(frames.size(), 75u);
    for (size_t k = 0; k < frames.size(); ++k) {
        const bool written = (k >= 60 && k < 65) || k >= 70;
        ASSERT_EQ(frames[k].Number, static_cast<int>(k));
        ASSERT_EQ(frames[k].Write, written) << k;
        ASSERT_EQ(frames[k].Draw, written) << k;
        // Chunk is 0 for a frame that is run but not written; real parts count from 1.
        ASSERT_EQ(frames[k].Chunk, written ? (k < 65 ? 1 : 3) : 0) << k;
    }
}

TEST(RenderVideo, FfmpegMissingOrFailingIsReportedClearly)
{
    // Looks for a bare program name as the shell would; an empty result means that it was not
    // found.
    EXPECT_FALSE(Nimbra::FindExecutable("sh").empty());
    EXPECT_TRUE(Nimbra::FindExecutable("nimbra-no-such-program").empty());

    Nimbra::RenderOptions o = Nimbra::ParseRenderOptions({"--ffmpeg", "nimbra-no-such-program", "--size", "64x32"});
    try {
        // The missing program must be reported by the constructor, before any frame has been
        // rendered for it.
        Nimbra::VideoSink sink(o, "music.mp3");
        FAIL() << "no exception";
    } catch (const Quor::Exception& e) {
        EXPECT_EQ(std::string(Quor::NarrowString(e.GetMessage()).GetData()),
                  "ffmpeg not found (\"nimbra-no-such-program\"): install ffmpeg, or name it with --ffmpeg, or "
                  "write PNG frames with --png");
    }

    // A program that exits at once: the frames have nowhere to go.
    o.Ffmpeg = "false";
    o.Width = 1024;
    o.Height = 1024;
    std::vector<uint8_t> frame(1024 * 1024 * 4, 0);
    Nimbra::ScheduledFrame f{0.0, true, 0};
    try {
        Nimbra::VideoSink sink(o, "music.mp3");
        sink.Write(f, frame.data(), 1024, 1024);
        sink.Finish();
        FAIL() << "no exception";
    } catch (const Quor::Exception& e) {
        const std::string m = Quor::NarrowString(e.GetMessage()).GetData();
        // Either message is right: it depends on timing whether the exit is noticed while the
        // frame is written or only at the end.
        EXPECT_TRUE(m == "ffmpeg exited (status 1) while receiving frames" || m == "ffmpeg failed (status 1)") << m;
    }
}

TEST(RenderFiles, PngRoundTripAndOverrideFiles)
{
    const fs::path dir = scratch("files");
    // Fifteen pixels with a different value in nearby bytes, so swapped channels or rows would
    // show. The alpha bytes vary too, 21 in the first pixel, and must not affect the colours read
    // back.
    std::vector<uint8_t> rgba(5 * 3 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i * 7);
    Nimbra::WritePng((dir / "a.png").string(), rgba.data(), 5, 3);
    const Picture p = readPng(dir / "a.png");
    ASSERT_EQ(p.width, 5);
    ASSERT_EQ(p.height, 3);
    for (int i = 0; i < 15; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(p.rgb[i * 3 + c], rgba[i * 4 + c]);
    // The writer does not create folders; a path into a missing one has to end in an exception,
    // not in a silently lost frame.
    EXPECT_THROW(Nimbra::WritePng((dir / "missing" / "b.png").string(), rgba.data(), 5, 3), Quor::Exception);

    Nimbra::WriteConstantTrack((dir / "_Part.track").string(), 2.5f);
    const std::vector<uint8_t> track = readFile(dir / "_Part.track");
    // The value is stored as a little-endian float: 2.5 is 0x40200000, which gives the bytes 0, 0,
    // 0x20, 0x40 at offsets 8 to 11. The whole file is 13 bytes long.
    const uint8_t expected[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x40, 0};
    EXPECT_EQ(track, std::vector<uint8_t>(expected, expected + sizeof expected));

    const float cam[7] = {1, 2, 3, 4, 5, 6, 7};
    Nimbra::WriteConstantCamera((dir / "0.democam").string(), cam);
    const std::vector<uint8_t> democam = readFile(dir / "0.democam");
    // 7 bytes are the DEMOCAM mark at the start, and 28 is the size of the seven camera floats.
    // Altogether the file must have 76 bytes.
    ASSERT_EQ(democam.size(), 7u + 4 + 8 + 1 + 2 * 28);
    EXPECT_EQ(std::string(democam.begin(), democam.begin() + 7), "DEMOCAM");
}

TEST(RenderJobs, CoresChunksAndProcessCounts)
{
    // With 15 cores and 2 jobs the shares must be 8 and 7. With fewer cores than jobs each process
    // still gets one, so 1 core and 5 jobs add up to 5, hence the max below.
    for (int cores : {1, 2, 7, 15, 16})
        for (int jobs : {1, 2, 3, 5}) {
            int sum = 0;
            for (int i = 0; i < jobs; ++i) {
                const int share = Nimbra::CoreShare(cores, jobs, i);
                EXPECT_GE(share, 1);
                EXPECT_LE(share, cores / jobs + 1);
                sum += share;
            }
            EXPECT_EQ(sum, std::max(cores, jobs)) << cores << " cores, " << jobs << " jobs";
        }
    // 10742 / 300 is 35.8, rounded up to 36 parts. For 180 frames one part would do, but three
    // processes need three; two frames can not fill more than two.
    EXPECT_EQ(Nimbra::JobChunkCount(10742, 3, 300), 36);
    EXPECT_EQ(Nimbra::JobChunkCount(10742, 5, 300), 36); // the same parts for any --jobs
    EXPECT_EQ(Nimbra::JobChunkCount(180, 3, 300), 3);    // at least one per process
    EXPECT_EQ(Nimbra::JobChunkCount(2, 3, 300), 2);      // at most one per frame

    // The last two arguments are the number of frames and of cores. Without --jobs the count
    // depends on both: 15 cores give five processes for the whole production, but 1500 frames only
    // two, since a third would fall below 600 frames.
    const Nimbra::RenderOptions range = Nimbra::ParseRenderOptions({"--from", "10", "--to", "13"});
    EXPECT_EQ(Nimbra::ChooseJobs(range, 180, 15), 1); // too short to share
    // An explicit --jobs overrides the limit for short ranges, but there are never more processes
    // than frames.
    EXPECT_EQ(Nimbra::ChooseJobs(Nimbra::ParseRenderOptions({"--jobs", "3"}), 180, 15), 3);
    EXPECT_EQ(Nimbra::ChooseJobs(Nimbra::ParseRenderOptions({"--jobs", "3"}), 2, 15), 2);
    EXPECT_EQ(Nimbra::ChooseJobs(Nimbra::ParseRenderOptions({}), 10742, 1), 1);
    EXPECT_EQ(Nimbra::ChooseJobs(Nimbra::ParseRenderOptions({}), 10742, 15), 5);
    EXPECT_EQ(Nimbra::ChooseJobs(Nimbra::ParseRenderOptions({}), 10742, 2), 1);
    EXPECT_EQ(Nimbra::ChooseJobs(Nimbra::ParseRenderOptions({}), 1500, 15), 2); // 600 frames each at least
    // Fresh ranges and single frames are not divided: the processes of --jobs give the frames of
    // the whole run, which is not what these ask for.
    EXPECT_EQ(Nimbra::ChooseJobs(Nimbra::ParseRenderOptions({"--png", "d", "--fresh"}), 10742, 15), 1);
    EXPECT_EQ(Nimbra::ChooseJobs(Nimbra::ParseRenderOptions({"--png", "x", "--at", "3"}), 1, 15), 1);
}

// The processes of --jobs get the options as exact text: their frames and their
// render's identity are the parent's.
TEST(RenderJobs, ProcessArgumentsCarryTheOptionsExactly)
{
    // The values are chosen to be awkward: 29.97, 0.1 and 100.3333333333333 have no exact binary
    // form and would change if printed with too few digits, and a track name and two paths contain
    // blanks.
    const Nimbra::RenderOptions o = Nimbra::ParseRenderOptions({"-o",
                                                                "v.mp4",
                                                                "--fps",
                                                                "29.97",
                                                                "--from",
                                                                "0.1",
                                                                "--to",
                                                                "100.3333333333333",
                                                                "--size",
                                                                "320x180",
                                                                "--crf",
                                                                "0",
                                                                "--track",
                                                                "Black=0.1",
                                                                "--track",
                                                                "odd name=-3.25",
                                                                "--camera",
                                                                "0.1,2,3,4,5,6,7.7",
                                                                "--no-warmup",
                                                                "--run-dir",
                                                                "/some dir/run",
                                                                "--ffmpeg",
                                                                "/opt/ff mpeg/ffmpeg",
                                                                "--force",
                                                                "--jobs",
                                                                "4"});
    // Parts 2 and 5 of 8, the folder for the segments and the descriptor for progress. Parsing the
    // result again is what the started process does with it.
    const std::vector<std::string> args = Nimbra::JobArguments(o, {2, 5}, 8, "/out dir/v.mp4.parts", 3);
    const Nimbra::RenderOptions c = Nimbra::ParseRenderOptions(args);
    EXPECT_EQ(c.Fps, o.Fps);
    EXPECT_EQ(c.From, o.From);
    EXPECT_EQ(c.To, o.To);
    EXPECT_TRUE(c.HasTo);
    EXPECT_EQ(c.Width, 320);
    EXPECT_EQ(c.Crf, 0);
    EXPECT_EQ(c.Tracks, o.Tracks);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(c.Camera[k], o.Camera[k]);
    EXPECT_FALSE(c.DriverWarmUp);
    EXPECT_EQ(c.RunDir, "/some dir/run");
    EXPECT_EQ(c.Ffmpeg, "/opt/ff mpeg/ffmpeg");
    EXPECT_TRUE(c.Force);
    // Not set in the parent's options: JobArguments adds it. In the same way the path becomes the
    // parts folder instead of the video.
    EXPECT_TRUE(c.Quiet);
    EXPECT_EQ(c.Chunks, (std::vector<int>{2, 5}));
    EXPECT_EQ(c.ChunkCount, 8);
    EXPECT_EQ(c.Path, "/out dir/v.mp4.parts");
    EXPECT_EQ(c.ProgressFd, 3);
    // The number of parts belongs to a render's identity, so the parent's options need it before
    // the comparison. The output path, the chosen parts, --quiet and the progress descriptor
    // differ between the two and must not count.
    Nimbra::RenderOptions divided = o;
    divided.ChunkCount = 8;
    EXPECT_EQ(Nimbra::RenderJobId(c), Nimbra::RenderJobId(divided));
    EXPECT_EQ(Nimbra::RangeFrames(c).Count, Nimbra::RangeFrames(o).Count);
}

TEST(RenderSegments, CommentsNameTheirPartAndRender)
{
    // 10 to 13 s at 60 fps are 180 frames from 600 on, so part 2 of 3 is frames 660 to 719. The
    // comment holds both the part's frames and those of the whole range, and parsing has to give
    // back each of them.
    Nimbra::RenderOptions o = Nimbra::ParseRenderOptions({"-o", "d", "--chunk", "2/3", "--from", "10", "--to", "13"});
    const std::string comment = Nimbra::SegmentComment(o, 2);
    Nimbra::SegmentInfo info;
    ASSERT_TRUE(Nimbra::ParseSegmentComment(comment, info)) << comment;
    EXPECT_EQ(info.Chunk, 2);
    EXPECT_EQ(info.ChunkCount, 3);
    EXPECT_EQ(info.Frames.First, 660);
    EXPECT_EQ(info.Frames.Count, 60);
    EXPECT_EQ(info.Range.First, 600);
    EXPECT_EQ(info.Range.Count, 180);
    EXPECT_EQ(info.Width, 1280);
    EXPECT_EQ(info.Job, Nimbra::RenderJobId(o));
    EXPECT_EQ(Nimbra::SegmentFileName(2), "segment_0002.mp4");

    // Whatever decides the frames or their encoding makes another render.
    const std::string job = Nimbra::RenderJobId(o);
    for (const std::vector<std::string>& other : std::vector<std::vector<std::string>>{{"--crf", "0"},
                                                                                       {"--size", "640x360"},
                                                                                       {"--track", "Part=1"},
                                                                                       {"--to", "13.1"},
                                                                                       {"--fps", "30"},
                                                                                       {"--chunk", "2/4"}}) {
        // The extra options follow the basic ones, so a repeated --to or --chunk has to replace
        // the earlier value. The last case, 2/4, keeps the part but not the count: segments of
        // different divisions must not be joined.
        std::vector<std::string> args = {"-o", "d", "--chunk", "2/3", "--from", "10", "--to", "13"};
        args.insert(args.end(), other.begin(), other.end());
        EXPECT_NE(Nimbra::RenderJobId(Nimbra::ParseRenderOptions(args)), job) << other[0];
    }

    // 661+59 ends at the same frame as 660+60 but is not what part 2 of 3 of this range holds. The
    // parser therefore has to work the part out again instead of believing the numbers.
    std::string wrongFrames = comment;
    wrongFrames.replace(wrongFrames.find("660+60"), 6, "661+59");
    // The text must match from its first to its last character: a blank too many, a missing first
    // letter or an identity one digit short is refused.
    for (const std::string& text : {std::string(""), std::string("Lavf59"), comment + " ", comment.substr(1),
                                    wrongFrames, comment.substr(0, comment.size() - 1)})
        EXPECT_FALSE(Nimbra::ParseSegmentComment(text, info)) << text;
}

TEST(RenderProgram, SameRunGivesTheSameFrames)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    const fs::path a = scratch("same_a"), b = scratch("same_b");
    // The range has no --fresh, so each run also goes through the 30 frames before 0.5 s.
    // Differences that arise there would show in the files.
    const std::string common = renderer() + " -q --run-dir " + runDir() + " --size 320x180 --from 0.5 --to 0.55";
    const Outcome first = run(common + " --png " + a.string());
    ASSERT_EQ(first.status, 0) << first.output;
    const Outcome second = run(common + " --png " + b.string());
    ASSERT_EQ(second.status, 0) << second.output;
    // The count guards against an empty folder, for which the loop would pass without comparing
    // anything.
    int files = 0;
    for (const auto& e : fs::directory_iterator(a)) {
        ++files;
        EXPECT_EQ(readFile(e.path()), readFile(b / e.path().filename())) << e.path();
    }
    EXPECT_EQ(files, 3); // 0.5, 0.5167, 0.5333
    EXPECT_TRUE(fs::exists(a / "frame_000030.png"));
}

TEST(RenderProgram, SameSingleFramesInEveryPart)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    // Single frames in the other parts, each after two warm-up frames.
    const fs::path sa = scratch("same_at_a"), sb = scratch("same_at_b");
    const std::string at = renderer() + " -q --run-dir " + runDir() + " --size 320x180 --at 60,100,160 --warmup 2";
    ASSERT_EQ(run(at + " --png " + sa.string()).status, 0);
    ASSERT_EQ(run(at + " --png " + sb.string()).status, 0);
    for (const char* name : {"at_60.000.png", "at_100.000.png", "at_160.000.png"}) {
        // Needed before the comparison, because readFile gives the same empty result for two
        // missing files.
        ASSERT_TRUE(fs::exists(sa / name)) << name;
        EXPECT_EQ(readFile(sa / name), readFile(sb / name)) << name;
    }
}

// Drawn at half the size and scaled up, every part shows what it shows at the full
// size, up to the detail the smaller scene loses: at a quarter of the frame's size
// (each value the mean of 4 x 4 pixels) the two frames lie close. A pass that reads a
// target of the scene's size beyond the part the smaller scene covers shows as a
// seam or a stretched copy.
TEST(RenderProgram, HalfScaleFramesShowWhatTheFullSizeOnesShowInEveryPart)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    const fs::path full = scratch("scale_full"), half = scratch("scale_half");
    const std::string at = renderer() + " -q --run-dir " + runDir() + " --size 320x180 --at 20,60,110,160 --warmup 2";
    ASSERT_EQ(run(at + " --png " + full.string()).status, 0);
    ASSERT_EQ(run(at + " --scale 0.5 --png " + half.string()).status, 0);
    for (const char* name : {"at_20.000.png", "at_60.000.png", "at_110.000.png", "at_160.000.png"}) {
        const Picture a = readPng(full / name), b = readPng(half / name);
        ASSERT_EQ(a.width, 320) << name;
        // --scale shrinks only the scene inside; the file must keep the size given with --size.
        ASSERT_EQ(b.width, 320) << name;
        ASSERT_EQ(a.height, b.height) << name;
        double squares = 0.0;
        int values = 0;
        // 320 x 180 pixels make 80 x 45 blocks with three channels, so 10800 values are compared.
        for (int y = 0; y + 4 <= a.height; y += 4)
            for (int x = 0; x + 4 <= a.width; x += 4)
                for (int ch = 0; ch < 3; ++ch) {
                    // The differences are added with their sign, 1/16 for each pixel, so fine
                    // detail and grain within a block cancel out, while a shifted or stretched
                    // picture leaves a clear rest.
                    double d = 0.0;
                    for (int v = 0; v < 4; ++v)
                        for (int u = 0; u < 4; ++u) {
                            const size_t i = (static_cast<size_t>(y + v) * a.width + x + u) * 3 + ch;
                            d += (int(a.rgb[i]) - int(b.rgb[i])) / 16.0;
                        }
                    squares += d * d;
                    ++values;
                }
        // Peak signal-to-noise ratio in decibels, larger meaning closer. The limit of 23 allows a
        // mean square of about 326, a typical deviation of 18 of 255 levels. The lower bound 1e-9
        // avoids a division by zero when the frames are equal.
        const double psnr = 10.0 * std::log10(255.0 * 255.0 / std::max(squares / values, 1e-9));
        EXPECT_GT(psnr, 23.0) << name;
    }
    // A failed ASSERT above returns before this and leaves the pictures there to look at.
    fs::remove_all(full);
    fs::remove_all(half);
}

TEST(RenderProgram, TrackAndCameraOverridesApply)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    const fs::path c = scratch("black");
    const Outcome black =
        run(renderer() + " -q --run-dir " + runDir() +
            " --size 320x180 --track Black=1 --camera 0,0,0,30,0,0,60 --png " + c.string() + " --at 20,100");
    ASSERT_EQ(black.status, 0) << black.output;
    for (const char* name : {"at_20.000.png", "at_100.000.png"}) {
        const Picture p = readPng(c / name);
        // Also protects the next line: max_element on an empty picture would return the end, which
        // must not be dereferenced.
        ASSERT_EQ(p.width, 320) << name;
        // The largest channel value being 0 means that every pixel is black, overlay included.
        EXPECT_EQ(*std::max_element(p.rgb.begin(), p.rgb.end()), 0) << name;
    }
}

TEST(RenderProgram, MissingMusicAndMissingFfmpegEndWithAClearMessage)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    const fs::path dir = scratch("nomusic");
    // The folder gets the real shader cache and an empty syncdata, so that the music is what the
    // program misses.
    fs::create_directory_symlink(fs::path(runDir()) / "cache", dir / "cache");
    fs::create_directory(dir / "syncdata");
    const Outcome r =
        run(renderer() + " -q --size 64x36 --png " + (dir / "out").string() + " --at 1 --run-dir " + dir.string());
    EXPECT_EQ(r.status, 1);
    // The expected text stops after "Line: ", so that the number may change when the source is
    // edited.
    EXPECT_NE(r.output.find("Failed to open music.mp3\n\nIn function: Ostra::SyncDevice::SyncDevice\nLine: "),
              std::string::npos)
        << r.output;

    // Here the content is complete and only ffmpeg is missing. The short range keeps the test
    // quick should the program start rendering after all.
    const Outcome f = run(renderer() + " -q --size 64x36 --ffmpeg nimbra-no-such-program -o " +
                          (dir / "x.mp4").string() + " --to 0.1 --run-dir " + runDir());
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.output.find("ffmpeg not found"), std::string::npos) << f.output;
}

TEST(RenderProgram, VideoHoldsH264AndTheMusic)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    if (Nimbra::FindExecutable("ffmpeg").empty() || Nimbra::FindExecutable("ffprobe").empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = scratch("video");
    const Outcome r = run(renderer() + " -q --run-dir " + runDir() + " --size 320x180 --fps 30 --from 2 --to 3 -o " +
                          (dir / "clip.mp4").string());
    ASSERT_EQ(r.status, 0) << r.output;
    const Outcome probe = run("ffprobe -v error -show_entries stream=codec_name,nb_frames,width -of csv=p=0 " +
                              (dir / "clip.mp4").string());
    ASSERT_EQ(probe.status, 0) << probe.output;
    // ffprobe prints the fields in its own order, not the requested one: codec, width, then
    // frames. One second at 30 fps gives the 30.
    EXPECT_NE(probe.output.find("h264,320,30"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("mp3"), std::string::npos) << probe.output;

    // The video is not overwritten unless asked to.
    const std::string again = renderer() + " -q --run-dir " + runDir() +
                              " --size 320x180 --fps 30 --from 2 --to 2.1 -o " + (dir / "clip.mp4").string();
    const Outcome refused = run(again);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find((dir / "clip.mp4").string() + " exists: give --force to overwrite it"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(run(again + " --force").status, 0);
}

namespace {

// Renders one frame with extra options into a folder called name and reads it back. The time is
// formatted with three decimals just as the renderer names its file, so 30.0 leads to
// at_30.000.png. Each picture of a test needs another name.
Picture renderOne(const std::string& name, const std::string& extra, double at)
{
    const fs::path dir = scratch(name);
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", at);
    const Outcome r = run(renderer() + " -q --run-dir " + runDir() + " --size 320x180 --png " + dir.string() +
                          " --at " + time + " " + extra);
    EXPECT_EQ(r.status, 0) << r.output;
    return readPng(dir / (std::string("at_") + time + ".png"));
}

// Counts pixels in which at least one channel differs, with no tolerance. It stops at the end of
// the smaller picture, so two empty ones give 0; a caller that expects 0 should check the size
// first.
int differingPixels(const Picture& a, const Picture& b)
{
    int n = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
        n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return n;
}

// Mean difference of the column profiles (each column's mean over the upper middle
// rows, which evens out the static grain), with b shifted by dx columns.
double shiftedDifference(const Picture& a, const Picture& b, int dx)
{
    // Averages rows 45 to 89 of a picture 180 rows high, for one column and one channel.
    auto profile = [](const Picture& p, int x, int c) {
        double sum = 0.0;
        for (int y = p.height / 4; y < p.height / 2; ++y)
            sum += p.rgb[(y * p.width + x) * 3 + c];
        return sum / (p.height / 2 - p.height / 4);
    };
    double sum = 0.0;
    int n = 0;
    // The margin of 40 columns keeps x + dx inside the picture as long as dx stays within 40
    // either way. With 320 columns and shifts up to 30, the columns read in b lie between 10 and
    // 309.
    for (int x = 40; x < a.width - 40; ++x)
        for (int c = 0; c < 3; ++c) {
            sum += std::fabs(profile(a, x, c) - profile(b, x + dx, c));
            ++n;
        }
    return sum / n;
}

} // namespace

// Part 0 draws the sky behind its particle swarm at the origin; cameras far from the
// swarm and looking away from it see only the sky (and the overlay).
TEST(RenderProgram, SkyTurnsWithTheCameraButNotWithItsPosition)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    // The three cameras differ in one respect each: moved changes only the position, by 250 and
    // 60, and turned only the yaw, by 4 degrees.
    const Picture here = renderOne("sky_here", "--track Part=0 --camera -300,0,0,180,10,0,60", 30.0);
    const Picture moved = renderOne("sky_moved", "--track Part=0 --camera -300,250,60,180,10,0,60", 30.0);
    const Picture turned = renderOne("sky_turned", "--track Part=0 --camera -300,0,0,184,10,0,60", 30.0);
    ASSERT_EQ(here.width, 320);
    // Exactly equal: any influence of the position on the sky, however small, fails here.
    EXPECT_EQ(differingPixels(here, moved), 0);
    EXPECT_GT(differingPixels(here, turned), 320 * 180 / 4);
    double best = 1e9;
    int bestShift = 0;
    // If the 60 degrees span the width, 4 degrees come to roughly 20 columns; if they span the
    // height, to about 11. Both lie within the 30 tried, and either direction is accepted.
    for (int dx = -30; dx <= 30; ++dx) {
        const double d = shiftedDifference(here, turned, dx);
        if (d < best)
            best = d, bestShift = dx;
    }
    EXPECT_NE(bestShift, 0);
    // A real turn moves the same sky sideways, so at the best shift the profiles must agree at
    // least twice as well as unshifted. A sky that merely changed its look would not pass.
    EXPECT_LT(best, 0.5 * shiftedDifference(here, turned, 0)) << "best shift " << bestShift;
}

// Part 1 shows the stage floor below the sky: the shake moves it, and a frame reached
// after a run of shaken frames equals the same frame rendered on its own.
TEST(RenderProgram, CameraShakeMovesTheViewAndNeverAccumulates)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    const Picture still = renderOne("shake_still", "--track Part=1 --track Camshake=0", 100.0);
    const Picture shaken = renderOne("shake_single", "--track Part=1 --track Camshake=3", 100.0);
    // The limit is below one percent of the 57600 pixels, just enough to prove that the shake has
    // a visible effect.
    EXPECT_GT(differingPixels(still, shaken), 500);

    const fs::path dir = scratch("shake_run");
    // Frames 5994 to 6000 are written, and all those before run with the shake as well. If each
    // frame added its shake to the last camera, the sum would show by frame 6000, which lies at
    // 100 s like the single picture.
    const Outcome r = run(renderer() + " -q --run-dir " + runDir() + " --size 320x180 --png " + dir.string() +
                          " --from 99.9 --to 100.01 --track Part=1 --track Camshake=3");
    ASSERT_EQ(r.status, 0) << r.output;
    const Picture last = readPng(dir / "frame_006000.png");
    EXPECT_EQ(differingPixels(shaken, last), 0);
}
