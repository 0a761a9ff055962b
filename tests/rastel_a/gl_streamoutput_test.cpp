// Stream-output programs compiled by the shader compiler and loaded on headless
// OpenGL: the geometry stage captures what the output layout declares.

#include <cstring>

#include "rastel/dx10/layout.h"
#include "rastel/dx10/program.h"
#include "shader_compiler.h"
#include "test_util.h"

using namespace Rastel;

namespace {

// Compiles a particle step whose geometry shader moves and accelerates points, loads it with a
// stream-output layout and captures what the shader emits. The native pipeline is fed by hand with
// two particles and a constant buffer filled through reflection, and the captured bytes are
// compared with the same arithmetic done on the CPU. The second test gives layouts the shader
// cannot satisfy, which have to fail when the program is loaded.
const char* kSimulate = R"(
cbuffer Step { float Dt; };
struct P { float3 pos : POSITION; float3 vel : VELOCITY; };
P VSMain(P i) { return i; }
[maxvertexcount(1)] void GSMain(point P i[1], inout PointStream<P> s)
{
    P o;
    o.pos = i[0].pos + i[0].vel * Dt;
    o.vel = i[0].vel * 2;
    s.Append(o);
}
float4 PSMain(P i) : SV_Target0 { return float4(i.vel, 1); }
)";

class GLStreamOutput : public rat::GLDeviceTest {
protected:
    // Compiles and serializes the source again on each call, so tests differ only in the layout
    // and the stride in bytes they pass.
    Program* load(OutputLayout* layout, int stride)
    {
        const std::vector<uint8_t> bytes =
            ShaderCompiler::SerializeProgram(ShaderCompiler::CompileProgram(kSimulate, "simulate.hlsl"));
        Quor::Managed<rat::ByteStream> stream = new rat::ByteStream(bytes);
        return DX10Program::LoadWithStreamOutput(device.GetPointer(), stream.GetPointer(), layout, stride);
    }
};

TEST_F(GLStreamOutput, CapturesTheDeclaredOutputs)
{
    Quor::Managed<OutputLayout> layout = device->CreateOutputLayout();
    // The last argument is the number of components. Two attributes of three floats make 6 * 4 =
    // 24 bytes, the stride given to load.
    layout->AddAttribute("POSITION", 0, 0, 0, 3);
    layout->AddAttribute("VELOCITY", 0, 0, 0, 3);
    Quor::Managed<DX10Program> program = static_cast<DX10Program*>(load(layout.GetPointer(), 24));
    ASSERT_NE(program->GetGeometryShader(), nullptr);
    // The source has a pixel shader, yet a program loaded for stream output reports none.
    EXPECT_EQ(program->GetPixelShader(), nullptr);

    // Two particles through the native pipeline, captured into one buffer.
    NativeGL::ID3D10Device* dev = native();
    // Each particle is a position followed by a velocity, six floats or 24 bytes, so both fill the
    // 48-byte buffers.
    const float particles[12] = {1, 2, 3, 0.5f, -1, 2, -4, 0.25f, 8, 3, 0.125f, -6};
    NativeGL::D3D10_BUFFER_DESC vd = {48, NativeGL::D3D10_USAGE_DEFAULT, NativeGL::D3D10_BIND_VERTEX_BUFFER, 0, 0};
    NativeGL::D3D10_SUBRESOURCE_DATA init = {particles, 0, 0};
    NativeGL::ID3D10Buffer *vertices = nullptr, *captured = nullptr, *step = nullptr;
    ASSERT_EQ(dev->CreateBuffer(&vd, &init, &vertices), NativeGL::S_OK);
    // Created without initial data because the draw fills it; the stream-output flag is what
    // allows it as a capture target.
    NativeGL::D3D10_BUFFER_DESC od = {48, NativeGL::D3D10_USAGE_DEFAULT,
                                      NativeGL::D3D10_BIND_STREAM_OUTPUT | NativeGL::D3D10_BIND_VERTEX_BUFFER, 0, 0};
    ASSERT_EQ(dev->CreateBuffer(&od, nullptr, &captured), NativeGL::S_OK);
    DX10GeometryShader* gs = program->GetGeometryShader();
    // Step is the only constant buffer in the source, hence index 0. Zero-filling defines the
    // bytes that Dt does not cover.
    std::vector<uint8_t> constants(static_cast<size_t>(gs->GetConstantBufferSizes()[0]), 0);
    DX10Shader::VariableLocation dt;
    ASSERT_TRUE(gs->FindVariable("Dt", dt));
    const float half = 0.5f;
    std::memcpy(constants.data() + dt.Offset, &half, 4);
    NativeGL::D3D10_BUFFER_DESC cd = {static_cast<uint32_t>(constants.size()), NativeGL::D3D10_USAGE_DEFAULT,
                                      NativeGL::D3D10_BIND_CONSTANT_BUFFER, 0, 0};
    NativeGL::D3D10_SUBRESOURCE_DATA cinit = {constants.data(), 0, 0};
    ASSERT_EQ(dev->CreateBuffer(&cd, &cinit, &step), NativeGL::S_OK);

    const NativeGL::D3D10_INPUT_ELEMENT_DESC elements[2] = {
        {"POSITION", 0, NativeGL::DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, NativeGL::D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"VELOCITY", 0, NativeGL::DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, NativeGL::D3D10_INPUT_PER_VERTEX_DATA, 0}};
    // Native input layouts are checked against a vertex shader's input signature, so the loaded
    // program has to give access to its bytecode.
    Quor::Buffer* code = program->GetVertexShader()->GetBytecode();
    NativeGL::ID3D10InputLayout* input = nullptr;
    ASSERT_EQ(dev->CreateInputLayout(elements, 2, code->GetData(), static_cast<size_t>(code->GetSizeInBytes()), &input),
              NativeGL::S_OK);

    const uint32_t stride = 24, zero = 0;
    dev->IASetInputLayout(input);
    dev->IASetVertexBuffers(0, 1, &vertices, &stride, &zero);
    dev->IASetPrimitiveTopology(NativeGL::D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
    dev->VSSetShader(program->GetVertexShader()->GetNativeShader());
    dev->GSSetShader(gs->GetNativeShader());
    dev->GSSetConstantBuffers(0, 1, &step);
    // Without a pixel shader or render target, the capture is the only result of the draw.
    dev->PSSetShader(nullptr);
    dev->OMSetRenderTargets(0, nullptr, nullptr);
    // The target has to be bound before the draw and unbound before the buffer is read.
    dev->SOSetTargets(1, &captured, &zero);
    // Two points go in and each geometry shader call appends one vertex, so exactly 48 bytes are
    // written.
    dev->Draw(2, 0);
    dev->SOSetTargets(0, nullptr, nullptr);
    dev->IASetInputLayout(nullptr);
    NativeGL::ID3D10Buffer* none = nullptr;
    dev->IASetVertexBuffers(0, 1, &none, &zero, &zero);
    dev->GSSetConstantBuffers(0, 1, &none);

    std::vector<uint8_t> bytes = read(captured, 0);
    ASSERT_EQ(bytes.size(), 48u);
    std::vector<float> got(12);
    std::memcpy(got.data(), bytes.data(), 48);
    std::vector<float> want;
    for (int p = 0; p < 2; ++p) {
        const float* i = &particles[6 * p];
        // The first particle moves from 1, 2, 3 to 1.25, 1.5, 4 and its velocity doubles to 1, -2,
        // 4.
        for (int k = 0; k < 3; ++k)
            want.push_back(i[k] + i[3 + k] * 0.5f);
        for (int k = 0; k < 3; ++k)
            want.push_back(i[3 + k] * 2);
    }
    // Exact comparison of floats works because these inputs and results are all sums of powers of
    // two that a float holds without rounding.
    EXPECT_EQ(got, want);
    input->Release();
    step->Release();
    captured->Release();
    vertices->Release();
}

TEST_F(GLStreamOutput, DeclarationsTheShaderCannotSatisfyAreRefused)
{
    Quor::Managed<OutputLayout> layout = device->CreateOutputLayout();
    // The geometry shader has no COLOR output to capture. The stride of 16 fits four floats, so
    // the missing name is what gets refused.
    layout->AddAttribute("COLOR", 0, 0, 0, 4);
    rat::expectRaise([&] { load(layout.GetPointer(), 16); }, "Error while creating GeometryShaderWithStreamOutput",
                     "Rastel::DX10GeometryShaderWithStreamOutput::init");
    Quor::Managed<OutputLayout> empty = device->CreateOutputLayout();
    // A layout with no attributes and a stride of zero also fails when the shader is created, with
    // the same message.
    rat::expectRaise([&] { load(empty.GetPointer(), 0); }, "Error while creating GeometryShaderWithStreamOutput",
                     "Rastel::DX10GeometryShaderWithStreamOutput::init");
}

} // namespace
