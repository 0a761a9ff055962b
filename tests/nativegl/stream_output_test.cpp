// Stream output: points streamed between buffers through a geometry shader, exactly,
// or captured from the vertex stage; appending within a session and after it; strides
// with room to spare.
#include "gl_test_util.h"

namespace nglt {
namespace {

// Runs points through the vertex stage, and in most tests a geometry shader, into buffers and
// compares the floats read back exactly. SetUp builds the shader code, vertex shader and input
// layout that the tests share; streamingGS adds a geometry shader for a given stride. A test then
// calls setup once for the fixed state, binds source and destination with input and output, draws,
// unbinds the destination and reads it with floats. Since setup binds the plain vertex shader and
// point topology, a test that wants others must set them after it.
class StreamOutput : public NativeGLTest {
protected:
    void SetUp() override
    {
        NativeGLTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this check the
        // code below would go on with a device that may not exist.
        if (HasFatalFailure())
            return;
        vsCode = shader(ShaderStage::Vertex, kPassVS, {{"VALUE", 0, 0}}, {{"VALUE", 0, 0}});
        // Each output names its GLSL variable as well as its semantic. Stream output is declared
        // by semantic but captured by GLSL name, so the two must be tied together here.
        gsCode = shader(ShaderStage::Geometry, kStepGS, {{"VALUE", 0, 0}},
                        {{"VALUE", 0, 0, ComponentType::Float, 4, "out_VALUE"},
                         {"SV_POSITION", 0, -1, ComponentType::Float, 4, "gl_Position"}});
        vs = vertexShader(vsCode);
        const D3D10_INPUT_ELEMENT_DESC e{"VALUE", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA,
                                         0};
        ASSERT_EQ(dev->CreateInputLayout(&e, 1, vsCode.data(), vsCode.size(), layout.out()), S_OK);
    }

    Ptr<ID3D10GeometryShader> streamingGS(uint32_t stride)
    {
        // Semantic index 0, components 0 to 3, output slot 0: one vec4, or 16 bytes per point.
        const D3D10_SO_DECLARATION_ENTRY decl{"VALUE", 0, 0, 4, 0};
        Ptr<ID3D10GeometryShader> gs;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(dev->CreateGeometryShaderWithStreamOutput(gsCode.data(), gsCode.size(), &decl, 1, stride, gs.out()),
                  S_OK)
            << GetLastShaderLog();
        return gs;
    }

    void setup(ID3D10GeometryShader* gs)
    {
        // No render target and no pixel shader: the draws are made only for what they write to the
        // buffers.
        dev->OMSetRenderTargets(0, nullptr, nullptr);
        dev->IASetInputLayout(layout);
        dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
        dev->VSSetShader(vs);
        dev->GSSetShader(gs);
        dev->PSSetShader(nullptr);
    }

    void input(ID3D10Buffer* b, uint32_t stride = 16)
    {
        const uint32_t offset = 0;
        dev->IASetVertexBuffers(0, 1, &b, &stride, &offset);
    }

    // An offset of 0 writes from the start of the buffer; 0xFFFFFFFF goes on after the data
    // written last.
    void output(ID3D10Buffer* b, uint32_t offset) { dev->SOSetTargets(1, &b, &offset); }

    std::vector<float> floats(ID3D10Buffer* b)
    {
        std::vector<uint8_t> d = read(b);
        std::vector<float> f(d.size() / 4);
        std::memcpy(f.data(), d.data(), f.size() * 4);
        return f;
    }

    // Point i of n as (i, -i, i / 2, 7), and a buffer of points that is read as
    // vertices and written by stream output: filled from those or empty for n.
    static std::vector<float> initialPoints(uint32_t n)
    {
        // Point 3 is (3, -3, 1.5, 7). All these values, and the sums the tests make of them, are
        // small whole or half numbers that a float holds exactly, so the tests can compare without
        // a tolerance.
        std::vector<float> v;
        for (uint32_t i = 0; i < n; ++i)
            v.insert(v.end(), {float(i), -float(i), i * 0.5f, 7.0f});
        return v;
    }
    Ptr<ID3D10Buffer> pointBuffer(const std::vector<float>& points)
    {
        return buffer(D3D10_BIND_VERTEX_BUFFER | D3D10_BIND_STREAM_OUTPUT, static_cast<uint32_t>(points.size() * 4),
                      points.data());
    }
    Ptr<ID3D10Buffer> pointBuffer(uint32_t n)
    {
        return buffer(D3D10_BIND_VERTEX_BUFFER | D3D10_BIND_STREAM_OUTPUT, n * 16, nullptr);
    }

    std::vector<uint8_t> vsCode, gsCode;
    Ptr<ID3D10VertexShader> vs;
    Ptr<ID3D10InputLayout> layout;
};

TEST_F(StreamOutput, PingPongOfTenThousandPointsIsExact)
{
    const uint32_t n = 10000;
    Ptr<ID3D10Buffer> a = pointBuffer(initialPoints(n));
    Ptr<ID3D10Buffer> b = pointBuffer(n);
    Ptr<ID3D10GeometryShader> gs = streamingGS(16);
    setup(gs);
    const int passes = 10;
    for (int pass = 0; pass < passes; ++pass) {
        // Even passes go from a to b and odd ones back. With 10 passes the last is pass 9, so the
        // result ends up in a; an odd number of passes would leave it in b.
        ID3D10Buffer* src = pass % 2 ? b.get() : a.get();
        ID3D10Buffer* dst = pass % 2 ? a.get() : b.get();
        // The buffer written in the last pass is about to be read as vertices, so it is taken off
        // the output first; it must not be bound as both at once.
        dev->SOSetTargets(0, nullptr, nullptr);
        input(src);
        output(dst, 0);
        dev->Draw(n, 0);
    }
    dev->SOSetTargets(0, nullptr, nullptr);
    const std::vector<float> f = floats(a);
    ASSERT_EQ(f.size(), size_t(n) * 4);
    for (uint32_t i = 0; i < n; ++i) {
        // Every pass adds (1, 2, 0, -1). After 10 passes point 3 has gone from (3, -3, 1.5, 7) to
        // (13, 17, 1.5, -3).
        ASSERT_EQ(f[i * 4 + 0], float(i) + passes) << i;
        ASSERT_EQ(f[i * 4 + 1], -float(i) + 2 * passes) << i;
        ASSERT_EQ(f[i * 4 + 2], i * 0.5f) << i;
        ASSERT_EQ(f[i * 4 + 3], 7.0f - passes) << i;
    }
}

// Adds the constant buffer's vector to each vertex: stream output captures it from the
// vertex stage, with no geometry stage.
const char* kStepVS = R"(#version 450
layout(location = 0) in vec4 in_VALUE;
layout(location = 0) out vec4 out_VALUE;
layout(std140) uniform Params { vec4 add; };
void main() { out_VALUE = in_VALUE + add; })";

// A geometry shader with stream output made from a vertex shader's code captures what
// the vertex stage writes, with the vertex stage's constants, exactly; in the draw's
// primitives (a triangle is three vertices for the draws that append); with another
// vertex shader bound it draws nothing.
TEST_F(StreamOutput, VertexShaderCodeCapturesTheVertexStage)
{
    const std::vector<uint8_t> code =
        shader(ShaderStage::Vertex, kStepVS, {{"VALUE", 0, 0}}, {{"VALUE", 0, 0, ComponentType::Float, 4, "out_VALUE"}},
               {{0, "Params", 16}});
    Ptr<ID3D10VertexShader> stepVS = vertexShader(code);
    const D3D10_SO_DECLARATION_ENTRY decl{"VALUE", 0, 0, 4, 0};
    Ptr<ID3D10GeometryShader> capture;
    ASSERT_EQ(dev->CreateGeometryShaderWithStreamOutput(code.data(), code.size(), &decl, 1, 16, capture.out()), S_OK)
        << GetLastShaderLog();
    Ptr<ID3D10GeometryShader> plain;
    // Vertex code is accepted only together with a stream output declaration; as an ordinary
    // geometry shader it is refused.
    EXPECT_EQ(dev->CreateGeometryShader(code.data(), code.size(), plain.out()), E_INVALIDARG);

    const uint32_t n = 10000;
    Ptr<ID3D10Buffer> a = pointBuffer(initialPoints(n));
    Ptr<ID3D10Buffer> b = pointBuffer(n);
    // The same step as in the geometry shader test, so the same results are expected after 10
    // passes.
    Ptr<ID3D10Buffer> add = constants(1.0f, 2.0f, 0.0f, -1.0f);
    ID3D10Buffer* cb = add;
    setup(capture);
    // Replaces the shader that setup bound. The input layout made for that one still fits, as both
    // take a single VALUE input.
    dev->VSSetShader(stepVS);
    dev->VSSetConstantBuffers(0, 1, &cb);
    const int passes = 10;
    for (int pass = 0; pass < passes; ++pass) {
        dev->SOSetTargets(0, nullptr, nullptr);
        input(pass % 2 ? b.get() : a.get());
        output(pass % 2 ? a.get() : b.get(), 0);
        dev->Draw(n, 0);
    }
    dev->SOSetTargets(0, nullptr, nullptr);
    const std::vector<float> f = floats(a);
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(f[i * 4 + 0], float(i) + passes) << i;
        ASSERT_EQ(f[i * 4 + 1], -float(i) + 2 * passes) << i;
        ASSERT_EQ(f[i * 4 + 2], i * 0.5f) << i;
        ASSERT_EQ(f[i * 4 + 3], 7.0f - passes) << i;
    }

    // 16 points of -5, a value the draws below never produce, so points that were not written can
    // be told apart.
    std::vector<float> filler(16 * 4, -5.0f);
    Ptr<ID3D10Buffer> out = buffer(D3D10_BIND_STREAM_OUTPUT, 16 * 16, filler.data());
    input(a);
    dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    output(out, 0);
    // Two triangles, captured as their 6 separate vertices, fill points 0 to 5.
    dev->Draw(6, 0);
    output(out, 0xFFFFFFFFu);
    dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
    // Appends vertices 6 and 7 as points 6 and 7, although the topology has changed since the draw
    // before.
    dev->Draw(2, 6);
    // This is not the vertex shader the capture was made from, so the next draw must leave points
    // 8 onwards alone.
    dev->VSSetShader(vs);
    dev->Draw(3, 0);
    dev->SOSetTargets(0, nullptr, nullptr);
    const std::vector<float> g = floats(out);
    for (int i = 0; i < 16; ++i) {
        // The source has had 10 steps and this draw adds one more, so point 7 reads 7 + 10 + 1 =
        // 18.
        const float x = i < 8 ? float(i) + passes + 1 : -5.0f;
        ASSERT_EQ(g[i * 4], x) << i;
        ASSERT_EQ(g[i * 4 + 3], i < 8 ? 7.0f - passes - 1 : -5.0f) << i;
    }
}

// Draws after the first continue where the last left off, within one binding and,
// with offset 0xFFFFFFFF, after binding the buffer again.
TEST_F(StreamOutput, DrawsAppend)
{
    std::vector<float> source;
    for (int i = 0; i < 1000; ++i)
        source.insert(source.end(), {float(i), 0, 0, 0});
    Ptr<ID3D10Buffer> in = buffer(D3D10_BIND_VERTEX_BUFFER, 1000 * 16, source.data());
    Ptr<ID3D10Buffer> out = buffer(D3D10_BIND_STREAM_OUTPUT, 400 * 16, nullptr);
    // Stride 0 leaves it to the device, which must pack the points 16 bytes apart, as the checks
    // below expect.
    Ptr<ID3D10GeometryShader> gs = streamingGS(0);
    setup(gs);
    input(in);
    output(out, 0);
    dev->Draw(100, 0);
    dev->Draw(100, 100);
    output(out, 0xFFFFFFFFu);
    // Starts at source vertex 500 but writes to point 200, right after the two draws of 100.
    dev->Draw(50, 500);
    dev->SOSetTargets(0, nullptr, nullptr);
    const std::vector<float> f = floats(out);
    for (int i = 0; i < 250; ++i) {
        // Point 150 came from vertex 150 and reads 151; point 210 came from vertex 510 and reads
        // 511.
        const float expected = float(i < 200 ? i : 500 + (i - 200)) + 1.0f;
        ASSERT_EQ(f[i * 4], expected) << i;
        ASSERT_EQ(f[i * 4 + 1], 2.0f) << i;
    }
    // Written points have 2 here. This also relies on a buffer created without data reading as
    // zero.
    for (int i = 250; i < 400; ++i)
        ASSERT_EQ(f[i * 4 + 1], 0.0f) << "untouched " << i;
}

// A stride wider than the captured data leaves the rest of each vertex as it was.
TEST_F(StreamOutput, WideStrideLeavesRoom)
{
    std::vector<float> source;
    for (int i = 0; i < 8; ++i)
        source.insert(source.end(), {float(i), 0, 0, 0});
    Ptr<ID3D10Buffer> in = buffer(D3D10_BIND_VERTEX_BUFFER, 8 * 16, source.data());
    // Eight floats for each of the 8 points: the first four get captured data and the last four
    // have to stay -5.
    std::vector<float> filler(8 * 8, -5.0f);
    Ptr<ID3D10Buffer> out = buffer(D3D10_BIND_STREAM_OUTPUT, 8 * 32, filler.data());
    Ptr<ID3D10GeometryShader> gs = streamingGS(32);
    setup(gs);
    input(in);
    output(out, 0);
    dev->Draw(8, 0);
    dev->SOSetTargets(0, nullptr, nullptr);
    const std::vector<float> f = floats(out);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(f[i * 8], float(i) + 1.0f);
        EXPECT_EQ(f[i * 8 + 3], -1.0f);
        for (int k = 4; k < 8; ++k)
            EXPECT_EQ(f[i * 8 + k], -5.0f) << i << " " << k;
    }
    // Declarations that cannot be captured.
    Ptr<ID3D10GeometryShader> bad;
    const D3D10_SO_DECLARATION_ENTRY unknown{"COLOR", 0, 0, 4, 0};
    EXPECT_EQ(dev->CreateGeometryShaderWithStreamOutput(gsCode.data(), gsCode.size(), &unknown, 1, 0, bad.out()),
              E_INVALIDARG);
    // Asks for components 1 and 2 of a four-component output; an output can only be captured
    // whole.
    const D3D10_SO_DECLARATION_ENTRY part{"VALUE", 0, 1, 2, 0};
    EXPECT_EQ(dev->CreateGeometryShaderWithStreamOutput(gsCode.data(), gsCode.size(), &part, 1, 0, bad.out()),
              E_INVALIDARG);
    // The declaration is valid this time, but a stride of 8 is too small for its 16 bytes.
    const D3D10_SO_DECLARATION_ENTRY decl{"VALUE", 0, 0, 4, 0};
    EXPECT_EQ(dev->CreateGeometryShaderWithStreamOutput(gsCode.data(), gsCode.size(), &decl, 1, 8, bad.out()),
              E_INVALIDARG);
}

} // namespace
} // namespace nglt
