// Draw calls rendering for real: headless OpenGL renders into small targets that
// the tests read back. Programs are compiled from HLSL in each test.

#include <cmath>
#include <cstring>

#include "harness.h"
#include "rastel/dx10/buffer.h"
#include "rastel/dx10/layout.h"
#include "rastel/dx10/texture.h"
#include "shader_compiler.h"

using namespace Rastel;
using Quor::Managed;

namespace {

// Channels are ints, so they can be subtracted with a sign and print as numbers rather than
// characters.
struct Pixel {
    int r, g, b, a;
};

// A colour target of w x h RGBA8 pixels with an optional 32-bit depth buffer, and
// the draw output over them.
struct Target {
    // The viewport covers the whole target in every case; a scissor passed in changes the scissor
    // rectangle alone, and without one that rectangle is the full target too. All colour textures
    // have the same size and format.
    Target(DX10Device* device, int w, int h, bool depth, int colourCount = 1, const Quor::Recti* scissor = nullptr)
        : device(device), width(w), height(h)
    {
        // Raw pointers to views of textures that the colour vector keeps alive.
        std::vector<RenderTargetView*> views;
        for (int i = 0; i < colourCount; ++i) {
            colour.push_back(static_cast<DX10Texture2D*>(
                device->CreateTexture2D(static_cast<BindFlags>(BindRenderTarget | BindShaderResource),
                                        Quor::FormatRGBA_8_8_8_8_UInt_Normalize, w, h, 1)));
            views.push_back(colour.back()->GetRenderTargetView());
        }
        if (depth)
            depthTexture =
                static_cast<DX10Texture2D*>(device->CreateTexture2D(BindDepthStencil, Quor::FormatD_32_Float, w, h, 1));
        const Quor::Recti full(0, 0, w, h);
        output = device->CreateDrawOutput(depth ? depthTexture->GetDepthStencilView() : nullptr, colourCount,
                                          views.data(), 1, &full, scissor ? scissor : &full);
    }
    // The default depth of 1 is the far end of the range, so the first draw at any smaller depth
    // passes a "less" test. Without a depth texture the depth argument is ignored.
    void clear(const Quor::Vector4& c, float depth = 1.0f)
    {
        for (auto& t : colour)
            t->GetRenderTargetView()->Clear(c);
        if (depthTexture)
            depthTexture->GetDepthStencilView()->ClearDepth(depth);
    }
    // Copies the whole texture back on every call. Tests that look at many pixels call this once
    // and index the result instead of calling at() for each pixel.
    std::vector<uint8_t> read(int index = 0)
    {
        std::vector<uint8_t> data;
        EXPECT_EQ(NativeGL::S_OK,
                  NativeGL::ReadSubresource(device->GetNativeDevice(), colour.at(index)->GetNativeTexture(), 0, data));
        return data;
    }
    Pixel at(int x, int y, int index = 0)
    {
        std::vector<uint8_t> d = read(index);
        // Rows are taken as tightly packed, 4 bytes a pixel with row 0 at the top: in a
        // 16-pixel-wide target, (14, 14) starts at byte (14 * 16 + 14) * 4 = 952.
        const uint8_t* p = d.data() + (static_cast<size_t>(y) * width + x) * 4;
        return Pixel{p[0], p[1], p[2], p[3]};
    }
    // Needs a target made with depth set to true, since it dereferences the depth texture. The
    // 32-bit float format lets the four bytes be copied straight into a float.
    float depthAt(int x, int y)
    {
        std::vector<uint8_t> data;
        EXPECT_EQ(NativeGL::S_OK,
                  NativeGL::ReadSubresource(device->GetNativeDevice(), depthTexture->GetNativeTexture(), 0, data));
        float f;
        std::memcpy(&f, data.data() + (static_cast<size_t>(y) * width + x) * 4, 4);
        return f;
    }

    // Borrowed: the fixture owns the device, and a Target must be gone before the fixture releases
    // it. Targets local to a test body are.
    DX10Device* device;
    int width, height;
    std::vector<Managed<DX10Texture2D>> colour;
    Managed<DX10Texture2D> depthTexture;
    // Declared last and therefore destroyed first, before the textures whose views it was made
    // from.
    Managed<DrawOutput> output;
};

// Allows a difference of 1 in each channel for rounding in the conversion to 8 bits. Both
// arguments are evaluated once, which matters because at() does a readback. A Pixel written with
// braces needs its own parentheses, as the preprocessor would split it at the commas.
#define EXPECT_PIXEL(expected, actual)                                                                            \
    do {                                                                                                          \
        const Pixel e_ = (expected), a_ = (actual);                                                               \
        EXPECT_TRUE(std::abs(e_.r - a_.r) <= 1 && std::abs(e_.g - a_.g) <= 1 && std::abs(e_.b - a_.b) <= 1 &&     \
                    std::abs(e_.a - a_.a) <= 1)                                                                   \
            << "expected " << e_.r << "," << e_.g << "," << e_.b << "," << e_.a << " got " << a_.r << "," << a_.g \
            << "," << a_.b << "," << a_.a;                                                                        \
    } while (0)

class GLDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        NativeGL::UseRecordingBackend(nullptr);
        try {
            device = static_cast<DX10Device*>(CreateGraphicsDevice(16, 16));
        } catch (const Quor::Exception& e) {
            // A machine without a usable OpenGL device skips these tests instead of failing them.
            // The skip returns from SetUp and the test body does not run.
            GTEST_SKIP() << "no headless OpenGL device: " << rbt::narrow(e.GetMessage()) << " "
                         << NativeGL::GetLastDeviceError();
        }
    }
    void TearDown() override { device = nullptr; }

    // Goes from HLSL text to the bytes of a program file, so the tests load their programs through
    // the same loader that reads stored ones.
    std::vector<uint8_t> compile(const std::string& source)
    {
        return ShaderCompiler::SerializeProgram(ShaderCompiler::CompileProgram(source, "test.hlsl"));
    }
    DX10Program* program(const std::string& source) { return rbt::loadProgram(device.GetPointer(), compile(source)); }

    // The size given to the device is in bytes, 4 for each float. The caller takes charge of the
    // returned buffer; the tests put it into a Managed at once.
    Buffer* vertexBuffer(const std::vector<float>& data, BindFlags flags = BindVertexBuffer)
    {
        return device->CreateBuffer(flags, UsageDefault, static_cast<int>(data.size() * 4), data.data());
    }

    // A drawable of float2 positions in slot 0.
    Drawable* positions2D(Buffer* buffer, int count, PrimitiveType type = PrimitiveTypeTriangleList)
    {
        Managed<InputLayout> layout(device->CreateInputLayout());
        layout->AddVertexAttribute("POSITION", 0, Quor::FormatRG_32_32_Float, 0, 0);
        Drawable* d = device->CreateDrawable(layout.GetPointer(), type);
        // The stride of 8 bytes is two 4-byte floats, matching the single attribute at offset 0.
        // The count may be 0 when the drawable is going to be drawn with indices.
        d->SetVertexBuffer(0, buffer, 8);
        d->SetVertexCount(count);
        return d;
    }

    rbt::SelectorScope selectors;
    Managed<DX10Device> device;
};

// A colour and a depth from a constant buffer; positions in clip space.
const char* kFlat = "cbuffer Params { float4 Color; float Depth; };\n"
                    "float4 VSMain(float2 p : POSITION) : SV_Position { return float4(p, Depth, 1); }\n"
                    "float4 PSMain(float4 pos : SV_Position) : SV_Target0 { return Color; }\n";

// Clockwise triangle over the top-left half, the same triangle counter-clockwise,
// and a clockwise full-screen quad.
const std::vector<float> kShapes = {-1, -1, -1, 1, 1,  1,                       // 0: clockwise, top-left half
                                    -1, -1, 1,  1, -1, 1,                       // 3: counter-clockwise
                                    -1, -1, -1, 1, 1,  1, -1, -1, 1, 1, 1, -1}; // 6: quad

// Takes charge of the draw call passed in and looks up the two parameters of kFlat once. A program
// without "Color" and "Depth" does not fit here.
struct FlatCall {
    FlatCall(DrawCall* c) : call(c), color(c->GetParameter("Color")), depth(c->GetParameter("Depth")) {}
    // Everything set here stays on the call for later draws, as do states that a test sets through
    // call. The first vertex picks a shape in kShapes: 0, 3 or 6. The count replaces the one
    // stored in the drawable. As kFlat outputs w = 1, z is the depth that gets tested.
    void draw(int first, int count, const Quor::Vector4& c, float z)
    {
        call->Set(color, c);
        call->Set(depth, z);
        call->SetVertexOffset(first);
        call->SetVertexCount(count);
        call->Draw();
    }
    Managed<DrawCall> call;
    Handle color, depth;
};

// Black is opaque here, so a target that is later compared with kBlack must be cleared with alpha
// 1.
const Pixel kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255},
    kBlack{0, 0, 0, 255};

// The stored depth goes from 1 to 0.5 with the red triangle and stays there through three rejected
// draws, each rejected for a different reason; white at 0.3 then passes. No state is set on the
// call besides its output, so the defaults are what is tested.
TEST_F(GLDraw, DefaultStateCullsCounterClockwiseAndTestsDepthLess)
{
    Target target(device.GetPointer(), 16, 16, true);
    target.clear(Quor::Vector4(0, 0, 0, 1));
    Managed<DX10Program> p(program(kFlat));
    Managed<Buffer> vb(vertexBuffer(kShapes));
    Managed<Drawable> d(positions2D(vb.GetPointer(), 3));
    FlatCall f(device->CreateDrawCall(d.GetPointer(), p.GetPointer()));
    f.call->SetDrawOutput(target.output.GetPointer());

    f.draw(0, 3, Quor::Vector4(1, 0, 0, 1), 0.5f);
    // The triangle's long edge runs from the bottom-left to the top-right corner, so (1, 1) lies
    // well inside it.
    EXPECT_PIXEL(kRed, target.at(1, 1));
    EXPECT_PIXEL(kBlack, target.at(14, 14)); // below the diagonal
    EXPECT_NEAR(0.5f, target.depthAt(1, 1), 1e-6);
    // 0.2 is nearer than the stored 0.5 and would pass the depth test, so culling alone keeps
    // green out.
    f.draw(3, 3, Quor::Vector4(0, 1, 0, 1), 0.2f); // counter-clockwise: culled
    EXPECT_PIXEL(kRed, target.at(1, 1));
    f.draw(0, 3, Quor::Vector4(0, 0, 1, 1), 0.7f); // behind: fails the depth test
    EXPECT_PIXEL(kRed, target.at(1, 1));
    f.draw(0, 3, Quor::Vector4(0, 0, 1, 1), 0.5f); // equal: fails "less"
    EXPECT_PIXEL(kRed, target.at(1, 1));
    // Nearer than 0.5, so it must show. This proves that the call still draws after the three
    // rejected attempts.
    f.draw(0, 3, Quor::Vector4(1, 1, 1, 1), 0.3f);
    EXPECT_PIXEL(kWhite, target.at(1, 1));
    EXPECT_PIXEL(kBlack, target.at(14, 14));
}

TEST_F(GLDraw, FrontFaceCullingAndCounterClockwiseFronts)
{
    // Without a depth buffer, repeated draws at 0.5 cannot reject each other; culling alone
    // decides what appears.
    Target target(device.GetPointer(), 16, 16, false);
    Managed<DX10Program> p(program(kFlat));
    Managed<Buffer> vb(vertexBuffer(kShapes));
    Managed<Drawable> d(positions2D(vb.GetPointer(), 3));
    FlatCall f(device->CreateDrawCall(d.GetPointer(), p.GetPointer()));
    f.call->SetDrawOutput(target.output.GetPointer());

    // Clockwise triangles are the front faces by default, so this drops the shape at vertex 0 and
    // keeps the one at vertex 3.
    f.call->SetCullFace(PolygonFaceFront);
    target.clear(Quor::Vector4(0, 0, 0, 1));
    f.draw(0, 3, Quor::Vector4(1, 0, 0, 1), 0.5f);
    EXPECT_PIXEL(kBlack, target.at(1, 1));
    f.draw(3, 3, Quor::Vector4(0, 1, 0, 1), 0.5f);
    EXPECT_PIXEL(kGreen, target.at(1, 1));

    // Back-face culling with counter-clockwise fronts keeps the counter-clockwise one.
    f.call->SetCullFace(PolygonFaceBack);
    // Swaps the roles: the clockwise shape is now a back face and is culled.
    f.call->SetFrontFaceCounterClockwise(true);
    // Removes the green left by the draw before; otherwise the check for black below would fail
    // whatever the culling did.
    target.clear(Quor::Vector4(0, 0, 0, 1));
    f.draw(0, 3, Quor::Vector4(1, 0, 0, 1), 0.5f);
    EXPECT_PIXEL(kBlack, target.at(1, 1));
    f.draw(3, 3, Quor::Vector4(0, 0, 1, 1), 0.5f);
    EXPECT_PIXEL(kBlue, target.at(1, 1));

    // No clear is needed, since white has to replace the blue of the last draw. The clockwise
    // shape was culled a moment ago and now appears.
    f.call->SetCullFace(PolygonFaceNone);
    f.draw(0, 3, Quor::Vector4(1, 1, 1, 1), 0.5f);
    EXPECT_PIXEL(kWhite, target.at(1, 1));
}

TEST_F(GLDraw, AdditiveAndAlphaBlending)
{
    Target target(device.GetPointer(), 16, 16, false);
    Managed<DX10Program> p(program(kFlat));
    Managed<Buffer> vb(vertexBuffer(kShapes));
    Managed<Drawable> d(positions2D(vb.GetPointer(), 6));
    FlatCall additive(device->CreateDrawCall(d.GetPointer(), p.GetPointer()));
    additive.call->SetDrawOutput(target.output.GetPointer());
    additive.call->SetBlendEnabled(0, true);
    additive.call->SetBlendFunc(BlendOne, BlendOne);

    // Sums per channel: red 0.25 + 0.5 = 0.75 gives 191, green 0.25 + 0.25 = 0.5 gives 128, blue
    // stays 0.25 or 64, and alpha 0.5 + 0.25 = 0.75 gives 191.
    target.clear(Quor::Vector4(0.25f, 0.25f, 0.25f, 0.5f));
    additive.draw(6, 6, Quor::Vector4(0.5f, 0.25f, 0.0f, 0.25f), 0.5f);
    EXPECT_PIXEL((Pixel{191, 128, 64, 191}), target.at(8, 8));
    // The second pass adds to the first: red would reach 1.25 and is clamped to 255, green becomes
    // 0.75 or 191, blue gains nothing, and alpha reaches exactly 1.
    additive.draw(6, 6, Quor::Vector4(0.5f, 0.25f, 0.0f, 0.25f), 0.5f);
    EXPECT_PIXEL((Pixel{255, 191, 64, 255}), target.at(8, 8));

    // Blend state belongs to each draw call, so a new call starts from the defaults and not from
    // the additive settings above.
    FlatCall alpha(device->CreateDrawCall(d.GetPointer(), p.GetPointer()));
    alpha.call->SetDrawOutput(target.output.GetPointer());
    alpha.call->SetBlendEnabled(0, true);
    alpha.call->SetBlendFunc(BlendSrcAlpha, BlendInvSrcAlpha);
    target.clear(Quor::Vector4(0, 0, 1, 1));
    alpha.draw(6, 6, Quor::Vector4(1, 1, 1, 0.25f), 0.5f);
    // colour 1 * 0.25 + dst * 0.75; alpha 0.25 * 0.25 + 1 * 0.75
    EXPECT_PIXEL((Pixel{64, 64, 255, 207}), target.at(3, 12));

    // Blending off (the default) replaces; a write mask keeps the masked channels.
    FlatCall plain(device->CreateDrawCall(d.GetPointer(), p.GetPointer()));
    plain.call->SetDrawOutput(target.output.GetPointer());
    // The flags are red, green, blue and alpha. Red and alpha take the new 0.5, which is 128,
    // while green and blue keep the 64 and 255 of the blended draw; for that reason the target is
    // not cleared in between.
    plain.call->SetColorWriteMask(0, true, false, false, true);
    plain.draw(6, 6, Quor::Vector4(0.5f, 0.5f, 0.5f, 0.5f), 0.5f);
    EXPECT_PIXEL((Pixel{128, 64, 255, 128}), target.at(3, 12));
}

TEST_F(GLDraw, DepthWritesOffKeepTheTest)
{
    Target target(device.GetPointer(), 16, 16, true);
    target.clear(Quor::Vector4(0, 0, 0, 1));
    Managed<DX10Program> p(program(kFlat));
    Managed<Buffer> vb(vertexBuffer(kShapes));
    Managed<Drawable> d(positions2D(vb.GetPointer(), 6));
    // Two calls over the same drawable and target that differ only in their depth writes. Each
    // keeps its own state, so they can be used in turn without setting it again.
    FlatCall noWrite(device->CreateDrawCall(d.GetPointer(), p.GetPointer()));
    noWrite.call->SetDrawOutput(target.output.GetPointer());
    noWrite.call->SetDepthWriteEnabled(false);
    FlatCall write(device->CreateDrawCall(d.GetPointer(), p.GetPointer()));
    write.call->SetDrawOutput(target.output.GetPointer());

    noWrite.draw(6, 6, Quor::Vector4(1, 0, 0, 1), 0.5f);
    EXPECT_PIXEL(kRed, target.at(8, 8));
    // Compared exactly, because this must still be the cleared value and not a computed one.
    EXPECT_EQ(1.0f, target.depthAt(8, 8));
    // 0.7 lies behind the red quad at 0.5, yet passes against the stored 1.0, and this time the
    // depth is written.
    write.draw(6, 6, Quor::Vector4(0, 1, 0, 1), 0.7f); // nothing written in front of it
    EXPECT_PIXEL(kGreen, target.at(8, 8));
    noWrite.draw(6, 6, Quor::Vector4(0, 0, 1, 1), 0.9f); // still tested: behind
    EXPECT_PIXEL(kGreen, target.at(8, 8));
    // 0.6 passes against the stored 0.7 and leaves it in place, which the depth check below
    // confirms.
    noWrite.draw(6, 6, Quor::Vector4(1, 1, 1, 1), 0.6f);
    EXPECT_PIXEL(kWhite, target.at(8, 8));
    EXPECT_NEAR(0.7f, target.depthAt(8, 8), 1e-6);

    // With the test off everything passes.
    noWrite.call->SetDepthTestEnabled(false);
    // At 0.95, behind the stored 0.7, this draw would be rejected if the test were still on.
    noWrite.draw(6, 6, Quor::Vector4(0, 0, 1, 1), 0.95f);
    EXPECT_PIXEL(kBlue, target.at(8, 8));
}

TEST_F(GLDraw, ScissorRectangleLimitsDrawingWhenEnabled)
{
    // Left, top, right and bottom, with the last two exclusive: columns 4 to 11 and rows 2 to 5,
    // so 8 x 4 = 32 pixels.
    const Quor::Recti scissor(4, 2, 12, 6);
    Target target(device.GetPointer(), 16, 16, false, 1, &scissor);
    Managed<DX10Program> p(program(kFlat));
    Managed<Buffer> vb(vertexBuffer(kShapes));
    Managed<Drawable> d(positions2D(vb.GetPointer(), 6));
    FlatCall f(device->CreateDrawCall(d.GetPointer(), p.GetPointer()));
    f.call->SetDrawOutput(target.output.GetPointer());

    target.clear(Quor::Vector4(0, 0, 0, 1));
    f.draw(6, 6, Quor::Vector4(1, 0, 0, 1), 0.5f);
    EXPECT_PIXEL(kRed, target.at(0, 0)); // the rectangle alone does nothing
    // Wipes the red of the unrestricted draw so that each green pixel found below comes from the
    // restricted one.
    target.clear(Quor::Vector4(0, 0, 0, 1));
    f.call->SetScissorEnabled(true);
    f.draw(6, 6, Quor::Vector4(0, 1, 0, 1), 0.5f);
    // One readback serves all 256 pixels.
    std::vector<uint8_t> pixels = target.read();
    int lit = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
            // Byte 1 of each pixel is green. Checking every pixel in both directions finds drawing
            // outside the rectangle as well as gaps inside it.
            const bool green = pixels[(y * 16 + x) * 4 + 1] == 255;
            EXPECT_EQ(inside, green) << x << "," << y;
            lit += green;
        }
    EXPECT_EQ(32, lit);
}

TEST_F(GLDraw, MultipleRenderTargets)
{
    // Three colour textures bound together, one for each SV_Target that the pixel shader writes.
    Target target(device.GetPointer(), 8, 8, false, 3);
    target.clear(Quor::Vector4(0, 0, 0, 0));
    Managed<DX10Program> p(program(
        "cbuffer Params { float4 Color; };\n"
        "float4 VSMain(float2 p : POSITION) : SV_Position { return float4(p, 0.5, 1); }\n"
        "struct Out { float4 a : SV_Target0; float4 b : SV_Target1; float4 c : SV_Target2; };\n"
        "Out PSMain(float4 pos : SV_Position) { Out o; o.a = Color; o.b = Color.wzyx; o.c = float4(1, 1, 1, 1) - Color;"
        " return o; }\n"));
    Managed<Buffer> vb(vertexBuffer(kShapes));
    Managed<Drawable> d(positions2D(vb.GetPointer(), 6));
    Managed<DrawCall> c(device->CreateDrawCall(d.GetPointer(), p.GetPointer()));
    c->SetDrawOutput(target.output.GetPointer());
    // Starts at the quad in kShapes; its 6 vertices are the count already stored in the drawable.
    c->SetVertexOffset(6);
    // Chosen so that the three outputs differ: Color gives (255, 128, 0, 64), its reverse (64, 0,
    // 128, 255) and its complement (0, 128, 255, 191). Swapped or repeated targets would therefore
    // show.
    c->Set(c->GetParameter("Color"), Quor::Vector4(1, 0.5f, 0, 0.25f));
    c->Draw();
    EXPECT_PIXEL((Pixel{255, 128, 0, 64}), target.at(4, 4, 0));
    EXPECT_PIXEL((Pixel{64, 0, 128, 255}), target.at(4, 4, 1));
    EXPECT_PIXEL((Pixel{0, 128, 255, 191}), target.at(4, 4, 2));
}

TEST_F(GLDraw, InstancedDrawingWithIntegerAndMatrixInstanceData)
{
    // Eight instances in a 4 x 2 grid of 4 x 4 pixel cells. The cell comes from an
    // unsigned and a signed 16-bit pair, the quad's size and placement inside the
    // cell from a matrix of four float rows (row 2 carries the colour).
    Target target(device.GetPointer(), 16, 8, false);
    target.clear(Quor::Vector4(0, 0, 0, 1));
    Managed<DX10Program> p(
        program("struct VIn { float2 corner : POSITION; uint2 cell : CELL; int2 shift : SHIFT;\n"
                "             float4 w0 : W0; float4 w1 : W1; float4 w2 : W2; float4 w3 : W3; };\n"
                "struct VOut { float4 pos : SV_Position; float4 color : COLOR; };\n"
                "VOut VSMain(VIn i) {\n"
                "  float4x4 m = float4x4(i.w0, i.w1, i.w2, i.w3);\n"
                "  float2 local = mul(float4(i.corner, 0, 1), m).xy;\n"
                "  float2 px = (float2(int2(i.cell) + i.shift) + local) * 4;\n"
                "  VOut o; o.pos = float4(px.x / 8 - 1, 1 - px.y / 4, 0.5, 1); o.color = i.w2; return o; }\n"
                "float4 PSMain(VOut i) : SV_Target0 { return i.color; }\n"));

    const std::vector<float> corners = {0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0}; // clockwise on screen (y down)
    // Two bytes for each cell and shift value and 4 for each float: 4 + 4 + 64 = 72 bytes. The
    // attribute offsets and the stride given below depend on this layout.
    struct Instance {
        uint16_t cell[2];
        int16_t shift[2];
        float w[16];
    };
    std::vector<Instance> instances(8);
    for (int i = 0; i < 8; ++i) {
        Instance& in = instances[i];
        // The large offsets cancel in the shader only if both formats are read correctly. Instance
        // 5 has cell (1001, 2001) and shift (-1000, -2000), which gives cell (1, 1); a shift of
        // -1000 read as unsigned 16-bit would be 64536.
        in.cell[0] = static_cast<uint16_t>(i % 4 + 1000);
        in.cell[1] = static_cast<uint16_t>(i / 4 + 2000);
        in.shift[0] = -1000;
        in.shift[1] = -2000;
        // Rows 0 and 1 halve the unit square and row 3 moves it by a quarter, so corners 0 and 1
        // land at 0.25 and 0.75 of the cell: pixels 1 and 2 of its 4. Row 2 is multiplied by the
        // position's z of 0, so it can carry a colour without moving anything.
        const float w[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, i / 7.0f, 1 - i / 7.0f, 0.5f, 1, 0.25f, 0.25f, 0, 1};
        std::memcpy(in.w, w, sizeof(w));
    }
    // Padding in the struct would shift the float rows away from the offsets 8, 24, 40 and 56 used
    // below.
    static_assert(sizeof(Instance) == 72, "packed instance");
    Managed<Buffer> cornerBuffer(vertexBuffer(corners));
    Managed<Buffer> instanceBuffer(device->CreateBuffer(
        BindVertexBuffer, UsageDefault, static_cast<int>(instances.size() * sizeof(Instance)), instances.data()));
    Managed<InputLayout> layout(device->CreateInputLayout());
    // Slot 0 holds the corners, read per vertex; slot 1 holds the instance records, read per
    // instance.
    layout->AddVertexAttribute("POSITION", 0, Quor::FormatRG_32_32_Float, 0, 0);
    layout->AddInstanceAttribute("CELL", 0, Quor::FormatRG_16_16_UInt, 1, 0, 1);
    layout->AddInstanceAttribute("SHIFT", 0, Quor::FormatRG_16_16_Int, 1, 4, 1);
    for (int k = 0; k < 4; ++k)
        layout->AddInstanceAttribute("W", k, Quor::FormatRGBA_32_32_32_32_Float, 1, 8 + 16 * k, 1);
    Managed<Drawable> d(device->CreateDrawable(layout.GetPointer(), PrimitiveTypeTriangleList));
    d->SetVertexBuffer(0, cornerBuffer.GetPointer(), 8);
    d->SetVertexBuffer(1, instanceBuffer.GetPointer(), sizeof(Instance));
    d->SetVertexCount(6);
    // Seven instances starting at record 1 use records 1 to 7, so the last one read is the last in
    // the buffer.
    d->SetInstanceCount(7);
    d->SetInstanceOffset(1);
    Managed<DrawCall> c(device->CreateDrawCall(d.GetPointer(), p.GetPointer()));
    c->SetDrawOutput(target.output.GetPointer());
    // With culling off, the winding of the corners has no say in what appears.
    c->SetCullFace(PolygonFaceNone);
    c->Draw();

    std::vector<uint8_t> pixels = target.read();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Top-left pixel of the instance's cell: instance 5 is in column 1 of row 1, so it starts
        // at (4, 4).
        const int cx = (i % 4) * 4, cy = (i / 4) * 4;
        auto px = [&](int x, int y) {
            const uint8_t* q = pixels.data() + (y * 16 + x) * 4;
            return Pixel{q[0], q[1], q[2], q[3]};
        };
        // Instance 0 is skipped by the instance offset.
        const Pixel inside =
            i == 0 ? kBlack : Pixel{int(std::lround(i / 7.0 * 255)), int(std::lround((1 - i / 7.0) * 255)), 128, 255};
        // Pixels 1 and 2 of the cell are covered by the quad, while 0 and 3 are its border and
        // stay black; a wrong scale or offset would change one of them. Instance 3 should show red
        // 3/7 * 255 = 109 and green 4/7 * 255 = 146.
        EXPECT_PIXEL(inside, px(cx + 1, cy + 1));
        EXPECT_PIXEL(inside, px(cx + 2, cy + 2));
        EXPECT_PIXEL(kBlack, px(cx, cy));
        EXPECT_PIXEL(kBlack, px(cx + 3, cy + 3));
    }
}

TEST_F(GLDraw, IndexedDrawingWithSixteenAndThirtyTwoBitIndices)
{
    Managed<DX10Program> p(program(kFlat));
    // Quad A over the left half, quad B over the right half (both clockwise).
    const std::vector<float> quads = {-1, -1, -1, 1, 0, 1, 0, -1, 0, -1, 0, 1, 1, 1, 1, -1};
    Managed<Buffer> vb(vertexBuffer(quads));
    // The first three indices are skipped by the index offset. The other six are the two triangles
    // of a quad, counted from its own first vertex.
    const uint16_t indices16[] = {7, 7, 7, 0, 1, 2, 0, 2, 3};
    const uint32_t indices32[] = {9, 9, 9, 0, 1, 2, 0, 2, 3};
    // The index size in bytes. Target, buffer and drawable are made anew for each size, so the
    // second round cannot pass on pixels left by the first.
    for (int size : {2, 4}) {
        SCOPED_TRACE(size);
        Target target(device.GetPointer(), 16, 16, false);
        target.clear(Quor::Vector4(0, 0, 0, 1));
        Managed<Buffer> ib(device->CreateBuffer(BindIndexBuffer, UsageDefault,
                                                size == 2 ? sizeof(indices16) : sizeof(indices32),
                                                size == 2 ? static_cast<const void*>(indices16) : indices32));
        // The vertex count is 0 because an indexed draw is governed by the index count set below.
        Managed<Drawable> d(positions2D(vb.GetPointer(), 0));
        d->SetIndexBuffer(ib.GetPointer(), size);
        d->SetIndexCount(6);
        // Counted in indices and not in bytes, so the same 3 works for both sizes.
        d->SetIndexOffset(3);
        // Added to each index: 0, 1, 2 and 0, 2, 3 become vertices 4, 5, 6 and 4, 6, 7.
        d->SetVertexOffset(4); // quad B
        FlatCall f(device->CreateDrawCall(d.GetPointer(), p.GetPointer()));
        f.call->SetDrawOutput(target.output.GetPointer());
        // The parameters are set directly, since FlatCall::draw would also replace the vertex
        // offset and count.
        f.call->Set(f.color, Quor::Vector4(0, 1, 0, 1));
        f.call->Set(f.depth, 0.5f);
        f.call->Draw();
        EXPECT_PIXEL(kBlack, target.at(3, 8));
        EXPECT_PIXEL(kGreen, target.at(12, 8));
        // The same call without the base vertex draws quad A.
        f.call->SetVertexOffset(0);
        f.call->Draw();
        EXPECT_PIXEL(kGreen, target.at(3, 8));
    }
}

TEST_F(GLDraw, SamplerSettingsReachTheTexture)
{
    // A 2 x 1 texture (black, white) sampled at its middle and beyond its right edge.
    const uint8_t texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    Quor::Surface level;
    level.Width = 2;
    level.Height = 1;
    // Bytes per row: 2 texels of 4 bytes.
    level.Pitch = 8;
    level.Data = texels;
    Managed<Texture2D> texture(
        device->CreateTexture2D(BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 1, &level));
    // The two pixel centres are at x = 0.5 and 1.5, and the shader's test pos.x < 1 gives each its
    // own texture coordinate. One draw thus checks filtering on the left and wrapping on the
    // right.
    Target target(device.GetPointer(), 2, 1, false);
    Managed<DX10Program> p(program("Texture2D Source; SamplerState SourceSampler;\n"
                                   "float4 VSMain(float2 p : POSITION) : SV_Position { return float4(p, 0.5, 1); }\n"
                                   "float4 PSMain(float4 pos : SV_Position) : SV_Target0 {\n"
                                   "  return Source.Sample(SourceSampler, float2(pos.x < 1 ? 0.5 : 1.25, 0.5)); }\n"));
    Managed<Buffer> vb(vertexBuffer(kShapes));
    Managed<Drawable> d(positions2D(vb.GetPointer(), 6));
    Managed<DrawCall> c(device->CreateDrawCall(d.GetPointer(), p.GetPointer()));
    c->SetDrawOutput(target.output.GetPointer());
    c->SetVertexOffset(6);
    // Only the texture is bound; the first draw uses the sampler state a new call starts with.
    c->SetTexture("Source", texture->GetShaderResourceView());
    c->Draw(); // linear, wrap: the middle is grey, 1.25 wraps to the centre of texel 0
    // Halfway between black and white is 127.5. The tolerance is wider than elsewhere to leave
    // room for the precision of the filter weights.
    EXPECT_NEAR(128, target.at(0, 0).r, 2);
    EXPECT_PIXEL(kBlack, target.at(1, 0));
    c->SetSamplerFilter("SourceSampler", FilterMinMagMipPoint);
    // With wrapping still on, 1.25 would read the black texel 0 again, so white in the right pixel
    // shows that clamping took effect.
    c->SetSamplerWrapMode("SourceSampler", WrapModeClamp);
    c->Draw(); // point: 0.5 falls on texel 1; clamp: 1.25 reads the last texel
    EXPECT_PIXEL(kWhite, target.at(0, 0));
    EXPECT_PIXEL(kWhite, target.at(1, 0));
}

TEST_F(GLDraw, StreamOutputPingPongOfTenThousandPoints)
{
    const int n = 10000;
    Managed<OutputLayout> outLayout(device->CreateOutputLayout());
    // Captures the four components of POSITION, 16 bytes a point. This must agree with the stride
    // passed when the program is loaded and with the one used to read the buffers back as
    // vertices.
    outLayout->AddAttribute("POSITION", 0, 0, 0, 4);
    rbt::ReadStream stream(compile("cbuffer Step { float Delta; };\n"
                                   "struct P { float4 pos : POSITION; };\n"
                                   "P VSMain(P i) { return i; }\n"
                                   "[maxvertexcount(1)] void GSMain(point P i[1], inout PointStream<P> s) {\n"
                                   "  P o = i[0]; o.pos.x += Delta; o.pos.z += 1; s.Append(o); }\n"));
    Managed<Program> simulate(
        DX10Program::LoadWithStreamOutput(device.GetPointer(), &stream, outLayout.GetPointer(), 16));

    // Point k belongs at pixel (k % 100, k / 100); it starts 3 pixels to the left.
    std::vector<float> start(static_cast<size_t>(n) * 4);
    for (int k = 0; k < n; ++k) {
        // Each pass adds 1 to x and 1 to z, so after three passes x is k % 100 and z counts the
        // passes.
        start[k * 4 + 0] = float(k % 100) - 3;
        start[k * 4 + 1] = float(k / 100);
        start[k * 4 + 2] = 0;
        start[k * 4 + 3] = 1;
    }
    // Both buffers take both roles in turn: vertex source in one pass, stream output in the next.
    const BindFlags flags = static_cast<BindFlags>(BindVertexBuffer | BindStreamOutput);
    Managed<Buffer> a(vertexBuffer(start, flags));
    // Made without initial data; the first pass fills it before anything reads it.
    Managed<Buffer> b(device->CreateBuffer(flags, UsageDefault, n * 16, nullptr));
    Managed<InputLayout> layout(device->CreateInputLayout());
    layout->AddVertexAttribute("POSITION", 0, Quor::FormatRGBA_32_32_32_32_Float, 0, 0);
    // Builds a call that reads one buffer and writes the other. It returns a raw pointer, which
    // the caller must put into a Managed; the drawable and the stream output are held here only
    // until the lambda ends.
    auto pass = [&](Buffer* from, Buffer* to) {
        Managed<Drawable> d(device->CreateDrawable(layout.GetPointer(), PrimitiveTypePointList));
        d->SetVertexBuffer(0, from, 16);
        d->SetVertexCount(n);
        DrawCall* c = device->CreateDrawCall(d.GetPointer(), simulate.GetPointer());
        Managed<StreamOutput> so(device->CreateStreamOutput(1, &to, nullptr));
        c->SetStreamOutput(so.GetPointer());
        c->Set(c->GetParameter("Delta"), 1.0f);
        return c;
    };
    Managed<DrawCall> ab(pass(a.GetPointer(), b.GetPointer())), ba(pass(b.GetPointer(), a.GetPointer()));
    // a to b, b to a, a to b: an odd number of passes leaves the result in b. Each pass reads what
    // the one before wrote, so the order matters.
    ab->Draw();
    ba->Draw();
    ab->Draw();

    std::vector<uint8_t> raw;
    ASSERT_EQ(NativeGL::S_OK,
              NativeGL::ReadSubresource(device->GetNativeDevice(),
                                        static_cast<DX10Buffer*>(b.GetPointer())->GetNativeBuffer(), 0, raw));
    // Stops the test on a wrong size, since the copy below writes raw.size() bytes into a vector
    // of n * 4 floats.
    ASSERT_EQ(static_cast<size_t>(n) * 16, raw.size());
    std::vector<float> result(static_cast<size_t>(n) * 4);
    std::memcpy(result.data(), raw.data(), raw.size());
    int exact = 0;
    // Exact comparison works because all values are small whole numbers, which a float holds
    // without rounding. Point 250 must end as (50, 2, 3, 1).
    for (int k = 0; k < n; ++k)
        exact += result[k * 4] == float(k % 100) && result[k * 4 + 1] == float(k / 100) && result[k * 4 + 2] == 3.0f &&
                 result[k * 4 + 3] == 1.0f;
    EXPECT_EQ(n, exact);

    // Drawn as points afterwards, one per pixel of a 100 x 100 target.
    Target target(device.GetPointer(), 100, 100, true);
    target.clear(Quor::Vector4(0, 0, 0, 1));
    Managed<DX10Program> show(
        program("float4 VSMain(float4 p : POSITION) : SV_Position {\n"
                "  return float4((p.x + 0.5) / 50 - 1, 1 - (p.y + 0.5) / 50, 0.5, 1); }\n"
                "float4 PSMain(float4 pos : SV_Position) : SV_Target0 { return float4(1, 1, 1, 1); }\n"));
    // The layout and the stride of 16 serve again, because the output has the same format as the
    // input.
    Managed<Drawable> points(device->CreateDrawable(layout.GetPointer(), PrimitiveTypePointList));
    points->SetVertexBuffer(0, b.GetPointer(), 16);
    // The count is given by hand and not taken from the stream output.
    points->SetVertexCount(n);
    Managed<DrawCall> draw(device->CreateDrawCall(points.GetPointer(), show.GetPointer()));
    draw->SetDrawOutput(target.output.GetPointer());
    draw->Draw();
    std::vector<uint8_t> pixels = target.read();
    // The target has exactly n = 100 * 100 pixels and the shader aims each point at a pixel
    // centre: x = 0 goes to 0.5 / 50 - 1 = -0.99. A lit count of n therefore means that no two
    // points share a pixel and none is missing.
    int lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        lit += pixels[i] == 255;
    EXPECT_EQ(n, lit);
}

} // namespace
