// A range divided into chunks: segments joined without re-encoding, --jobs on this
// machine, the render-farm scripts with GNU parallel and as Slurm array tasks. Every
// way gives, decoded, the frames of the range rendered in one piece (all lossless).

#include "offline_runs.h"

#include <csignal>
#include <cstdlib>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace OfflineRuns;

namespace {

// Every test takes its own name below this folder (join, jobs, farm, slurm), because scratch()
// empties the folder it returns.
const char* const Root = "app_offline_chunks_test";

std::string sourceDir()
{
    return NIMBRA_SOURCE_DIR;
}

// One piece of the range, as reference.
Decoded onePiece(const fs::path& dir, const std::string& range)
{
    // The range goes into the command as it stands, so it must already be valid shell text. With
    // --crf 0 the encoding loses nothing, which lets callers compare decoded bytes for equality.
    // Failures are recorded with EXPECT, since gtest's ASSERT needs a function that returns void.
    const Outcome r = run(render("--crf 0 " + range + " -o " + shellQuoted(dir / "one.mp4")));
    EXPECT_EQ(r.status, 0) << r.output;
    Decoded d = decode(dir / "one.mp4");
    EXPECT_EQ(d.status, 0) << d.messages;
    return d;
}

// The message of a join, which must fail.
std::string joinFailure(const fs::path& segments, const fs::path& video)
{
    const Outcome r = run(render("--join " + shellQuoted(segments) + " -o " + shellQuoted(video)));
    EXPECT_EQ(r.status, 1) << r.output;
    return r.output;
}

// Removing the target first clears what an earlier case spoiled. Without options, fs::copy takes
// the files directly in the folder and does not descend into subfolders, enough for a flat folder
// of segments.
void copyFolder(const fs::path& from, const fs::path& to)
{
    fs::remove_all(to);
    fs::copy(from, to);
}

} // namespace

TEST(Chunks, JoinedSegmentsEqualOnePieceAndBadSegmentsAreRefused)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = scratch(Root, "join");
    const std::string range = "--from 2 --to 5";
    const Decoded one = onePiece(dir, range);

    // The three chunks at once, as three machines would render them.
    const fs::path segs = dir / "segs";
    // The commands run in the background and write to one folder that does not exist yet, so its
    // creation by several processes at once is part of the test.
    std::string script;
    for (int i = 1; i <= 3; ++i)
        script += render("--crf 0 " + range + " --chunk " + std::to_string(i) + "/3 -o " + shellQuoted(segs)) + " & p" +
                  std::to_string(i) + "=$!; ";
    script += "wait $p1 && wait $p2 && wait $p3";
    Outcome r = run("sh -c \"" + script + "\"");
    ASSERT_EQ(r.status, 0) << r.output;
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(fs::exists(segs / ("segment_000" + std::to_string(i) + ".mp4"))) << i;
    // Three seconds at the default 60 fps are 180 frames, 60 for each chunk. Comparing the whole
    // text also proves that there is just one stream.
    EXPECT_EQ(streams(segs / "segment_0002.mp4"), "h264,60\n"); // no sound

    r = run(render("--join " + shellQuoted(segs) + " -o " + shellQuoted(dir / "joined.mp4")));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(streams(dir / "joined.mp4"), streams(dir / "one.mp4"));
    // The comparison above would also hold if both videos lacked sound, so the music is looked for
    // separately.
    EXPECT_NE(streams(dir / "joined.mp4").find("mp3,"), std::string::npos);
    const Decoded joined = decode(dir / "joined.mp4");
    ASSERT_EQ(joined.status, 0) << joined.messages;
    // A 4:2:0 frame takes one and a half bytes per pixel: 320 x 180 x 3 / 2 = 86400 bytes, or
    // 15552000 for 180 frames. A frame lost or doubled at a seam changes this size.
    EXPECT_EQ(joined.pixels.size(), 180u * 320 * 180 * 3 / 2);
    // Comparing inside EXPECT_TRUE keeps gtest from printing two strings of some 15 MB when they
    // differ.
    EXPECT_TRUE(joined.pixels == one.pixels) << "the joined frames differ from the one piece";

    // Nothing is overwritten without --force.
    EXPECT_NE(
        joinFailure(segs, dir / "joined.mp4").find(dir.string() + "/joined.mp4 exists: give --force to overwrite it"),
        std::string::npos);
    r = run(render("--crf 0 " + range + " --chunk 2/3 -o " + shellQuoted(segs)));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(segs.string() + "/segment_0002.mp4 exists: give --force to overwrite it"),
              std::string::npos)
        << r.output;
    // Success here also shows that the refused chunk command above left segment 2 usable.
    r = run(render("--join " + shellQuoted(segs) + " -o " + shellQuoted(dir / "joined.mp4") + " --force"));
    EXPECT_EQ(r.status, 0) << r.output;

    const fs::path bad = dir / "bad";
    const fs::path second = bad / "segment_0002.mp4";
    // Each case damages or replaces only segment 2, so the message has to name that file and the
    // reason that fits the damage.
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string message;
    } cases[] = {
        {"missing", [&] { fs::remove(second); }, "Missing segment " + second.string() + " (part 2 of 3)"},
        {"truncated", [&] { fs::resize_file(second, fs::file_size(second) / 2); },
         "Damaged segment " + second.string() + ": it can not be read"},
        {"another part",
         [&] { fs::copy_file(segs / "segment_0003.mp4", second, fs::copy_options::overwrite_existing); },
         "Foreign segment " + second.string() + ": it holds part 3 of 3, not part 2"},
        {"not a segment", [&] { fs::copy_file(dir / "one.mp4", second, fs::copy_options::overwrite_existing); },
         "Foreign segment " + second.string() + ": it was not written by nimbra-render --chunk"},
        {"another render",
         [&] {
             // The tag's text is kept up to " job " and given a different identity; cutting there
             // also drops the newline that ffprobe prints. The stream is copied unchanged, so
             // nothing but the identity can give the segment away.
             const std::string comment = run("ffprobe -v error -show_entries format_tags=comment -of "
                                             "default=nw=1:nk=1 " +
                                             shellQuoted(segs / "segment_0002.mp4"))
                                             .output;
             const std::string other = comment.substr(0, comment.find(" job ")) + " job 0123456789abcdef";
             const Outcome c = run("ffmpeg -v error -y -i " + shellQuoted(segs / "segment_0002.mp4") +
                                   " -c copy -metadata comment='" + other + "' -f mp4 " + shellQuoted(second));
             // A failing ASSERT leaves only this lambda, not the test: the loop below still goes
             // on to the join.
             ASSERT_EQ(c.status, 0) << c.output;
         },
         "Foreign segment " + second.string() + ": it belongs to another render"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that the damage of one case can not cause the message of
        // the next.
        copyFolder(segs, bad);
        c.spoil();
        const std::string message = joinFailure(bad, dir / "bad.mp4");
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        // A refused join must leave no output. A file left here would also make the next case fail
        // for the wrong reason, as an existing video is refused without --force.
        EXPECT_FALSE(fs::exists(dir / "bad.mp4")) << c.what;
    }
}

namespace {

// Runs a command line in a process group of its own.
pid_t startGroup(const std::string& command)
{
    // Parent and child both call setpgid, so the group exists before the parent goes on, whichever
    // of them runs first. The exec in the command replaces the shell with the renderer: the
    // returned pid is then the renderer's own, and waitpid gives its exit status. This works for a
    // single command, not for a list.
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", ("exec " + command + " >/dev/null 2>&1").c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stream buffers that the
        // child inherited from the test program.
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

// Signal 0 delivers nothing and only asks whether the group can be signalled. A process that ended
// but was not waited for still counts, so the leader must be reaped with waitpid before this can
// become false.
bool groupAlive(pid_t group)
{
    return kill(-group, 0) == 0;
}

} // namespace

// Ctrl+C reaches every process of the terminal's group: all of them stop, the
// finished segments stay, and the same command afterwards renders only the rest.
TEST(Chunks, JobsGiveTheSameVideoAndAnInterruptionKeepsTheFinishedSegments)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = scratch(Root, "jobs");
    const std::string range = "--fps 30 --from 1 --to 3";
    const Decoded one = onePiece(dir, range);

    // Six parts of 10 frames for two processes: parts 1, 3, 5 and 2, 4, 6.
    const fs::path video = dir / "jobs.mp4", parts = dir / "jobs.mp4.parts";
    const std::string command = render("--crf 0 " + range + " --jobs 2 --chunk-frames 10 -o " + shellQuoted(video));
    const pid_t group = startGroup(command);
    // Waits at most 6000 x 10 ms, one minute, for the first finished part, so that the
    // interruption comes when there is something to keep.
    for (int i = 0; i < 6000 && !fs::exists(parts / "segment_0001.mp4"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(parts / "segment_0001.mp4"));
    kill(-group, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(group, &status, 0), group);
    // The renderer must end by its own exit and not be killed by the signal; 130 is the shell's
    // convention of 128 plus SIGINT's number, 2.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // The other processes may need a moment longer than the leader, so they get up to five seconds
    // to go.
    for (int i = 0; i < 500 && groupAlive(group); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(groupAlive(group)) << "a process of the run is still there";
    EXPECT_FALSE(fs::exists(video));
    EXPECT_TRUE(fs::exists(parts / "segment_0001.mp4"));
    int kept = 0;
    for (const auto& e : fs::directory_iterator(parts)) {
        EXPECT_EQ(e.path().string().find("partial"), std::string::npos) << e.path();
        ++kept;
    }
    // Fewer than six entries prove that the signal came in the middle of the run; otherwise the
    // second run would have nothing left to render.
    EXPECT_LT(kept, 6);

    // The command is repeated without --force: parts that are already there must be taken over,
    // not refused. The parts folder goes once the video is complete.
    const Outcome r = run(command);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(fs::exists(parts));
    const Decoded jobs = decode(video);
    ASSERT_EQ(jobs.status, 0) << jobs.messages;
    EXPECT_EQ(jobs.pixels.size(), 60u * 320 * 180 * 3 / 2);
    EXPECT_TRUE(jobs.pixels == one.pixels) << "the frames of --jobs differ from the one piece";
}

TEST(RenderFarm, ParallelScriptRendersTheChunksOnThisMachine)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    if (!haveFfmpeg() || run("command -v parallel").status != 0)
        GTEST_SKIP() << "ffmpeg or GNU parallel is not installed";
    const fs::path dir = scratch(Root, "farm");
    const std::string range = "--from 1 --to 2";
    const Decoded one = onePiece(dir, range);
    {
        // A comment, an empty line and ":", GNU parallel's name for the local machine without ssh.
        // The block closes the file, so its text is written out before the script reads it.
        std::ofstream hosts(dir / "hosts");
        hosts << "# this machine alone\n\n:\n";
    }
    const std::string script = sourceDir() + "/tools/renderfarm/render.sh";
    const std::string common = " --program " + shellQuoted(renderer()) + " --run-dir " + shellQuoted(runDir());
    const Outcome r = run(script + " " + shellQuoted(dir / "hosts") + " -n 3 -o " + shellQuoted(dir / "farm.mp4") +
                          common + " -- --size 320x180 --crf 0 " + range);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(streams(dir / "farm.mp4").find("mp3,"), std::string::npos);
    const Decoded farm = decode(dir / "farm.mp4");
    ASSERT_EQ(farm.status, 0) << farm.messages;
    EXPECT_EQ(farm.pixels.size(), 60u * 320 * 180 * 3 / 2);
    EXPECT_TRUE(farm.pixels == one.pixels) << "the farm's frames differ from the one piece";

    // What comes from the hosts file or the command line never runs as a command.
    const fs::path marker = dir / "injected";
    {
        std::ofstream hosts(dir / "bad_hosts");
        hosts << ":\nhost;touch " << marker.string() << "\n";
    }
    // Single quotes around the odd values make the outer shell pass them on literally, so only the
    // script itself could run them. {= and =} enclose a Perl expression in GNU parallel. The last
    // case relies on farm.mp4 from the successful run above.
    struct Case {
        fs::path hosts;
        std::string options;
        std::string message;
    } cases[] = {
        {dir / "bad_hosts", "-n 2", "line 2 is not a host ([CPUS/][USER@]HOST or :): \"host;touch"},
        {dir / "hosts", "-n '2;touch " + marker.string() + "'", "-n must be a whole number from 1 to 9999"},
        {dir / "hosts", "--per-host '$(touch " + marker.string() + ")'", "--per-host must be a whole number"},
        {dir / "hosts", "-- --track 'a{=system(\"touch " + marker.string() + "\")=}=1'",
         "braces are not allowed in what is sent to the hosts"},
        {dir / "hosts", "-- --jobs 3", "nimbra-render option \"--jobs\" is not for the farm"},
        {dir / "hosts", "-o " + shellQuoted(dir / "farm.mp4"), "farm.mp4 exists: give --force to overwrite it"},
    };
    for (const Case& c : cases) {
        const Outcome bad = run(script + " " + shellQuoted(c.hosts) + common + " " + c.options);
        EXPECT_EQ(bad.status, 2) << c.options << ": " << bad.output;
        EXPECT_NE(bad.output.find(c.message), std::string::npos) << c.options << ": " << bad.output;
    }
    // Checked once after the loop: a touch run by any of the cases would have left this file.
    EXPECT_FALSE(fs::exists(marker));
}

// The job-array script run as Slurm would run its three tasks, then the join.
TEST(RenderFarm, SlurmArrayTasksRenderTheirChunks)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = scratch(Root, "slurm");
    const std::string range = "--from 1 --to 2";
    const Decoded one = onePiece(dir, range);
    // The array starts at 4 to show that a chunk's number comes from the task's distance to the
    // lowest index: task 5 of 4 to 6 is chunk 2 of 3. The relative folder "segments" given below
    // ends up in SLURM_SUBMIT_DIR.
    const std::string env =
        "SLURM_ARRAY_TASK_MIN=4 SLURM_ARRAY_TASK_MAX=6 SLURM_CPUS_PER_TASK=2 SLURM_SUBMIT_DIR=" + shellQuoted(dir) +
        " NIMBRA_RENDER=" + shellQuoted(renderer()) + " NIMBRA_RUN_DIR=" + shellQuoted(runDir());
    for (int task = 4; task <= 6; ++task) {
        const Outcome r = run("env SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " " + env + " bash " +
                              shellQuoted(sourceDir() + "/tools/renderfarm/render.slurm") +
                              " segments --size 320x180 --crf 0 " + range);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("chunk " + std::to_string(task - 3) + " of 3 on "), std::string::npos) << r.output;
    }
    Outcome r = run(render("--join " + shellQuoted(dir / "segments") + " -o " + shellQuoted(dir / "slurm.mp4")));
    ASSERT_EQ(r.status, 0) << r.output;
    const Decoded slurm = decode(dir / "slurm.mp4");
    ASSERT_EQ(slurm.status, 0) << slurm.messages;
    EXPECT_TRUE(slurm.pixels == one.pixels) << "the array's frames differ from the one piece";

    // The quotes keep the semicolon inside the variable's value, so the script sees one task
    // number that is not a number and must refuse it.
    r = run("env SLURM_ARRAY_TASK_ID='1;true' " + env + " bash " +
            shellQuoted(sourceDir() + "/tools/renderfarm/render.slurm") + " segments");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("not a task of a job array"), std::string::npos) << r.output;
}
