// The fixed cost of a pass on the CPU renderer: N small passes in a row, each a target
// of its own with one triangle drawn over it, on headless OpenGL. Four ways, in turn
// within each round: the draws alone; each target cleared first (the clear waits and
// goes into the draw's pass); each target cleared and the clear carried out on its own
// before the draw (a pass of its own, as every clear was before clears waited for the
// first draw into their target); the clears alone. Prints per pass the wall time and
// the processor time of all threads and of the drawing thread (medians of the rounds;
// each round starts with the next way in turn).
//
//   rastel_passes_bench [--passes N] [--rounds R] [--size WxH]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d10/d3d10.h"
#include "platform/d3d10/shader_container.h"
#include "timing.h"

namespace {

using namespace NativeGL;

template <class T> void release(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

std::vector<uint8_t> shader(ShaderStage stage, const char* glsl, const std::vector<ShaderUniformBlock>& blocks = {})
{
    ShaderContainer c;
    c.stage = stage;
    c.glsl = glsl;
    c.blocks = blocks;
    return SerializeShaderContainer(c);
}

const char* const kTriangleVS = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? -3.0 : 1.0);
  gl_Position = vec4(p, 0.0, 1.0);
})";

const char* const kFlatPS = R"(#version 450
layout(location = 0) out vec4 o;
void main() { o = vec4(0.25, 0.5, 0.75, 1.0); })";

enum class Mode { Draw, ClearAndDraw, ClearAloneAndDraw, ClearOnly };
const char* const kModeNames[4] = {"draws alone", "clear + draw (one pass)", "clear alone, then draw", "clears alone"};

} // namespace

int main(int argc, char** argv)
{
    int passes = 40, rounds = 9;
    unsigned width = 320, height = 180;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--passes")
            passes = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--size" && std::sscanf(argv[i + 1], "%ux%u", &width, &height) == 2 && width && height)
            ;
        else {
            std::fprintf(stderr, "usage: %s [--passes N] [--rounds R] [--size WxH]\n", argv[0]);
            return 2;
        }
    }

    DXGI_SWAP_CHAIN_DESC d{};
    d.BufferDesc.Width = width;
    d.BufferDesc.Height = height;
    d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    d.BufferCount = 1;
    d.Windowed = 1;
    IDXGISwapChain* chain = nullptr;
    ID3D10Device* dev = nullptr;
    if (D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &d, &chain,
                                      &dev) != S_OK) {
        std::fprintf(stderr, "no device: %s\n", GetLastDeviceError().c_str());
        return 1;
    }
    const std::vector<uint8_t> vsCode = shader(ShaderStage::Vertex, kTriangleVS),
                               psCode = shader(ShaderStage::Pixel, kFlatPS);
    ID3D10VertexShader* vs = nullptr;
    ID3D10PixelShader* ps = nullptr;
    if (dev->CreateVertexShader(vsCode.data(), vsCode.size(), &vs) != S_OK ||
        dev->CreatePixelShader(psCode.data(), psCode.size(), &ps) != S_OK) {
        std::fprintf(stderr, "shaders: %s\n", GetLastShaderLog().c_str());
        return 1;
    }
    std::vector<ID3D10Texture2D*> textures(passes, nullptr);
    std::vector<ID3D10RenderTargetView*> views(passes, nullptr);
    for (int i = 0; i < passes; ++i) {
        D3D10_TEXTURE2D_DESC td{width,
                                height,
                                1,
                                1,
                                DXGI_FORMAT_R8G8B8A8_UNORM,
                                {1, 0},
                                D3D10_USAGE_DEFAULT,
                                D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE,
                                0,
                                0};
        if (dev->CreateTexture2D(&td, nullptr, &textures[i]) != S_OK ||
            dev->CreateRenderTargetView(textures[i], nullptr, &views[i]) != S_OK) {
            std::fprintf(stderr, "cannot create the targets\n");
            return 1;
        }
    }
    D3D10_VIEWPORT vp{0, 0, width, height, 0, 1};
    dev->RSSetViewports(1, &vp);
    dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    dev->VSSetShader(vs);
    dev->PSSetShader(ps);

    const float black[4] = {0, 0, 0, 1};
    auto run = [&](Mode mode) {
        for (int i = 0; i < passes; ++i) {
            if (mode != Mode::Draw)
                dev->ClearRenderTargetView(views[i], black);
            // Checking for errors carries out the waiting clears, each on its own.
            if (mode == Mode::ClearAloneAndDraw || mode == Mode::ClearOnly)
                PollGLError(dev);
            if (mode != Mode::ClearOnly) {
                dev->OMSetRenderTargets(1, &views[i], nullptr);
                dev->Draw(3, 0);
            }
        }
        Finish(dev);
    };
    // Shaders compiled and targets touched once in every way first.
    for (int m = 0; m < 4; ++m)
        run(static_cast<Mode>(m));

    std::vector<double> wall[4], cpu[4], thread[4];
    for (int r = 0; r < rounds; ++r) {
        // Each round starts with another way, so none always follows the same one.
        for (int k = 0; k < 4; ++k) {
            const int m = (r + k) % 4;
            const double t0 = BenchSupport::Seconds(), c0 = BenchSupport::ProcessSeconds(),
                         h0 = BenchSupport::ThreadSeconds();
            run(static_cast<Mode>(m));
            wall[m].push_back(BenchSupport::MsSince(t0) / passes);
            cpu[m].push_back((BenchSupport::ProcessSeconds() - c0) * 1e3 / passes);
            thread[m].push_back((BenchSupport::ThreadSeconds() - h0) * 1e3 / passes);
        }
    }
    std::printf("%d passes of %ux%u, %d rounds, LP_NUM_THREADS=%s; per pass, medians:\n", passes, width, height, rounds,
                std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "(default)");
    std::printf("%-26s %10s %12s %16s\n", "", "wall ms", "processor ms", "drawing thread ms");
    for (int m = 0; m < 4; ++m)
        std::printf("%-26s %10.3f %12.3f %16.3f\n", kModeNames[m], BenchSupport::Median(wall[m]),
                    BenchSupport::Median(cpu[m]), BenchSupport::Median(thread[m]));

    for (int i = 0; i < passes; ++i) {
        release(views[i]);
        release(textures[i]);
    }
    release(ps);
    release(vs);
    release(dev);
    release(chain);
    return 0;
}
