// Presenting to an SDL window on a private Xvfb display shows the back buffer
// upright: checked in the window's framebuffer and in a screenshot of the screen.
#include <SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "gl_test_util.h"
#include "xserver.h"
// After the test framework, whose names X11's macros would replace.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace nglt {
namespace {

// Reads a binary PPM (P6) of 8-bit samples into RGB triples.
bool readPPM(const std::string& file, int* w, int* h, std::vector<uint8_t>* rgb)
{
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int max = 0;
    if (!(in >> magic >> *w >> *h >> max) || magic != "P6" || max != 255)
        return false;
    in.get();
    rgb->resize(static_cast<size_t>(*w) * *h * 3);
    in.read(reinterpret_cast<char*>(rgb->data()), static_cast<std::streamsize>(rgb->size()));
    return bool(in);
}

// Quadrants drawn into the back buffer: top left green, top right red, bottom blue.
const char* kQuadVS = R"(#version 450
layout(location = 0) flat out vec4 color;
out gl_PerVertex { vec4 gl_Position; };
void main() {
  int quad = gl_VertexID / 6, corner = gl_VertexID % 6;
  vec2 c[6] = vec2[](vec2(0, 1), vec2(1, 1), vec2(0, 0), vec2(1, 1), vec2(1, 0), vec2(0, 0));
  vec2 p = c[corner] - vec2(quad == 0 ? 1.0 : 0.0, 0.0);
  gl_Position = vec4(p, 0.0, 1.0);
  color = quad == 0 ? vec4(0, 1, 0, 1) : vec4(1, 0, 0, 1);
})";

const char* kFlatPS = R"(#version 450
layout(location = 0) flat in vec4 color;
layout(location = 0) out vec4 o;
void main() { o = color; })";

// A 64x48 window on a private Xvfb display with a device and swap chain on it, a view
// of the back buffer and the flat-colour quad shaders.
class Present : public ::testing::Test {
protected:
    static constexpr int W = 64, H = 48;

    void SetUp() override
    {
        if (!TestSupport::onPath("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed; the presentation test needs it";
        ASSERT_TRUE(x.start()) << "could not start Xvfb";
        setenv("DISPLAY", x.display().c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("nativegl", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        DXGI_SWAP_CHAIN_DESC d{};
        d.BufferDesc = {W,
                        H,
                        {0, 1},
                        DXGI_FORMAT_R8G8B8A8_UNORM,
                        DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                        DXGI_MODE_SCALING_UNSPECIFIED};
        d.SampleDesc = {1, 0};
        d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        d.BufferCount = 3;
        d.OutputWindow = window;
        d.Windowed = 1;
        d.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        ASSERT_EQ(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &d,
                                                chain.out(), dev.out()),
                  S_OK)
            << GetLastDeviceError();
        ASSERT_EQ(chain->GetBuffer(0, back.out()), S_OK);
        ASSERT_EQ(dev->CreateRenderTargetView(back, nullptr, rtv.out()), S_OK);
        const std::vector<uint8_t> vsCode = shader(ShaderStage::Vertex, kQuadVS),
                                   psCode = shader(ShaderStage::Pixel, kFlatPS);
        ASSERT_EQ(dev->CreateVertexShader(vsCode.data(), vsCode.size(), vs.out()), S_OK) << GetLastShaderLog();
        ASSERT_EQ(dev->CreatePixelShader(psCode.data(), psCode.size(), ps.out()), S_OK) << GetLastShaderLog();
    }
    void TearDown() override
    {
        dsv.reset();
        depthTexture.reset();
        ps.reset();
        vs.reset();
        rtv.reset();
        back.reset();
        dev.reset();
        chain.reset();
        if (window)
            SDL_DestroyWindow(window);
        if (!x.display().empty())
            SDL_Quit();
    }

    // The blue clear and the test's quads over the whole window (with a depth buffer
    // bound when one is given).
    void DrawQuads(ID3D10DepthStencilView* depth = nullptr)
    {
        const float blue[4] = {0, 0, 1, 1};
        dev->ClearRenderTargetView(rtv, blue);
        ID3D10RenderTargetView* views = rtv;
        dev->OMSetRenderTargets(1, &views, depth);
        D3D10_VIEWPORT vp{0, 0, W, H, 0, 1};
        dev->RSSetViewports(1, &vp);
        dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        dev->VSSetShader(vs);
        dev->PSSetShader(ps);
        dev->Draw(12, 0);
    }

    // A depth buffer of the window's size (depthTexture, dsv).
    void CreateDepth()
    {
        D3D10_TEXTURE2D_DESC dd{
            W, H, 1, 1, DXGI_FORMAT_D32_FLOAT, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_DEPTH_STENCIL, 0, 0};
        ASSERT_EQ(dev->CreateTexture2D(&dd, nullptr, depthTexture.out()), S_OK);
        ASSERT_EQ(dev->CreateDepthStencilView(depthTexture, nullptr, dsv.out()), S_OK);
    }

    TestSupport::XServer x;
    SDL_Window* window = nullptr;
    Ptr<IDXGISwapChain> chain;
    Ptr<ID3D10Device> dev;
    Ptr<ID3D10Texture2D> back;
    Ptr<ID3D10RenderTargetView> rtv;
    Ptr<ID3D10VertexShader> vs;
    Ptr<ID3D10PixelShader> ps;
    Ptr<ID3D10Texture2D> depthTexture;
    Ptr<ID3D10DepthStencilView> dsv;
};

TEST_F(Present, WindowShowsTheBackBufferUpright)
{
    for (int frame = 0; frame < 3; ++frame) {
        DrawQuads();
        ASSERT_EQ(chain->Present(frame == 0 ? 1 : 0, 0), S_OK);
        SDL_PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    const uint32_t green = rgba(0, 255, 0, 255), red = rgba(255, 0, 0, 255), blueRGBA = rgba(0, 0, 255, 255);
    std::vector<uint8_t> shown;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(ReadWindowPixels(chain, shown, &w, &h), S_OK);
    ASSERT_EQ(w, uint32_t(W));
    ASSERT_EQ(h, uint32_t(H));
    auto at = [&](int px, int py) {
        uint32_t v;
        std::memcpy(&v, &shown[(static_cast<size_t>(py) * W + px) * 4], 4);
        return v | 0xFF000000u;
    };
    EXPECT_EQ(at(W / 4, H / 4), green);
    EXPECT_EQ(at(3 * W / 4, H / 4), red);
    EXPECT_EQ(at(W / 4, 3 * H / 4), blueRGBA);
    EXPECT_EQ(at(3 * W / 4, 3 * H / 4), blueRGBA);

    // Drawn straight into the window, the back buffer's texture is brought up to date
    // when it is read: upright, as the window shows it.
    auto checkUpright = [&](const std::vector<uint8_t>& pixels, const char* what) {
        auto px = [&](int px, int py) {
            uint32_t v;
            std::memcpy(&v, &pixels[(static_cast<size_t>(py) * W + px) * 4], 4);
            return v | 0xFF000000u;
        };
        EXPECT_EQ(px(W / 4, H / 4), green) << what;
        EXPECT_EQ(px(3 * W / 4, H / 4), red) << what;
        EXPECT_EQ(px(W / 2, 3 * H / 4), blueRGBA) << what;
    };
    DrawQuads();
    std::vector<uint8_t> texels;
    ASSERT_EQ(ReadSubresource(dev, back, 0, texels), S_OK);
    checkUpright(texels, "the back buffer's texture after a pass into the window");
    // With a depth buffer bound the pass draws into the texture; Present copies it.
    ASSERT_NO_FATAL_FAILURE(CreateDepth());
    dev->ClearDepthStencilView(dsv, D3D10_CLEAR_DEPTH, 1.0f, 0);
    DrawQuads(dsv);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    ASSERT_EQ(ReadWindowPixels(chain, shown, &w, &h), S_OK);
    checkUpright(shown, "the window after a pass into the texture");

    if (TestSupport::onPath("import")) {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(window, &wx, &wy);
        const std::string file = "/tmp/nativegl_present_" + std::to_string(getpid()) + ".ppm";
        const std::string command = "import -display " + x.display() + " -window root -crop " + std::to_string(W) +
                                    "x" + std::to_string(H) + "+" + std::to_string(wx) + "+" + std::to_string(wy) +
                                    " +repage -depth 8 ppm:" + file + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        int sw = 0, sh = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(readPPM(file, &sw, &sh, &rgb));
        std::remove(file.c_str());
        ASSERT_EQ(sw, W);
        ASSERT_EQ(sh, H);
        auto px = [&](int x0, int y0) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y0) * W + x0) * 3];
            return rgba(p[0], p[1], p[2], 255);
        };
        EXPECT_EQ(px(W / 4, H / 4), green) << "screenshot, top left";
        EXPECT_EQ(px(3 * W / 4, H / 4), red) << "screenshot, top right";
        EXPECT_EQ(px(W / 2, 3 * H / 4), blueRGBA) << "screenshot, bottom";
    }
}

// Pipelined, each Present puts that frame's picture into the window, upright, in the
// order presented, while the program goes on; while pipelined a read of the window
// gives the latest picture drawn.
TEST_F(Present, PipelinedPresentationShowsEveryFrameInOrder)
{
    std::string why;
    if (!PipelinePresentation(chain, &why))
        GTEST_SKIP() << "no pipelined presentation here: " << why;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    Display* display = XOpenDisplay(x.display().c_str());
    ASSERT_NE(display, nullptr);
    // The window's pixel at x, y as RGBA.
    auto shownAt = [&](int px, int py) {
        XImage* image = XGetImage(display, info.info.x11.window, px, py, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return uint32_t(0);
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return rgba(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255);
    };
    // Waits (up to two seconds) until the window's centre shows what is expected.
    auto shows = [&](uint32_t expected) {
        for (int i = 0; i < 200; ++i) {
            if (shownAt(W / 2, H / 2) == expected)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };

    const uint8_t levels[6] = {40, 80, 120, 160, 200, 240};
    for (int frame = 0; frame < 6; ++frame) {
        const float c[4] = {levels[frame] / 255.0f, 0, 1.0f - levels[frame] / 255.0f, 1};
        dev->ClearRenderTargetView(rtv, c);
        ASSERT_EQ(chain->Present(0, 0), S_OK);
        EXPECT_TRUE(shows(rgba(levels[frame], 0, uint8_t(255 - levels[frame]), 255))) << "frame " << frame;
    }

    DrawQuads();
    std::vector<uint8_t> latest;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(ReadWindowPixels(chain, latest, &w, &h), S_OK);
    ASSERT_EQ(latest.size(), size_t(W) * H * 4);
    auto latestAt = [&](int px, int py) {
        uint32_t v;
        std::memcpy(&v, &latest[(static_cast<size_t>(py) * W + px) * 4], 4);
        return v | 0xFF000000u;
    };
    const uint32_t green = rgba(0, 255, 0, 255), red = rgba(255, 0, 0, 255), blue = rgba(0, 0, 255, 255);
    EXPECT_EQ(latestAt(W / 4, H / 4), green);
    EXPECT_EQ(latestAt(3 * W / 4, H / 4), red);
    EXPECT_EQ(latestAt(W / 2, 3 * H / 4), blue);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    EXPECT_TRUE(shows(blue));
    EXPECT_EQ(shownAt(W / 4, H / 4), green) << "top left";
    EXPECT_EQ(shownAt(3 * W / 4, H / 4), red) << "top right";
    XCloseDisplay(display);
    EXPECT_EQ(PollGLError(dev), 0u);
}

// In a window, a warm-up batch (worker contexts headless beside the window's) leaves
// the window showing what the same calls show without it: a pass straight into the
// window's framebuffer and one into the back buffer's texture with a depth buffer.
TEST_F(Present, WarmUpBatchInAWindowShowsWhatTheCallsShow)
{
    ASSERT_NO_FATAL_FAILURE(CreateDepth());

    // Quads into the window, then the right half again through the texture.
    auto frame = [&] {
        DrawQuads();
        dev->ClearDepthStencilView(dsv, D3D10_CLEAR_DEPTH, 1.0f, 0);
        ID3D10RenderTargetView* views = rtv;
        dev->OMSetRenderTargets(1, &views, dsv);
        D3D10_VIEWPORT right{W / 2, 0, W / 2, H, 0, 1};
        dev->RSSetViewports(1, &right);
        dev->Draw(6, 0);
    };
    auto shown = [&] {
        std::vector<uint8_t> pixels;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(ReadWindowPixels(chain, pixels, &w, &h), S_OK);
        return pixels;
    };
    frame();
    const std::vector<uint8_t> direct = shown();
    ASSERT_EQ(direct.size(), size_t(W) * H * 4);

    const float black[4] = {0, 0, 0, 1};
    dev->ClearRenderTargetView(rtv, black);
    ASSERT_TRUE(BeginWarmUpBatch(dev));
    frame();
    NativeGL::WarmUpBatchStats stats;
    RunWarmUpBatch(dev, 2, nullptr, &stats);
    EXPECT_EQ(stats.threads, 2) << "headless worker contexts beside the window's";
    EXPECT_EQ(stats.failed, 0);
    EXPECT_EQ(stats.draws, 2);
    EXPECT_TRUE(shown() == direct);
    EXPECT_EQ(PollGLError(dev), 0u);
}

} // namespace
} // namespace nglt
