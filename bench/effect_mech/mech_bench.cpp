// Renders frames of the mechanical objects at 1280 x 720 on a headless device with
// the built content and prints the milliseconds of each pass (each timed to the end
// of its GPU work) and of whole frames (one wait per frame, as the production
// renders; also the processor time of all the process's threads, which other load on
// the machine disturbs less, and that of the drawing thread alone, where the driver
// shades vertices and sets up triangles), for three shots: the egg closed with the stream, opening, and open with
// the makers' logo, one looking away from everything, and then for moments of the
// production's own timeline (its tracks and camera paths at those music times).
//
//     effect_mech_bench [frames] [--at T1,T2,...] [--scale F]   (LP_NUM_THREADS sets llvmpipe's threads)
//
// --at chooses the timeline's moments (music seconds; default 44,47.5,50,56,64,69,76,80,
// "--at none" for none); --scale draws the scene at F times the size (0.5 to 1), as the
// player does when it runs slow.

#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/production.h"
#include "effects/mechobjects.h"
#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/syncdevice.h"
#include "ostra/sync/synctrack.h"
#include "platform/audio/bass.h"
#include "quor/exception.h"
#include "quor/window.h"
#include "rastel/device.h"
#include "stage/skybox.h"
#include "stage/textscene.h"
#include "timing.h"
#include "track_file.h"
#include "work_folder.h"

namespace {

namespace fs = std::filesystem;

std::string text(const Quor::String& s)
{
    std::string out;
    for (int i = 0; i < s.Length(); ++i)
        out += static_cast<char>(s.GetData()[i] & 0xFF);
    return out;
}

void useTracks(const std::map<std::string, float>& tracks)
{
    Ostra::ShutdownSync();
    fs::remove_all("syncdata");
    fs::create_directory("syncdata");
    for (const auto& [name, value] : tracks)
        TestSupport::WriteTrack(name, value);
    Audio::SetClock(0.0);
    Ostra::InitSync(Nimbra::Tempo);
    Ostra::Sync->Update();
}

struct Shot {
    std::string name;
    float position[3];
    float yaw, pitch, fov;
    std::map<std::string, float> tracks;
    double time;
    // Whether the tracks and the camera come from the production's timeline at time.
    bool timeline = false;
};

Ostra::SyncTrack CamTrack("Cam");

// The production's tracks and camera at a music time, as its frame loop sets them.
void useTimeline(const fs::path& runDir, double seconds)
{
    Ostra::ShutdownSync();
    fs::remove_all("syncdata");
    fs::create_directory_symlink(runDir / "syncdata", "syncdata");
    Audio::SetClock(0.0);
    Ostra::InitSync(Nimbra::Tempo);
    Ostra::Sync->Play();
    Audio::SetClock(seconds);
    Ostra::Sync->Update();
    Ostra::UpdateCamera(static_cast<int>(CamTrack.Value()), seconds);
    std::printf(" (row %.1f, camera path %d at %.1f %.1f %.1f)\n", Ostra::Sync->GetRow(),
                static_cast<int>(CamTrack.Value()), Ostra::Camera.Position.x, Ostra::Camera.Position.y,
                Ostra::Camera.Position.z);
}

struct Pass {
    Pass(const char* passName, std::function<void()> work) : name(passName), run(std::move(work)) {}

    const char* name;
    std::function<void()> run;
    std::vector<double> ms;
    std::vector<double> cpu;  // processor milliseconds, every thread of the process
    std::vector<double> main; // processor milliseconds of the drawing thread

    void time(const std::function<void()>& work)
    {
        const double t0 = BenchSupport::Seconds(), c0 = BenchSupport::ProcessSeconds(), m0 = BenchSupport::ThreadSeconds();
        work();
        glFinish();
        ms.push_back((BenchSupport::Seconds() - t0) * 1000.0);
        cpu.push_back((BenchSupport::ProcessSeconds() - c0) * 1000.0);
        main.push_back((BenchSupport::ThreadSeconds() - m0) * 1000.0);
    }
    void print() const
    {
        std::printf("  %-16s %7.2f ms median, %6.2f ms best, %7.2f ms processor, %6.2f ms drawing thread\n", name,
                    BenchSupport::Median(ms), *std::min_element(ms.begin(), ms.end()), BenchSupport::Median(cpu),
                    BenchSupport::Median(main));
    }
};

int run(int frames, const std::vector<double>& moments, float scale)
{
    const fs::path runDir = fs::absolute(NIMBRA_RUN_DIR);
    const fs::path work = fs::temp_directory_path() / ("effect_mech_bench_" + std::to_string(getpid()));
    TestSupport::EnterWorkFolder(runDir, work);

    Quor::InitWindowSystem();
    Audio::SetOutput(Audio::Output::ExternalClock);
    Ostra::ScreenSize = Quor::Vector2t<int>(1280, 720);
    Ostra::Device = Rastel::CreateGraphicsDevice(1280, 720);
    Nimbra::SetupEngine();
    Nimbra::Skybox sky;
    Nimbra::LogoSceneList = new Quor::Array<Ostra::Scene, 4>();
    Nimbra::LogoSceneList->Add(Ostra::Scene("logo.dae", Ostra::Program("textstuff.hlsl")));
    Nimbra::MechObjects mech;
    // A screen-size target as the demo's, which follows the scene scale (the back
    // buffer does not).
    Ostra::Framebuffer target(Ostra::FramebufferDesc::ColorAndDepth(1280, 720));
    target.Lock();
    Rastel::DrawOutput* out = target.GetOutput();
    Ostra::Device->SetSceneScale(scale);

    std::vector<Shot> shots = {
        {"closed, stream", {-20.0f, -40.0f, 25.0f}, 296.6f, 330.8f, 50.0f, {{"Shockwave", 0.35f}}, 44.0},
        {"opening, wide", {-170.0f, -110.0f, 70.0f}, 330.9f, 2.8f, 50.0f, {{"MechOpenAmt", 0.4f}}, 45.0},
        {"open, logo", {-30.0f, 0.0f, -7.0f}, 0.0f, 0.0f, 40.0f, {{"MechOpenAmt", 1.0f}}, 47.0},
        // Everything behind the camera: what the geometry costs without pixels.
        {"looking away", {-30.0f, 0.0f, -7.0f}, 180.0f, 0.0f, 40.0f, {{"MechOpenAmt", 1.0f}}, 47.0},
    };
    for (const double t : moments) {
        char name[64];
        std::snprintf(name, sizeof name, "timeline at %.2f s", t);
        shots.push_back({name, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, {}, t, true});
    }

    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf(
        "mechanical objects, 1280 x 720 at scene scale %.2f, %d frames per shot, llvmpipe threads: %s (%ld cores)\n",
        Ostra::Device->GetSceneScale(), frames, threads ? threads : "default", sysconf(_SC_NPROCESSORS_ONLN));
    for (const Shot& shot : shots) {
        if (shot.timeline) {
            useTimeline(runDir, shot.time);
        } else {
            useTracks(shot.tracks);
            Ostra::Camera.Position = Quor::Vector3(shot.position[0], shot.position[1], shot.position[2]);
            Ostra::Camera.Rotation = Quor::Vector3(shot.yaw, shot.pitch, 0.0f);
            Ostra::Camera.Fov = shot.fov;
        }
        Ostra::Camera.Aspect = 1.7777778f;
        Ostra::Camera.Near = 1.0f;
        Ostra::Camera.Far = 10000.0f;

        std::vector<Pass> passes = {
            {"clear", [&] { mech.BeginFrame(); }},
            {"logos", [&] { mech.DrawLogos(); }},
            {"cube swarm", [&] { mech.DrawSwarm(); }},
            {"egg", [&] { mech.DrawEgg(); }},
            {"skybox", [&] { mech.DrawSky(); }},
            {"cloud sprites", [&] { mech.DrawClouds(); }},
            {"blur + bloom", [&] { mech.DrawBloom(out); }},
            {"unlock", [&] { mech.EndFrame(); }},
        };
        // The engine's blur alone (3 passes, radius 3.5), timed apart from the frame.
        Pass blur = {"(blur alone)", [&] { Ostra::Blur(mech.GetFramebuffer().GetColorBuffer(), 3.5f, 3); }};
        // The cloud sprites at the full size, straight onto the frame, as their outlines
        // and as whole quads, for comparison with the half-size layer.
        Pass full = {"(clouds full)", [&] { mech.DrawCloudsFullSize(); }};
        Pass quads = {"(cloud quads)", [&] { mech.GetCloudSprites().DrawQuads(mech.GetFramebuffer().GetOutput()); }};
        // Warm-up: the driver compiles each program and state combination on first use.
        for (int i = 0; i < 4; ++i) {
            Ostra::Time = shot.time + i / 60.0;
            mech.Draw(out);
        }
        glFinish();

        Pass whole = {"frame", [&] { mech.Draw(out); }};
        for (int f = 0; f < frames; ++f) {
            Ostra::Time = shot.time + f / 60.0;
            for (Pass& p : passes)
                p.time(p.run);
            whole.time(whole.run);

            mech.BeginFrame();
            for (Pass* p : {&blur, &full, &quads})
                p->time(p->run);
            mech.EndFrame();
        }

        std::printf(" shot: %s\n", shot.name.c_str());
        double sum = 0.0, sumMain = 0.0;
        for (const Pass& p : passes) {
            sum += BenchSupport::Median(p.ms);
            sumMain += BenchSupport::Median(p.main);
            p.print();
        }
        std::printf("  %-16s %7.2f ms (sum of the passes' medians), %6.2f ms drawing thread\n", "passes", sum, sumMain);
        for (const Pass* p : {&blur, &full, &quads})
            p->print();
        whole.print();
        std::printf("  (frame: one wait per frame)\n");
    }
    target.Unlock();
    Ostra::ShutdownSync();
    std::error_code ec;
    fs::current_path(runDir);
    fs::remove_all(work, ec);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 30;
    float scale = 1.0f;
    std::vector<double> moments = {44.0, 47.5, 50.0, 56.0, 64.0, 69.0, 76.0, 80.0};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--at" && i + 1 < argc) {
            moments.clear();
            const std::string list = argv[++i];
            if (list != "none")
                for (size_t p = 0; p < list.size();) {
                    size_t q = list.find(',', p);
                    if (q == std::string::npos)
                        q = list.size();
                    moments.push_back(std::atof(list.substr(p, q - p).c_str()));
                    p = q + 1;
                }
        } else if (a == "--scale" && i + 1 < argc) {
            scale = std::min(1.0f, std::max(0.5f, static_cast<float>(std::atof(argv[++i]))));
        } else {
            frames = std::max(1, std::atoi(argv[i]));
        }
    }
    try {
        return run(frames, moments, scale);
    } catch (const Quor::Exception& e) {
        std::fprintf(stderr, "%s in %s\n", text(e.GetMessage()).c_str(), text(e.GetFunction()).c_str());
        return 1;
    }
}
