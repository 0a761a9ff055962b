/*
 * Starts ffmpeg as a child process and feeds it raw RGBA frames through a pipe on its standard
 * input. The constructor builds the command, forks and waits until the exec has succeeded or
 * failed; Write then pushes frames, and Finish closes the pipe, which ffmpeg sees as the end of
 * the video, and checks the exit status. The pipe and process id are set to -1 once closed or
 * reaped, so the destructor cleans up only what is left.
 */
#include "app/videooutput.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/fail.h"

namespace fs = std::filesystem;

namespace Nimbra {

std::string FindExecutable(const std::string& name)
{
    if (name.empty())
        return "";
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    for (const std::string& dir : SplitList(path ? path : "/usr/bin:/bin", ':')) {
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        // Directories usually carry the execute bit too, so access alone would accept them.
        if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate))
            return candidate;
    }
    return "";
}

std::vector<std::string> VideoEncoderArguments(const RenderOptions& o)
{
    return {"-c:v", "libx264", "-preset", "medium", "-crf", std::to_string(o.Crf), "-pix_fmt", "yuv420p"};
}

std::string FindFfprobe(const RenderOptions& o)
{
    const size_t slash = o.Ffmpeg.rfind('/');
    if (slash == std::string::npos)
        return FindExecutable("ffprobe");
    // Keeping the slash makes the lookup use this path alone: "/opt/bin/ffmpeg" gives
    // "/opt/bin/ffprobe", without a search of PATH.
    return FindExecutable(o.Ffmpeg.substr(0, slash + 1) + "ffprobe");
}

VideoSink::VideoSink(const RenderOptions& o, const std::string& musicPath) : VideoSink(o, o.Path, musicPath, "") {}

VideoSink::VideoSink(const RenderOptions& o, const std::string& path, const std::string& musicPath,
                     const std::string& comment)
{
    const std::string program = FindExecutable(o.Ffmpeg);
    if (program.empty())
        fail("ffmpeg not found (\"" + o.Ffmpeg +
             "\"): install ffmpeg, or name it with --ffmpeg, or write PNG "
             "frames with --png");
    char number[64];
    mCommand = {program, "-hide_banner", "-loglevel",
                "error", "-nostdin",     "-y",
                "-f",    "rawvideo",     "-pixel_format",
                "rgba",  "-video_size",  std::to_string(o.Width) + "x" + std::to_string(o.Height)};
    std::snprintf(number, sizeof number, "%.6f", o.Fps);
    mCommand.insert(mCommand.end(), {"-framerate", number, "-i", "pipe:0"});
    const std::vector<std::string> encoder = VideoEncoderArguments(o);
    if (musicPath.empty()) {
        mCommand.insert(mCommand.end(), encoder.begin(), encoder.end());
        mCommand.insert(mCommand.end(), {"-an", "-metadata", "comment=" + comment, "-f", "mp4", path});
    } else {
        // The music starts at the first frame at or after From: at 60 fps, 1.01 gives 60.6,
        // rounded up to 61, so 1.016667 s. The 1e-6 keeps rounding noise just above a whole frame
        // from adding another.
        std::snprintf(number, sizeof number, "%.6f", std::ceil(o.From * o.Fps - 1e-6) / o.Fps);
        mCommand.insert(mCommand.end(), {"-ss", number, "-i", musicPath, "-map", "0:v:0", "-map", "1:a:0"});
        mCommand.insert(mCommand.end(), encoder.begin(), encoder.end());
        mCommand.insert(mCommand.end(), {"-c:a", "copy", "-shortest", "-movflags", "+faststart", path});
    }

    int data[2], status[2];
    if (pipe(data) != 0 || pipe2(status, O_CLOEXEC) != 0)
        fail(std::string("Can not start ffmpeg: ") + std::strerror(errno));
    // Without this ffmpeg would inherit the write end of its own input and never see it close.
    fcntl(data[1], F_SETFD, FD_CLOEXEC);
    // A write to an ffmpeg that has exited then returns an error instead of killing the renderer.
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = fork();
    if (pid < 0)
        fail(std::string("Can not start ffmpeg: ") + std::strerror(errno));
    if (pid == 0) {
        // Its own process group: Ctrl+C on the terminal reaches the renderer only, which
        // then ends the video properly.
        setpgid(0, 0);
        dup2(data[0], 0);
        close(data[0]);
        close(status[0]);
        std::vector<char*> argv;
        for (std::string& s : mCommand)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        const int error = errno;
        (void)!write(status[1], &error, sizeof error);
        _exit(127);
    }
    close(data[0]);
    close(status[1]);
    int error = 0;
    // A successful exec closes the child's write end, so this reads 0 bytes; a failed one delivers
    // its errno.
    const ssize_t n = read(status[0], &error, sizeof error);
    close(status[0]);
    mPid = pid;
    mPipe = data[1];
    if (n == static_cast<ssize_t>(sizeof error)) {
        close(mPipe);
        mPipe = -1;
        // The destructor does not run when a constructor raises, so the child is reaped here.
        waitForExit();
        fail("Can not start " + program + ": " + std::strerror(error));
    }
}

VideoSink::~VideoSink()
{
    if (mPipe >= 0)
        close(mPipe);
    mPipe = -1;
    if (mPid > 0)
        waitForExit();
}

int VideoSink::waitForExit()
{
    int status = 0;
    while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
    }
    mPid = -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Death by a signal follows the shell's convention: signal 9 gives 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void VideoSink::Write(const ScheduledFrame&, const uint8_t* rgba, int width, int height)
{
    // The cast comes first so that the product is computed as size_t, not int.
    size_t left = static_cast<size_t>(width) * height * 4;
    const uint8_t* p = rgba;
    while (left > 0) {
        // A pipe may take only part of a frame, so the loop continues from the first unsent byte.
        const ssize_t n = write(mPipe, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(mPipe);
            mPipe = -1;
            const int code = waitForExit();
            fail("ffmpeg exited (status " + std::to_string(code) + ") while receiving frames");
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void VideoSink::Finish()
{
    if (mPipe >= 0)
        close(mPipe);
    mPipe = -1;
    const int code = waitForExit();
    if (code != 0)
        fail("ffmpeg failed (status " + std::to_string(code) + ")");
}

} // namespace Nimbra
