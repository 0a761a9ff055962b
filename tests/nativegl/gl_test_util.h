// Shared pieces of the native graphics layer's tests: a headless device whose GL
// debug output fails the test on any error, shader containers built from GLSL in the
// test, small render targets and readbacks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d10/d3d10.h"
#include "platform/d3d10/shader_container.h"

namespace nglt {

using namespace NativeGL;

// Holds one reference.
template <class T> class Ptr {
public:
    Ptr() = default;
    // Copying is deleted because nothing here calls AddRef: two holders of one pointer would each
    // release the single reference.
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    // The source is emptied, so the reference changes hands without a count change and just one of
    // the two destructors releases it.
    Ptr(Ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ptr& operator=(Ptr&& o) noexcept
    {
        // Moving an object onto itself must do nothing: reset() would release the object and null
        // the very pointer about to be taken.
        if (this != &o) {
            reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    ~Ptr() { reset(); }
    void reset()
    {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }
    // For creation calls that hand back a new object through a T**. The old object is released
    // before the call runs, so it is gone even if the creation then fails, and the reference
    // returned is kept without another AddRef.
    T** out()
    {
        reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    // Gives a borrowed pointer that is good only while this holder keeps the object. Calls that
    // take an array of pointers need a raw local first, as in "ID3D10Buffer* vbs = vb;", because
    // the address of a Ptr is not a T**.
    operator T*() const { return p_; }

private:
    T* p_ = nullptr;
};

struct Sig {
    std::string semantic;
    int32_t index;
    int32_t location;
    ComponentType type = ComponentType::Float;
    uint8_t count = 4;
    // Reaches the container for outputs only; shader() stores an empty name for every input.
    std::string glslName = "";
};

// Packs the GLSL text and its binding tables into the bytes that the Create...Shader calls take.
// Locations, block names and sampler names are passed on as given, so they have to agree with the
// GLSL by hand. For a vertex shader the same bytes also serve CreateInputLayout.
inline std::vector<uint8_t> shader(ShaderStage stage, const std::string& glsl, const std::vector<Sig>& inputs = {},
                                   const std::vector<Sig>& outputs = {},
                                   const std::vector<ShaderUniformBlock>& blocks = {},
                                   const std::vector<ShaderCombinedSampler>& samplers = {})
{
    ShaderContainer c;
    c.stage = stage;
    c.glsl = glsl;
    for (const Sig& s : inputs)
        c.inputs.push_back({s.semantic, s.index, "", s.location, s.type, s.count});
    for (const Sig& s : outputs)
        c.outputs.push_back({s.semantic, s.index, s.glslName, s.location, s.type, s.count});
    c.blocks = blocks;
    c.samplers = samplers;
    return SerializeShaderContainer(c);
}

// A triangle over the whole target, with uv (0, 0) at the top left.
inline const char* kFullscreenVS = R"(#version 450
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? -3.0 : 1.0);
  gl_Position = vec4(p, 0.0, 1.0);
  uv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
})";

// Positions straight from the vertex buffer ("POSITION", float4).
inline const char* kPositionVS = R"(#version 450
layout(location = 0) in vec4 in_POSITION;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = in_POSITION; })";

// Colour from constant buffer b0 ("Params").
inline const char* kColorPS = R"(#version 450
layout(std140) uniform Params { vec4 color; } params;
layout(location = 0) out vec4 o;
void main() { o = params.color; })";

// Points streamed through ("VALUE", float4), for the stream-output tests.
inline const char* kPassVS = R"(#version 450
layout(location = 0) in vec4 in_VALUE;
layout(location = 0) out vec4 value;
out gl_PerVertex { vec4 gl_Position; };
void main() { value = in_VALUE; gl_Position = vec4(0.0, 0.0, 0.0, 1.0); })";

// Adds (1, 2, 0, -1) to each streamed point.
inline const char* kStepGS = R"(#version 450
layout(points) in;
layout(points, max_vertices = 1) out;
layout(location = 0) in vec4 value[];
layout(location = 0) out vec4 out_VALUE;
in gl_PerVertex { vec4 gl_Position; } gl_in[];
out gl_PerVertex { vec4 gl_Position; };
void main() {
  out_VALUE = value[0] + vec4(1.0, 2.0, 0.0, -1.0);
  gl_Position = gl_in[0].gl_Position;
  EmitVertex();
})";

// Red goes into the lowest byte, which on a little-endian machine is the memory order of R8G8B8A8,
// so the result compares directly with a word from pixels(): rgba(255, 0, 0, 255) is 0xFF0000FF.
// The casts come before the shifts because 255 << 24 does not fit a signed int.
inline uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

class NativeGLTest : public ::testing::Test {
protected:
    // Runs before each test, so every test has a device of its own and no bound state carries
    // over. A fatal failure here makes the framework skip the test body but still call TearDown.
    void SetUp() override
    {
        DXGI_SWAP_CHAIN_DESC d{};
        d.BufferDesc.Width = 64;
        d.BufferDesc.Height = 64;
        d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        d.SampleDesc = {1, 0};
        d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        d.BufferCount = 3;
        d.Windowed = 1;
        HRESULT hr =
            D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, D3D10_CREATE_DEVICE_DEBUG,
                                          D3D10_SDK_VERSION, &d, chain.out(), dev.out());
        ASSERT_EQ(hr, S_OK) << GetLastDeviceError();
        // The callback holds this fixture's address and adds to errors, so it must be removed
        // before the fixture goes away; TearDown does that.
        SetDebugCallback(dev, [this](const DebugMessage& m) {
            if (m.isError)
                errors.push_back(m.text);
        });
    }

    void TearDown() override
    {
        // There is no device if SetUp failed, and that failure has already been reported.
        if (!dev)
            return;
        // The message after << is evaluated only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(errors.empty()) << "GL error: " << errors.front();
        EXPECT_EQ(PollGLError(dev), 0u);
        // Members are destroyed in reverse order, errors first and dev last. Without this line a
        // message raised while the device is being released could reach a list that no longer
        // exists.
        SetDebugCallback(dev, nullptr);
    }

    // Can be moved but not copied, as its Ptrs are. Both views look at the same texture, so a test
    // can draw through rtv and then sample the result through srv.
    struct Target {
        Ptr<ID3D10Texture2D> texture;
        Ptr<ID3D10RenderTargetView> rtv;
        Ptr<ID3D10ShaderResourceView> srv;
        uint32_t width = 0, height = 0;
    };

    // The texture starts without data, so a test clears it or covers it fully before reading. The
    // checks are EXPECT because ASSERT needs a function returning void; after a failure the caller
    // gets a Target with null pointers.
    Target target(uint32_t w, uint32_t h, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM)
    {
        Target t;
        t.width = w;
        t.height = h;
        D3D10_TEXTURE2D_DESC d{
            w, h, 1, 1, format, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE,
            0, 0};
        EXPECT_EQ(dev->CreateTexture2D(&d, nullptr, t.texture.out()), S_OK);
        EXPECT_EQ(dev->CreateRenderTargetView(t.texture, nullptr, t.rtv.out()), S_OK);
        EXPECT_EQ(dev->CreateShaderResourceView(t.texture, nullptr, t.srv.out()), S_OK);
        return t;
    }

    // Replaces the whole set of bound targets, and leaving out depth unbinds any depth view. The
    // viewport is set too because binding a target does not change it in Direct3D 10.
    void bindTarget(const Target& t, ID3D10DepthStencilView* depth = nullptr)
    {
        ID3D10RenderTargetView* v = t.rtv;
        dev->OMSetRenderTargets(1, &v, depth);
        viewport(t.width, t.height);
    }

    void viewport(uint32_t w, uint32_t h)
    {
        D3D10_VIEWPORT vp{0, 0, w, h, 0.0f, 1.0f};
        dev->RSSetViewports(1, &vp);
    }

    // Works through the view, so t need not be the bound target and the binding stays as it was.
    void clear(const Target& t, float r, float g, float b, float a)
    {
        const float c[4] = {r, g, b, a};
        dev->ClearRenderTargetView(t.rtv, c);
    }

    // With null data the buffer is created without initial contents; otherwise data must point to
    // at least size bytes.
    Ptr<ID3D10Buffer> buffer(uint32_t bind, uint32_t size, const void* data)
    {
        Ptr<ID3D10Buffer> b;
        D3D10_BUFFER_DESC d{size, D3D10_USAGE_DEFAULT, bind, 0, 0};
        D3D10_SUBRESOURCE_DATA init{data, 0, 0};
        EXPECT_EQ(dev->CreateBuffer(&d, data ? &init : nullptr, b.out()), S_OK);
        return b;
    }

    // Four floats make 16 bytes, the unit in which Direct3D 10 constant buffers are sized.
    Ptr<ID3D10Buffer> constants(float r, float g, float b, float a)
    {
        const float v[4] = {r, g, b, a};
        return buffer(D3D10_BIND_CONSTANT_BUFFER, 16, v);
    }

    // A failed creation prints the shader log and returns a null holder; the test carries on.
    Ptr<ID3D10VertexShader> vertexShader(const std::vector<uint8_t>& code)
    {
        Ptr<ID3D10VertexShader> s;
        EXPECT_EQ(dev->CreateVertexShader(code.data(), code.size(), s.out()), S_OK) << GetLastShaderLog();
        return s;
    }

    Ptr<ID3D10PixelShader> pixelShader(const std::vector<uint8_t>& code)
    {
        Ptr<ID3D10PixelShader> s;
        EXPECT_EQ(dev->CreatePixelShader(code.data(), code.size(), s.out()), S_OK) << GetLastShaderLog();
        return s;
    }

    // Declares block "Params" in slot 0 with 16 bytes, so the colour comes from a constants()
    // buffer bound to pixel slot 0.
    Ptr<ID3D10PixelShader> colorPS()
    {
        return pixelShader(shader(ShaderStage::Pixel, kColorPS, {}, {}, {{0, "Params", 16}}));
    }

    // Takes no vertex data: the corners follow from the vertex number, so it is drawn with Draw(3,
    // 0) and no input layout. Vertices 0, 1 and 2 lie at (-1, 1), (3, 1) and (-1, -3) with uv (0,
    // 0), (2, 0) and (0, 2); the part inside the target has uv from 0 to 1.
    Ptr<ID3D10VertexShader> fullscreenVS() { return vertexShader(shader(ShaderStage::Vertex, kFullscreenVS)); }

    // A 32-bit float depth buffer of the given size and its depth-stencil view.
    void depthTarget(uint32_t width, uint32_t height, Ptr<ID3D10Texture2D>& texture, Ptr<ID3D10DepthStencilView>& view)
    {
        D3D10_TEXTURE2D_DESC d{
            width, height, 1, 1, DXGI_FORMAT_D32_FLOAT, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_DEPTH_STENCIL, 0, 0};
        // ASSERT leaves only this function, so a caller that must stop on failure wraps the call
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(dev->CreateTexture2D(&d, nullptr, texture.out()), S_OK);
        ASSERT_EQ(dev->CreateDepthStencilView(texture, nullptr, view.out()), S_OK);
    }

    // Nearest texel, coordinates clamped: a sampler that reads a texture back exactly.
    Ptr<ID3D10SamplerState> pointSampler()
    {
        D3D10_SAMPLER_DESC sd{D3D10_FILTER_MIN_MAG_MIP_POINT,
                              D3D10_TEXTURE_ADDRESS_CLAMP,
                              D3D10_TEXTURE_ADDRESS_CLAMP,
                              D3D10_TEXTURE_ADDRESS_CLAMP,
                              0,
                              1,
                              D3D10_COMPARISON_NEVER,
                              {0, 0, 0, 0},
                              0,
                              1000};
        Ptr<ID3D10SamplerState> s;
        EXPECT_EQ(dev->CreateSamplerState(&sd, s.out()), S_OK);
        return s;
    }

    // A vertex shader reading POSITION and an input layout for float4 positions in slot 0.
    void positionInput(Ptr<ID3D10VertexShader>& vs, Ptr<ID3D10InputLayout>& layout)
    {
        // One set of bytes makes both the shader and the layout, since the layout is checked
        // against the shader's declared inputs.
        const std::vector<uint8_t> code = shader(ShaderStage::Vertex, kPositionVS, {{"POSITION", 0, 0}});
        vs = vertexShader(code);
        const D3D10_INPUT_ELEMENT_DESC e{
            "POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0};
        ASSERT_EQ(dev->CreateInputLayout(&e, 1, code.data(), code.size(), layout.out()), S_OK);
    }

    // Draws triangles from float4 positions with a solid colour.
    void drawTriangles(const std::vector<float>& xyzw, float r, float g, float b, float a)
    {
        // Target, viewport and render states are the caller's to set beforehand. The layout,
        // vertex buffer, topology, shaders and pixel constant slot 0 stay changed afterwards, so a
        // test that goes on with another shader must bind its own again.
        Ptr<ID3D10VertexShader> vs;
        Ptr<ID3D10InputLayout> layout;
        positionInput(vs, layout);
        Ptr<ID3D10PixelShader> ps = colorPS();
        Ptr<ID3D10Buffer> vb = buffer(D3D10_BIND_VERTEX_BUFFER, uint32_t(xyzw.size() * 4), xyzw.data());
        Ptr<ID3D10Buffer> cb = constants(r, g, b, a);
        const uint32_t stride = 16, offset = 0;
        ID3D10Buffer* vbs = vb;
        ID3D10Buffer* cbs = cb;
        dev->IASetInputLayout(layout);
        dev->IASetVertexBuffers(0, 1, &vbs, &stride, &offset);
        dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        dev->VSSetShader(vs);
        dev->PSSetShader(ps);
        dev->PSSetConstantBuffers(0, 1, &cbs);
        // Four floats make a vertex: 24 floats give 6 vertices, two triangles.
        dev->Draw(uint32_t(xyzw.size() / 4), 0);
    }

    std::vector<uint8_t> read(ID3D10Resource* r, uint32_t subresource = 0)
    {
        std::vector<uint8_t> data;
        EXPECT_EQ(ReadSubresource(dev, r, subresource, data), S_OK);
        return data;
    }

    // For formats of four bytes a pixel. Tests index the result as y * width + x, row 0 being the
    // top.
    std::vector<uint32_t> pixels(const Target& t)
    {
        std::vector<uint8_t> d = read(t.texture);
        std::vector<uint32_t> p(d.size() / 4);
        std::memcpy(p.data(), d.data(), p.size() * 4);
        return p;
    }

    Ptr<ID3D10Device> dev;
    Ptr<IDXGISwapChain> chain;
    std::vector<std::string> errors;
};

} // namespace nglt
