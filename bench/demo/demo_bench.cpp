// Start-up time of the production and milliseconds per frame of each part, rendered
// offline on headless OpenGL at a fixed frame rate (each frame's time includes the
// read-back of the back buffer, which forces the frame to finish).
//
//   demo_bench [--frames N] [--warmup N] [--size WxH] [--run-dir DIR] [--driver-warmup 0|1]
//
// --driver-warmup 0 builds the demo without its start-up draw of every part
// (Demo::WarmUp), so each part's first frame carries the driver's shader compiles.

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
#include <vector>

namespace {

// Keeps the time of every frame that reaches it.
class TimingSink : public Nimbra::FrameSink {
public:
    void Write(const Nimbra::ScheduledFrame&, const uint8_t*, int, int) override { Stamps.push_back(BenchSupport::Seconds()); }
    std::vector<double> Stamps;
};

int errorToStderr(const Quor::MessageBoxRequest& r)
{
    std::fprintf(stderr, "demo_bench: %s\n", r.Message.GetData());
    return Quor::MessageBoxResultOK;
}

// A time well inside each part's stretch of the timeline (the middle of its bars for
// a part not listed here); part -1 draws no effect (the overlay, the grade and the
// read-back alone).
double partTime(int part)
{
    static const double times[] = {20.0, 110.0, 60.0, 160.0};
    if (part < 0)
        return 20.0;
    if (part < static_cast<int>(sizeof(times) / sizeof(times[0])))
        return times[part];
    const Nimbra::PartInfo* info = Nimbra::FindPart(part);
    return 0.5 * (info->FirstBar - 1 + info->LastBar) * 4.0 * 60.0 / Nimbra::Tempo;
}
const char* partName(int part)
{
    const Nimbra::PartInfo* info = Nimbra::FindPart(part);
    return info ? info->Name : "no effect";
}

int benchMain(const Nimbra::Arguments& args)
{
    Quor::SetMessageBoxBackend(errorToStderr);
    int frames = 60, warmup = 5;
    bool driverWarmUp = true;
    Nimbra::RenderOptions options;
    options.RunDir = NIMBRA_RUN_DIR;
    options.Output = Nimbra::RenderOptions::Png;
    options.Quiet = true;
    for (int i = 1; i + 1 < args.Count(); i += 2) {
        const std::string key = Quor::NarrowString(args[i]).GetData();
        const std::string value = Quor::NarrowString(args[i + 1]).GetData();
        if (key == "--frames")
            frames = std::max(1, std::atoi(value.c_str()));
        else if (key == "--warmup")
            warmup = std::max(0, std::atoi(value.c_str()));
        else if (key == "--driver-warmup")
            driverWarmUp = std::atoi(value.c_str()) != 0;
        else if (key == "--run-dir")
            options.RunDir = value;
        else if (key == "--size" && value.find('x') != std::string::npos) {
            options.Width = std::atoi(value.c_str());
            options.Height = std::atoi(value.c_str() + value.find('x') + 1);
        }
    }
    options.RunDir = std::filesystem::absolute(options.RunDir).string();

    const double t0 = BenchSupport::Seconds();
    Quor::SetTimeSource([]() { return 0.0; });
    Audio::SetOutput(Audio::Output::ExternalClock);
    std::filesystem::current_path(options.RunDir);
    Ostra::ScreenSize = Quor::Vector2t<int>(options.Width, options.Height);
    Ostra::Device = Rastel::CreateGraphicsDevice(options.Width, options.Height);
    Nimbra::SetupEngine();
    const double t1 = BenchSupport::Seconds();
    Nimbra::Demo demo(driverWarmUp);
    const double t2 = BenchSupport::Seconds();
    Ostra::InitSync(Nimbra::Tempo);
    Ostra::ShutdownSync();
    const double t3 = BenchSupport::Seconds();

    std::printf("start-up at %dx%d: device and screen passes %.1f ms, demo object %.1f ms, music and sync %.1f ms, "
                "total %.1f ms\n",
                options.Width, options.Height, (t1 - t0) * 1e3, (t2 - t1) * 1e3, (t3 - t2) * 1e3, (t3 - t0) * 1e3);
    std::printf("%-21s %7s %10s %10s %10s %12s\n", "part", "frames", "mean ms", "min ms", "max ms", "first ms");

    for (int part = -1; part < Nimbra::PartCount; ++part) {
        Nimbra::RenderOptions o = options;
        o.Tracks = {{"Part", static_cast<float>(part)}};
        o.From = partTime(part);
        o.Exact = false; // each part's frames from a fresh start at its time
        o.HasTo = true;
        o.To = o.From + (warmup + frames + 0.5) / o.Fps;
        Nimbra::RunFolder folder(o);
        Ostra::InitSync(Nimbra::Tempo);
        TimingSink sink;
        Nimbra::OfflineFrameHost host(demo, o, Nimbra::ScheduleFrames(o), sink);
        Quor::SetTimeSource([&host]() { return host.GetWallTime(); });
        const double start = BenchSupport::Seconds();
        Nimbra::RunFrameLoop(host, host.GetStartClock());
        Ostra::ShutdownSync();

        std::vector<double> ms;
        for (size_t i = warmup + 1; i < sink.Stamps.size(); ++i)
            ms.push_back((sink.Stamps[i] - sink.Stamps[i - 1]) * 1e3);
        const double first = sink.Stamps.empty() ? 0.0 : (sink.Stamps[0] - start) * 1e3;
        double sum = 0.0;
        for (double v : ms)
            sum += v;
        const int drawn = demo.GetLastPart();
        std::printf("%2d %-18s %7zu %10.2f %10.2f %10.2f %12.1f%s\n", part, partName(part), ms.size(),
                    ms.empty() ? 0.0 : sum / ms.size(), ms.empty() ? 0.0 : *std::min_element(ms.begin(), ms.end()),
                    ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), first,
                    drawn == part ? "" : "  (no effect registered)");
        std::fflush(stdout);
    }
    Quor::SetTimeSource(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return Nimbra::LibraryEntry(argc, argv, benchMain);
}
