// Draws a frame's worth of typical calls (320 draws of 40 draw calls over three
// programs and four meshes, with a matrix and a colour set before every draw and
// textures switched on some) and prints the native calls per draw and the CPU time
// per draw, on the recording backend and on headless OpenGL.
//
//   rastel_drawcall_bench [frames]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d10/d3d10.h"
#include "platform/d3d10/recording.h"
#include "quor/exception.h"
#include "quor/matrix.h"
#include "quor/selector.h"
#include "quor/stream.h"
#include "rastel/drawable.h"
#include "rastel/drawcall.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/program.h"
#include "rastel/dx10/texture.h"
#include "rastel/layout.h"
#include "rastel/output.h"
#include "rastel/texture.h"
#include "shader_compiler.h"

using namespace Rastel;
using Quor::Managed;

namespace {

// Serves a serialized program from memory, so that build can hand the freshly compiled shaders to
// DX10Program::Load without a file.
class ReadStream : public Quor::Stream {
public:
    explicit ReadStream(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}
    bool CanRead() override { return true; }
    int Read(void* destination, int elementSize, int elementCount) override
    {
        const size_t want = static_cast<size_t>(elementSize) * static_cast<size_t>(elementCount);
        // Hands out whole elements and returns their count, which is short near the end and 0 once
        // less than one element remains. With 10 bytes left, a request for four 4-byte elements
        // gives min(16, 10) / 4 = 2, moves the position by 8 and leaves 2 bytes. The element size
        // must not be zero.
        const size_t n = std::min(want, mBytes.size() - mPos) / static_cast<size_t>(elementSize);
        std::copy(mBytes.begin() + mPos, mBytes.begin() + mPos + n * elementSize, static_cast<uint8_t*>(destination));
        mPos += n * elementSize;
        return static_cast<int>(n);
    }

private:
    std::vector<uint8_t> mBytes;
    size_t mPos = 0;
};

const char* kLit = "cbuffer PerFrame { row_major float4x4 ViewProj; };\n"
                   "cbuffer PerObject { row_major float4x4 World; float4 Tint; };\n"
                   "Texture2D Diffuse; SamplerState DiffuseSampler;\n"
                   "struct V { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 tint : COLOR; };\n"
                   "V VSMain(float3 p : POSITION, float2 uv : TEXCOORD0) { V o;\n"
                   "  o.pos = mul(mul(float4(p, 1), World), ViewProj); o.uv = uv; o.tint = Tint; return o; }\n"
                   "float4 PSMain(V i) : SV_Target0 { return Diffuse.Sample(DiffuseSampler, i.uv) * i.tint; }\n";

// Unlike the other two programs this one has no Tint, no texture and no texture coordinate input.
// Its colour sits in a buffer of its own, which build fills once.
const char* kFlat =
    "cbuffer PerFrame { row_major float4x4 ViewProj; };\n"
    "cbuffer PerObject { row_major float4x4 World; };\n"
    "cbuffer Material { float4 Color; };\n"
    "float4 VSMain(float3 p : POSITION) : SV_Position { return mul(mul(float4(p, 1), World), ViewProj); }\n"
    "float4 PSMain(float4 pos : SV_Position) : SV_Target0 { return Color; }\n";

const char* kGlow = "cbuffer PerFrame { row_major float4x4 ViewProj; };\n"
                    "cbuffer PerObject { row_major float4x4 World; float4 Tint; };\n"
                    "Texture2D Mask; SamplerState MaskSampler;\n"
                    "struct V { float4 pos : SV_Position; float2 uv : TEXCOORD0; };\n"
                    "V VSMain(float3 p : POSITION, float2 uv : TEXCOORD0) { V o;\n"
                    "  o.pos = mul(mul(float4(p, 1), World), ViewProj); o.uv = uv; return o; }\n"
                    "float4 PSMain(V i) : SV_Target0 { return Mask.Sample(MaskSampler, i.uv).r * Tint; }\n";

// Everything the draws use, kept together so that it can be released in one go before the device.
// The entries world[c] and tint[c] are parameter handles of calls[c], so the three lists have to
// grow together.
struct Scene {
    std::vector<Managed<DrawCall>> calls;
    std::vector<Handle> world, tint;
    std::vector<Managed<Texture2D>> textures;
    std::vector<Managed<Program>> programs;
    std::vector<Managed<Drawable>> drawables;
    std::vector<Managed<Buffer>> buffers;
    Managed<InputLayout> layout;
    Managed<Texture2D> target, depth;
    Managed<DrawOutput> output;
};

// With the eight draws below this gives 40 * 8 = 320 draws per frame, the number by which the
// per-draw figures are divided.
const int kCallCount = 40;
const int kDrawsPerCall = 8;

// Fills an empty scene: programs, meshes, textures and the output first, then the draw calls that
// refer to them.
void build(DX10Device* device, Scene& s)
{
    // The order matters: the draw calls below pick a program by index and set up the parameters
    // that this program declares.
    const char* sources[3] = {kLit, kFlat, kGlow};
    for (const char* src : sources) {
        ReadStream stream(ShaderCompiler::SerializeProgram(ShaderCompiler::CompileProgram(src, "bench.hlsl")));
        s.programs.push_back(DX10Program::Load(device, &stream));
    }
    s.layout = device->CreateInputLayout();
    s.layout->AddVertexAttribute("POSITION", 0, Quor::FormatRGB_32_32_32_Float, 0, 0);
    // The texture coordinate follows the three position floats, at byte 12. Together they make
    // five floats, the stride of 20 bytes given to each vertex buffer.
    s.layout->AddVertexAttribute("TEXCOORD", 0, Quor::FormatRG_32_32_Float, 0, 12);

    // Four small meshes: triangle lists of 6, 36, 96 and 150 vertices, one indexed.
    const int sizes[4] = {6, 36, 96, 150};
    for (int m = 0; m < 4; ++m) {
        std::vector<float> v(static_cast<size_t>(sizes[m]) * 5);
        for (int i = 0; i < sizes[m]; ++i) {
            const float a = float(i) * 0.7f;
            // Each triangle has its corners at (0, 0), (0.05, 0) and (0.1, 0.05), so it covers few
            // pixels. Depth rises by 0.0007 per vertex, from 0.5 to about 0.604 at vertex 149 of
            // the largest mesh.
            v[i * 5 + 0] = 0.05f * float(i % 3);
            v[i * 5 + 1] = 0.05f * float((i + 1) % 3 == 0);
            v[i * 5 + 2] = 0.5f + 0.001f * a;
            v[i * 5 + 3] = float(i % 2);
            v[i * 5 + 4] = float((i / 2) % 2);
        }
        s.buffers.push_back(device->CreateBuffer(BindVertexBuffer, UsageDefault, int(v.size() * 4), v.data()));
        Drawable* d = device->CreateDrawable(s.layout.GetPointer(), PrimitiveTypeTriangleList);
        // Takes the buffer just added, so this has to come before the index buffer is pushed onto
        // the same list.
        d->SetVertexBuffer(0, s.buffers.back().GetPointer(), 20);
        d->SetVertexCount(sizes[m]);
        // The largest mesh takes the indexed path. Its indices simply count up, so it draws the
        // same triangles as it would without them.
        if (m == 3) {
            std::vector<uint16_t> idx(static_cast<size_t>(sizes[m]));
            for (int i = 0; i < sizes[m]; ++i)
                idx[i] = static_cast<uint16_t>(i);
            s.buffers.push_back(device->CreateBuffer(BindIndexBuffer, UsageDefault, int(idx.size() * 2), idx.data()));
            d->SetIndexBuffer(s.buffers.back().GetPointer(), 2);
            d->SetIndexCount(sizes[m]);
        }
        s.drawables.push_back(d);
    }

    std::vector<uint8_t> texels(16 * 16 * 4, 200);
    // The row pitch is 64 bytes: 16 texels of 4 bytes each.
    Quor::Surface level{16, 16, 64, texels.data()};
    for (int t = 0; t < 4; ++t)
        s.textures.push_back(
            device->CreateTexture2D(BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 1, &level));

    // Bound as a shader resource as well as a render target. The 64 x 64 size keeps pixel work
    // small beside the cost of the calls.
    s.target = device->CreateTexture2D(static_cast<BindFlags>(BindRenderTarget | BindShaderResource),
                                       Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 64, 64, 1);
    s.depth = device->CreateTexture2D(BindDepthStencil, Quor::FormatD_32_Float, 64, 64, 1);
    RenderTargetView* rtv = s.target->GetRenderTargetView();
    const Quor::Recti rect(0, 0, 64, 64);
    s.output = device->CreateDrawOutput(s.depth->GetDepthStencilView(), 1, &rtv, 1, &rect, &rect);

    for (int c = 0; c < kCallCount; ++c) {
        // Program and mesh repeat with periods 3 and 4, so all 12 pairings occur within the first
        // 12 calls. Call 7, for example, uses program 1 (kFlat) and mesh 3, the indexed one.
        const int p = c % 3;
        DrawCall* call = device->CreateDrawCall(s.drawables[c % 4].GetPointer(), s.programs[p].GetPointer());
        call->SetDrawOutput(s.output.GetPointer());
        if (p == 0) {
            call->SetTexture("Diffuse", s.textures[c % 4]->GetShaderResourceView());
            call->SetSamplerFilter("DiffuseSampler", FilterMinMagMipLinear);
        } else if (p == 1) {
            // Set once here and not touched by frame, so it stays the same through all measured
            // draws.
            call->Set(call->GetParameter("Color"), Quor::Vector4(0.2f, 0.4f, 0.6f, 1));
        } else {
            call->SetTexture("Mask", s.textures[(c + 1) % 4]->GetShaderResourceView());
            // The glow calls add their colour to the target and leave depth untouched, which
            // brings blend and depth state changes into the mix.
            call->SetBlendEnabled(0, true);
            call->SetBlendFunc(BlendOne, BlendOne);
            call->SetDepthWriteEnabled(false);
        }
        s.world.push_back(call->GetParameter("World"));
        // Asked of every call, also of those using kFlat, which declares no Tint, so that the list
        // stays in step with the calls. The draw loop passes this handle to Set without checking
        // it.
        s.tint.push_back(call->GetParameter("Tint"));
        s.calls.push_back(call);
    }
}

// One frame: the camera once per draw call, then every draw call drawn eight times
// with its own matrix and colour; every fourth draw swaps a texture.
void frame(Scene& s, int frameIndex)
{
    // The shift changes from one frame to the next and repeats after seven, staying between 0 and
    // 0.006, so the camera matrix is new each time while the picture hardly moves.
    const Quor::Matrix4 viewProj = Quor::Matrix4::Translation(0.001f * float(frameIndex % 7), 0, 0);
    int n = 0;
    for (int c = 0; c < kCallCount; ++c) {
        DrawCall* call = s.calls[c].GetPointer();
        // This parameter is looked up by name each time, unlike the matrix and tint handles kept
        // in the scene, so one lookup per eight draws is part of the measured cost.
        call->Set(call->GetParameter("ViewProj"), viewProj);
        for (int k = 0; k < kDrawsPerCall; ++k, ++n) {
            call->Set(s.world[c], Quor::Matrix4::Translation(float(k) * 0.1f - 0.4f, float(c % 8) * 0.1f - 0.4f, 0));
            call->Set(s.tint[c], Quor::Vector4(1, float(k) / 8.0f, 0.5f, 1));
            // Just the kLit calls have a Diffuse texture, so the swap is limited to them. As n is
            // c * 8 + k, it happens at k = 0 and k = 4: call 3 has n = 24 and 28 there and gets
            // textures 2 and 3. The 14 kLit calls make 28 swaps per frame.
            if (c % 3 == 0 && n % 4 == 0)
                call->SetTexture("Diffuse", s.textures[(n / 4) % 4]->GetShaderResourceView());
            call->Draw();
        }
    }
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    // At least one frame is run, since the results are divided by the count. Text that is not a
    // number reads as 0 and becomes 1.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int drawsPerFrame = kCallCount * kDrawsPerCall;
    // Has to come before the first selector is made. The matching CleanUp stands on both ways out
    // of main, after the blocks have released their scenes and devices.
    Quor::Selector::Init();
    try {
        // Recording backend: what reaches the native device, and the layer's cost
        // including the recorder's own bookkeeping.
        {
            // Declared before the device and the scene, so it is still there when an exception
            // destroys them in reverse order.
            NativeGL::Recorder recorder;
            // Chosen before the device is created, so that the device's native calls go to the
            // recorder.
            NativeGL::UseRecordingBackend(&recorder);
            Managed<DX10Device> device(static_cast<DX10Device*>(CreateGraphicsDevice(64, 64)));
            Scene scene;
            build(device.GetPointer(), scene);
            // The first frame's calls are discarded, so one-time work done on first use does not
            // enter the counts. Frame 1 then stands for a typical frame; 960 recorded calls would
            // print as 3.00 per draw.
            frame(scene, 0);
            recorder.clear();
            frame(scene, 1);
            std::map<std::string, size_t> kinds;
            for (const NativeGL::RecordedCall& c : recorder.calls())
                ++kinds[NativeGL::CallKindName(c.kind)];
            std::printf("recording backend, %d draws per frame\n", drawsPerFrame);
            std::printf("  native calls per draw: %.2f\n", double(recorder.total()) / drawsPerFrame);
            for (auto& k : kinds)
                std::printf("    %-24s %6.2f\n", k.first.c_str(), double(k.second) / drawsPerFrame);
            auto t0 = std::chrono::steady_clock::now();
            for (int f = 0; f < frames; ++f) {
                // Keeps the log from growing over the run. It lies inside the timed span and so
                // counts towards the recorder's share.
                recorder.clear();
                frame(scene, f);
            }
            const double t = seconds(std::chrono::steady_clock::now() - t0);
            // Seconds over all draws, turned into microseconds: 0.064 s for 100 frames of 320
            // draws gives 2.00 us.
            std::printf("  CPU time per draw: %.2f us (layer and recorder, %d frames)\n",
                        t / (double(frames) * drawsPerFrame) * 1e6, frames);
            // The scene lets go of its resources while the device still exists, then the device
            // goes while the recorder is still in place. Taking the recorder out last gives the
            // next block the real backend.
            scene = Scene();
            device = nullptr;
            NativeGL::UseRecordingBackend(nullptr);
        }
        // Headless OpenGL: the draws' CPU time with the real driver behind them.
        {
            Managed<DX10Device> device(static_cast<DX10Device*>(CreateGraphicsDevice(64, 64)));
            Scene scene;
            build(device.GetPointer(), scene);
            for (int f = 0; f < 3; ++f) // first draws compile the driver's state variants
                frame(scene, f);
            device->GetNativeDevice()->Flush();
            std::vector<uint8_t> pixels;
            // Reading the target back has to wait for the drawing into it, so the warm-up frames
            // are finished before the clock starts.
            NativeGL::ReadSubresource(device->GetNativeDevice(),
                                      static_cast<DX10Texture2D*>(scene.target.GetPointer())->GetNativeTexture(), 0,
                                      pixels);
            std::chrono::steady_clock::duration submit{};
            auto t0 = std::chrono::steady_clock::now();
            for (int f = 0; f < frames; ++f) {
                auto s0 = std::chrono::steady_clock::now();
                frame(scene, f);
                // Adds up the time spent issuing draws alone. The clears and the final read-back
                // count in the total but not here.
                submit += std::chrono::steady_clock::now() - s0;
                // Clears after each frame, so the next one starts from an empty target and depth
                // buffer. The read-back after the loop therefore finds the cleared colour, and its
                // pixels serve for waiting, not for checking.
                scene.target->GetRenderTargetView()->Clear(Quor::Vector4(0, 0, 0, 1));
                scene.depth->GetDepthStencilView()->ClearDepth(1.0f);
            }
            // Waits for the work still queued, so the total covers the rendering of all frames and
            // not just their submission.
            NativeGL::ReadSubresource(device->GetNativeDevice(),
                                      static_cast<DX10Texture2D*>(scene.target.GetPointer())->GetNativeTexture(), 0,
                                      pixels);
            const double total = seconds(std::chrono::steady_clock::now() - t0);
            std::printf("headless OpenGL, %d draws per frame into 64x64\n", drawsPerFrame);
            std::printf("  CPU time per draw (submission): %.2f us\n",
                        seconds(submit) / (double(frames) * drawsPerFrame) * 1e6);
            std::printf("  frame time including rendering: %.3f ms\n", total / frames * 1e3);
        }
    } catch (const Quor::Exception& e) {
        std::fprintf(stderr, "error: %s (%s)\n", Quor::NarrowString(e.GetMessage()).GetData(),
                     Quor::NarrowString(e.GetFunction()).GetData());
        Quor::Selector::CleanUp();
        return 1;
    }
    Quor::Selector::CleanUp();
    return 0;
}
