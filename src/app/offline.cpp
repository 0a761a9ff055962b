#include "app/offline.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/production.h"
#include "demo/demo.h"
#include "ostra/globals.h"
#include "ostra/sync/syncdevice.h"
#include "platform/audio/bass.h"
#include "platform/d3d10/d3d10.h"
#include "quor/clock.h"
#include "quor/messagebox.h"
#include "rastel/device.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/texture.h"
#include "rastel/view.h"

namespace fs = std::filesystem;

namespace Nimbra {

namespace {

[[noreturn]] void fail(const std::string& message)
{
    throw Quor::Exception(message.c_str());
}

double parseNumber(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != 0 || errno != 0 || !std::isfinite(v))
        fail("Invalid number for " + option + ": \"" + text + "\"");
    return v;
}

int parseInt(const std::string& option, const std::string& text, int low, int high)
{
    const double v = parseNumber(option, text);
    if (v != std::floor(v) || v < low || v > high)
        fail("Invalid value for " + option + ": \"" + text + "\" (a whole number from " + std::to_string(low) +
             " to " + std::to_string(high) + ")");
    return static_cast<int>(v);
}

std::vector<std::string> splitList(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, separator))
        parts.push_back(item);
    if (!text.empty() && text.back() == separator)
        parts.push_back("");
    return parts;
}

double realSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string clockText(double seconds)
{
    if (!(seconds >= 0.0) || seconds > 359999.0)
        return "--:--";
    const int s = static_cast<int>(seconds + 0.5);
    char buffer[32];
    if (s >= 3600)
        std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%d:%02d", s / 60, s % 60);
    return buffer;
}

// Set by Ctrl+C (or a termination request): the run ends after the current frame,
// so a video written so far is finished properly.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int)
{
    interrupted = 1;
}

// Shows an exception on standard error rather than in a box.
int errorToStderr(const Quor::MessageBoxRequest& request)
{
    std::fprintf(stderr, "nimbra-render: %s\n", request.Message.GetData());
    std::fflush(stderr);
    return Quor::MessageBoxResultOK;
}

} // namespace

std::string RenderUsage()
{
    return "Usage: nimbra-render [options]\n"
           "Renders the production headless at a fixed frame rate with an exact music clock.\n"
           "Run it in the content folder (build/run) or name it with --run-dir.\n"
           "\n"
           "Output:\n"
           "  -o, --output FILE      write an MP4 (H.264 and the music) to FILE (default nimbra.mp4)\n"
           "  --png DIR              write PNG frames into DIR instead (frame_NNNNNN.png, at_SECONDS.png)\n"
           "\n"
           "Frames:\n"
           "  --fps N                frames per second (default 60)\n"
           "  --from SECONDS         start of the range (default 0)\n"
           "  --to SECONDS           end of the range, exclusive (default: the production's end)\n"
           "  --at T1,T2,...         only single frames at these music times (PNG only)\n"
           "  --warmup N             frames rendered but not written before each --at time (default 0)\n"
           "  --no-warmup            skip the start-up draw of every part that has the driver compile\n"
           "                         its shaders before the first frame (frames stay the same)\n"
           "  --size WxH             frame size (default 1280x720)\n"
           "  --no-antialias         leave out the edge anti-aliasing of the final pass\n"
           "  --scale F              draw the scene at F times the frame size in each direction\n"
           "                         (0.5 to 1, default 1) and scale it up, as the player does when slow\n"
           "\n"
           "Overrides (for looking at one thing):\n"
           "  --track NAME=VALUE     hold the sync track NAME at VALUE (repeatable), e.g. --track Part=1\n"
           "  --camera X,Y,Z,YAW,PITCH,ROLL,FOV\n"
           "                         put every camera path at this fixed camera\n"
           "\n"
           "Other:\n"
           "  --run-dir DIR          the folder with cache/, syncdata/ and music.mp3 (default .)\n"
           "  --ffmpeg PATH          the ffmpeg program (default: ffmpeg from PATH)\n"
           "  --crf N                H.264 quality, 0 (lossless) to 51 (default 18)\n"
           "  -q, --quiet            no progress line\n"
           "  -h, --help             this text\n";
}

RenderOptions ParseRenderOptions(const std::vector<std::string>& args)
{
    RenderOptions o;
    bool hasPng = false, hasVideo = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                fail("Missing value for " + a);
            return args[++i];
        };
        if (a == "-h" || a == "--help") {
            o.Help = true;
        } else if (a == "-q" || a == "--quiet") {
            o.Quiet = true;
        } else if (a == "-o" || a == "--output") {
            o.Path = value();
            hasVideo = true;
        } else if (a == "--png") {
            o.Path = value();
            o.Output = RenderOptions::Png;
            hasPng = true;
        } else if (a == "--fps") {
            o.Fps = parseNumber(a, value());
            if (!(o.Fps >= 1.0 && o.Fps <= 1000.0))
                fail("Invalid value for --fps: frames per second from 1 to 1000");
        } else if (a == "--from") {
            o.From = parseNumber(a, value());
            if (o.From < 0.0)
                fail("Invalid value for --from: the music starts at 0");
        } else if (a == "--to") {
            o.To = parseNumber(a, value());
            o.HasTo = true;
        } else if (a == "--at") {
            for (const std::string& t : splitList(value(), ',')) {
                const double v = parseNumber(a, t);
                if (v < 0.0)
                    fail("Invalid value for --at: the music starts at 0");
                o.At.push_back(v);
            }
        } else if (a == "--warmup") {
            o.Warmup = parseInt(a, value(), 0, 100000);
        } else if (a == "--no-warmup") {
            o.DriverWarmUp = false;
        } else if (a == "--no-antialias") {
            o.AntiAlias = false;
        } else if (a == "--scale") {
            o.SceneScale = parseNumber(a, value());
            if (!(o.SceneScale >= 0.5 && o.SceneScale <= 1.0))
                fail("Invalid value for --scale: from 0.5 to 1");
        } else if (a == "--size") {
            const std::string& v = value();
            const size_t x = v.find('x');
            if (x == std::string::npos)
                fail("Invalid value for --size: \"" + v + "\" (WIDTHxHEIGHT)");
            o.Width = parseInt(a, v.substr(0, x), 16, 8192);
            o.Height = parseInt(a, v.substr(x + 1), 16, 8192);
        } else if (a == "--track") {
            const std::string& v = value();
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                fail("Invalid value for --track: \"" + v + "\" (NAME=VALUE)");
            const std::string name = v.substr(0, eq);
            if (name.find('/') != std::string::npos)
                fail("Invalid track name for --track: \"" + name + "\"");
            o.Tracks.emplace_back(name, static_cast<float>(parseNumber(a, v.substr(eq + 1))));
        } else if (a == "--camera") {
            const std::vector<std::string> parts = splitList(value(), ',');
            if (parts.size() != 7)
                fail("Invalid value for --camera: seven numbers X,Y,Z,YAW,PITCH,ROLL,FOV");
            for (int k = 0; k < 7; ++k)
                o.Camera[k] = static_cast<float>(parseNumber(a, parts[k]));
            o.HasCamera = true;
        } else if (a == "--run-dir") {
            o.RunDir = value();
        } else if (a == "--ffmpeg") {
            o.Ffmpeg = value();
        } else if (a == "--crf") {
            o.Crf = parseInt(a, value(), 0, 51);
        } else {
            fail("Unknown option \"" + a + "\" (see --help)");
        }
    }
    if (hasPng && hasVideo)
        fail("Give either --png or --output, not both");
    if (!o.At.empty() && o.Output != RenderOptions::Png)
        fail("--at writes single frames: use it with --png");
    if (!o.At.empty() && o.HasTo)
        fail("Give either --at or a range (--from, --to), not both");
    if (o.HasTo && o.To <= o.From)
        fail("Invalid range: --to must be later than --from");
    return o;
}

std::vector<ScheduledFrame> ScheduleFrames(const RenderOptions& o)
{
    std::vector<ScheduledFrame> frames;
    if (o.At.empty()) {
        const long first = static_cast<long>(std::ceil(o.From * o.Fps - 1e-6));
        for (long k = first;; ++k) {
            const double t = k / o.Fps;
            if (o.HasTo && t >= o.To - 1e-9)
                break;
            frames.push_back(ScheduledFrame{t, true, static_cast<int>(k)});
            if (t > EndTime)
                break;
        }
        return frames;
    }
    std::vector<std::pair<double, int>> times;
    for (size_t i = 0; i < o.At.size(); ++i)
        times.emplace_back(o.At[i], static_cast<int>(i));
    std::stable_sort(times.begin(), times.end());
    double previous = -1.0;
    for (const auto& [t, index] : times) {
        if (!frames.empty() && t == previous)
            continue; // the same time twice is one frame
        for (int w = o.Warmup; w >= 1; --w) {
            const double wt = t - w / o.Fps;
            if (wt > previous && wt >= 0.0)
                frames.push_back(ScheduledFrame{wt, false, -1});
        }
        frames.push_back(ScheduledFrame{t, true, index});
        previous = t;
    }
    return frames;
}

std::string FrameFileName(const RenderOptions& o, const ScheduledFrame& frame)
{
    char name[64];
    if (o.At.empty())
        std::snprintf(name, sizeof name, "frame_%06d.png", frame.Number);
    else
        std::snprintf(name, sizeof name, "at_%.3f.png", frame.Time);
    return name;
}

// ---------------------------------------------------------------------------------
// PNG output

void WritePng(const std::string& path, const uint8_t* rgba, int width, int height)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail("Can not write " + path + ": " + std::strerror(errno));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_compression_level(png, 6);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = rgba + static_cast<size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                row[x * 3 + 0] = src[x * 4 + 0];
                row[x * 3 + 1] = src[x * 4 + 1];
                row[x * 3 + 2] = src[x * 4 + 2];
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed)
        fail("Can not write " + path);
}

PngSink::PngSink(const RenderOptions& options) : mOptions(options)
{
    std::error_code ec;
    fs::create_directories(options.Path, ec);
    if (!fs::is_directory(options.Path))
        fail("Can not create the folder " + options.Path);
}

void PngSink::Write(const ScheduledFrame& frame, const uint8_t* rgba, int width, int height)
{
    WritePng((fs::path(mOptions.Path) / FrameFileName(mOptions, frame)).string(), rgba, width, height);
}

// ---------------------------------------------------------------------------------
// Video output through ffmpeg

std::string FindExecutable(const std::string& name)
{
    if (name.empty())
        return "";
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    for (const std::string& dir : splitList(path ? path : "/usr/bin:/bin", ':')) {
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate))
            return candidate;
    }
    return "";
}

VideoSink::VideoSink(const RenderOptions& o, const std::string& musicPath)
{
    const std::string program = FindExecutable(o.Ffmpeg);
    if (program.empty())
        fail("ffmpeg not found (\"" + o.Ffmpeg + "\"): install ffmpeg, or name it with --ffmpeg, or write PNG "
             "frames with --png");
    char number[64];
    mCommand = {program, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "rawvideo",
                "-pixel_format", "rgba", "-video_size", std::to_string(o.Width) + "x" + std::to_string(o.Height)};
    std::snprintf(number, sizeof number, "%.6f", o.Fps);
    mCommand.insert(mCommand.end(), {"-framerate", number, "-i", "pipe:0"});
    std::snprintf(number, sizeof number, "%.6f", std::ceil(o.From * o.Fps - 1e-6) / o.Fps);
    mCommand.insert(mCommand.end(), {"-ss", number, "-i", musicPath, "-map", "0:v:0", "-map", "1:a:0",
                                     "-c:v", "libx264", "-preset", "medium", "-crf", std::to_string(o.Crf),
                                     "-pix_fmt", "yuv420p", "-c:a", "copy", "-shortest", "-movflags",
                                     "+faststart", o.Path});

    int data[2], status[2];
    if (pipe(data) != 0 || pipe2(status, O_CLOEXEC) != 0)
        fail(std::string("Can not start ffmpeg: ") + std::strerror(errno));
    fcntl(data[1], F_SETFD, FD_CLOEXEC);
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
    const ssize_t n = read(status[0], &error, sizeof error);
    close(status[0]);
    mPid = pid;
    mPipe = data[1];
    if (n == static_cast<ssize_t>(sizeof error)) {
        close(mPipe);
        mPipe = -1;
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
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void VideoSink::Write(const ScheduledFrame&, const uint8_t* rgba, int width, int height)
{
    size_t left = static_cast<size_t>(width) * height * 4;
    const uint8_t* p = rgba;
    while (left > 0) {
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

// ---------------------------------------------------------------------------------
// Working folder with overrides

void WriteConstantTrack(const std::string& path, float value)
{
    std::ofstream f(path, std::ios::binary);
    const uint32_t count = 1, row = 0;
    f.write(reinterpret_cast<const char*>(&count), 4);
    f.write(reinterpret_cast<const char*>(&row), 4);
    f.write(reinterpret_cast<const char*>(&value), 4);
    f.put(0);
    if (!f)
        fail("Can not write " + path);
}

void WriteConstantCamera(const std::string& path, const float camera[7])
{
    std::ofstream f(path, std::ios::binary);
    f.write("DEMOCAM", 7);
    const int32_t count = 1;
    const double time = 0.0;
    f.write(reinterpret_cast<const char*>(&count), 4);
    f.write(reinterpret_cast<const char*>(&time), 8);
    f.put(0);
    for (int twice = 0; twice < 2; ++twice)
        f.write(reinterpret_cast<const char*>(camera), 7 * sizeof(float));
    if (!f)
        fail("Can not write " + path);
}

RunFolder::RunFolder(const RenderOptions& o)
{
    mPrevious = fs::current_path().string();
    const fs::path run = fs::absolute(o.RunDir);
    if (!fs::is_directory(run))
        fail("The run folder " + o.RunDir + " does not exist");
    if (o.Tracks.empty() && !o.HasCamera) {
        fs::current_path(run);
        return;
    }
    char pattern[] = "/tmp/nimbra-render-XXXXXX";
    if (!mkdtemp(pattern))
        fail(std::string("Can not create a temporary folder: ") + std::strerror(errno));
    mTemporary = pattern;
    const fs::path tmp(mTemporary);
    std::error_code ec;
    for (const char* name : {"cache", "music.mp3"})
        if (fs::exists(run / name))
            fs::create_symlink(run / name, tmp / name, ec);
    fs::create_directory(tmp / "syncdata");
    if (fs::is_directory(run / "syncdata"))
        for (const fs::directory_entry& e : fs::directory_iterator(run / "syncdata"))
            fs::create_symlink(e.path(), tmp / "syncdata" / e.path().filename(), ec);
    for (const auto& [name, value] : o.Tracks) {
        const fs::path file = tmp / "syncdata" / ("_" + name + ".track");
        fs::remove(file, ec);
        WriteConstantTrack(file.string(), value);
    }
    if (o.HasCamera) {
        for (int i = 0; i < Ostra::CameraPathCount; ++i) {
            const fs::path file = tmp / "syncdata" / (std::to_string(i) + ".democam");
            fs::remove(file, ec);
            WriteConstantCamera(file.string(), o.Camera);
        }
    }
    fs::current_path(tmp);
}

RunFolder::~RunFolder()
{
    std::error_code ec;
    fs::current_path(mPrevious, ec);
    if (!mTemporary.empty())
        fs::remove_all(mTemporary, ec);
}

// ---------------------------------------------------------------------------------
// The frame host

OfflineFrameHost::OfflineFrameHost(Demo& demo, const RenderOptions& options, std::vector<ScheduledFrame> schedule,
                                   FrameSink& sink)
    : mDemo(demo), mOptions(options), mSchedule(std::move(schedule)), mSink(sink)
{
    mStartReal = realSeconds();
    mTerminal = !options.Quiet && isatty(2);
}

bool OfflineFrameHost::IsEscapeHeld()
{
    return mNext >= mSchedule.size() || interrupted;
}

void OfflineFrameHost::UpdateMusic()
{
    mWallTime = mSchedule[mNext].Time;
    Audio::SetClock(mWallTime);
    EngineFrameHost::UpdateMusic();
}

double OfflineFrameHost::GetClock()
{
    return static_cast<double>(mNext) / mOptions.Fps;
}

double OfflineFrameHost::GetStartClock() const
{
    return -1.0 / mOptions.Fps;
}

void OfflineFrameHost::Render()
{
    mDemo.Render();
}

void OfflineFrameHost::Present()
{
    Ostra::Device->Present(false);
    const ScheduledFrame& frame = mSchedule[mNext];
    if (frame.Write) {
        auto* device = static_cast<Rastel::DX10Device*>(Ostra::Device);
        auto* texture = static_cast<Rastel::DX10Texture2D*>(device->GetBackbufferRenderTargetView()->GetTexture());
        NativeGL::SubresourceLayout layout;
        if (NativeGL::ReadSubresource(device->GetNativeDevice(), texture->GetNativeTexture(), 0, mPixels, &layout) !=
                NativeGL::S_OK ||
            static_cast<int>(layout.width) != mOptions.Width || static_cast<int>(layout.height) != mOptions.Height)
            fail("Can not read the back buffer");
        mSink.Write(frame, mPixels.data(), mOptions.Width, mOptions.Height);
        ++mWritten;
    }
    ++mNext;
    printProgress(mNext == mSchedule.size());
}

void OfflineFrameHost::printProgress(bool last)
{
    if (!mTerminal)
        return;
    const double now = realSeconds();
    if (!last && now - mLastPrint < 0.2)
        return;
    mLastPrint = now;
    const double elapsed = now - mStartReal;
    const double fps = elapsed > 0.0 ? mNext / elapsed : 0.0;
    const double left = fps > 0.0 ? (mSchedule.size() - mNext) / fps : -1.0;
    std::fprintf(stderr, "\rframe %zu/%zu  t %.3f s  %.1f fps  left %s   ", mNext, mSchedule.size(),
                 mSchedule[mNext - 1].Time, fps, clockText(left).c_str());
    if (last)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

// ---------------------------------------------------------------------------------

int RenderMain(const Arguments& args)
{
    Quor::SetMessageBoxBackend(errorToStderr);
    std::vector<std::string> list;
    for (int i = 1; i < args.Count(); ++i)
        list.push_back(Quor::NarrowString(args[i]).GetData());
    const RenderOptions options = ParseRenderOptions(list);
    if (options.Help) {
        std::fputs(RenderUsage().c_str(), stdout);
        return 0;
    }
    RenderOptions resolved = options;
    resolved.Path = fs::absolute(options.Path).string();
    const std::vector<ScheduledFrame> schedule = ScheduleFrames(resolved);

    const double startReal = realSeconds();
    RunFolder folder(resolved);

    // Every clock the production reads follows the schedule: the wall clock reads the
    // music time of the frame being rendered, 0 while the production is built.
    Quor::SetTimeSource([]() { return 0.0; });
    Audio::SetOutput(Audio::Output::ExternalClock);

    Ostra::ScreenSize = Quor::Vector2t<int>(resolved.Width, resolved.Height);
    Ostra::Device = Rastel::CreateGraphicsDevice(resolved.Width, resolved.Height);
    SetupEngine();

    std::unique_ptr<FrameSink> sink;
    if (resolved.Output == RenderOptions::Png)
        sink.reset(new PngSink(resolved));
    else
        sink.reset(new VideoSink(resolved, (fs::current_path() / "music.mp3").string()));

    int frames = 0;
    {
        // The warm-up ends the demo's construction, as in the production; run apart
        // here only to time it.
        Demo demo(false);
        demo.SetAntiAlias(resolved.AntiAlias);
        demo.SetSceneScale(static_cast<float>(resolved.SceneScale));
        const double warmStart = realSeconds();
        const int warmed = resolved.DriverWarmUp ? demo.WarmUp() : -1;
        const double warmSeconds = realSeconds() - warmStart;
        Ostra::InitSync(Tempo);
        Quor::Timer* timer = new Quor::Timer();
        const double startup = realSeconds() - startReal;
        if (!resolved.Quiet) {
            char warmText[96] = "no warm-up";
            if (warmed >= 0)
                std::snprintf(warmText, sizeof warmText, "warm-up of %d parts %.2f s", warmed, warmSeconds);
            std::fprintf(stderr, "nimbra-render: started in %.2f s (%s); %zu frames at %g fps\n", startup, warmText,
                         schedule.size(), resolved.Fps);
        }

        OfflineFrameHost host(demo, resolved, schedule, *sink);
        Quor::SetTimeSource([&host]() { return host.GetWallTime(); });
        interrupted = 0;
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);
        frames = RunFrameLoop(host, host.GetStartClock());
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);

        Ostra::ShutdownSync();
        timer->Release();
    }
    sink->Finish();
    Quor::SetTimeSource(nullptr);
    if (interrupted) {
        std::fprintf(stderr, "\nnimbra-render: interrupted after %d frames (the output holds them)\n", frames);
        return 130;
    }
    if (!resolved.Quiet)
        std::fprintf(stderr, "nimbra-render: %d frames in %.1f s\n", frames, realSeconds() - startReal);
    return 0;
}

} // namespace Nimbra
