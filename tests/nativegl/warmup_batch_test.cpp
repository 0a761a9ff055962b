// Warm-up batches: calls queued and carried out after the driver compiled for the
// queued draws on worker contexts give exactly what the calls give one by one, with
// worker threads, without them and without any worker context; reads within a batch
// see what was queued before them.
#include "gl_test_util.h"

#include "platform/d3d10/gl_internal.h"

#include <algorithm>
#include <functional>

namespace nglt {
namespace {

// The source texture, darkened by the constant, with the fragment's position in blue.
const char* kSamplePS = R"(#version 450
layout(std140) uniform Params { vec4 scale; } params;
uniform sampler2D SPIRV_Cross_CombinedSourceSmp;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 o;
void main() {
  vec4 c = texture(SPIRV_Cross_CombinedSourceSmp, uv) * params.scale;
  o = vec4(c.rg, gl_FragCoord.x / 64.0, 1.0);
})";

// What the scene left: its targets and the streamed points.
struct Result {
    std::vector<uint8_t> color, half, points;
    bool operator==(const Result& o) const { return color == o.color && half == o.half && points == o.points; }
};

class WarmUpBatch : public NativeGLTest {
protected:
    // A frame's worth of calls with everything a batch queues: clears of colour and
    // depth, constant updates between draws, blending, depth testing, a copy, a
    // sampled read of what was drawn before, draws with indices and instances and
    // stream output in two passes. Every object is made anew, so runs are apart.
    // beforeReads runs after the last call, before the results are read.
    Result scene(const std::function<void()>& beforeReads = nullptr)
    {
        Target color = target(64, 64), copy = target(64, 64);
        Target half = target(32, 32, DXGI_FORMAT_R16G16B16A16_FLOAT);
        Ptr<ID3D10Texture2D> depthTexture;
        Ptr<ID3D10DepthStencilView> depth;
        depthTarget(64, 64, depthTexture, depth);

        Ptr<ID3D10VertexShader> vs;
        Ptr<ID3D10InputLayout> layout;
        positionInput(vs, layout);
        Ptr<ID3D10PixelShader> ps = colorPS();
        Ptr<ID3D10Buffer> cb = constants(0.25f, 0.5f, 0.75f, 1.0f);
        // Two triangles at depth 0.5 over the left half, one at depth 0.25 over the top.
        const std::vector<float> xyzw = {-1, 1, 0.5f, 1, 0, 1, 0.5f, 1, -1, -1, 0.5f, 1, 0, 1, 0.5f, 1, 0, -1, 0.5f, 1,
                                         -1, -1, 0.5f, 1, -1, 1, 0.25f, 1, 1, 1, 0.25f, 1, 1, 0, 0.25f, 1};
        Ptr<ID3D10Buffer> vb = buffer(D3D10_BIND_VERTEX_BUFFER, uint32_t(xyzw.size() * 4), xyzw.data());
        const uint16_t indices[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        Ptr<ID3D10Buffer> ib = buffer(D3D10_BIND_INDEX_BUFFER, sizeof indices, indices);

        clear(color, 0.1f, 0.2f, 0.3f, 1.0f);
        dev->ClearDepthStencilView(depth, D3D10_CLEAR_DEPTH, 1.0f, 0);
        bindTarget(color, depth);
        const uint32_t stride = 16, offset = 0;
        ID3D10Buffer* vbs = vb;
        ID3D10Buffer* cbs = cb;
        dev->IASetInputLayout(layout);
        dev->IASetVertexBuffers(0, 1, &vbs, &stride, &offset);
        dev->IASetIndexBuffer(ib, DXGI_FORMAT_R16_UINT, 0);
        dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        dev->VSSetShader(vs);
        dev->GSSetShader(nullptr);
        dev->PSSetShader(ps);
        dev->PSSetConstantBuffers(0, 1, &cbs);
        dev->DrawIndexed(6, 0, 0);
        // The same buffer rewritten for the next draw: each draw sees its own contents.
        const float second[4] = {1.0f, 0.0f, 0.5f, 0.5f};
        dev->UpdateSubresource(cb, 0, nullptr, second, 0, 0);
        D3D10_BLEND_DESC bd{};
        bd.BlendEnable[0] = 1;
        bd.SrcBlend = bd.SrcBlendAlpha = D3D10_BLEND_ONE;
        bd.DestBlend = bd.DestBlendAlpha = D3D10_BLEND_ONE;
        bd.BlendOp = bd.BlendOpAlpha = D3D10_BLEND_OP_ADD;
        for (int i = 0; i < 8; ++i)
            bd.RenderTargetWriteMask[i] = 15;
        Ptr<ID3D10BlendState> additive;
        EXPECT_EQ(dev->CreateBlendState(&bd, additive.out()), S_OK);
        dev->OMSetBlendState(additive, nullptr, 0xFFFFFFFFu);
        dev->DrawIndexedInstanced(3, 2, 6, 0, 0);
        dev->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
        // A stripe where the depth buffer keeps the top triangle in front.
        const float third[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        dev->UpdateSubresource(cb, 0, nullptr, third, 0, 0);
        D3D10_VIEWPORT stripe{0, 8, 64, 16, 0.0f, 1.0f};
        dev->RSSetViewports(1, &stripe);
        dev->DrawInstanced(6, 1, 0, 0);

        dev->CopyResource(copy.texture, color.texture);
        Ptr<ID3D10VertexShader> fullscreen = fullscreenVS();
        Ptr<ID3D10PixelShader> sample = pixelShader(
            shader(ShaderStage::Pixel, kSamplePS, {}, {}, {{0, "Params", 16}}, {{"SPIRV_Cross_CombinedSourceSmp", 0, 0}}));
        D3D10_SAMPLER_DESC sd{};
        sd.Filter = D3D10_FILTER_MIN_MAG_MIP_LINEAR;
        sd.AddressU = sd.AddressV = sd.AddressW = D3D10_TEXTURE_ADDRESS_CLAMP;
        sd.ComparisonFunc = D3D10_COMPARISON_NEVER;
        sd.MaxLOD = 1000.0f;
        Ptr<ID3D10SamplerState> sampler;
        EXPECT_EQ(dev->CreateSamplerState(&sd, sampler.out()), S_OK);
        bindTarget(half);
        dev->IASetInputLayout(nullptr);
        dev->VSSetShader(fullscreen);
        dev->PSSetShader(sample);
        ID3D10ShaderResourceView* srv = copy.srv;
        ID3D10SamplerState* smp = sampler;
        dev->PSSetShaderResources(0, 1, &srv);
        dev->PSSetSamplers(0, 1, &smp);
        dev->Draw(3, 0);
        srv = nullptr;
        dev->PSSetShaderResources(0, 1, &srv);

        // Points stepped twice, from one buffer into the other and back.
        std::vector<float> initial;
        for (int i = 0; i < 16; ++i)
            initial.insert(initial.end(), {float(i), -float(i), 0.5f * i, 7.0f});
        const uint32_t bind = D3D10_BIND_VERTEX_BUFFER | D3D10_BIND_STREAM_OUTPUT;
        Ptr<ID3D10Buffer> a = buffer(bind, 16 * 16, initial.data()), b = buffer(bind, 16 * 16, nullptr);
        const std::vector<uint8_t> vsCode = shader(ShaderStage::Vertex, kPassVS, {{"VALUE", 0, 0}}, {{"VALUE", 0, 0}});
        const std::vector<uint8_t> gsCode = shader(ShaderStage::Geometry, kStepGS, {{"VALUE", 0, 0}},
                                                   {{"VALUE", 0, 0, ComponentType::Float, 4, "out_VALUE"},
                                                    {"SV_POSITION", 0, -1, ComponentType::Float, 4, "gl_Position"}});
        Ptr<ID3D10VertexShader> pass = vertexShader(vsCode);
        const D3D10_SO_DECLARATION_ENTRY decl{"VALUE", 0, 0, 4, 0};
        Ptr<ID3D10GeometryShader> step;
        EXPECT_EQ(dev->CreateGeometryShaderWithStreamOutput(gsCode.data(), gsCode.size(), &decl, 1, 16, step.out()),
                  S_OK)
            << GetLastShaderLog();
        const D3D10_INPUT_ELEMENT_DESC e{"VALUE", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0};
        Ptr<ID3D10InputLayout> points;
        EXPECT_EQ(dev->CreateInputLayout(&e, 1, vsCode.data(), vsCode.size(), points.out()), S_OK);
        dev->OMSetRenderTargets(0, nullptr, nullptr);
        dev->IASetInputLayout(points);
        dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
        dev->VSSetShader(pass);
        dev->GSSetShader(step);
        dev->PSSetShader(nullptr);
        for (int i = 0; i < 2; ++i) {
            ID3D10Buffer* from = i ? b.get() : a.get();
            ID3D10Buffer* to = i ? a.get() : b.get();
            dev->SOSetTargets(0, nullptr, nullptr);
            dev->IASetVertexBuffers(0, 1, &from, &stride, &offset);
            dev->SOSetTargets(1, &to, &offset);
            dev->Draw(16, 0);
        }
        dev->SOSetTargets(0, nullptr, nullptr);
        dev->GSSetShader(nullptr);

        if (beforeReads)
            beforeReads();
        Result r;
        r.color = read(color.texture);
        r.half = read(half.texture);
        r.points = read(a);
        return r;
    }

    // The scene in a batch closed with this many worker threads.
    Result batched(int threads, WarmUpBatchStats* stats, std::vector<int>* progress = nullptr)
    {
        EXPECT_TRUE(BeginWarmUpBatch(dev));
        return scene([&] {
            EXPECT_FALSE(BeginWarmUpBatch(dev)) << "a second batch while one is open";
            std::function<void(int, int)> told;
            if (progress)
                told = [progress](int done, int total) {
                    progress->push_back(done);
                    EXPECT_LE(done, total);
                };
            RunWarmUpBatch(dev, threads, told, stats);
        });
    }
};

TEST_F(WarmUpBatch, CarriesOutWhatTheCallsDoWithAndWithoutWorkers)
{
    const Result direct = scene();
    ASSERT_EQ(direct.color.size(), 64u * 64u * 4u);
    // The scene drew something in each of its targets.
    EXPECT_NE(direct.color, std::vector<uint8_t>(direct.color.size(), direct.color[0]));
    EXPECT_NE(direct.half, std::vector<uint8_t>(direct.half.size(), 0));

    WarmUpBatchStats stats;
    std::vector<int> progress;
    EXPECT_TRUE(batched(3, &stats, &progress) == direct) << "three worker threads";
    EXPECT_EQ(stats.draws, 6);
    // The two stream-output passes are one program and state.
    EXPECT_EQ(stats.variants, 5);
    EXPECT_EQ(stats.threads, 3);
    EXPECT_EQ(stats.failed, 0) << "every worker draw was made";
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), stats.variants);

    EXPECT_TRUE(batched(1, &stats) == direct) << "one worker thread";
    EXPECT_EQ(stats.threads, 1);
    EXPECT_TRUE(batched(0, &stats) == direct) << "the device's thread alone";
    EXPECT_EQ(stats.threads, 0);
    // After a batch the device draws at once again.
    EXPECT_TRUE(scene() == direct);
}

TEST_F(WarmUpBatch, WithoutWorkerContextsTheDeviceCompilesAlone)
{
    const Result direct = scene();
    SetWorkerContextsAllowed(false);
    WarmUpBatchStats stats;
    const Result alone = batched(4, &stats);
    SetWorkerContextsAllowed(true);
    EXPECT_TRUE(alone == direct);
    EXPECT_EQ(stats.threads, 0);
    EXPECT_EQ(stats.variants, 5);
}

TEST_F(WarmUpBatch, ReadsInABatchSeeWhatWasQueuedBefore)
{
    Target t = target(8, 8);
    Ptr<ID3D10VertexShader> vs = fullscreenVS();
    Ptr<ID3D10PixelShader> ps = colorPS();
    Ptr<ID3D10Buffer> cb = constants(1.0f, 0.0f, 0.0f, 1.0f);
    ID3D10Buffer* cbs = cb;
    ASSERT_TRUE(BeginWarmUpBatch(dev));
    clear(t, 0.0f, 0.0f, 1.0f, 1.0f);
    bindTarget(t);
    dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    dev->VSSetShader(vs);
    dev->PSSetShader(ps);
    dev->PSSetConstantBuffers(0, 1, &cbs);
    dev->Draw(3, 0);
    EXPECT_EQ(pixels(t)[0], rgba(255, 0, 0, 255)) << "the read carried out the draw before it";
    // The batch stays open: what follows is queued again, the bindings still hold.
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    dev->UpdateSubresource(cb, 0, nullptr, green, 0, 0);
    dev->Draw(3, 0);
    WarmUpBatchStats stats;
    RunWarmUpBatch(dev, 2, nullptr, &stats);
    EXPECT_EQ(stats.draws, 1) << "only the draw after the read was left in the queue";
    EXPECT_EQ(pixels(t)[0], rgba(0, 255, 0, 255));
    // Closing a batch that is not open does nothing.
    RunWarmUpBatch(dev, 2, nullptr, &stats);
}

// The progress callback draws and presents between queued calls, as a start-up bar
// does, also within a stream-output session of the queue's: the draws after it still
// append where the session left off.
TEST_F(WarmUpBatch, ProgressMayDrawWithinAStreamOutputSession)
{
    std::vector<float> source;
    for (int i = 0; i < 200; ++i)
        source.insert(source.end(), {float(i), 0, 0, 0});
    Ptr<ID3D10Buffer> in = buffer(D3D10_BIND_VERTEX_BUFFER, 200 * 16, source.data());
    Ptr<ID3D10Buffer> out = buffer(D3D10_BIND_STREAM_OUTPUT, 300 * 16, nullptr);
    const std::vector<uint8_t> vsCode = shader(ShaderStage::Vertex, kPassVS, {{"VALUE", 0, 0}}, {{"VALUE", 0, 0}});
    const std::vector<uint8_t> gsCode = shader(ShaderStage::Geometry, kStepGS, {{"VALUE", 0, 0}},
                                               {{"VALUE", 0, 0, ComponentType::Float, 4, "out_VALUE"},
                                                {"SV_POSITION", 0, -1, ComponentType::Float, 4, "gl_Position"}});
    Ptr<ID3D10VertexShader> pass = vertexShader(vsCode);
    const D3D10_SO_DECLARATION_ENTRY decl{"VALUE", 0, 0, 4, 0};
    Ptr<ID3D10GeometryShader> step;
    ASSERT_EQ(dev->CreateGeometryShaderWithStreamOutput(gsCode.data(), gsCode.size(), &decl, 1, 0, step.out()), S_OK)
        << GetLastShaderLog();
    const D3D10_INPUT_ELEMENT_DESC e{"VALUE", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0};
    Ptr<ID3D10InputLayout> points;
    ASSERT_EQ(dev->CreateInputLayout(&e, 1, vsCode.data(), vsCode.size(), points.out()), S_OK);
    Target bar = target(16, 4);
    Ptr<ID3D10VertexShader> fullscreen = fullscreenVS();
    Ptr<ID3D10PixelShader> ps = colorPS();
    Ptr<ID3D10Buffer> cb = constants(1, 1, 0, 1);

    ASSERT_TRUE(BeginWarmUpBatch(dev));
    const uint32_t stride = 16, offset = 0;
    ID3D10Buffer* from = in;
    ID3D10Buffer* to = out;
    dev->OMSetRenderTargets(0, nullptr, nullptr);
    dev->IASetInputLayout(points);
    dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
    dev->IASetVertexBuffers(0, 1, &from, &stride, &offset);
    dev->VSSetShader(pass);
    dev->GSSetShader(step);
    dev->PSSetShader(nullptr);
    dev->SOSetTargets(1, &to, &offset);
    dev->Draw(100, 0);
    dev->Draw(100, 100);
    dev->SOSetTargets(0, nullptr, nullptr);
    int shown = 0;
    RunWarmUpBatch(dev, 2, [&](int, int) {
        // What a caller that last streamed does before drawing into a target.
        dev->SOSetTargets(0, nullptr, nullptr);
        dev->GSSetShader(nullptr);
        bindTarget(bar);
        ID3D10Buffer* c = cb;
        dev->PSSetConstantBuffers(0, 1, &c);
        dev->IASetInputLayout(nullptr);
        dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        dev->VSSetShader(fullscreen);
        dev->PSSetShader(ps);
        dev->Draw(3, 0);
        chain->Present(0, 0);
        ++shown;
    });
    EXPECT_GE(shown, 1);
    EXPECT_EQ(pixels(bar)[0], rgba(255, 255, 0, 255));
    std::vector<uint8_t> d = read(out);
    std::vector<float> f(d.size() / 4);
    std::memcpy(f.data(), d.data(), f.size() * 4);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(f[i * 4], float(i) + 1.0f) << i;
}

} // namespace
} // namespace nglt
