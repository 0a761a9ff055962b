// Start-up time of the production and milliseconds per frame of each part, rendered
// offline on headless OpenGL at a fixed frame rate (each frame's time includes the
// read-back of the back buffer, which forces the frame to finish).
//
//   demo_bench [--frames N] [--warmup N] [--size WxH] [--run-dir DIR] [--driver-warmup 0|1]
//              [--warmup-threads N] [--window 0|1]
//              [--antialias 0|1] [--parts LIST] [--scale F] [--final-pass N] [--empty-frame N]
//
// --antialias 0 leaves the edge anti-aliasing out of the final pass (for its cost);
// --parts -1,0 measures only those parts (-1: no effect); --scale F draws the scene at
// F times the size (0.5 to 1), as the player does when it runs slow. --final-pass N times the
// final pass alone, N times with the edge anti-aliasing and N times without, in turn,
// over a frame of the curl noise (each pass waited for), and prints the medians.
// --driver-warmup 0 builds the demo without its start-up draw of every part
// (Demo::WarmUp), so each part's first frame carries the driver's shader compiles.
// --empty-frame N times each step of a frame without an effect N times (each step
// waited for) and prints the medians: the demo framebuffer's clear, the back buffer's
// depth clear, the final pass with and without the edge anti-aliasing, and the
// present with the read-back of the back buffer that the offline renderer does, at the
// scene scale --scale gives.
// --warmup-threads N sets the worker threads the warm-up compiles on besides the
// device's own (0: none; default NIMBRA_WARMUP_THREADS, or one less than the
// processors, at most 8). For first-run figures start with an empty driver cache, e.g.
// MESA_SHADER_CACHE_DIR=$(mktemp -d). --window 1 starts as the player does, in a window
// on $DISPLAY (e.g. Xvfb) with its start-up bar, instead of headless.

#include "app/counter.h"
#include "app/entry.h"
#include "app/offline.h"
#include "app/production.h"
#include "demo/demo.h"
#include "ostra/globals.h"
#include "ostra/sync/syncdevice.h"
#include "platform/audio/bass.h"
#include "platform/d3d10/d3d10.h"
#include "quor/clock.h"
#include "quor/messagebox.h"
#include "quor/string.h"
#include "quor/window.h"
#include "rastel/device.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/texture.h"
#include "rastel/view.h"
#include "timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The processor time of all the process's threads, the renderer's included (which
// other work on the machine inflates less than the wall time).
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Keeps the wall and processor time of every frame that reaches it.
class TimingSink : public Nimbra::FrameSink {
public:
    void Write(const Nimbra::ScheduledFrame&, const uint8_t*, int, int) override
    {
        Stamps.push_back(BenchSupport::Seconds());
        CpuStamps.push_back(cpuSeconds());
    }
    std::vector<double> Stamps, CpuStamps;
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The final pass alone over one rendered frame of the curl noise, with and without
// the edge anti-aliasing in turn.
void timeFinalPass(Nimbra::Demo& demo, const Nimbra::RenderOptions& options, int passes)
{
    Nimbra::RenderOptions o = options;
    o.Tracks = {{"Part", 0.0f}};
    o.From = partTime(0);
    o.HasTo = true;
    o.To = o.From + 0.5 / o.Fps;
    {
        Nimbra::RunFolder folder(o);
        Ostra::InitSync(Nimbra::Tempo);
        TimingSink sink;
        Nimbra::OfflineFrameHost host(demo, o, Nimbra::ScheduleFrames(o), sink);
        Quor::SetTimeSource([&host]() { return host.GetWallTime(); });
        Nimbra::RunFrameLoop(host, host.GetStartClock());
        Ostra::ShutdownSync();
    }
    NativeGL::ID3D10Device* native = static_cast<Rastel::DX10Device*>(Ostra::Device)->GetNativeDevice();
    // Wall time, and the processor time of all the renderer's threads.
    std::vector<double> with, without, cpuWith, cpuWithout;
    const bool saved = demo.GetAntiAlias();
    for (int i = 0; i < 2 * passes + 2; ++i) {
        const bool on = i % 2 == 0;
        demo.SetAntiAlias(on);
        NativeGL::Finish(native);
        const double start = BenchSupport::Seconds(), cpuStart = cpuSeconds();
        demo.DrawFinalPass(0.0f, 0.0f);
        NativeGL::Finish(native);
        const double ms = (BenchSupport::Seconds() - start) * 1e3, cpuMs = (cpuSeconds() - cpuStart) * 1e3;
        if (i >= 2) {
            (on ? with : without).push_back(ms);
            (on ? cpuWith : cpuWithout).push_back(cpuMs);
        }
    }
    demo.SetAntiAlias(saved);
    std::printf("final pass at %dx%d over a curl-noise frame, %d each: median %.2f ms with edge anti-aliasing, "
                "%.2f ms without (difference %.2f ms); processor time %.2f and %.2f ms (difference %.2f ms)\n",
                options.Width, options.Height, passes, median(with), median(without), median(with) - median(without),
                median(cpuWith), median(cpuWithout), median(cpuWith) - median(cpuWithout));
}

// The steps of a frame without an effect, one at a time.
void timeEmptyFrame(Nimbra::Demo& demo, const Nimbra::RenderOptions& options, int repeats)
{
    auto* device = static_cast<Rastel::DX10Device*>(Ostra::Device);
    NativeGL::ID3D10Device* native = device->GetNativeDevice();
    auto* back = static_cast<Rastel::DX10Texture2D*>(device->GetBackbufferRenderTargetView()->GetTexture());
    std::vector<uint8_t> pixels;
    auto timed = [&](std::vector<double>& into, auto&& step) {
        NativeGL::Finish(native);
        const double start = BenchSupport::Seconds();
        step();
        NativeGL::Finish(native);
        into.push_back((BenchSupport::Seconds() - start) * 1e3);
    };
    std::vector<double> clear, depth, with, without, readBack;
    const bool saved = demo.GetAntiAlias();
    // At the scene scale, as Demo::Render sets it: the clears of the scene's part, the
    // final pass scaling it up.
    Ostra::Device->SetSceneScale(demo.GetSceneScale());
    for (int i = 0; i < repeats + 1; ++i) {
        std::vector<double> discard;
        const bool keep = i > 0;
        timed(keep ? clear : discard, [&] { demo.GetFramebuffer().Clear(0.0f, 0.0f, 0.0f, 0.0f, 1.0f); });
        timed(keep ? depth : discard, [&] { Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0); });
        demo.SetAntiAlias(true);
        timed(keep ? with : discard, [&] { demo.DrawFinalPass(0.0f, 0.0f); });
        demo.SetAntiAlias(false);
        timed(keep ? without : discard, [&] { demo.DrawFinalPass(0.0f, 0.0f); });
        timed(keep ? readBack : discard, [&] {
            Ostra::Device->SetSceneScale(1.0f);
            Ostra::Device->Present(false);
            NativeGL::SubresourceLayout layout;
            NativeGL::ReadSubresource(native, back->GetNativeTexture(), 0, pixels, &layout);
            Ostra::Device->SetSceneScale(demo.GetSceneScale());
        });
    }
    Ostra::Device->SetSceneScale(1.0f);
    demo.SetAntiAlias(saved);
    std::printf("empty frame at %dx%d, scene scale %.3g, medians of %d: framebuffer clear %.2f ms, back-buffer depth clear %.2f ms, "
                "final pass %.2f ms with edge anti-aliasing and %.2f ms without, present and read-back %.2f ms\n",
                options.Width, options.Height, demo.GetSceneScale(), repeats, median(clear), median(depth), median(with), median(without),
                median(readBack));
}

int benchMain(const Nimbra::Arguments& args)
{
    Quor::SetMessageBoxBackend(errorToStderr);
    int frames = 60, warmup = 5;
    bool driverWarmUp = true;
    bool windowed = false;
    bool antiAlias = true;
    int finalPasses = 0, emptyFrames = 0;
    float sceneScale = 1.0f;
    std::vector<int> parts;
    for (int part = -1; part < Nimbra::PartCount; ++part)
        parts.push_back(part);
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
        else if (key == "--warmup-threads")
            setenv("NIMBRA_WARMUP_THREADS", value.c_str(), 1);
        else if (key == "--window")
            windowed = std::atoi(value.c_str()) != 0;
        else if (key == "--final-pass")
            finalPasses = std::max(0, std::atoi(value.c_str()));
        else if (key == "--empty-frame")
            emptyFrames = std::max(0, std::atoi(value.c_str()));
        else if (key == "--scale")
            sceneScale = static_cast<float>(std::atof(value.c_str()));
        else if (key == "--antialias")
            antiAlias = std::atoi(value.c_str()) != 0;
        else if (key == "--parts") {
            parts.clear();
            for (size_t at = 0; at < value.size();) {
                const size_t comma = value.find(',', at);
                parts.push_back(std::atoi(value.substr(at, comma - at).c_str()));
                at = comma == std::string::npos ? value.size() : comma + 1;
            }
        } else if (key == "--run-dir")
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
    if (windowed) {
        Ostra::Window = Quor::Window::Create(options.Width, options.Height, Quor::String("Nimbra"), &Ostra::EventQueue);
        Ostra::Device = Rastel::CreateGraphicsDevice(Ostra::Window, false, 0, 1, 0);
    } else {
        Ostra::Device = Rastel::CreateGraphicsDevice(options.Width, options.Height);
    }
    Nimbra::SetupEngine();
    // In a window, the player's start-up bar.
    std::unique_ptr<Nimbra::LoadingBar> bar;
    if (windowed) {
        bar.reset(new Nimbra::LoadingBar());
        bar->Show(0, 1);
    }
    const double t1 = BenchSupport::Seconds();
    // Each step of the start-up, timed as it ends.
    std::vector<std::pair<std::string, double>> steps;
    double stepStart = BenchSupport::Seconds();
    Nimbra::Demo demo(driverWarmUp, [&](const char* what, int done, int total) {
        if (bar)
            bar->Show(done, total);
        const double t = BenchSupport::Seconds();
        // A step told of several times (the compiles' progress) is shown once, summed.
        if (!steps.empty() && steps.back().first == what)
            steps.back().second += t - stepStart;
        else
            steps.emplace_back(what, t - stepStart);
        stepStart = t;
    });
    demo.SetAntiAlias(antiAlias);
    demo.SetSceneScale(sceneScale);
    const double t2 = BenchSupport::Seconds();
    Ostra::InitSync(Nimbra::Tempo);
    Ostra::ShutdownSync();
    const double t3 = BenchSupport::Seconds();

    std::printf("start-up at %dx%d: device and screen passes %.1f ms, demo object %.1f ms, music and sync %.1f ms, "
                "total %.1f ms\n",
                options.Width, options.Height, (t1 - t0) * 1e3, (t2 - t1) * 1e3, (t3 - t2) * 1e3, (t3 - t0) * 1e3);
    for (const auto& [what, seconds] : steps)
        std::printf("  %-28s %8.1f ms\n", what.c_str(), seconds * 1e3);
    std::printf("edge anti-aliasing %s, scene scale %.3g\n", antiAlias ? "on" : "off", demo.GetSceneScale());
    std::printf("%-21s %7s %10s %10s %10s %12s %12s\n", "part", "frames", "mean ms", "min ms", "max ms", "first ms",
                "cpu ms");

    for (int part : parts) {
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
        // Processor time per measured frame, all threads together.
        const double cpu = ms.empty() ? 0.0
                                      : (sink.CpuStamps.back() - sink.CpuStamps[warmup]) * 1e3 / ms.size();
        double sum = 0.0;
        for (double v : ms)
            sum += v;
        const int drawn = demo.GetLastPart();
        std::printf("%2d %-18s %7zu %10.2f %10.2f %10.2f %12.1f %12.1f%s\n", part, partName(part), ms.size(),
                    ms.empty() ? 0.0 : sum / ms.size(), ms.empty() ? 0.0 : *std::min_element(ms.begin(), ms.end()),
                    ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), first, cpu,
                    drawn == part ? "" : "  (no effect registered)");
        std::fflush(stdout);
    }
    if (finalPasses > 0)
        timeFinalPass(demo, options, finalPasses);
    if (emptyFrames > 0)
        timeEmptyFrame(demo, options, emptyFrames);
    Quor::SetTimeSource(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool windowed = false;
    for (int i = 1; i + 1 < argc; ++i)
        windowed = windowed || (std::string(argv[i]) == "--window" && std::atoi(argv[i + 1]) != 0);
    setenv("SDL_VIDEODRIVER", windowed ? "x11" : "offscreen", 1);
    return Nimbra::LibraryEntry(argc, argv, benchMain);
}
