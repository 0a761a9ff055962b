// Renders frames of the cone scene at 1280 x 720 on a headless device with the built
// content and prints the milliseconds of each pass (each timed to the end of its GPU
// work) and of whole frames (one wait per frame, as the production renders): wall time,
// processor time of the whole process, and processor time of the drawing thread alone
// (the driver's vertex, geometry and set-up work). The last column is the wall time of
// each pass's calls within the whole frames, with no wait after it: a pass whose calls
// take longer than the drawing thread's time of the pass waits there for results.
//
//     effect_cone_bench [frames] [--strobe] [--camera X,Y,Z,YAW,PITCH,ROLL,FOV]
//                       [--scale F] [--run-dir DIR]   (LP_NUM_THREADS sets llvmpipe's threads)
//
// --scale draws the scene at F times the size (0.5 to 1), as the player does when it
// runs slow.
//
// The tracks come from a scratch working folder: "Sub" 4 (the arena's light), "Gamma" 2
// and "Strobo" 0, or 1 with --strobe, the worst case, where every cone of the grid is
// lit at full size. The camera is a typical shot of the part unless --camera places it
// (as the camera paths of content/timeline/cameras give it). The content comes from the build's
// run folder, or from DIR. CONE_BENCH_COUNT=1 also prints what each pass asks of the
// driver, from its query counters: vertices submitted, vertex-shader runs, primitives
// out of the geometry stage, primitives into and out of clipping, pixel-shader runs.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "effects/conescene.h"
#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/syncdevice.h"
#include "ostra/sync/syncfiles.h"
#include "platform/audio/bass.h"
#include "quor/clock.h"
#include "quor/exception.h"
#include "quor/filesystem.h"
#include "quor/selector.h"
#include "rastel/device.h"
#include "stage/skybox.h"
#include "timing.h"

namespace {

std::string text(const Quor::String& s)
{
    std::string out;
    for (int i = 0; i < s.Length(); ++i)
        out += static_cast<char>(s.GetData()[i] & 0xFF);
    return out;
}

double gTime = 0.0;
std::string gRunDir = NIMBRA_RUN_DIR;

struct Pass {
    const char* name;
    std::function<void()> run;
    std::vector<double> ms;
    std::vector<double> cpu;
    std::vector<double> main;
    // Wall time of the pass's calls within a whole frame, without a wait after it.
    std::vector<double> issue;
};

// The driver's counters over one run of a pass.
void countPass(const char* name, const std::function<void()>& pass)
{
    constexpr int Count = 6;
    const GLenum targets[Count] = {GL_VERTICES_SUBMITTED_ARB,        GL_VERTEX_SHADER_INVOCATIONS_ARB,
                                   GL_GEOMETRY_SHADER_PRIMITIVES_EMITTED_ARB, GL_CLIPPING_INPUT_PRIMITIVES_ARB,
                                   GL_CLIPPING_OUTPUT_PRIMITIVES_ARB, GL_FRAGMENT_SHADER_INVOCATIONS_ARB};
    GLuint queries[Count];
    glGenQueries(Count, queries);
    glFinish();
    for (int i = 0; i < Count; ++i)
        glBeginQuery(targets[i], queries[i]);
    pass();
    for (int i = 0; i < Count; ++i)
        glEndQuery(targets[i]);
    GLuint64 v[Count];
    for (int i = 0; i < Count; ++i)
        glGetQueryObjectui64v(queries[i], GL_QUERY_RESULT, &v[i]);
    glDeleteQueries(Count, queries);
    std::printf("  %-16s %9llu %9llu %9llu %9llu %9llu %10llu\n", name, static_cast<unsigned long long>(v[0]),
                static_cast<unsigned long long>(v[1]), static_cast<unsigned long long>(v[2]),
                static_cast<unsigned long long>(v[3]), static_cast<unsigned long long>(v[4]),
                static_cast<unsigned long long>(v[5]));
}

void writeTrack(const std::filesystem::path& path, float value)
{
    Sync::TrackFileKey key;
    key.value = value;
    std::string error;
    if (!Sync::WriteTrackFile(path.string(), {key}, error))
        std::fprintf(stderr, "%s\n", error.c_str());
}

// A working folder with the music and the two tracks, and the sync device over it.
std::filesystem::path startSync(bool strobe)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("nimbra-cone-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "syncdata");
    std::filesystem::create_symlink(std::filesystem::absolute(gRunDir + "/music.mp3"), dir / "music.mp3");
    writeTrack(dir / "syncdata" / "_Gamma.track", 2.0f);
    // The arena's light (SubLight 2) without a pulse, as the production has it.
    writeTrack(dir / "syncdata" / "_Sub.track", 4.0f);
    writeTrack(dir / "syncdata" / "_Strobo.track", strobe ? 1.0f : 0.0f);
    std::filesystem::current_path(dir);
    Audio::SetOutput(Audio::Output::ExternalClock);
    Ostra::Sync = new Ostra::SyncDevice(70.0f);
    Ostra::Sync->Update();
    return dir;
}

struct Shot {
    float Values[7] = {-79.23f, 1560.0f, 500.0f, 30.0f, 337.38f, 0.0f, 45.0f};
};

int run(int frames, bool strobe, const Shot& shot, float scale)
{
    Quor::Selector::Init();
    const std::filesystem::path scratch = startSync(strobe);
    Quor::SetTimeSource([] { return gTime; });
    Ostra::CacheFileSystem = new Quor::NativeFileSystem(Quor::String((gRunDir + "/cache").c_str()));
    Ostra::ScreenSize = Quor::Vector2t<int>(1280, 720);
    Ostra::Device = Rastel::CreateGraphicsDevice(1280, 720);
    Ostra::SetupScreenPasses();
    Ostra::Device->SetSceneScale(scale);
    Nimbra::Skybox sky;
    Nimbra::ConeScene scene;

    Ostra::Framebuffer target(Ostra::FramebufferDesc::ColorAndDepth(1280, 720));
    target.Lock();
    Rastel::DrawOutput* out = target.GetOutput();

    // By default a typical shot of the part: from the orbit's start, looking down at the object.
    const float* v = shot.Values;
    Ostra::Camera.Position = Quor::Vector3(v[0], v[1], v[2]);
    Ostra::Camera.Rotation = Quor::Vector3(v[3], v[4], v[5]);
    Ostra::Camera.Fov = v[6];
    Ostra::Camera.Aspect = 1.7777778f;
    Ostra::Camera.Near = 1.0f;
    Ostra::Camera.Far = 10000.0f;

    std::vector<Pass> passes = {
        {"demo clear", [&] { target.Clear(0, 0, 0, 0, 1); }, {}, {}, {}, {}},
        {"clear", [&] { scene.BeginFrame(); }, {}, {}, {}, {}},
        {"screen picture", [&] { scene.DrawScreen(); }, {}, {}, {}, {}},
        {"shadow", [&] { scene.DrawShadow(); }, {}, {}, {}, {}},
        {"depth passes", [&] { scene.DrawDepth(); }, {}, {}, {}, {}},
        {"cones", [&] { scene.DrawCones(); }, {}, {}, {}, {}},
        {"cone light", [&] { scene.DrawLight(); }, {}, {}, {}, {}},
        {"object", [&] { scene.DrawObject(out); }, {}, {}, {}, {}},
        {"sprites", [&] { scene.DrawSprites(out); }, {}, {}, {}, {}},
        {"floor", [&] { scene.DrawFloor(out); }, {}, {}, {}, {}},
        {"skybox", [&] { scene.DrawSky(out); }, {}, {}, {}, {}},
    };

    // Warm-up: the driver compiles each program and state combination on first use;
    // the times step through the picture's four shots.
    for (int i = 0; i < 8; ++i) {
        gTime = 4.0 * i;
        target.Clear(0, 0, 0, 0, 1);
        scene.Draw(out);
    }
    glFinish();

    std::vector<double> whole, wholeCpu, wholeMain, finishWait;
    for (int f = 0; f < frames; ++f) {
        // Spread over the picture's 32-second loop of four shots.
        gTime = 0.5 + 32.0 * f / frames;
        for (Pass& p : passes) {
            const double t0 = BenchSupport::Seconds(), c0 = BenchSupport::ProcessSeconds(),
                         m0 = BenchSupport::ThreadSeconds();
            p.run();
            glFinish();
            p.ms.push_back((BenchSupport::Seconds() - t0) * 1000.0);
            p.cpu.push_back((BenchSupport::ProcessSeconds() - c0) * 1000.0);
            p.main.push_back((BenchSupport::ThreadSeconds() - m0) * 1000.0);
        }
        // The whole frame as the production draws it (the passes in their order, one
        // wait at the end), each pass's call timed on the drawing thread: where it
        // waits for the rasterizer's results shows as wall time beyond its processor time.
        const double t0 = BenchSupport::Seconds(), c0 = BenchSupport::ProcessSeconds(),
                     m0 = BenchSupport::ThreadSeconds();
        for (Pass& p : passes) {
            const double i0 = BenchSupport::Seconds();
            p.run();
            p.issue.push_back((BenchSupport::Seconds() - i0) * 1000.0);
        }
        const double w0 = BenchSupport::Seconds();
        glFinish();
        finishWait.push_back((BenchSupport::Seconds() - w0) * 1000.0);
        whole.push_back((BenchSupport::Seconds() - t0) * 1000.0);
        wholeCpu.push_back((BenchSupport::ProcessSeconds() - c0) * 1000.0);
        wholeMain.push_back((BenchSupport::ThreadSeconds() - m0) * 1000.0);
    }

    // Throughput: the frames back to back, one wait at the end.
    const double tt0 = BenchSupport::Seconds();
    for (int f = 0; f < frames; ++f) {
        gTime = 0.5 + 32.0 * f / frames;
        target.Clear(0, 0, 0, 0, 1);
        scene.Draw(out);
    }
    glFinish();
    const double throughput = (BenchSupport::Seconds() - tt0) * 1000.0 / frames;

    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("cone scene, 1280 x 720 at scene scale %.2f, %d frames, Strobo %d, llvmpipe threads: %s\n",
                Ostra::Device->GetSceneScale(), frames, strobe ? 1 : 0, threads ? threads : "default");
    std::printf("camera %g,%g,%g,%g,%g,%g,%g\n", v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    std::printf("  %-16s %9s %12s %12s %9s\n", "pass", "wall ms", "processor ms", "drawing ms", "issue ms");
    double sum = 0.0, sumCpu = 0.0, sumMain = 0.0;
    for (const Pass& p : passes) {
        const double m = BenchSupport::Median(p.ms), c = BenchSupport::Median(p.cpu), d = BenchSupport::Median(p.main);
        sum += m;
        sumCpu += c;
        sumMain += d;
        std::printf("  %-16s %9.2f %12.2f %12.2f %9.2f\n", p.name, m, c, d, BenchSupport::Median(p.issue));
    }
    std::printf("  %-16s %9.2f %12.2f %12.2f (sums of the medians)\n", "passes", sum, sumCpu, sumMain);
    std::printf("  %-16s %9.2f %12.2f %12.2f (median; one wait per frame)\n", "frame", BenchSupport::Median(whole),
                BenchSupport::Median(wholeCpu), BenchSupport::Median(wholeMain));
    std::printf("  %-16s %9.2f (best frame)\n", "", *std::min_element(whole.begin(), whole.end()));
    std::printf("  %-16s %9.2f (median wait at the end of a whole frame)\n", "final wait",
                BenchSupport::Median(finishWait));
    std::printf("  %-16s %9.2f (mean of the frames back to back, one wait at the end)\n", "throughput", throughput);
    if (std::getenv("CONE_BENCH_COUNT")) {
        std::printf("  %-16s %9s %9s %9s %9s %9s %10s\n", "counters", "vertices", "VS runs", "GS prims",
                    "clip in", "clip out", "PS runs");
        gTime = 0.5;
        for (const Pass& p : passes)
            countPass(p.name, p.run);
    }
    delete Ostra::Sync;
    Ostra::Sync = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 30;
    bool strobe = false;
    float scale = 1.0f;
    Shot shot;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--strobe") {
            strobe = true;
        } else if (arg == "--camera") {
            float* v = shot.Values;
            if (i + 1 >= argc || std::sscanf(argv[++i], "%f,%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4],
                                             &v[5], &v[6]) != 7) {
                std::fprintf(stderr, "--camera takes X,Y,Z,YAW,PITCH,ROLL,FOV\n");
                return 2;
            }
        } else if (arg == "--scale" && i + 1 < argc) {
            scale = std::min(1.0f, std::max(0.5f, static_cast<float>(std::atof(argv[++i]))));
        } else if (arg == "--run-dir" && i + 1 < argc) {
            gRunDir = std::filesystem::absolute(argv[++i]).string();
        } else {
            frames = std::max(1, std::atoi(arg.c_str()));
        }
    }
    try {
        return run(frames, strobe, shot, scale);
    } catch (const Quor::Exception& e) {
        std::fprintf(stderr, "%s in %s\n", text(e.GetMessage()).c_str(), text(e.GetFunction()).c_str());
        return 1;
    }
}
