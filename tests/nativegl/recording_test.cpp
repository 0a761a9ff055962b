// The recording backend: what it records, how it counts, how it fails on request.
#include "platform/d3d10/recording.h"

#include "gl_test_util.h"

namespace nglt {
namespace {

// Runs the D3D10 calls against a recorder instead of a GPU and checks the log they leave. The
// setup installs the recorder and then creates a 1280x720 device and swap chain, so that creation
// is the first logged call in each test. The tests drive the device and swap chain as a renderer
// would, then ask the recorder for call text, values, results, object names and live counts. They
// also arm failures in it ahead of a call. No window is given to the swap chain.
class Recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the device is created: the tests expect that creation in the recorder's
        // log.
        UseRecordingBackend(&rec);
        DXGI_SWAP_CHAIN_DESC d{};
        d.BufferDesc.Width = 1280;
        d.BufferDesc.Height = 720;
        d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        d.SampleDesc = {1, 0};
        d.Windowed = 1;
        ASSERT_EQ(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &d,
                                                chain.out(), dev.out()),
                  S_OK);
    }
    // Runs before the fixture's members are destroyed, so the backend is switched off while the
    // recorder still exists.
    void TearDown() override { UseRecordingBackend(nullptr); }

    // Declared first and so destroyed last: the device and swap chain below are released while the
    // recorder they report to is still alive.
    Recorder rec;
    Ptr<IDXGISwapChain> chain;
    Ptr<ID3D10Device> dev;
};

TEST_F(Recording, RecordsCallsWithArgumentsInOrder)
{
    Ptr<ID3D10Texture2D> back;
    ASSERT_EQ(chain->GetBuffer(0, back.out()), S_OK);
    D3D10_TEXTURE2D_DESC bd{};
    back->GetDesc(&bd);
    EXPECT_EQ(bd.Width, 1280u);
    EXPECT_EQ(bd.BindFlags & D3D10_BIND_RENDER_TARGET, uint32_t(D3D10_BIND_RENDER_TARGET));
    Ptr<ID3D10RenderTargetView> rtv;
    ASSERT_EQ(dev->CreateRenderTargetView(back, nullptr, rtv.out()), S_OK);
    Ptr<ID3D10Resource> viewed;
    rtv->GetResource(viewed.out());
    // The two pointers have different interface types, so they are compared as plain addresses:
    // the view must hand back the very texture it was made from.
    EXPECT_EQ(static_cast<void*>(viewed.get()), static_cast<void*>(back.get()));
    const float vertices[12] = {};
    // 48 bytes are the 12 floats above; at the stride of 16 used below that makes 3 vertices,
    // which is what the draw asks for.
    D3D10_BUFFER_DESC vd{48, D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 0};
    D3D10_SUBRESOURCE_DATA init{vertices, 0, 0};
    Ptr<ID3D10Buffer> vb;
    ASSERT_EQ(dev->CreateBuffer(&vd, &init, vb.out()), S_OK);
    ID3D10RenderTargetView* views = rtv;
    ID3D10Buffer* buffers = vb;
    const uint32_t stride = 16, offset = 0;
    dev->OMSetRenderTargets(1, &views, nullptr);
    dev->IASetVertexBuffers(0, 1, &buffers, &stride, &offset);
    dev->Draw(3, 0);
    chain->Present(1, 0);

    // Names are taken from the recorder rather than written out, so the expected text doesn't
    // depend on how it numbers objects.
    const std::string b = rec.name(back.get()), r = rec.name(rtv.get()), v = rec.name(vb.get());
    const std::vector<std::string> expected = {
        "GetBuffer(0) -> " + b,
        "CreateRenderTargetView(" + b + ", desc=null) -> " + r,
        "CreateBuffer(ByteWidth=48 Usage=0 BindFlags=0x1 CPUAccess=0x0 Misc=0x0 data=yes) -> " + v,
        "OMSetRenderTargets(1, [" + r + "], null)",
        "IASetVertexBuffers(0, 1, [" + v + "], [16], [0])",
        "Draw(3, 0)",
        "Present(1, 0)",
    };
    const std::vector<RecordedCall>& calls = rec.calls();
    // The extra entry is the device creation in the setup. GetDesc and GetResource were called too
    // but are not expected in the log. Stopping here on a mismatch also keeps the indexing below
    // in range.
    ASSERT_EQ(calls.size(), expected.size() + 1) << rec.dump();
    EXPECT_EQ(calls[0].kind, CallKind::CreateDeviceAndSwapChain);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(calls[i + 1].text, expected[i]);
    const RecordedCall* draw = rec.last(CallKind::Draw);
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->values, (std::vector<int64_t>{3, 0}));
    EXPECT_EQ(rec.last(CallKind::IASetVertexBuffers)->objects, (std::vector<const void*>{vb.get()}));
    EXPECT_EQ(rec.count(CallKind::Draw), 1u);
    EXPECT_EQ(rec.count(CallKind::DrawIndexed), 0u);
    rec.clear();
    EXPECT_EQ(rec.total(), 0u);
    EXPECT_EQ(rec.name(vb.get()), v); // names survive a clear
}

TEST_F(Recording, FailsTheNextCallOnRequest)
{
    D3D10_BLEND_DESC bd{};
    Ptr<ID3D10BlendState> bs;
    // The request is used up by one call: the first creation fails and leaves the pointer null,
    // the same call repeated succeeds.
    rec.failNext(CallKind::CreateBlendState);
    EXPECT_EQ(dev->CreateBlendState(&bd, bs.out()), E_FAIL);
    EXPECT_EQ(bs.get(), nullptr);
    EXPECT_EQ(dev->CreateBlendState(&bd, bs.out()), S_OK);
    EXPECT_NE(bs.get(), nullptr);

    // Any creating call: binding calls in between are not affected.
    rec.failNextCreate();
    // Sits between the request and the next creation to show that a binding call doesn't use the
    // request up; the sampler creation still fails.
    dev->OMSetBlendState(bs, nullptr, 0xFFFFFFFFu);
    D3D10_SAMPLER_DESC sd{};
    Ptr<ID3D10SamplerState> ss;
    EXPECT_EQ(dev->CreateSamplerState(&sd, ss.out()), E_FAIL);
    EXPECT_EQ(dev->CreateSamplerState(&sd, ss.out()), S_OK);
    EXPECT_EQ(rec.last(CallKind::CreateSamplerState)->result, S_OK);
    // Failed calls are logged with their result as well, so the first sampler entry holds E_FAIL
    // and the last one S_OK.
    EXPECT_EQ(rec.callsOf(CallKind::CreateSamplerState).front().result, E_FAIL);

    // Start-up calls fail too.
    rec.failNext(CallKind::GetBuffer);
    Ptr<ID3D10Texture2D> back;
    EXPECT_TRUE(FAILED(chain->GetBuffer(0, back.out())));
    rec.failNext(CallKind::CreateDeviceAndSwapChain);
    DXGI_SWAP_CHAIN_DESC d{};
    Ptr<IDXGISwapChain> chain2;
    Ptr<ID3D10Device> dev2;
    EXPECT_EQ(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &d,
                                            chain2.out(), dev2.out()),
              E_FAIL);
    EXPECT_EQ(dev2.get(), nullptr);
}

TEST_F(Recording, ObjectsKeepDescriptionsContentsAndCounts)
{
    // Mostly non-zero values, so a description that was dropped or reset to zeros would differ in
    // the byte comparison.
    D3D10_RASTERIZER_DESC rd{D3D10_FILL_WIREFRAME, D3D10_CULL_NONE, 1, 3, 0.5f, 2.0f, 1, 1, 0, 0};
    Ptr<ID3D10RasterizerState> rs;
    ASSERT_EQ(dev->CreateRasterizerState(&rd, rs.out()), S_OK);
    D3D10_RASTERIZER_DESC got{};
    rs->GetDesc(&got);
    EXPECT_EQ(std::memcmp(&got, &rd, sizeof rd), 0);

    // Buffer contents follow updates.
    const uint8_t initial[32] = {1, 2, 3};
    D3D10_BUFFER_DESC cd{32, D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER, 0, 0};
    D3D10_SUBRESOURCE_DATA init{initial, 0, 0};
    Ptr<ID3D10Buffer> cb;
    ASSERT_EQ(dev->CreateBuffer(&cd, &init, cb.out()), S_OK);
    const uint8_t patch[2] = {9, 8};
    // For a buffer the box counts bytes along x, with the right edge exclusive: 16 to 18 covers
    // the two patch bytes. Being a single row, the update needs no pitches.
    const D3D10_BOX box{16, 0, 0, 18, 1, 1};
    dev->UpdateSubresource(cb, 0, &box, patch, 0, 0);
    std::vector<uint8_t> contents;
    ASSERT_EQ(ReadSubresource(dev, cb, 0, contents), S_OK);
    std::vector<uint8_t> expected(initial, initial + 32);
    expected[16] = 9, expected[17] = 8;
    EXPECT_EQ(contents, expected);

    // Objects are counted while alive; views keep their resource.
    const size_t before = rec.liveObjects();
    // Zero mip levels asks for the full chain: 8, 4, 2 and 1 texels give the 4 levels read back
    // below.
    D3D10_TEXTURE2D_DESC td{8,
                            8,
                            0,
                            1,
                            DXGI_FORMAT_R32_TYPELESS,
                            {1, 0},
                            D3D10_USAGE_DEFAULT,
                            D3D10_BIND_DEPTH_STENCIL | D3D10_BIND_SHADER_RESOURCE,
                            0,
                            0};
    Ptr<ID3D10Texture2D> tex;
    ASSERT_EQ(dev->CreateTexture2D(&td, nullptr, tex.out()), S_OK);
    tex->GetDesc(&td);
    EXPECT_EQ(td.MipLevels, 4u);
    Ptr<ID3D10ShaderResourceView> srv;
    ASSERT_EQ(dev->CreateShaderResourceView(tex, nullptr, srv.out()), S_OK);
    EXPECT_EQ(rec.liveObjects(), before + 2);
    // Drops the test's own reference only. The view still holds the texture, so the count stays at
    // two more until the view goes, which frees both.
    tex.reset();
    EXPECT_EQ(rec.liveObjects(), before + 2);
    srv.reset();
    EXPECT_EQ(rec.liveObjects(), before);
}

// A vertex-shader container is checked against the input layout's elements.
TEST_F(Recording, InputLayoutsNeedEveryShaderInput)
{
    const std::vector<uint8_t> code = shader(ShaderStage::Vertex, kPositionVS, {{"POSITION", 0, 0}, {"COORD", 1, 1}});
    const D3D10_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"COORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D10_INPUT_PER_VERTEX_DATA, 0},
    };
    Ptr<ID3D10InputLayout> layout;
    // Passing a count of 1 hides COORD1 from the layout although the shader declares it, so
    // creation is refused; with both elements it succeeds.
    EXPECT_EQ(dev->CreateInputLayout(elements, 1, code.data(), code.size(), layout.out()), E_INVALIDARG);
    EXPECT_EQ(dev->CreateInputLayout(elements, 2, code.data(), code.size(), layout.out()), S_OK);
    // Format 16 is the numeric value of DXGI_FORMAT_R32G32_FLOAT, and offset 12 follows the three
    // 4-byte floats of POSITION.
    EXPECT_NE(rec.last(CallKind::CreateInputLayout)->text.find("COORD1 fmt=16 slot=0 off=12"), std::string::npos)
        << rec.last(CallKind::CreateInputLayout)->text;
}

} // namespace
} // namespace nglt
