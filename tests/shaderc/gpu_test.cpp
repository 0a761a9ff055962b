// Compiled programs run on headless OpenGL: cbuffer values read back for the hard
// packing cases, stages linked by semantic, textures with several samplers, texel
// fetches, a geometry shader expanding points, stream output, row-vector matrices, the
// instance id and the pixel position.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "native_harness.h"
#include "shader_compiler.h"

using namespace ShaderCompiler;
using namespace ShaderCompilerTest;
using namespace NativeGL;

namespace {

// Fixture that gives each test its own 16 x 16 swap chain and device. gtest builds a new fixture
// object for every TEST_F, so device state and collected errors do not carry over. The tests draw
// into their own FloatTarget, not into the swap chain's buffer.
class ShaderGpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        DXGI_SWAP_CHAIN_DESC d{};
        d.BufferDesc.Width = 16;
        d.BufferDesc.Height = 16;
        d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        d.SampleDesc = {1, 0};
        d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        d.BufferCount = 1;
        d.Windowed = 1;
        // A machine where device creation fails skips the test instead of failing it. GTEST_SKIP
        // returns from SetUp before the callback is installed; gtest then leaves out the test body
        // but still runs TearDown.
        if (FAILED(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr,
                                                 D3D10_CREATE_DEVICE_DEBUG, D3D10_SDK_VERSION, &d, chain_.out(),
                                                 dev.out())))
            GTEST_SKIP() << "headless OpenGL unavailable: " << GetLastDeviceError();
        // The lambda captures this and appends to errors_, so it must be removed before the
        // fixture is destroyed; TearDown does that. Messages that are not errors are dropped.
        SetDebugCallback(dev, [this](const DebugMessage& m) {
            if (m.isError)
                errors_.push_back(m.text);
        });
        // Point list is the starting topology, so in most tests one vertex is one pixel. A test
        // that needs triangles as shader input has to set its own topology before drawing.
        dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
    }
    void TearDown() override
    {
        // After a skipped SetUp there may be no device, and the checks below would use a null one.
        if (!dev)
            return;
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty vector.
        EXPECT_TRUE(errors_.empty()) << "GL error: " << errors_.front();
        EXPECT_EQ(0u, PollGLError(dev));
        // errors_ is declared last and therefore destroyed first, while dev is still alive.
        // Clearing the callback here keeps a late message from writing into a dead vector.
        SetDebugCallback(dev, nullptr);
    }

    Ref<ID3D10Device> dev;

private:
    Ref<IDXGISwapChain> chain_;
    std::vector<std::string> errors_;
};

// One float a shader reads from a cbuffer, and the byte offset it must come from.
struct Component {
    std::string expr;
    // Counted in bytes and a multiple of 4, since the packing test divides it by 4 to find the
    // float slot.
    int offset;
};
using Components = std::vector<Component>;

// Concatenates two expectation lists so that a whole cbuffer layout can be written as a sum. The
// left operand is taken by value and extended, which leaves the caller's list unchanged.
Components operator+(Components a, const Components& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Its (name, offset) signature is the one array() expects of its element callback, so it can be
// passed there directly.
Components scalar(const std::string& n, int off)
{
    return {{n, off}};
}
// Components of a vector lie 4 bytes apart: vec("B", 3, 4) gives B.x at 4, B.y at 8 and B.z at 12.
// count must not exceed 4, the number of letters to pick from.
Components vec(const std::string& n, int count, int off)
{
    Components c;
    for (int i = 0; i < count; ++i)
        c.push_back({n + "." + "xyzw"[i], off + 4 * i});
    return c;
}
// Element [r][c] of a rows x cols matrix: one register per row when row_major, per column otherwise.
Components mat(const std::string& n, int rows, int cols, bool rowMajor, int off)
{
    // For row_major float4x3 M at 0, M[3][2] is at 16 * 3 + 4 * 2 = 56, so the matrix ends at 60.
    // For column-major float2x3 C, C[1][2] is at 16 * 2 + 4 * 1 = 36, so it ends at 40.
    Components c;
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k)
            c.push_back({n + "[" + std::to_string(r) + "][" + std::to_string(k) + "]",
                         off + (rowMajor ? 16 * r + 4 * k : 16 * k + 4 * r)});
    return c;
}
// Calls element once per index with the indexed name and that element's byte offset. The stride is
// given by the caller and not derived: 16 for a float array, because every element starts a new
// register, 64 for a float4x4 and 48 for a row_major float3x3.
Components array(const std::string& n, int count, int stride, int off,
                 const std::function<Components(const std::string&, int)>& element)
{
    Components c;
    for (int i = 0; i < count; ++i)
        c = c + element(n + "[" + std::to_string(i) + "]", off + stride * i);
    return c;
}

} // namespace

// Checks where each cbuffer member is read from by drawing one point per component. The buffer
// holds a different number in every slot, so the value in a pixel tells which offset the shader
// really read.
TEST_F(ShaderGpu, CbufferValuesArriveAtTheirPackedOffsets)
{
    using namespace std::placeholders;
    // decls holds struct definitions placed before the cbuffer, body the cbuffer members, and
    // comps each readable component with its expected offset.
    struct Case {
        const char* decls;
        const char* body;
        Components comps;
    };
    // The table covers three rules. A vector may not cross a 16-byte register: Q would span 8..20
    // after P, so it moves to 16. Arrays, matrices and structs start on a new register. The unused
    // tail of their last register is open to the next member: E[1] is at 16, so F follows at 20,
    // and k follows the last row of Rs[1], which spans 80..92.
    const Case cases[] = {
        {"", "float A; float3 B;", scalar("A", 0) + vec("B", 3, 4)},
        {"", "float2 P; float3 Q;", vec("P", 2, 0) + vec("Q", 3, 16)},
        {"", "float4 V; float X; float2 Y; float Z;",
         vec("V", 4, 0) + scalar("X", 16) + vec("Y", 2, 20) + scalar("Z", 28)},
        {"", "float E[2]; float F;", array("E", 2, 16, 0, scalar) + scalar("F", 20)},
        {"", "float Weights[8];", array("Weights", 8, 16, 0, scalar)},
        {"", "float2 T[3]; float2 U;", array("T", 3, 16, 0, std::bind(vec, _1, 2, _2)) + vec("U", 2, 40)},
        {"", "float4x4 D;", mat("D", 4, 4, false, 0)},
        {"", "row_major float4x3 M; float G;", mat("M", 4, 3, true, 0) + scalar("G", 60)},
        {"", "row_major float3x3 R; float H;", mat("R", 3, 3, true, 0) + scalar("H", 44)},
        {"", "float3x3 C; float H;", mat("C", 3, 3, false, 0) + scalar("H", 44)},
        {"", "float2x3 C; float H;", mat("C", 2, 3, false, 0) + scalar("H", 40)},
        {"", "row_major float2x3 R; float H;", mat("R", 2, 3, true, 0) + scalar("H", 28)},
        {"", "float a; row_major float4x4 Bones[2]; float k;",
         scalar("a", 0) + array("Bones", 2, 64, 16, std::bind(mat, _1, 4, 4, true, _2)) + scalar("k", 144)},
        {"", "row_major float3x3 Rs[2]; float k;",
         array("Rs", 2, 48, 0, std::bind(mat, _1, 3, 3, true, _2)) + scalar("k", 92)},
        {"struct S { float3 p; float q; float2 r; };", "float a; S s; float b;",
         scalar("a", 0) + vec("s.p", 3, 16) + scalar("s.q", 28) + vec("s.r", 2, 32) + scalar("b", 40)},
        {"struct One { float x; };", "float a; One o; float b; float c[1]; float d;",
         scalar("a", 0) + scalar("o.x", 16) + scalar("b", 20) + scalar("c[0]", 32) + scalar("d", 36)},
        {"struct S2 { float a; float2 b; };", "S2 arr[2]; float t;",
         array("arr", 2, 16, 0,
               [](const std::string& n, int off) { return scalar(n + ".a", off) + vec(n + ".b", 2, off + 4); }) +
             scalar("t", 28)},
    };
    for (const auto& c : cases) {
        // Adds the cbuffer body to failure messages, as all cases share the same expectation line.
        SCOPED_TRACE(c.body);
        // n is the length of the shader's array, the number of vertices and the width of the
        // target, so the three always agree. With n = 4, vertex 1 gets x = 1.5 / 4 * 2 - 1 =
        // -0.25, the centre of pixel 1.
        const int n = static_cast<int>(c.comps.size());
        std::string list;
        // The expressions become the initialiser of the shader's values array, in the order of
        // comps, so values[i] and comps[i] name the same component.
        for (const auto& comp : c.comps)
            list += (list.empty() ? "" : ", ") + comp.expr;
        // Vertex i reads component i and draws it into pixel i.
        std::string src = std::string(c.decls) + "\ncbuffer Case { " + c.body + " };\n" +
                          "struct PackOut { float4 pos : SV_Position; nointerpolation float value : VALUE; };\n"
                          "PackOut VSMain(uint id : SV_VertexID) {\n"
                          "  float values[" +
                          std::to_string(n) + "] = { " + list +
                          " };\n"
                          "  PackOut o; o.pos = float4((id + 0.5) / " +
                          std::to_string(n) +
                          " * 2 - 1, 0, 0, 1);\n"
                          "  o.value = values[id]; return o; }\n"
                          "float4 PSMain(PackOut i) : SV_Target0 { return float4(i.value, 0, 0, 1); }\n";
        CompiledProgram cp = CompileProgram(src, "packing.hlsl");
        NativeProgram program(dev, cp);
        // Every 4-byte slot of the buffer holds its own index + 1.
        std::vector<float> cb(static_cast<size_t>(cp.vertex.constantBuffers.at(0).size / 4));
        for (size_t i = 0; i < cb.size(); ++i)
            cb[i] = static_cast<float>(i + 1);
        FloatTarget target(dev, n, 1);
        target.Bind();
        program.Bind({{"Case", cb}}, {}, {});
        dev->Draw(n, 0);
        std::vector<float> px = target.Read();
        // A component at byte 20 is slot 5 and must read 6. Counting from 1 keeps slot 0 apart
        // from the cleared background, which is 0. Each pixel has four floats, so 4 * i is the red
        // channel of pixel i. Small whole numbers are exact in a float, so no tolerance is needed.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(static_cast<float>(c.comps[static_cast<size_t>(i)].offset / 4 + 1),
                      px[static_cast<size_t>(4 * i)])
                << c.comps[static_cast<size_t>(i)].expr;
    }
}

// Copies a whole array and a whole struct into locals and passes an array to a function. In the
// cbuffer the array elements are 16 bytes apart, so a copy that treated them as adjacent floats
// would pick up padding.
TEST_F(ShaderGpu, WholeArraysAndStructsCopyOutOfCbuffers)
{
    std::string src = "struct S { float a[2]; float q; };\n"
                      "cbuffer Data { float W[4]; S s; };\n"
                      "float total(float v[4]) { return v[0] + v[1] + v[2] + v[3]; }\n"
                      "struct V { float4 pos : SV_Position; float4 r : RESULT; };\n"
                      "V VSMain() { float w[4] = W; S t = s; V o; o.pos = float4(0, 0, 0, 1);\n"
                      "  o.r = float4(w[1], total(W), t.a[1], t.q); return o; }\n"
                      "float4 PSMain(V i) : SV_Target0 { return i.r; }\n";
    CompiledProgram cp = CompileProgram(src, "copies.hlsl");
    NativeProgram program(dev, cp);
    std::vector<float> cb;
    // One value per register: W[0] to W[3] are 1, 2, 3, 4 at bytes 0, 16, 32 and 48. The gaps are
    // filled with zero as PutFloats grows the vector.
    for (int i = 0; i < 4; ++i)
        PutFloats(cb, 16 * i, {static_cast<float>(i + 1)});
    // Struct s starts at 64, after the four registers of W. This is s.a[0], which the shader does
    // not return.
    PutFloats(cb, 64, {10});
    // s.a[1] is at 80 and s.q shares its register at 84, because an array's last element leaves
    // the rest of its register free.
    PutFloats(cb, 80, {20, 30});
    FloatTarget target(dev, 1, 1);
    target.Bind();
    program.Bind({{"Data", cb}}, {}, {});
    dev->Draw(1, 0);
    // w[1] is 2, the total is 1 + 2 + 3 + 4 = 10, and t.a[1] and t.q are 20 and 30.
    EXPECT_EQ((std::vector<float>{2, 10, 20, 30}), target.Read());
}

// The two stages list their varyings in different orders, and the pixel shader says COLOR0 where
// the vertex shader says COLOR. Linking has to go by semantic name and index, with a missing index
// meaning 0; linking by position would swap the values.
TEST_F(ShaderGpu, StagesDeclaringVaryingsInDifferentOrdersMatch)
{
    std::string src =
        "struct VOut { float4 pos : SV_Position; float2 b : TEXCOORD1; float4 c : COLOR; float3 a : TEXCOORD0; };\n"
        "VOut VSMain() { VOut o; o.pos = float4(0, 0, 0, 1); o.b = float2(0.25, 0.5); o.c = float4(1, 2, 3, 4);\n"
        "  o.a = float3(5, 6, 7); return o; }\n"
        "float4 PSMain(float3 a : TEXCOORD0, float4 c : COLOR0, float4 pos : SV_Position, float2 b : TEXCOORD1)\n"
        "  : SV_Target0 { return float4(a.x, b.y, c.w, a.z); }\n";
    CompiledProgram cp = CompileProgram(src, "link.hlsl");
    NativeProgram program(dev, cp);
    FloatTarget target(dev, 1, 1);
    target.Bind();
    program.Bind({}, {}, {});
    dev->Draw(1, 0);
    std::vector<float> px = target.Read();
    // These are a.x, b.y, c.w and a.z. The drawn point has a single vertex, so interpolation
    // leaves the outputs unchanged and they can be compared exactly.
    EXPECT_EQ((std::vector<float>{5, 0.5f, 4, 7}), px);
}

// Samples one texture through two samplers and two textures through one sampler, so every texture
// and sampler pair must reach the right registers. s0 and s3 leave a gap, which shows that sampler
// slots are not simply numbered in order of use.
TEST_F(ShaderGpu, TexturesAndSamplersCombineByRegister)
{
    std::string src = "float4 VSMain() : SV_Position { return float4(0, 0, 0, 1); }\n"
                      "Texture2D TA; Texture2D TB;\n"
                      "SamplerState Nearest : register(s0); SamplerState Smooth : register(s3);\n"
                      "float4 PSMain() : SV_Target0 {\n"
                      "  float2 uv = float2(0.6, 0.5);\n"
                      "  return float4(TA.Sample(Nearest, uv).x, TA.Sample(Smooth, uv).x, TB.Sample(Nearest, uv).x,\n"
                      "                TB.Load(int3(0, 0, 0)).x); }\n";
    CompiledProgram cp = CompileProgram(src, "samplers.hlsl");
    NativeProgram program(dev, cp);
    // Makes a 2 x 1 RGBA32F texture with a and b in the red channel of its two texels. The row
    // pitch of 32 is two texels of 16 bytes. ASSERT_EQ needs a void function, so the objects are
    // handed back through the reference parameters.
    auto texture = [&](float a, float b, Ref<ID3D10Texture2D>& t, Ref<ID3D10ShaderResourceView>& v) {
        D3D10_TEXTURE2D_DESC d{
            2, 1, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_SHADER_RESOURCE, 0, 0};
        const float texels[8] = {a, 0, 0, 0, b, 0, 0, 0};
        D3D10_SUBRESOURCE_DATA init{texels, 32, 0};
        ASSERT_EQ(S_OK, dev->CreateTexture2D(&d, &init, t.out()));
        ASSERT_EQ(S_OK, dev->CreateShaderResourceView(t, nullptr, v.out()));
    };
    // The samplers differ only in their filter; both clamp on all axes and have no mip bias or
    // upper limit on the mip level.
    auto sampler = [&](D3D10_FILTER filter, Ref<ID3D10SamplerState>& s) {
        D3D10_SAMPLER_DESC d{filter,
                             D3D10_TEXTURE_ADDRESS_CLAMP,
                             D3D10_TEXTURE_ADDRESS_CLAMP,
                             D3D10_TEXTURE_ADDRESS_CLAMP,
                             0.0f,
                             1,
                             D3D10_COMPARISON_ALWAYS,
                             {0, 0, 0, 0},
                             0.0f,
                             3.402823466e+38f};
        ASSERT_EQ(S_OK, dev->CreateSamplerState(&d, s.out()));
    };
    // The textures have no register in the source, so their bind points are looked up by name in
    // the pixel shader's resources. The starting -1 makes a name that was not found fail the
    // assertion after the loop.
    int ta = -1, tb = -1;
    for (const auto& r : cp.pixel->resources) {
        if (r.name == "TA")
            ta = r.bindPoint;
        if (r.name == "TB")
            tb = r.bindPoint;
    }
    ASSERT_TRUE(ta >= 0 && tb >= 0 && ta != tb);
    Ref<ID3D10Texture2D> texA, texB;
    Ref<ID3D10ShaderResourceView> viewA, viewB;
    Ref<ID3D10SamplerState> nearest, smooth;
    // With texels 0 and 1, a linear sample of TA equals the filter weight itself. TB uses values
    // in the hundreds, so a mixed-up texture is plain from the number.
    texture(0, 1, texA, viewA);
    texture(100, 200, texB, viewB);
    sampler(D3D10_FILTER_MIN_MAG_MIP_POINT, nearest);
    sampler(D3D10_FILTER_MIN_MAG_MIP_LINEAR, smooth);
    FloatTarget target(dev, 1, 1);
    target.Bind();
    // The map keys are register numbers: the textures use the bind points just found, the samplers
    // the s0 and s3 written in the source.
    program.Bind({}, {}, {}, {{ta, viewA}, {tb, viewB}}, {{0, nearest}, {3, smooth}});
    dev->Draw(1, 0);
    std::vector<float> px = target.Read();
    // At u = 0.6 the nearest sampler picks texel floor(0.6 * 2) = 1, giving 1 from TA and 200 from
    // TB. Load addresses texel 0 directly and gives 100. Only the linear result has a tolerance,
    // since its filter weight may be rounded.
    EXPECT_EQ(1.0f, px[0]);
    EXPECT_NEAR(0.7f, px[1], 0.01f); // 0.6 * 2 - 0.5 = 0.7 of the way from texel 0 to texel 1
    EXPECT_EQ(200.0f, px[2]);
    EXPECT_EQ(100.0f, px[3]);
}

// One point at the origin becomes a four-vertex strip in the geometry shader, which is also the
// stage that reads the cbuffer.
TEST_F(ShaderGpu, GeometryShaderExpandsPointsToQuads)
{
    std::string src = "cbuffer Sprite { float HalfSize; float4 Tint; };\n"
                      "struct P { float4 pos : SV_Position; float4 color : COLOR; };\n"
                      "float4 VSMain(float2 p : POSITION) : CENTER { return float4(p, 0, 1); }\n"
                      "[maxvertexcount(4)] void GSMain(point float4 c[1] : CENTER, inout TriangleStream<P> s) {\n"
                      "  const float2 corners[4] = { float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1) };\n"
                      "  for (int k = 0; k < 4; ++k) { P o; o.pos = float4(c[0].xy + corners[k] * HalfSize, 0, 1);\n"
                      "    o.color = Tint; s.Append(o); } }\n"
                      "float4 PSMain(float4 pos : SV_Position, float4 color : COLOR) : SV_Target0 { return color; }\n";
    CompiledProgram cp = CompileProgram(src, "sprites.hlsl");
    NativeProgram program(dev, cp);
    program.VertexInputs({0.0f, 0.0f}, {{"POSITION", 2}});
    std::vector<float> sprite(8, 0.0f);
    PutFloats(sprite, 0, {0.5f});
    // Tint starts at 16 and not at 4, because a float4 does not fit into the 12 bytes left after
    // HalfSize.
    PutFloats(sprite, 16, {1, 2, 3, 4});
    FloatTarget target(dev, 8, 8);
    target.Bind();
    // Culling is off so that the pixel count does not depend on the winding of the strip.
    D3D10_RASTERIZER_DESC r{D3D10_FILL_SOLID, D3D10_CULL_NONE, 0, 0, 0.0f, 0.0f, 1, 0, 0, 0};
    Ref<ID3D10RasterizerState> noCull;
    ASSERT_EQ(S_OK, dev->CreateRasterizerState(&r, noCull.out()));
    dev->RSSetState(noCull);
    // The second argument holds the geometry stage's constants; the other two stages get none.
    program.Bind({}, {{"Sprite", sprite}}, {});
    dev->Draw(1, 0);
    std::vector<float> px = target.Read();
    int lit = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const float* p = &px[static_cast<size_t>(4 * (y * 8 + x))];
            // HalfSize 0.5 spans clip -0.5 to 0.5. On 8 pixels that is (-0.5 + 1) / 2 * 8 = 2 up
            // to 6, so columns and rows 2 to 5 are covered.
            bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            // The target is cleared to zero and Tint has alpha 4, so a non-zero alpha marks a
            // drawn pixel. With all 16 inside pixels checked by value, a total of 16 also proves
            // that nothing was drawn outside the square.
            if (p[3] != 0)
                ++lit;
            if (inside) {
                EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), std::vector<float>(p, p + 4)) << x << "," << y;
            }
        }
    EXPECT_EQ(16, lit);
}

// Runs a particle step whose result goes to a buffer instead of a render target. The program has
// no pixel shader.
TEST_F(ShaderGpu, StreamOutputCapturesPositionAndVelocityExactly)
{
    std::string src = "cbuffer Step { float Dt; };\n"
                      "struct P { float3 pos : POSITION; float3 vel : VELOCITY; };\n"
                      "P VSMain(P i) { return i; }\n"
                      "[maxvertexcount(1)] void GSMain(point P i[1], inout PointStream<P> s) {\n"
                      "  P o; o.pos = i[0].pos + i[0].vel * Dt; o.vel = i[0].vel * 2; s.Append(o); }\n";
    CompiledProgram cp = CompileProgram(src, "simulate.hlsl");
    // Captures three floats of POSITION and then three of VELOCITY into slot 0, with a stride of 6
    // * 4 = 24 bytes.
    NativeProgram program(dev, cp, {{"POSITION", 0, 0, 3, 0}, {"VELOCITY", 0, 0, 3, 0}}, 24);
    std::vector<float> particles = {1, 2, 3, 0.5f, -1, 2, -4, 0.25f, 8, 3, 0.125f, -6};
    program.VertexInputs(particles, {{"POSITION", 3}, {"VELOCITY", 3}});
    // 48 bytes hold two captured particles of 24 bytes each.
    D3D10_BUFFER_DESC d{48, D3D10_USAGE_DEFAULT, D3D10_BIND_STREAM_OUTPUT | D3D10_BIND_VERTEX_BUFFER, 0, 0};
    Ref<ID3D10Buffer> out;
    ASSERT_EQ(S_OK, dev->CreateBuffer(&d, nullptr, out.out()));
    program.Bind({}, {{"Step", {0.5f}}}, {});
    // Nothing is rasterised into a target here; the captured buffer is the sole result.
    dev->OMSetRenderTargets(0, nullptr, nullptr);
    ID3D10Buffer* targets[1] = {out};
    const uint32_t offsets[1] = {0};
    dev->SOSetTargets(1, targets, offsets);
    dev->Draw(2, 0);
    // Releases the buffer as an output before it is read back.
    dev->SOSetTargets(0, nullptr, nullptr);
    std::vector<float> got = ReadFloats(dev, out);
    std::vector<float> want;
    // Repeats the shader's arithmetic on the CPU. The first particle moves from (1, 2, 3) by (0.5,
    // -1, 2) * 0.5 to (1.25, 1.5, 4), and its velocity doubles to (1, -2, 4). All inputs and
    // results are short binary fractions, so the comparison can be exact.
    for (int p = 0; p < 2; ++p) {
        const float* i = &particles[static_cast<size_t>(6 * p)];
        for (int k = 0; k < 3; ++k)
            want.push_back(i[k] + i[3 + k] * 0.5f);
        for (int k = 0; k < 3; ++k)
            want.push_back(i[3 + k] * 2);
    }
    EXPECT_EQ(want, got);
}

// Multiplies row vectors by a 4x4 and a 3x3 matrix. Neither matrix is symmetric, so a transposed
// upload or a swapped mul gives other numbers: M times the column vector would start with 1 + 2 *
// 2 = 5 instead of 23.
TEST_F(ShaderGpu, RowMajorMatricesTransformRowVectors)
{
    std::string src = "cbuffer Transform { row_major float4x4 M; row_major float3x3 R; };\n"
                      "struct V { float4 pos : SV_Position; float4 a : RESULT0; float3 b : RESULT1; };\n"
                      "V VSMain(float3 p : POSITION) { V o; o.pos = float4(0, 0, 0, 1);\n"
                      "  o.a = mul(float4(p, 1), M); o.b = mul(p, R); return o; }\n"
                      "struct Out { float4 a : SV_Target0; float4 b : SV_Target1; };\n"
                      "Out PSMain(V i) { Out o; o.a = i.a; o.b = float4(i.b, 0); return o; }\n";
    CompiledProgram cp = CompileProgram(src, "matrices.hlsl");
    NativeProgram program(dev, cp);
    program.VertexInputs({1, 2, 3}, {{"POSITION", 3}});
    // Uploaded as the engine does: the 16 floats in their own order, translation in 12..14;
    // a 3x3 one row per register.
    std::vector<float> cb;
    PutFloats(cb, 0, {1, 2, 0, 0, 0, 1, 3, 0, 4, 0, 1, 0, 10, 20, 30, 1});
    // R follows the 64 bytes of M, and its rows begin at 64, 80 and 96; the fourth float of each
    // register is padding.
    PutFloats(cb, 64, {1, 0, 2});
    PutFloats(cb, 80, {0, 3, 0});
    PutFloats(cb, 96, {4, 0, 5});
    // Two attachments, one for each SV_Target the pixel shader writes.
    FloatTarget target(dev, 1, 1, 2);
    target.Bind();
    program.Bind({{"Transform", cb}}, {}, {});
    dev->Draw(1, 0);
    // (1,2,3,1) * M and (1,2,3) * R
    EXPECT_EQ((std::vector<float>{23, 24, 39, 1}), target.Read(0));
    // By columns: 1 * 1 + 3 * 4 = 13, 2 * 3 = 6 and 1 * 2 + 3 * 5 = 17.
    EXPECT_EQ((std::vector<float>{13, 6, 17, 0}), target.Read(1));
}

// Each instance draws one point at the pixel given by its id and writes id + 1, so both position
// and value reveal the id the shader saw.
TEST_F(ShaderGpu, InstanceIdStartsAtZeroWhateverTheStartInstance)
{
    std::string src = "struct V { float4 pos : SV_Position; nointerpolation float id : ID; };\n"
                      "V VSMain(uint inst : SV_InstanceID) { V o; o.pos = float4((inst + 0.5) / 4 * 2 - 1, 0, 0, 1);\n"
                      "  o.id = inst + 1; return o; }\n"
                      "float4 PSMain(V i) : SV_Target0 { return float4(i.id, 0, 0, 1); }\n";
    CompiledProgram cp = CompileProgram(src, "instances.hlsl");
    NativeProgram program(dev, cp);
    FloatTarget target(dev, 4, 1);
    target.Bind();
    program.Bind({}, {}, {});
    // One vertex, three instances, start vertex 0 and start instance 5. If the start were added to
    // the id, the first point would be at x = 5.5 / 4 * 2 - 1 = 1.75, outside the target.
    dev->DrawInstanced(1, 3, 0, 5);
    std::vector<float> px = target.Read();
    EXPECT_EQ(1.0f, px[0]);
    EXPECT_EQ(2.0f, px[4]);
    EXPECT_EQ(3.0f, px[8]);
    // The fourth pixel keeps its cleared zero, as three instances reach only pixels 0 to 2.
    EXPECT_EQ(0.0f, px[12]);
}

// The pixel shader must see SV_Position in Direct3D terms: pixel centres counted from the top
// left, depth after the divide, and w as the clip-space w. OpenGL's own gl_FragCoord counts rows
// from the bottom and holds 1 / w, which would be 0.5 here.
TEST_F(ShaderGpu, PixelShaderPositionIsThePixelCentreDepthAndClipW)
{
    std::string src = "float4 VSMain() : SV_Position { return float4(0.5, -1.0, 1.0, 2.0); }\n"
                      "float4 PSMain(float4 pos : SV_Position) : SV_Target0 { return pos; }\n";
    CompiledProgram cp = CompileProgram(src, "position.hlsl");
    NativeProgram program(dev, cp);
    FloatTarget target(dev, 4, 2);
    target.Bind();
    program.Bind({}, {}, {});
    dev->Draw(1, 0);
    // Pixel (2, 1) is number 1 * 4 + 2 = 6, so its floats start at 24. Its y is (1 + 0.5) / 2 * 2
    // = 1.5, and its depth is 1 / 2 = 0.5.
    std::vector<float> px = target.Read();
    // Clip (0.5, -1, 1, 2) is x = 0.25, y = -0.5 on the 4 x 2 target: pixel (2, 1).
    EXPECT_EQ((std::vector<float>{2.5f, 1.5f, 0.5f, 2.0f}), std::vector<float>(px.begin() + 24, px.begin() + 28));
}

// Compiles, creates and draws larger shaders with many features combined. It checks for GL errors
// and not for pixel values, so it says nothing about the image.
TEST_F(ShaderGpu, TypicalProgramsCreateAndDraw)
{
    const char* sources[] = {
        // Depth only: no pixel stage.
        "cbuffer Object { row_major float4x4 WorldViewProj; };\n"
        "float4 VSMain(float3 p : POSITION) : SV_Position { return mul(float4(p, 1), WorldViewProj); }\n",
        // Geometry shader passing SV_Position through, with primitive id and restarts.
        "struct V { float4 pos : SV_Position; float3 n : NORMAL; };\n"
        "V VSMain(float3 p : POSITION, float3 n : NORMAL) { V o; o.pos = float4(p, 1); o.n = n; return o; }\n"
        "struct G { float4 pos : SV_Position; float3 n : NORMAL; uint id : SV_PrimitiveID; };\n"
        "[maxvertexcount(3)] void GSMain(triangle V i[3], uint id : SV_PrimitiveID, inout TriangleStream<G> s) {\n"
        "  for (int k = 0; k < 3; ++k) { G o; o.pos = i[k].pos; o.n = i[k].n; o.id = id; s.Append(o); }\n"
        "  s.RestartStrip(); }\n"
        "float4 PSMain(G i, bool front : SV_IsFrontFace) : SV_Target { return float4(i.n, i.id + (front ? 1 : 0)); }\n",
        // Sprites, blur taps, shadow fetches, a cube map, a volume, three targets and depth output.
        "cbuffer PerFrame { row_major float4x4 ViewProj; row_major float4x4 View; float3 CameraPos; float Time;\n"
        "                   float Weights[8]; float2 Direction; };\n"
        "Texture2D Source; SamplerState SourceSampler; Texture2D SM; TextureCube EnvMap; Texture3D Curl;\n"
        "static const float2 corners[4] = { float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1) };\n"
        "struct GIn { float4 center : CENTER; float size : SIZE; };\n"
        "struct PIn { float4 pos : SV_Position; float2 uv : TEXCOORD0; float3 world : TEXCOORD1; };\n"
        "struct POut { float4 c0 : SV_Target0; float4 c1 : SV_Target1; float4 c2 : SV_Target2; float depth : SV_Depth; "
        "};\n"
        "GIn VSMain(float3 p : POSITION, float3 v : VELOCITY) { GIn o;\n"
        "  o.center = float4(p + Curl.SampleLevel(SourceSampler, p * 0.1, 0).xyz, 1); o.size = length(v); return o; }\n"
        "[maxvertexcount(4)] void GSMain(point GIn i[1], inout TriangleStream<PIn> s) {\n"
        "  [unroll] for (int k = 0; k < 4; ++k) { PIn o;\n"
        "    float3 w = i[0].center.xyz + (View[0].xyz * corners[k].x + View[1].xyz * corners[k].y) * i[0].size;\n"
        "    o.pos = mul(float4(w, 1), ViewProj); o.uv = corners[k] * 0.5 + 0.5; o.world = w; s.Append(o); } }\n"
        "POut PSMain(PIn i) { float2 r = i.uv * 2 - 1; clip(1 - dot(r, r));\n"
        "  float4 acc = 0; for (int k = 0; k < 8; ++k) acc += Source.Sample(SourceSampler, i.uv + Direction * k) * "
        "Weights[k];\n"
        "  uint w, h; SM.GetDimensions(w, h); float shadow = SM.Load(int3(i.pos.xy, 0)).x;\n"
        "  POut o; o.c0 = acc * saturate(shadow); o.c1 = EnvMap.Sample(SourceSampler, normalize(i.world - "
        "CameraPos));\n"
        "  o.c2 = float4(ddx(i.uv), w, h); o.depth = i.pos.z; return o; }\n",
    };
    for (const char* src : sources) {
        SCOPED_TRACE(src);
        CompiledProgram cp = CompileProgram(src, "typical.hlsl");
        NativeProgram program(dev, cp);
        // Every input the vertex shader reads, from one buffer.
        std::vector<std::pair<std::string, int>> inputs;
        // Inputs with a negative location are left out of the layout. The others are packed one
        // after another in the order the compiler lists them.
        for (const auto& in : cp.vertex.container.inputs)
            if (in.location >= 0)
                inputs.push_back({in.semantic, in.componentCount});
        // Room for three vertices of up to 16 floats. The sources here read at most two float3
        // inputs, 6 floats per vertex, so a source with a larger vertex may need a bigger buffer.
        program.VertexInputs(std::vector<float>(3 * 16, 0.5f), inputs);
        // Three attachments because the last source writes SV_Target0 to SV_Target2.
        FloatTarget target(dev, 4, 4, 3);
        target.Bind();
        program.Bind({}, {}, {});
        // The topology must match the primitive the geometry shader takes, which is read from its
        // generated GLSL. Without a geometry stage the first test is false and the draw uses a
        // triangle list. Three vertices then make one triangle, or three points.
        dev->IASetPrimitiveTopology(cp.geometry &&
                                            cp.geometry->container.glsl.find("layout(points) in;") != std::string::npos
                                        ? D3D10_PRIMITIVE_TOPOLOGY_POINTLIST
                                        : D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        dev->Draw(3, 0);
        // Polling inside the loop ties an error to the source named by the trace, before the next
        // program is drawn.
        EXPECT_EQ(0u, PollGLError(dev));
    }
}
