// Clears of texture targets wait for the first draw into their target and go into
// its pass; whatever comes next sees the cleared picture as if each clear had been
// carried out at once.
#include "gl_test_util.h"

#include <functional>

namespace nglt {
namespace {

const uint32_t kRed = rgba(255, 0, 0, 255), kGreen = rgba(0, 255, 0, 255), kBlue = rgba(0, 0, 255, 255),
               kBlack = rgba(0, 0, 0, 255);

// Two triangles over the top half of the target (rows 0-3 of 8).
const std::vector<float> kTopHalf = {-1, 1, 0, 1, 1, 1, 0, 1, -1, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1, -1, 0, 0, 1};

class Clears : public NativeGLTest {
protected:
    // Each pixel of t: expect(x, y).
    void expectPixels(const Target& t, const std::function<uint32_t(int, int)>& expect, const std::string& what)
    {
        const std::vector<uint32_t> p = pixels(t);
        ASSERT_EQ(p.size(), size_t(t.width) * t.height);
        int wrong = 0;
        for (int y = 0; y < int(t.height); ++y)
            for (int x = 0; x < int(t.width); ++x)
                if (p[y * t.width + x] != expect(x, y) && wrong++ < 3)
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << p[y * t.width + x]
                                  << " instead of " << expect(x, y);
    }

    // Draws t read as a texture over the whole of into.
    void copyByDraw(const Target& t, const Target& into)
    {
        const char* samplePS = R"(#version 450
layout(location = 0) in vec2 uv;
uniform sampler2D SPIRV_Cross_Combinedtexsmp;
layout(location = 0) out vec4 o;
void main() { o = texture(SPIRV_Cross_Combinedtexsmp, uv); })";
        Ptr<ID3D10SamplerState> sampler = pointSampler();
        Ptr<ID3D10VertexShader> vs = fullscreenVS();
        Ptr<ID3D10PixelShader> ps =
            pixelShader(shader(ShaderStage::Pixel, samplePS, {}, {}, {}, {{"SPIRV_Cross_Combinedtexsmp", 0, 0}}));
        bindTarget(into);
        ID3D10ShaderResourceView* views = t.srv;
        ID3D10SamplerState* samplers = sampler;
        dev->PSSetShaderResources(0, 1, &views);
        dev->PSSetSamplers(0, 1, &samplers);
        dev->IASetInputLayout(nullptr);
        dev->VSSetShader(vs);
        dev->PSSetShader(ps);
        dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        dev->Draw(3, 0);
        ID3D10ShaderResourceView* none = nullptr;
        dev->PSSetShaderResources(0, 1, &none);
    }
};

// A target cleared blue, then used in one way: what each use sees.
TEST_F(Clears, EveryUseAfterAClearSeesTheClearedPicture)
{
    const auto blue = [](int, int) { return kBlue; };
    const auto redTop = [](int, int y) { return y < 4 ? kRed : kBlue; };
    struct Case {
        const char* what;
        std::function<void(Target& a, Target& b)> use;
        bool readB; // the result is in b, not in a
        std::function<uint32_t(int, int)> expect;
    };
    const std::vector<Case> cases = {
        {"read back", [](Target&, Target&) {}, false, blue},
        {"a draw into the top half",
         [&](Target& a, Target&) {
             bindTarget(a);
             drawTriangles(kTopHalf, 1, 0, 0, 1);
         },
         false, redTop},
        {"a draw into the top half with the target second of two",
         [&](Target& a, Target& b) {
             ID3D10RenderTargetView* views[2] = {b.rtv, a.rtv};
             dev->OMSetRenderTargets(2, views, nullptr);
             viewport(8, 8);
             Ptr<ID3D10VertexShader> vs;
             Ptr<ID3D10InputLayout> layout;
             positionInput(vs, layout);
             const char* bothPS = R"(#version 450
layout(location = 0) out vec4 o0;
layout(location = 1) out vec4 o1;
void main() { o0 = vec4(0, 1, 0, 1); o1 = vec4(1, 0, 0, 1); })";
             Ptr<ID3D10PixelShader> ps = pixelShader(shader(ShaderStage::Pixel, bothPS));
             Ptr<ID3D10Buffer> vb = buffer(D3D10_BIND_VERTEX_BUFFER, uint32_t(kTopHalf.size() * 4), kTopHalf.data());
             const uint32_t stride = 16, offset = 0;
             ID3D10Buffer* vbs = vb;
             dev->IASetInputLayout(layout);
             dev->IASetVertexBuffers(0, 1, &vbs, &stride, &offset);
             dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
             dev->VSSetShader(vs);
             dev->PSSetShader(ps);
             dev->Draw(6, 0);
         },
         false, redTop},
        {"a draw that writes no colour (write mask 0)",
         [&](Target& a, Target&) {
             D3D10_BLEND_DESC bd{};
             bd.SrcBlend = bd.SrcBlendAlpha = D3D10_BLEND_ONE;
             bd.DestBlend = bd.DestBlendAlpha = D3D10_BLEND_ZERO;
             bd.BlendOp = bd.BlendOpAlpha = D3D10_BLEND_OP_ADD;
             Ptr<ID3D10BlendState> masked;
             ASSERT_EQ(dev->CreateBlendState(&bd, masked.out()), S_OK);
             dev->OMSetBlendState(masked, nullptr, 0xFFFFFFFFu);
             bindTarget(a);
             drawTriangles(kTopHalf, 1, 0, 0, 1);
             dev->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
         },
         false, blue},
        {"a second clear, green, then the draw",
         [&](Target& a, Target&) {
             clear(a, 0, 1, 0, 1);
             bindTarget(a);
             drawTriangles(kTopHalf, 1, 0, 0, 1);
         },
         false, [](int, int y) { return y < 4 ? kRed : kGreen; }},
        {"sampled by a draw into another target", [&](Target& a, Target& b) { copyByDraw(a, b); }, true, blue},
        {"copied", [&](Target& a, Target& b) { dev->CopyResource(b.texture, a.texture); }, true, blue},
        {"a 2 x 2 upload at 1,1",
         [&](Target& a, Target&) {
             const std::vector<uint32_t> red(4, kRed);
             const D3D10_BOX box{1, 1, 0, 3, 3, 1};
             dev->UpdateSubresource(a.texture, 0, &box, red.data(), 8, 0);
         },
         false, [](int x, int y) { return x >= 1 && x < 3 && y >= 1 && y < 3 ? kRed : kBlue; }},
    };
    for (const Case& c : cases) {
        Target a = target(8, 8), b = target(8, 8);
        bindTarget(b);
        clear(b, 0, 0, 0, 1);
        clear(a, 0, 0, 1, 1);
        c.use(a, b);
        expectPixels(c.readB ? b : a, c.expect, c.what);
    }
}

// A clear of part of a target with the draw's own scissor rectangle on: the clear
// covers its rectangle alone and the draw stays within its scissor. A depth clear
// held back decides the depth test of the draw that follows.
TEST_F(Clears, ClearRectanglesScissorsAndDepthKeepTheirMeaning)
{
    Target a = target(8, 8);
    bindTarget(a);
    clear(a, 0, 0, 0, 1);
    drawTriangles(kTopHalf, 0, 1, 0, 1); // green top, black bottom: the picture under the clear
    const float blue[4] = {0, 0, 1, 1};
    dev->ClearRenderTargetViewRect(a.rtv, blue, D3D10_RECT{4, 0, 8, 8}); // the right half
    D3D10_RASTERIZER_DESC rd{};
    rd.FillMode = D3D10_FILL_SOLID;
    rd.CullMode = D3D10_CULL_NONE;
    rd.DepthClipEnable = 1;
    rd.ScissorEnable = 1;
    Ptr<ID3D10RasterizerState> scissored;
    ASSERT_EQ(dev->CreateRasterizerState(&rd, scissored.out()), S_OK);
    dev->RSSetState(scissored);
    const D3D10_RECT columns{2, 0, 6, 8};
    dev->RSSetScissorRects(1, &columns);
    bindTarget(a);
    drawTriangles(kTopHalf, 1, 0, 0, 1);
    dev->RSSetState(nullptr);
    expectPixels(
        a,
        [](int x, int y) {
            if (y < 4 && x >= 2 && x < 6)
                return kRed;
            return x >= 4 ? kBlue : y < 4 ? kGreen : kBlack;
        },
        "scissored clear, then a scissored draw");

    // Depth cleared to 0.25 (then the draw at 0.5 fails the less test) and to 1.
    for (float depth : {0.25f, 1.0f}) {
        Ptr<ID3D10Texture2D> depthTexture;
        Ptr<ID3D10DepthStencilView> dsv;
        ASSERT_NO_FATAL_FAILURE(depthTarget(8, 8, depthTexture, dsv));
        Target c = target(8, 8);
        clear(c, 0, 0, 1, 1);
        dev->ClearDepthStencilView(dsv, D3D10_CLEAR_DEPTH, depth, 0);
        bindTarget(c, dsv);
        drawTriangles({-1, 1, 0.5f, 1, 1, 1, 0.5f, 1, -1, 0, 0.5f, 1, 1, 1, 0.5f, 1, 1, 0, 0.5f, 1, -1, 0, 0.5f, 1}, 1,
                      0, 0, 1);
        expectPixels(
            c, [depth](int, int y) { return y < 4 && depth > 0.5f ? kRed : kBlue; },
            depth < 0.5f ? "depth cleared nearer than the draw" : "depth cleared to 1");
    }
}

} // namespace
} // namespace nglt
