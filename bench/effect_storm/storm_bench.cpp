// Milliseconds of part 3 (the storm: lightning, cloud particles, credits) at 1280 x
// 720 on headless GL: the whole frame as the demo object renders it, and each pass of
// the effect on its own, each timed up to glFinish: wall time, processor time of the
// whole process, and processor time of the drawing thread alone (where the driver
// shades vertices, runs geometry shaders and sets up triangles). The camera stands where the whole
// storm is in view with the credits ahead; a strike is halfway along the bolt.
// Run after the content build:
//
//   storm_bench [frames] [x,y,z,yaw,pitch,roll,fov | @SECONDS] [--scale F]
//
// @SECONDS renders that music time (default 150) from the timeline's camera there.
// --scale F draws the scene at that share of the size in each direction (0.5 to 1),
// as the player does when frames run late.
//
// llvmpipe uses as many threads as LP_NUM_THREADS says (default: every core).

#include <GL/gl.h>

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
#include "effects/stormclouds.h"
#include "effects/stormgeometry.h"
#include "effects/stormlightning.h"
#include "ostra/globals.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/syncdevice.h"
#include "ostra/sync/synctrack.h"
#include "platform/audio/bass.h"
#include "quor/exception.h"
#include "quor/window.h"
#include "rastel/device.h"
#include "rastel/view.h"
#include "timing.h"

namespace {

struct Timing {
    const char* Name;
    std::function<void()> Run;
    std::vector<double> Ms;
    std::vector<double> Cpu;
    std::vector<double> Drawing;
};

// The timeline's tracks are read as they are; the sweeps are held halfway along the
// bolt by giving the frames no delta time.
int run(int frames, Ostra::CameraState camera, double seconds, bool timelineCamera, float scale)
{
    if (chdir(NIMBRA_RUN_DIR_PATH) != 0) {
        std::fprintf(stderr, "storm_bench: cannot enter %s\n", NIMBRA_RUN_DIR_PATH);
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
    demo.SetSceneScale(scale);
    auto* part = dynamic_cast<Nimbra::PartOf<Nimbra::CloudNoise>*>(demo.GetParts().GetPart(3));
    if (!part) {
        std::fprintf(stderr, "storm_bench: part 3 is not the cloud noise\n");
        return 1;
    }
    Nimbra::CloudNoise& storm = part->Get();
    Audio::SetClock(0.0);
    Ostra::InitSync(Nimbra::Tempo);
    Audio::SetClock(seconds);
    Ostra::Sync->Update();
    Ostra::Time = Ostra::Sync->GetSeconds();
    if (timelineCamera) {
        static Ostra::SyncTrack cameraTrack("Cam");
        Ostra::UpdateCamera(static_cast<int>(cameraTrack.ValueAt(static_cast<float>(Ostra::Sync->GetRow()))),
                            Ostra::Sync->GetSeconds());
        camera = Ostra::Camera;
    }
    Ostra::DeltaTime = 0.0;
    Nimbra::LightningSweep0 = 0.5 * Nimbra::LightningBoltLength;
    Nimbra::LightningSweep1 = 0.25 * Nimbra::LightningBoltLength;

    Rastel::DrawOutput* output = demo.GetFramebuffer().GetOutput();
    std::vector<Timing> timings = {
        {"whole frame (Demo::Render)", [&]() { demo.Render(); }, {}, {}, {}},
        {"whole effect (CloudNoise::Draw)", [&]() { storm.Draw(output); }, {}, {}, {}},
        {"sky", [&]() { storm.DrawSky(); }, {}, {}, {}},
        {"lightning", [&]() { storm.DrawLightning(); }, {}, {}, {}},
        {"clouds", [&]() { storm.DrawClouds(); }, {}, {}, {}},
        {"clouds: the puffs into their layer alone", [&]() { storm.DrawCloudLayer(); }, {}, {}, {}},
        {"clouds: the layer over the scene alone", [&]() { storm.DrawCloudComposite(); }, {}, {}, {}},
        {"credits", [&]() { storm.DrawCredits(); }, {}, {}, {}},
        {"glow: blur (3.5, 2 passes) and BlitSin", [&]() { storm.DrawGlow(); }, {}, {}, {}},
        {"composite: scene and glow in one pass", [&]() { storm.DrawComposite(output); }, {}, {}, {}},
        {"glow: blur (3.5, 2 passes) alone", [&]() { Ostra::Blur(Ostra::SceneTarget, 3.5f, 2); }, {}, {}, {}},
    };
    auto timeOne = [&](Timing& t) {
        Ostra::Camera = camera;
        Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
        glFinish();
        const double t0 = BenchSupport::Seconds(), c0 = BenchSupport::ProcessSeconds(),
                     d0 = BenchSupport::ThreadSeconds();
        Ostra::Device->SetSceneScale(demo.GetSceneScale());
        t.Run();
        Ostra::Device->SetSceneScale(1.0f);
        glFinish();
        t.Ms.push_back((BenchSupport::Seconds() - t0) * 1000.0);
        t.Cpu.push_back((BenchSupport::ProcessSeconds() - c0) * 1000.0);
        t.Drawing.push_back((BenchSupport::ThreadSeconds() - d0) * 1000.0);
    };
    for (int warm = 0; warm < 3; ++warm)
        for (Timing& t : timings) {
            timeOne(t);
            t.Ms.clear();
            t.Cpu.clear();
            t.Drawing.clear();
        }
    for (int i = 0; i < frames; ++i)
        for (Timing& t : timings)
            timeOne(t);

    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("Part 3 at %.1f s, 1280 x 720, scene scale %.3g, llvmpipe threads: %s, %d frames (medians; fastest "
                "wall)\n",
                seconds, demo.GetSceneScale(), threads ? threads : "default (all cores)", frames);
    std::printf("  camera (%.0f, %.0f, %.0f) yaw %.0f pitch %.0f fov %.0f\n", camera.Position.x, camera.Position.y,
                camera.Position.z, camera.Rotation.x, camera.Rotation.y, camera.Fov);
    std::printf("  construction of the demo object (parts 0, 2, 3): %8.1f ms\n", built * 1000.0);
    std::printf("  credits mesh: %d vertices, %d indices\n", storm.GetCredits().GetDrawable(0)->GetVertexCount(),
                storm.GetCredits().GetDrawable(0)->GetIndexCount());
    std::printf("  bolt: %d points (four corners and eight triangles each)\n",
                static_cast<int>(storm.GetLightning().GetSeedPoints().Count()));
    int drawn = 0;
    for (const auto& run : storm.GetCreditsRuns())
        drawn += run.second;
    std::printf("  credits drawn: %d indices in %d runs\n", drawn, static_cast<int>(storm.GetCreditsRuns().size()));
    std::printf("  %-46s %8s %8s %12s %10s\n", "pass", "wall ms", "fastest", "processor ms", "drawing ms");
    double passes = 0.0, passesCpu = 0.0, passesDrawing = 0.0;
    for (size_t i = 0; i < timings.size(); ++i) {
        const double m = BenchSupport::Median(timings[i].Ms), c = BenchSupport::Median(timings[i].Cpu),
                     d = BenchSupport::Median(timings[i].Drawing);
        std::printf("  %-46s %8.2f %8.2f %12.2f %10.2f\n", timings[i].Name, m, BenchSupport::Minimum(timings[i].Ms), c,
                    d);
        if (i >= 2 && i <= 9 && i != 5 && i != 6) {
            passes += m;
            passesCpu += c;
            passesDrawing += d;
        }
    }
    std::printf("  %-46s %8.2f %8s %12.2f %10.2f\n", "sum of the effect's passes", passes, "", passesCpu,
                passesDrawing);
    Ostra::ShutdownSync();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    float scale = 1.0f;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--scale") {
            scale = static_cast<float>(std::atof(argv[i + 1]));
            for (int k = i; k + 2 < argc; ++k)
                argv[k] = argv[k + 2];
            argc -= 2;
            break;
        }
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    Ostra::CameraState camera = Ostra::Camera;
    camera.Position = Quor::Vector3(520.0f, 420.0f, -40.0f);
    camera.Rotation = Quor::Vector3(180.0f, 0.0f, 0.0f);
    camera.Fov = 60.0f;
    double seconds = 150.0;
    bool timelineCamera = false;
    if (argc > 2 && argv[2][0] == '@') {
        // The timeline's own camera at that music time.
        seconds = std::atof(argv[2] + 1);
        timelineCamera = true;
    } else if (argc > 2) {
        float v[7];
        if (std::sscanf(argv[2], "%f,%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) != 7) {
            std::fprintf(stderr, "storm_bench: the camera is X,Y,Z,YAW,PITCH,ROLL,FOV\n");
            return 2;
        }
        camera.Position = Quor::Vector3(v[0], v[1], v[2]);
        camera.Rotation = Quor::Vector3(v[3], v[4], v[5]);
        camera.Fov = v[6];
    }
    try {
        return run(frames, camera, seconds, timelineCamera, scale);
    } catch (const Quor::Exception& e) {
        std::fprintf(stderr, "storm_bench: %s (%s, line %d)\n", Quor::NarrowString(e.Message).GetData(),
                     Quor::NarrowString(e.Function).GetData(), e.Line);
        return 1;
    }
}
