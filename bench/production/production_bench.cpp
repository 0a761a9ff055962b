// The whole production rendered offline on headless OpenGL, as the offline renderer
// runs it (fixed frame rate, exact music clock, every frame read back), with the
// built timeline: start-up time, milliseconds per frame of each part, the slowest
// frames, and the whole run against real time. The renderer uses every core the
// driver gives it (Mesa's software rasterizer: one thread per core unless
// LP_NUM_THREADS says otherwise).
//
//   production_bench [--fps N] [--size WxH] [--from S] [--to S] [--slowest N] [--run-dir DIR] [--help]

#include "app/entry.h"
#include "app/offline.h"
#include "app/production.h"
#include "demo/demo.h"
#include "ostra/globals.h"
#include "ostra/sync/syncdevice.h"
#include "platform/audio/bass.h"
#include "quor/clock.h"
#include "quor/messagebox.h"
#include "rastel/device.h"
#include "timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// One record for each frame that reaches the sink. The part is -1 or a part number in the tables
// printed later, and ms is a gap between two read-backs, so it also holds whatever the frame loop
// does between them.
struct FrameTime {
    double music; // seconds
    int part;     // the part the demo drew
    double ms;    // from the previous frame's read-back to this one's
};

// Stamps every frame as it is read back, with the part the demo drew for it.
class TimingSink : public Nimbra::FrameSink {
public:
    // The sink keeps a reference to the demo and asks it for the part at each read-back, so the
    // demo has to outlive the sink.
    explicit TimingSink(const Nimbra::Demo& demo) : mDemo(demo) {}
    void Write(const Nimbra::ScheduledFrame& f, const uint8_t*, int, int) override
    {
        const double t = BenchSupport::Seconds();
        // The demo is asked here, at the frame's read-back, because it reports just the last part
        // drawn. Stamps of 2.000 s and 2.016 s give this frame 16 ms.
        Frames.push_back({f.Time, mDemo.GetLastPart(), (t - mLast) * 1e3});
        mLast = t;
    }
    // Has to be called right before the frame loop. Otherwise the first frame is measured from
    // clock zero, or takes in the set-up done since the last call.
    void Start() { mLast = BenchSupport::Seconds(); }
    std::vector<FrameTime> Frames;

private:
    const Nimbra::Demo& mDemo;
    double mLast = 0.0;
};

int errorToStderr(const Quor::MessageBoxRequest& r)
{
    std::fprintf(stderr, "production_bench: %s\n", r.Message.GetData());
    return Quor::MessageBoxResultOK;
}

// "0 Genesis": the part's number and name in the part table.
std::string partName(int part)
{
    const Nimbra::PartInfo* info = Nimbra::FindPart(part);
    // A number without an entry in the part table gives a null info, and its frames are listed as
    // "no effect".
    return info ? std::to_string(part) + " " + info->Name : "no effect";
}

const char* const usage = "production_bench: the whole production rendered offline (every frame read back), with\n"
                          "the milliseconds per frame of each part, the slowest frames and the run against real time.\n"
                          "\n"
                          "  production_bench [options]\n"
                          "\n"
                          "  --fps N        frames per second of music time (default 60)\n"
                          "  --size WxH     frame size (default 1280x720)\n"
                          "  --from S       first music time in seconds (default 0)\n"
                          "  --to S         last music time in seconds (default: the end)\n"
                          "  --slowest N    how many of the slowest frames to list (default 10)\n"
                          "  --run-dir DIR  the content folder (default: the build's run folder)\n"
                          "  -h, --help     this text\n"
                          "\n"
                          "LP_NUM_THREADS sets the threads of Mesa's software rasterizer.\n";

int benchMain(const Nimbra::Arguments& args)
{
    Quor::SetMessageBoxBackend(errorToStderr);
    Nimbra::RenderOptions options;
    options.RunDir = NIMBRA_RUN_DIR;
    options.Output = Nimbra::RenderOptions::Png;
    options.Quiet = true;
    int slowest = 10;
    // Options are handled from left to right, so --help ends the run with 0 unless a bad option
    // before it has already ended it with 2.
    for (int i = 1; i < args.Count(); ++i) {
        const std::string key = Quor::NarrowString(args[i]).GetData();
        if (key == "-h" || key == "--help") {
            std::printf("%s", usage);
            return 0;
        }
        // Names are checked before the value is looked for, so a misspelt last option is reported
        // as unknown and not as lacking a value.
        const bool known = key == "--fps" || key == "--from" || key == "--to" || key == "--slowest" ||
                           key == "--run-dir" || key == "--size";
        if (!known) {
            std::fprintf(stderr, "production_bench: unknown option %s (see --help)\n", key.c_str());
            return 2;
        }
        if (i + 1 >= args.Count()) {
            std::fprintf(stderr, "production_bench: %s needs a value (see --help)\n", key.c_str());
            return 2;
        }
        // The increment consumes the value, so the loop goes on with the next option name.
        const std::string value = Quor::NarrowString(args[++i]).GetData();
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // The whole text has to be a number: "30" passes, "30x" stops at the x, and an empty value
        // leaves end at its start. The result is not used for --run-dir and --size, whose values
        // are no plain numbers.
        const bool numeric = end != value.c_str() && *end == '\0';
        if (key == "--run-dir") {
            options.RunDir = value;
        } else if (key == "--size") {
            int w = 0, h = 0;
            char tail = 0;
            // The extra %c catches trailing text: "1280x720" converts two fields and passes,
            // "1280x720p" converts three and "1280" one, and both are refused.
            if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16) {
                std::fprintf(stderr, "production_bench: --size wants WxH, each at least 16, not %s\n", value.c_str());
                return 2;
            }
            options.Width = w;
            options.Height = h;
        } else if (!numeric) {
            std::fprintf(stderr, "production_bench: %s wants a number, not %s\n", key.c_str(), value.c_str());
            return 2;
        } else if (key == "--fps")
            options.Fps = std::max(1.0, number);
        else if (key == "--from")
            options.From = std::max(0.0, number);
        else if (key == "--to") {
            // The flag tells a given end time from the default, which runs to the end of the
            // music.
            options.HasTo = true;
            options.To = number;
        } else
            slowest = std::max(0, static_cast<int>(number));
    }
    // Made absolute before the working directory changes below. A relative path would otherwise be
    // resolved a second time, against the run folder itself, by later users of the options.
    options.RunDir = std::filesystem::absolute(options.RunDir).string();
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("production at %dx%d, %.0f fps, %u cores%s%s\n", options.Width, options.Height, options.Fps,
                std::thread::hardware_concurrency(), threads ? ", LP_NUM_THREADS=" : "", threads ? threads : "");

    // Start-up as the renderer does it: device and shared passes, the demo object
    // (loads every resource and builds every effect), then music and sync.
    const double t0 = BenchSupport::Seconds();
    // The host that supplies the time does not exist yet, so the library clock stands at zero
    // during start-up.
    Quor::SetTimeSource([]() { return 0.0; });
    Audio::SetOutput(Audio::Output::ExternalClock);
    std::filesystem::current_path(options.RunDir);
    Ostra::ScreenSize = Quor::Vector2t<int>(options.Width, options.Height);
    Ostra::Device = Rastel::CreateGraphicsDevice(options.Width, options.Height);
    Nimbra::SetupEngine();
    const double t1 = BenchSupport::Seconds();
    Nimbra::Demo demo;
    const double t2 = BenchSupport::Seconds();
    Nimbra::RunFolder folder(options);
    Ostra::InitSync(Nimbra::Tempo);
    const double t3 = BenchSupport::Seconds();
    std::printf("start-up: device and screen passes %.1f ms, demo object %.1f ms, music and sync %.1f ms, "
                "total %.1f ms\n",
                (t1 - t0) * 1e3, (t2 - t1) * 1e3, (t3 - t2) * 1e3, (t3 - t0) * 1e3);
    // The frame loop can run for long, and a piped stdout is buffered, so the start-up figures are
    // pushed out before it begins.
    std::fflush(stdout);

    TimingSink sink(demo);
    Nimbra::OfflineFrameHost host(demo, options, Nimbra::ScheduleFrames(options), sink);
    // From here the library clock follows the host. The lambda holds a reference to it, so the
    // time source has to be reset before the host goes out of scope.
    Quor::SetTimeSource([&host]() { return host.GetWallTime(); });
    sink.Start();
    const double start = BenchSupport::Seconds();
    Nimbra::RunFrameLoop(host, host.GetStartClock());
    const double end = BenchSupport::Seconds();
    Ostra::ShutdownSync();
    Quor::SetTimeSource(nullptr);

    const std::vector<FrameTime>& frames = sink.Frames;
    // The code below reads the first and last frame and starts a range at the second, so it needs
    // at least one frame.
    if (frames.empty()) {
        std::printf("no frames\n");
        return 1;
    }
    std::printf("first frame %.1f ms (its part's first use included)\n", frames[0].ms);
    std::printf("%-26s %7s %9s %9s %9s %9s %9s\n", "part", "frames", "mean ms", "median", "p95", "max ms", "total s");
    // Starts at -1 so that frames drawn without a part get a row of their own.
    for (int part = -1; part < Nimbra::PartCount; ++part) {
        std::vector<double> ms;
        // Starts at the second frame: the first is reported on its own line above, and its
        // one-time costs would distort its part's mean and maximum.
        for (size_t i = 1; i < frames.size(); ++i)
            if (frames[i].part == part)
                ms.push_back(frames[i].ms);
        // Parts outside the chosen time range have no frames. Skipping them avoids a division by
        // zero and reading the maximum of an empty list.
        if (ms.empty())
            continue;
        double sum = 0.0;
        for (double v : ms)
            sum += v;
        std::printf("%-26s %7zu %9.2f %9.2f %9.2f %9.2f %9.1f\n", partName(part).c_str(), ms.size(), sum / ms.size(),
                    BenchSupport::Percentile(ms, 0.5), BenchSupport::Percentile(ms, 0.95),
                    *std::max_element(ms.begin(), ms.end()), sum / 1e3);
    }
    // The span runs from the first frame's time to the last one's, so 61 frames at 60 fps count as
    // 1 s of music. If they take 4 s to render, the line shows 0.25 x real time.
    const double music = frames.back().music - frames.front().music;
    std::printf("whole run: %zu frames in %.1f s, %.2f frames per second, %.2f x real time\n", frames.size(),
                end - start, frames.size() / (end - start), music / (end - start));

    // A copy, without the first frame, is sorted from slowest to fastest. It is empty when a
    // single frame was rendered, and the list then prints just its heading.
    std::vector<FrameTime> sorted(frames.begin() + 1, frames.end());
    std::sort(sorted.begin(), sorted.end(), [](const FrameTime& a, const FrameTime& b) { return a.ms > b.ms; });
    std::printf("slowest frames:\n");
    for (int i = 0; i < slowest && i < static_cast<int>(sorted.size()); ++i)
        std::printf("  %8.3f s  %-26s %9.2f ms\n", sorted[i].music, partName(sorted[i].part).c_str(), sorted[i].ms);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before the library starts, so that SDL finds it when it picks a video driver. The last
    // argument replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return Nimbra::LibraryEntry(argc, argv, benchMain);
}
