// Loads the production's built textures, cube map and scenes through the resource
// cache and prints how long each first request takes, then times the screen passes
// (blit, gamma blit, blur with 1 to 3 passes, the final grade "postproc2.hlsl" and a
// full-screen "blit_color.hlsl" fade) at screen size on headless OpenGL.
// Each pass is timed up to the read-back of its result, minus the read-back alone,
// in wall and in processor time.
// Run after the content build:
//
//   ostra_render_bench [repeats]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/resources.h"
#include "ostra/render/scene.h"
#include "ostra/render/screenpass.h"
#include "platform/d3d10/d3d10.h"
#include "quor/exception.h"
#include "quor/filesystem.h"
#include "quor/selector.h"
#include "quor/vector.h"
#include "rastel/device.h"
#include "rastel/drawcall.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/texture.h"
#include "rastel/texture.h"
#include "timing.h"

namespace {

// Copies subresource 0 of the texture into a byte vector. The contents can only arrive once the
// drawing into the texture is done, so a timer stopped after this call covers that drawing too.
// Both static_casts are unchecked: the global device and the texture must be the DX10 classes.
std::vector<uint8_t> readBack(Rastel::Texture2D* texture)
{
    std::vector<uint8_t> data;
    auto* device = static_cast<Rastel::DX10Device*>(Ostra::Device);
    NativeGL::ReadSubresource(device->GetNativeDevice(),
                              static_cast<Rastel::DX10Texture2D*>(texture)->GetNativeTexture(), 0, data);
    return data;
}

// Wall and processor milliseconds (all threads of the process, the rasterizer's
// included: steadier than wall time on a busy machine).
struct Timing {
    double Wall;
    double Cpu;
    double MinWall;
    // Subtracts field by field, so a read-back baseline can be taken off a measurement: a median
    // of 12.5 ms less a baseline of 2.0 ms leaves 10.5 ms. MinWall becomes the difference of two
    // separate minima, not the least difference, and noise can push a very cheap pass below zero.
    Timing operator-(const Timing& o) const { return {Wall - o.Wall, Cpu - o.Cpu, MinWall - o.MinWall}; }
};

// Medians (and the least wall time) of f followed by reading back its result.
Timing timeMs(int repeats, const std::function<Rastel::Texture2D*()>& f)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < repeats; ++i) {
        const double start = BenchSupport::Seconds(), startCpu = BenchSupport::ProcessSeconds();
        // f issues the draws and returns the texture they end in; reading that texture inside the
        // timed span keeps queued drawing from escaping the measurement.
        readBack(f());
        wall.push_back((BenchSupport::Seconds() - start) * 1000.0);
        cpu.push_back((BenchSupport::ProcessSeconds() - startCpu) * 1000.0);
    }
    // Needs at least one repeat, since min_element of an empty vector gives end(), which must not
    // be dereferenced; main clamps the count to 1 or more.
    return {BenchSupport::Median(wall), BenchSupport::Median(cpu), *std::min_element(wall.begin(), wall.end())};
}

void report(const char* what, const Timing& t)
{
    // Each number takes 8 characters plus " ms", 11 in all, which lines up with the %11s column
    // titles main prints.
    std::printf("  %-36s %8.2f ms %8.2f ms %8.2f ms\n", what, t.Wall, t.Cpu, t.MinWall);
}

// Runs f once, because a repeat would find the resource already cached. Nothing is read back here,
// so the time ends when the call returns, not when the driver has finished its work.
void load(const char* what, const std::function<void()>& f)
{
    const double start = BenchSupport::Seconds();
    f();
    std::printf("  %-34s %8.1f ms\n", what, (BenchSupport::Seconds() - start) * 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, so such an argument means one repeat, not the
    // default of 9.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    try {
        Quor::Selector::Init();
        Ostra::CacheFileSystem = new Quor::NativeFileSystem(Quor::String(NIMBRA_RUN_DIR "/cache"));
        Ostra::Device = Rastel::CreateGraphicsDevice(Ostra::ScreenSize.x, Ostra::ScreenSize.y);
        Ostra::SetupScreenPasses();

        std::printf("first requests (decode, mip chain, upload):\n");
        load("TextureCube nimbra.jpg", [] { Ostra::TextureCube("nimbra.jpg"); });
        load("Texture2D std_overlay.png", [] { Ostra::Texture2D("std_overlay.png"); });
        load("Texture2D cubethingy.png", [] { Ostra::Texture2D("cubethingy.png"); });
        load("Texture2D eggbump.jpg", [] { Ostra::Texture2D("eggbump.jpg"); });
        load("PsgScene endcred.DAE (read only)", [] { Ostra::PsgScene("endcred.DAE"); });
        load("Scene logo.dae + textstuff.hlsl", [] { Ostra::Scene("logo.dae", Ostra::Program("textstuff.hlsl")); });
        // Has to come after the loads above: these names have then been requested once, and what
        // remains is the cost of finding them again.
        load("cached request (all of the above)", [] {
            Ostra::TextureCube("nimbra.jpg");
            Ostra::Texture2D("std_overlay.png");
            Ostra::Scene("logo.dae", Ostra::Program("textstuff.hlsl"));
        });

        Ostra::FramebufferDesc desc;
        desc.Width = Ostra::ScreenSize.x;
        desc.Height = Ostra::ScreenSize.y;
        desc.ColorFormats[0] = Quor::FormatRGBA_8_8_8_8_UInt_Normalize;
        // Two framebuffers, so that no pass samples the texture it is drawing into.
        Ostra::Framebuffer target(desc), source(desc);
        target.Lock();
        source.Lock();
        source.ClearColorBuffer(0.5f, 0.25f, 0.75f, 1.0f);
        Rastel::Texture2D* picture = source.GetColorBuffer();
        Rastel::Texture2D* out = target.GetColorBuffer();

        // Warm-up: the driver compiles each shader and state combination on first use.
        Ostra::Blit(picture, target.GetOutput());
        Ostra::BlitGamma(picture, target.GetOutput(), 2.0f);
        readBack(Ostra::Blur(picture, 3.5f, 3));
        // The grade is prepared once and kept, so its timed lambda further down contains only the
        // Draw call and not the program lookup or the parameter setting.
        Rastel::DrawCall* grade =
            Ostra::GetScreenPass(Ostra::Program("postproc2.hlsl"), true, &source, target.GetOutput());
        grade->Set(grade->GetParameter(Quor::Selector("Color")), Quor::Vector4(1, 1, 1, 1));
        grade->Draw();
        Rastel::DrawCall* fade = Ostra::GetScreenPass(Ostra::Program("blit_color.hlsl"));
        fade->SetBlendEnabled(0, true);
        // Source alpha weights the new colour and one minus it the old: an output alpha of 0.5
        // keeps half of what the target held, so the fade has to read the target as well as write
        // it.
        fade->SetBlendFunc(Rastel::BlendSrcAlpha, Rastel::BlendInvSrcAlpha);
        fade->Set(fade->GetParameter(Quor::Selector("Color")), Quor::Vector4(0, 0, 0, 0.5f));
        fade->SetDrawOutput(target.GetOutput());
        fade->Draw();

        // The lambda draws nothing, so this is the cost of the read-back alone, the baseline for
        // passes that end in a full-size texture.
        const Timing readFull = timeMs(repeats, [&] { return out; });
        // The result of the multi-pass blur gets its own baseline, because the read-back cost
        // depends on the size of the texture. Subtracting the wrong baseline would charge the
        // difference in copying to the blur.
        Rastel::Texture2D* quarter = Ostra::Blur(picture, 3.5f, 3);
        const Timing readQuarter = timeMs(repeats, [&] { return quarter; });
        std::printf("screen passes at %dx%d, median of %d (read-back subtracted):\n", desc.Width, desc.Height, repeats);
        std::printf("  %-36s %11s %11s %11s\n", "", "wall", "processor", "least wall");
        report("read-back 1280x720 alone", readFull);
        report("Blit", timeMs(repeats, [&] {
                           Ostra::Blit(picture, target.GetOutput());
                           return out;
                       }) - readFull);
        Rastel::Texture2D* overlay = Ostra::Texture2D("std_overlay.png").Get();
        // One untimed draw, since the warm-up above only blitted the plain colour buffer and not
        // this texture.
        Ostra::Blit(overlay, target.GetOutput());
        report("Blit std_overlay.png (mip chain)", timeMs(repeats, [&] {
                                                       Ostra::Blit(overlay, target.GetOutput());
                                                       return out;
                                                   }) - readFull);
        report("BlitGamma", timeMs(repeats, [&] {
                                Ostra::BlitGamma(picture, target.GetOutput(), 2.0f);
                                return out;
                            }) - readFull);
        report("postproc2 grade", timeMs(repeats, [&] {
                                      grade->Draw();
                                      return out;
                                  }) - readFull);
        report("blit_color fade (alpha blended)", timeMs(repeats, [&] {
                                                      fade->Draw();
                                                      return out;
                                                  }) - readFull);
        // Takes off the full-size baseline, unlike the two blurs below, which use the one measured
        // on the 3-pass result.
        report("Blur, 1 pass (2 draws at full size)",
               timeMs(repeats, [&] { return Ostra::Blur(picture, 3.5f, 1); }) - readFull);
        report("Blur, 2 passes", timeMs(repeats, [&] { return Ostra::Blur(picture, 3.5f, 2); }) - readQuarter);
        report("Blur, 3 passes", timeMs(repeats, [&] { return Ostra::Blur(picture, 3.5f, 3); }) - readQuarter);
    } catch (const Quor::Exception& e) {
        // An exception from any load or pass ends the whole run here, with the lines printed so
        // far left standing and exit code 1.
        std::fprintf(stderr, "failed: %s\n", Quor::NarrowString(e.GetMessage()).GetData());
        return 1;
    }
    return 0;
}
