// Program files written by the shader compiler, loaded on headless OpenGL and drawn
// with: reflection agrees with the compiler, a texture keeps its orientation, and a
// render target serves as a shader resource in the next pass.

#include <cstring>

#include "rastel/dx10/program.h"
#include "rastel/dx10/texture.h"
#include "rastel/dx10/view.h"
#include "shader_compiler.h"
#include "test_util.h"

using namespace Rastel;

namespace {

// Compiles a small texture-tinting program, serializes it, loads it back through DX10Program and
// draws with native calls, then reads pixels to judge the result. The fixture keeps both the
// compiler's own description and the loaded program, so reflection can be compared and used for
// binding. A draw needs setTint first and pass second, because pass binds shaders, texture,
// sampler and target but leaves the constant buffer as setTint bound it. Reading a target back
// shows whether colours, orientation and constants arrived.
const char* kTintSource = R"(
Texture2D Source : register(t2);
SamplerState PointSampler : register(s1);
cbuffer Tint
{
    float4 Scale;
    float Bias;
};

struct V
{
    float4 Position : SV_Position;
    float2 UV : TEXCOORD0;
};

V VSMain(uint id : SV_VertexID)
{
    V o;
    float2 p = float2(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0);
    o.Position = float4(p, 0.0, 1.0);
    o.UV = float2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
    return o;
}

float4 PSMain(V i) : SV_Target0
{
    return Source.Sample(PointSampler, i.UV) * Scale + Bias;
}
)";

// Fixture that owns one loaded program, one point sampler and the latest constant buffer. The
// native sampler and buffer are raw pointers released by hand.
class GLProgram : public rat::GLDeviceTest {
protected:
    void SetUp() override
    {
        rat::GLDeviceTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // code below would go on with a device that may not exist.
        if (HasFatalFailure())
            return;
        compiled = ShaderCompiler::CompileProgram(kTintSource, "tint.hlsl");
        const std::vector<uint8_t> bytes = ShaderCompiler::SerializeProgram(compiled);
        Quor::Managed<rat::ByteStream> stream = new rat::ByteStream(bytes);
        program = static_cast<DX10Program*>(DX10Program::Load(device.GetPointer(), stream.GetPointer()));
        // The loader has to consume the file exactly; a position short of or past the byte count
        // means writer and reader disagree about the layout.
        EXPECT_EQ(stream->GetPosition(), static_cast<int>(bytes.size()));

        NativeGL::D3D10_SAMPLER_DESC sd = {};
        // Point filtering without blending lets the tests compare texel colours almost exactly,
        // even when a 4x4 texture is stretched over 8x8 pixels.
        sd.Filter = NativeGL::D3D10_FILTER_MIN_MAG_MIP_POINT;
        sd.AddressU = sd.AddressV = sd.AddressW = NativeGL::D3D10_TEXTURE_ADDRESS_CLAMP;
        sd.MaxAnisotropy = 1;
        sd.ComparisonFunc = NativeGL::D3D10_COMPARISON_ALWAYS;
        sd.MaxLOD = 1000.0f;
        ASSERT_EQ(native()->CreateSamplerState(&sd, &sampler), NativeGL::S_OK);
    }
    void TearDown() override
    {
        // The test framework runs TearDown even after a fatal failure in SetUp, so either pointer
        // may still be null here.
        if (constants)
            constants->Release();
        if (sampler)
            sampler->Release();
        program = nullptr;
        rat::GLDeviceTest::TearDown();
    }

    // Sets the pixel shader's "Tint" constant buffer from the loaded reflection.
    void setTint(const float scale[4], float bias)
    {
        DX10PixelShader* ps = program->GetPixelShader();
        // The index found by name serves twice: it selects the buffer's size here and is the slot
        // the buffer is bound to at the end.
        const int index = ps->FindConstantBuffer("Tint");
        ASSERT_GE(index, 0);
        // Zero-filling gives defined contents to bytes no variable covers, such as the padding
        // after Bias.
        std::vector<uint8_t> data(static_cast<size_t>(ps->GetConstantBufferSizes()[index]), 0);
        DX10Shader::VariableLocation scaleAt, biasAt;
        ASSERT_TRUE(ps->FindVariable("Scale", scaleAt));
        ASSERT_TRUE(ps->FindVariable("Bias", biasAt));
        // Scale is a float4 and takes 16 bytes, Bias a single float of 4. Both go where reflection
        // says, so a wrong offset would show up in the drawn colours.
        std::memcpy(data.data() + scaleAt.Offset, scale, 16);
        std::memcpy(data.data() + biasAt.Offset, &bias, 4);
        // A test may call this more than once, and the buffer of the previous call has to be
        // released before its pointer is overwritten.
        if (constants)
            constants->Release();
        // Cleared so that TearDown does not release the old buffer a second time if the creation
        // below fails.
        constants = nullptr;
        NativeGL::D3D10_BUFFER_DESC bd = {static_cast<uint32_t>(data.size()), NativeGL::D3D10_USAGE_DEFAULT,
                                          NativeGL::D3D10_BIND_CONSTANT_BUFFER, 0, 0};
        NativeGL::D3D10_SUBRESOURCE_DATA init = {data.data(), 0, 0};
        ASSERT_EQ(native()->CreateBuffer(&bd, &init, &constants), NativeGL::S_OK);
        native()->PSSetConstantBuffers(static_cast<uint32_t>(index), 1, &constants);
    }

    // Draws the full-screen pass sampling source into target.
    void pass(ShaderResourceView* source, RenderTargetView* target, int width, int height)
    {
        DX10PixelShader* ps = program->GetPixelShader();
        DX10Shader::ResourceLocation tex, smp;
        // Bind points are looked up by name, so the shader's register numbers are not repeated
        // here.
        ASSERT_TRUE(ps->FindTexture("Source", tex));
        ASSERT_TRUE(ps->FindSampler("PointSampler", smp));
        NativeGL::ID3D10ShaderResourceView* srv = static_cast<DX10ShaderResourceView*>(source)->GetNativeView();
        NativeGL::ID3D10RenderTargetView* rtv = static_cast<DX10RenderTargetView*>(target)->GetNativeView();
        native()->VSSetShader(program->GetVertexShader()->GetNativeShader());
        // The program has no geometry stage, and one left bound by earlier work would otherwise
        // take part in the draw.
        native()->GSSetShader(nullptr);
        native()->PSSetShader(ps->GetNativeShader());
        native()->PSSetShaderResources(static_cast<uint32_t>(tex.BindPoint), 1, &srv);
        native()->PSSetSamplers(static_cast<uint32_t>(smp.BindPoint), 1, &sampler);
        native()->OMSetRenderTargets(1, &rtv, nullptr);
        // The viewport has to match the target's size, since it decides how the 0 to 1 UV range is
        // spread over the pixels.
        const NativeGL::D3D10_VIEWPORT vp = {0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0, 1};
        native()->RSSetViewports(1, &vp);
        // The vertex shader works from SV_VertexID alone, so there is no vertex data to describe.
        native()->IASetInputLayout(nullptr);
        native()->IASetPrimitiveTopology(NativeGL::D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // Vertex IDs 0, 1 and 2 give the corners (-1, 1), (3, 1) and (-1, -3): one oversized
        // triangle that covers the whole viewport. UV is (0, 0) at the top left and reaches (1, 1)
        // at the bottom right of the visible part.
        native()->Draw(3, 0);
        // Nothing stays bound that the next pass renders into.
        NativeGL::ID3D10ShaderResourceView* none = nullptr;
        native()->PSSetShaderResources(static_cast<uint32_t>(tex.BindPoint), 1, &none);
        native()->OMSetRenderTargets(0, nullptr, nullptr);
    }

    // Kept after loading because it supplies the expected reflection values and the pixel stage's
    // container for the refusal test.
    ShaderCompiler::CompiledProgram compiled;
    Quor::Managed<DX10Program> program;
    NativeGL::ID3D10SamplerState* sampler = nullptr;
    NativeGL::ID3D10Buffer* constants = nullptr;
};

// The compiler's in-memory result is the reference for what the loaded program reports.
TEST_F(GLProgram, ReflectionAgreesWithTheCompiler)
{
    ASSERT_NE(program->GetPixelShader(), nullptr);
    EXPECT_EQ(program->GetGeometryShader(), nullptr);
    DX10PixelShader* ps = program->GetPixelShader();
    ASSERT_TRUE(compiled.pixel.has_value());
    const auto& cbs = compiled.pixel->constantBuffers;
    ASSERT_EQ(ps->GetConstantBufferCount(), static_cast<int>(cbs.size()));
    for (size_t i = 0; i < cbs.size(); ++i) {
        // Comparing by index also fixes the order of the buffers, which matters because the index
        // is used as the bind slot.
        EXPECT_EQ(ps->GetConstantBufferNames()[int(i)], Quor::Selector(cbs[i].name.c_str()));
        EXPECT_EQ(ps->GetConstantBufferSizes()[int(i)], cbs[i].size);
        for (const auto& v : cbs[i].variables) {
            DX10Shader::VariableLocation at;
            // The lookup takes only the variable's name, so the buffer it belongs to is part of
            // the answer and is checked along with offset and extent.
            ASSERT_TRUE(ps->FindVariable(v.name.c_str(), at)) << v.name;
            EXPECT_EQ(at.ConstantBuffer, int(i));
            EXPECT_EQ(at.Offset, v.offset);
            EXPECT_EQ(at.Extent, v.extent);
        }
    }
    DX10Shader::ResourceLocation r;
    ASSERT_TRUE(ps->FindTexture("Source", r));
    // Both numbers come from the register clauses in the source: t2 for the texture and s1 for the
    // sampler.
    EXPECT_EQ(r.BindPoint, 2);
    ASSERT_TRUE(ps->FindSampler("PointSampler", r));
    EXPECT_EQ(r.BindPoint, 1);
    EXPECT_NE(program->GetVertexShader()->GetBytecode(), nullptr);
}

TEST_F(GLProgram, TexturesKeepTheirOrientationThroughRenderTargets)
{
    // 4x4 source: top row red, left column of the other rows green, the rest blue.
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Rows are tightly packed with four bytes per texel, so texel (1, 2) starts at (2 * 4
            // + 1) * 4 = 36.
            uint8_t* p = &texels[static_cast<size_t>((y * 4 + x) * 4)];
            const bool top = y == 0, left = x == 0 && y > 0;
            p[0] = top ? 255 : 0;
            p[1] = left ? 255 : 0;
            p[2] = top || left ? 0 : 255;
            p[3] = 255;
        }
    const Quor::Surface level = {4, 4, 16, texels.data()};
    Quor::Managed<Texture2D> source =
        device->CreateTexture2D(BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 1, &level);
    // 40 is 8 + 32, shader resource plus render target, because pass 1 draws into this texture and
    // pass 2 samples it.
    Quor::Managed<Texture2D> first =
        device->CreateTexture2D(static_cast<BindFlags>(40), Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 8, 8, 1);
    Quor::Managed<Texture2D> second =
        device->CreateTexture2D(static_cast<BindFlags>(40), Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 8, 8, 1);

    // Pass 1 copies the source; pass 2 reads pass 1's target and halves it.
    const float one[4] = {1, 1, 1, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1};
    // The constants have to be set before each pass; the first pass multiplies by one and so
    // leaves colours unchanged.
    setTint(one, 0.0f);
    first->GetRenderTargetView()->Clear(Quor::Vector4(0, 0, 0, 0));
    pass(source->GetShaderResourceView(), first->GetRenderTargetView(), 8, 8);
    setTint(half, 0.0f);
    pass(first->GetShaderResourceView(), second->GetRenderTargetView(), 8, 8);

    // Reads the whole top level back on each call and picks one pixel; the 8 in the index is the
    // width of both targets.
    auto pixel = [&](Texture2D* t, int x, int y) {
        std::vector<uint8_t> px = read(static_cast<DX10Texture2D*>(t)->GetNativeTexture(), 0);
        const uint8_t* p = &px[static_cast<size_t>((y * 8 + x) * 4)];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // Each source texel covers a 2x2 block, so pixel (3, 0) shows texel (1, 0), (0, 7) shows (0,
    // 3) and (7, 7) shows (3, 3). The first target is checked separately because a vertical flip
    // in both passes would cancel out in the second.
    EXPECT_EQ(pixel(first.GetPointer(), 3, 0), (std::vector<int>{255, 0, 0, 255})); // top row red
    EXPECT_EQ(pixel(first.GetPointer(), 0, 7), (std::vector<int>{0, 255, 0, 255})); // bottom left green
    EXPECT_EQ(pixel(first.GetPointer(), 7, 7), (std::vector<int>{0, 0, 255, 255})); // bottom right blue
    const std::vector<int> red = pixel(second.GetPointer(), 5, 1);
    // Half of 255 is 127.5, which may be rounded either way, hence the tolerance of one.
    EXPECT_NEAR(red[0], 128, 1);
    EXPECT_EQ(red[1], 0);
    const std::vector<int> green = pixel(second.GetPointer(), 1, 6);
    EXPECT_NEAR(green[1], 128, 1);
    EXPECT_EQ(green[0], 0);
    EXPECT_NEAR(pixel(second.GetPointer(), 6, 6)[2], 128, 1);
}

TEST_F(GLProgram, BiasFromTheReflectedOffsetReachesTheShader)
{
    std::vector<uint8_t> black(4 * 4 * 4, 0);
    const Quor::Surface level = {4, 4, 16, black.data()};
    Quor::Managed<Texture2D> source =
        device->CreateTexture2D(BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 1, &level);
    const float zero[4] = {0, 0, 0, 0};
    // With Scale at zero the texture contributes nothing and each channel equals Bias: 0.25 * 255
    // = 63.75, stored as 64.
    setTint(zero, 0.25f);
    pass(source->GetShaderResourceView(), device->GetBackbufferRenderTargetView(), 64, 32);
    std::vector<uint8_t> px =
        read(static_cast<DX10Texture2D*>(device->GetBackbufferRenderTargetView()->GetTexture())->GetNativeTexture(), 0);
    // The index addresses pixel (20, 10) in rows of 64 pixels; the second check looks at its
    // alpha, which gets the bias too.
    EXPECT_NEAR(px[4 * (10 * 64 + 20)], 64, 1);
    EXPECT_NEAR(px[4 * (10 * 64 + 20) + 3], 64, 1);
}

TEST_F(GLProgram, BytecodeTheDriverCannotUseIsRefused)
{
    // The compiled pixel stage given as the vertex stage, and garbage as bytecode.
    rat::ShaderRecord wrongStage;
    // This container is well formed but belongs to another stage, so it tests the stage mismatch
    // and not the parsing.
    wrongStage.bytecode = NativeGL::SerializeShaderContainer(compiled.pixel->container);
    rat::ShaderRecord garbage;
    garbage.bytecode = {'N', 'G', 'L', 'S', 'H', 'D', 'R', '1', 0xFF};
    for (const rat::ShaderRecord* record : {&wrongStage, &garbage}) {
        // Only the vertex record is filled in, so the error has to come from creating the vertex
        // shader.
        Quor::Managed<rat::ByteStream> stream = new rat::ByteStream(rat::programFile(*record, nullptr, nullptr));
        rat::expectRaise([&] { DX10Program::Load(device.GetPointer(), stream.GetPointer()); },
                         "Error while creating VertexShader", "Rastel::DX10VertexShader::init");
    }
}

} // namespace
