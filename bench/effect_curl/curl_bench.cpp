// Milliseconds of part 0 (the curl-noise particles) at 1280 x 720 on headless GL:
// the whole frame as the demo object renders it, and each pass of the effect on
// its own, each timed up to glFinish: wall time (median and fastest), processor time
// of the whole process and processor time of the drawing thread alone (medians). The swarm is first simulated to a music time
// (default 20 s) with the built timeline's tracks; the camera looks at the whole
// swarm from 114 units away, or follows the timeline's path with "path". Run after
// the content build:
//
//   curl_bench [frames] [seconds] [path]
//
// CURL_BENCH_LOOK_AWAY=1 turns the camera away from the swarm, which leaves the
// device's per-particle vertex and geometry work and the fixed costs;
// CURL_BENCH_DISTANCE=D moves the fixed camera to D units from the swarm's centre.
// CURL_BENCH_SCALE=F draws at the scene scale F (0.5 to 1), as the player does when it
// runs slow. CURL_BENCH_ONLY=TEXT times only the passes whose name contains TEXT (for a profile
// of one pass). CURL_BENCH_COUNT=1 also prints what the sphere and occlusion passes ask of the
// device, from the driver's query counters: primitives out of the geometry stage,
// primitives left after clipping, pixel-shader invocations and samples passed.
// CURL_BENCH_CLIP_DROPPED=1 clips away the spheres and occlusion zones not drawn (for
// comparison).
// llvmpipe uses as many threads as LP_NUM_THREADS says (default: every core).

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "app/production.h"
#include "demo/demo.h"
#include "effects/curlnoise.h"
#include "ostra/globals.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/syncdevice.h"
#include "platform/audio/bass.h"
#include "quor/exception.h"
#include "quor/string.h"
#include "quor/window.h"
#include "rastel/device.h"
#include "rastel/view.h"
#include "timing.h"

namespace {

struct Timing {
    const char* Name;
    std::function<void()> Run;
    std::vector<double> Ms = {};
    std::vector<double> Cpu = {};
    std::vector<double> Main = {};
};

void setMusicTime(double t)
{
    Audio::SetClock(t);
    Ostra::Sync->Update();
    Ostra::Time = Ostra::Sync->GetSeconds();
}

void followCamera()
{
    const float cam = Ostra::Sync->GetValue("Cam", Ostra::Sync->GetRow());
    Ostra::UpdateCamera(static_cast<int>(cam), Ostra::Time);
}

// The driver's counters over one run of a pass.
void countPass(const char* name, const std::function<void()>& pass)
{
    const GLenum targets[4] = {GL_GEOMETRY_SHADER_PRIMITIVES_EMITTED_ARB, GL_CLIPPING_OUTPUT_PRIMITIVES_ARB,
                               GL_FRAGMENT_SHADER_INVOCATIONS_ARB, GL_SAMPLES_PASSED};
    GLuint queries[4];
    glGenQueries(4, queries);
    glFinish();
    for (int i = 0; i < 4; ++i)
        glBeginQuery(targets[i], queries[i]);
    pass();
    for (int i = 0; i < 4; ++i)
        glEndQuery(targets[i]);
    GLuint64 values[4];
    for (int i = 0; i < 4; ++i)
        glGetQueryObjectui64v(queries[i], GL_QUERY_RESULT, &values[i]);
    glDeleteQueries(4, queries);
    std::printf("  %-24s primitives %8llu, after clipping %8llu, pixel shader runs %9llu, samples passed %9llu\n",
                name, static_cast<unsigned long long>(values[0]), static_cast<unsigned long long>(values[1]),
                static_cast<unsigned long long>(values[2]), static_cast<unsigned long long>(values[3]));
}

int run(int frames, double at, bool followPath)
{
    if (chdir(NIMBRA_RUN_DIR_PATH) != 0) {
        std::fprintf(stderr, "curl_bench: cannot enter %s\n", NIMBRA_RUN_DIR_PATH);
        return 1;
    }
    Quor::InitWindowSystem();
    Audio::SetOutput(Audio::Output::ExternalClock);
    Ostra::ScreenSize = Quor::Vector2t<int>(1280, 720);
    Ostra::Device = Rastel::CreateGraphicsDevice(1280, 720);
    Nimbra::SetupEngine();

    const double built0 = BenchSupport::Seconds();
    Nimbra::Demo demo;
    const double built = BenchSupport::Seconds() - built0;
    auto* part = dynamic_cast<Nimbra::PartOf<Nimbra::CurlNoise>*>(demo.GetParts().GetPart(0));
    if (!part) {
        std::fprintf(stderr, "curl_bench: part 0 is not the curl noise\n");
        return 1;
    }
    Nimbra::CurlNoise& curl = part->Get();
    Audio::SetClock(0.0);
    Ostra::InitSync(Nimbra::Tempo);

    // Simulate up to the music time, one frame of 1/60 s at a time.
    const double sim0 = BenchSupport::Seconds();
    const int simFrames = static_cast<int>(at * 60.0);
    for (int i = 1; i <= simFrames; ++i) {
        setMusicTime(i / 60.0);
        Ostra::DeltaTime = 1.0 / 60.0;
        curl.Update();
    }
    glFinish();
    const double simulated = BenchSupport::Seconds() - sim0;
    Ostra::DeltaTime = 0.0;
    if (followPath) {
        followCamera();
    } else {
        // A fixed view of the whole swarm from 114 units, a little from above.
        Ostra::Camera.Position = Quor::Vector3(-110.0f, 0.0f, 30.0f);
        Ostra::Camera.Rotation = Quor::Vector3(0.0f, 344.74f, 0.0f);
        Ostra::Camera.Fov = 50.0f;
    }
    if (const char* far = std::getenv("CURL_BENCH_DISTANCE"))
        Ostra::Camera.Position = Ostra::Camera.Position * static_cast<float>(std::atof(far) / 114.0);
    if (std::getenv("CURL_BENCH_LOOK_AWAY"))
        Ostra::Camera.Rotation.x += 180.0f;
    const Ostra::CameraState camera = Ostra::Camera;
    const float scale = std::getenv("CURL_BENCH_SCALE") ? static_cast<float>(std::atof(std::getenv("CURL_BENCH_SCALE"))) : 1.0f;
    demo.SetSceneScale(scale);
    if (std::getenv("CURL_BENCH_CLIP_DROPPED"))
        curl.SetClipsDropped(true);

    Rastel::DrawOutput* output = demo.GetFramebuffer().GetOutput();
    std::vector<Timing> timings = {
        {"whole frame (Demo::Render, part 0, no step)", [&]() { demo.Render(); }, {}},
        {"simulation step (one 1/60 s step)", [&]() { curl.Step(); }, {}},
        {"sphere G-buffer pass",
         [&]() {
             Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
             curl.DrawSpheres();
         },
         {}},
        {"sky", [&]() { curl.DrawSky(); }, {}},
        {"occlusion pass", [&]() { curl.DrawOcclusion(); }, {}},
        {"deferred lighting pass", [&]() { curl.DrawLighting(); }, {}},
        {"info text", [&]() { curl.DrawInfoText(); }, {}},
        {"blit onto the framebuffer", [&]() { Ostra::Blit(Ostra::SceneTarget, output); }, {}},
        {"glow: blur (3.5, 3 passes)", [&]() { Ostra::Blur(Ostra::SceneTarget, 3.5f, 3); }, {}},
        {"glow: gamma blit", [&]() { Ostra::BlitGamma(Ostra::Blur(Ostra::SceneTarget, 3.5f, 3), output, 2.0f); }, {}},
        {"composite: blur and one pass of scene and glow", [&]() { curl.DrawComposite(output); }, {}},
    };
    if (const char* only = std::getenv("CURL_BENCH_ONLY")) {
        std::vector<Timing> kept;
        for (Timing& t : timings)
            if (std::string(t.Name).find(only) != std::string::npos)
                kept.push_back(t);
        timings = kept;
    }
    // The gamma blit is timed after its blur has been done and waited for.
    auto timeOne = [&](Timing& t) {
        Ostra::Camera = camera;
        Ostra::Device->SetSceneScale(scale);
        std::function<void()> run = t.Run;
        if (std::string(t.Name) == "glow: gamma blit") {
            Rastel::Texture2D* glow = Ostra::Blur(Ostra::SceneTarget, 3.5f, 3);
            run = [&, glow]() { Ostra::BlitGamma(glow, output, 2.0f); };
        }
        glFinish();
        const double t0 = BenchSupport::Seconds(), c0 = BenchSupport::ProcessSeconds(),
                     m0 = BenchSupport::ThreadSeconds();
        run();
        glFinish();
        t.Ms.push_back((BenchSupport::Seconds() - t0) * 1000.0);
        t.Cpu.push_back((BenchSupport::ProcessSeconds() - c0) * 1000.0);
        t.Main.push_back((BenchSupport::ThreadSeconds() - m0) * 1000.0);
    };
    for (int warm = 0; warm < 3; ++warm)
        for (Timing& t : timings) {
            timeOne(t);
            t.Ms.clear();
            t.Cpu.clear();
            t.Main.clear();
        }
    for (int i = 0; i < frames; ++i)
        for (Timing& t : timings)
            timeOne(t);

    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("Part 0 at %.1f s (%s), 1280 x 720 at scene scale %g, llvmpipe threads: %s, %d frames\n", at,
                followPath ? "camera path" : "fixed camera", demo.GetSceneScale(),
                threads ? threads : "default (all cores)", frames);
    std::printf("  construction of the demo object (part 0 only): %8.1f ms (curl field %s)\n", built * 1000.0,
                curl.GetFieldOrigin() == Nimbra::CurlFieldRead ? "read from cache/curl.dat" : "computed");
    std::printf("  simulation of %d frames to %.1f s (%ld steps): %8.1f ms\n", simFrames, at, curl.GetStepCount(),
                simulated * 1000.0);
    std::printf("  %-46s %8s %8s %10s %8s\n", "ms", "median", "fastest", "processor", "drawing");
    double passes = 0.0, passesCpu = 0.0, passesMain = 0.0;
    for (size_t i = 0; i < timings.size(); ++i) {
        const double m = BenchSupport::Median(timings[i].Ms);
        const double c = BenchSupport::Median(timings[i].Cpu), d = BenchSupport::Median(timings[i].Main);
        std::printf("  %-46s %8.2f %8.2f %10.2f %8.2f\n", timings[i].Name, m, BenchSupport::Minimum(timings[i].Ms), c,
                    d);
        if (std::string(timings[i].Name).find("whole frame") == std::string::npos &&
            std::string(timings[i].Name).find("simulation") == std::string::npos &&
            std::string(timings[i].Name) != "glow: blur (3.5, 3 passes)") {
            passes += m;
            passesCpu += c;
            passesMain += d;
        }
    }
    std::printf("  %-46s %8.2f %8s %10.2f %8.2f\n", "sum of the effect's passes", passes, "", passesCpu, passesMain);
    if (timings.size() > 1 && std::string(timings[1].Name).find("simulation") != std::string::npos)
        std::printf("  %-46s %8.2f %8.2f\n", "a 60 Hz frame: whole frame + one step",
                    BenchSupport::Median(timings[0].Ms) + BenchSupport::Median(timings[1].Ms),
                    BenchSupport::Minimum(timings[0].Ms) + BenchSupport::Minimum(timings[1].Ms));
    if (std::getenv("CURL_BENCH_COUNT")) {
        Ostra::Camera = camera;
        Ostra::Device->SetSceneScale(scale);
        countPass("sphere G-buffer pass", [&]() {
            Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
            curl.DrawSpheres();
        });
        countPass("occlusion pass", [&]() { curl.DrawOcclusion(); });
        countPass("deferred lighting pass", [&]() { curl.DrawLighting(); });
    }
    Ostra::ShutdownSync();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const double at = argc > 2 ? std::atof(argv[2]) : 20.0;
    const bool followPath = argc > 3 && std::string(argv[3]) == "path";
    try {
        return run(frames, at, followPath);
    } catch (const Quor::Exception& e) {
        std::fprintf(stderr, "curl_bench: %s (%s, line %d)\n", Quor::NarrowString(e.Message).GetData(),
                     Quor::NarrowString(e.Function).GetData(), e.Line);
        return 1;
    }
}
