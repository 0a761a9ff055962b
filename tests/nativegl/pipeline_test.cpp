// Drawing through the OpenGL implementation: orientation, default states, blending,
// depth, scissor, multiple targets, instancing, indexed draws and per-stage bindings.
#include "gl_test_util.h"

namespace nglt {
namespace {

const uint32_t kRed = rgba(255, 0, 0, 255), kBlue = rgba(0, 0, 255, 255), kBlack = rgba(0, 0, 0, 255);

// Adds nothing to the fixture; it gives these tests their own suite name.
class Pipeline : public NativeGLTest {};

// A texture's first uploaded row is what shaders see at v = 0, and what lands in
// memory row 0 of the target; a triangle in the upper half of clip space fills the
// top rows; a render target read as a texture keeps that orientation.
TEST_F(Pipeline, OrientationFollowsTheInterface)
{
    // Source texture: row 0 red, the other rows blue.
    std::vector<uint32_t> texels(4 * 4, kBlue);
    // The first four texels in memory are row 0.
    for (int x = 0; x < 4; ++x)
        texels[x] = kRed;
    D3D10_TEXTURE2D_DESC td{
        4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_SHADER_RESOURCE, 0, 0};
    // The row pitch is 16: four texels of four bytes.
    D3D10_SUBRESOURCE_DATA init{texels.data(), 16, 0};
    Ptr<ID3D10Texture2D> tex;
    ASSERT_EQ(dev->CreateTexture2D(&td, &init, tex.out()), S_OK);
    Ptr<ID3D10ShaderResourceView> srv;
    ASSERT_EQ(dev->CreateShaderResourceView(tex, nullptr, srv.out()), S_OK);
    Ptr<ID3D10SamplerState> sampler = pointSampler();

    const char* samplePS = R"(#version 450
layout(location = 0) in vec2 uv;
uniform sampler2D SPIRV_Cross_Combinedtexsmp;
layout(location = 0) out vec4 o;
void main() { o = texture(SPIRV_Cross_Combinedtexsmp, uv); })";
    Ptr<ID3D10VertexShader> vs = fullscreenVS();
    // The container ties the sampler name to texture slot 0 and sampler slot 0, the slots filled
    // below.
    Ptr<ID3D10PixelShader> ps =
        pixelShader(shader(ShaderStage::Pixel, samplePS, {}, {}, {}, {{"SPIRV_Cross_Combinedtexsmp", 0, 0}}));

    Target a = target(8, 8);
    bindTarget(a);
    clear(a, 0, 0, 0, 1);
    ID3D10ShaderResourceView* views = srv;
    ID3D10SamplerState* samplers = sampler;
    dev->PSSetShaderResources(0, 1, &views);
    dev->PSSetSamplers(0, 1, &samplers);
    dev->VSSetShader(vs);
    dev->PSSetShader(ps);
    dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    dev->Draw(3, 0);
    std::vector<uint32_t> p = pixels(a);
    // Four texel rows spread over eight target rows, two each. Row 1 samples at v = 1.5 / 8 =
    // 0.19, still in texel row 0, while row 2 samples at 2.5 / 8 = 0.31, in texel row 1. Red
    // therefore ends after row 1, and a flipped picture would have it in rows 6 and 7.
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(p[y * 8 + 3], y < 2 ? kRed : kBlue) << "row " << y;

    // A triangle covering clip y > 0 only (clockwise as seen on screen).
    Target b = target(8, 8);
    bindTarget(b);
    clear(b, 0, 0, 0, 1);
    // Two clockwise triangles, so the default culling keeps them. The lower edge at y = -0.001
    // falls at 4.004 rows from the top: the centre of row 3 (3.5) is inside and that of row 4
    // (4.5) is outside, with no pixel centre on the edge itself.
    drawTriangles({-1, 1, 0, 1, 3, 1, 0, 1, -1, -0.001f, 0, 1, 3, 1, 0, 1, 3, -0.001f, 0, 1, -1, -0.001f, 0, 1}, 1, 0,
                  0, 1);
    p = pixels(b);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(p[y * 8 + 5], y < 4 ? kRed : kBlack) << "row " << y;

    // b read as a texture into c.
    Target c = target(8, 8);
    bindTarget(c);
    views = b.srv;
    // drawTriangles left its own layout and shaders bound, so they are replaced here. The sampler
    // from the first draw still applies, and the topology is a triangle list already. c needs no
    // clear because the triangle covers it whole.
    dev->IASetInputLayout(nullptr);
    dev->VSSetShader(vs);
    dev->PSSetShader(ps);
    dev->PSSetShaderResources(0, 1, &views);
    dev->Draw(3, 0);
    // p still holds the pixels of b, so this compares the whole picture; a flip on the way through
    // the texture would move the red rows to the bottom.
    EXPECT_EQ(pixels(c), p);
}

// The default rasterizer state culls counter-clockwise (back) triangles; the front
// face and culling follow a rasterizer state.
TEST_F(Pipeline, CullingFollowsWindingAndState)
{
    // All cases share this target, and the clear in the loop removes what the previous case drew.
    Target t = target(8, 8);
    // Clockwise on screen in the left half, counter-clockwise in the right half.
    const std::vector<float> tris = {-1,   1, 0, 1, 0,    1,  0, 1, -1, -1, 0, 1, //
                                     0.0f, 1, 0, 1, 0.0f, -1, 0, 1, 1,  1,  0, 1};
    // left and right say which triangle survives. With useDefault set, a null state is bound and
    // cull and frontCCW serve only as labels in the failure message.
    struct Case {
        D3D10_CULL_MODE cull;
        // Non-zero makes counter-clockwise triangles the front faces. Back culling then drops the
        // left triangle and keeps the right one, the reverse of the default.
        int32_t frontCCW;
        bool useDefault;
        bool left, right;
    };
    const Case cases[] = {
        {D3D10_CULL_BACK, 0, true, true, false},
        {D3D10_CULL_BACK, 1, false, false, true},
        {D3D10_CULL_FRONT, 0, false, false, true},
        {D3D10_CULL_NONE, 0, false, true, true},
    };
    for (const Case& c : cases) {
        Ptr<ID3D10RasterizerState> rs;
        if (!c.useDefault) {
            // The fields are given by position; the single 1 after the bias values is
            // DepthClipEnable, and scissor and multisampling are off.
            D3D10_RASTERIZER_DESC d{D3D10_FILL_SOLID, c.cull, c.frontCCW, 0, 0, 0, 1, 0, 0, 0};
            ASSERT_EQ(dev->CreateRasterizerState(&d, rs.out()), S_OK);
        }
        // rs is still null in the default case, which puts the default state back.
        dev->RSSetState(rs);
        bindTarget(t);
        clear(t, 0, 0, 0, 1);
        drawTriangles(tris, 1, 0, 0, 1);
        std::vector<uint32_t> p = pixels(t);
        // Pixel (1, 3) has its centre at clip (-0.625, 0.125) and pixel (5, 3) at (0.375, 0.125).
        // At that height the slanted edges lie at x = -0.4375 and x = 0.5625, so both pixels are
        // well inside their triangles.
        EXPECT_EQ(p[3 * 8 + 1], c.left ? kRed : kBlack) << "cull " << c.cull << " ccw " << c.frontCCW;
        EXPECT_EQ(p[3 * 8 + 5], c.right ? kRed : kBlack) << "cull " << c.cull << " ccw " << c.frontCCW;
    }
}

// Every case clears, blends one full-screen draw over the clear colour and compares a single
// pixel, since all pixels get the same value.
TEST_F(Pipeline, BlendStatesCombineWithTheTarget)
{
    // Adding gives 0.25 + 0.5 = 0.75, or 191, in red, while alpha 0.5 + 1 is cut to 255. The alpha
    // blend gives red 0.25 * 0.5 + 0.5 * 0.5 = 0.375, or 96. The reversed subtraction is target
    // minus source: red 0.5 - 0.25 = 0.25, or 64, and green 0.25 - 0.5 is cut to 0. The last case
    // writes red alone, so the other channels keep the clear's values.
    struct Case {
        D3D10_BLEND src, dst;
        D3D10_BLEND_OP op;
        uint8_t mask;
        uint32_t expected;
    };
    // Target cleared to (0.5, 0.25, 0, 1); source colour (0.25, 0.5, 1, 0.5).
    const Case cases[] = {
        {D3D10_BLEND_ONE, D3D10_BLEND_ONE, D3D10_BLEND_OP_ADD, 15, rgba(191, 191, 255, 255)},
        {D3D10_BLEND_SRC_ALPHA, D3D10_BLEND_INV_SRC_ALPHA, D3D10_BLEND_OP_ADD, 15, rgba(96, 96, 128, 191)},
        {D3D10_BLEND_ONE, D3D10_BLEND_ONE, D3D10_BLEND_OP_REV_SUBTRACT, 15, rgba(64, 0, 0, 128)},
        {D3D10_BLEND_ONE, D3D10_BLEND_ZERO, D3D10_BLEND_OP_ADD, D3D10_COLOR_WRITE_ENABLE_RED, rgba(64, 64, 0, 255)},
    };
    Target t = target(4, 4);
    for (const Case& c : cases) {
        D3D10_BLEND_DESC d{};
        d.BlendEnable[0] = 1;
        // One factor serves both colour and alpha, so the table has to keep to factors that
        // Direct3D 10 accepts for alpha; the ones ending in _COLOR are not among them.
        d.SrcBlend = d.SrcBlendAlpha = c.src;
        d.DestBlend = d.DestBlendAlpha = c.dst;
        d.BlendOp = d.BlendOpAlpha = c.op;
        // The descriptor was zeroed, and a mask of 0 would write no channel.
        for (int i = 0; i < 8; ++i)
            d.RenderTargetWriteMask[i] = c.mask;
        Ptr<ID3D10BlendState> bs;
        ASSERT_EQ(dev->CreateBlendState(&d, bs.out()), S_OK);
        dev->OMSetBlendState(bs, nullptr, 0xFFFFFFFFu);
        bindTarget(t);
        // The blend state is already bound, but a clear must ignore its write mask. The last case
        // shows it: the subtraction before it left green at 0, and the expected green of 64 can
        // come only from this clear.
        clear(t, 0.5f, 0.25f, 0, 1);
        Ptr<ID3D10VertexShader> vs = fullscreenVS();
        Ptr<ID3D10PixelShader> ps = colorPS();
        Ptr<ID3D10Buffer> cb = constants(0.25f, 0.5f, 1, 0.5f);
        ID3D10Buffer* cbs = cb;
        dev->IASetInputLayout(nullptr);
        dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        dev->VSSetShader(vs);
        dev->PSSetShader(ps);
        dev->PSSetConstantBuffers(0, 1, &cbs);
        dev->Draw(3, 0);
        const uint32_t got = pixels(t)[5];
        // Channels are compared one by one with a tolerance of 1, because 0.5 * 255 = 127.5 may be
        // stored as 127 or 128 and that difference carries through the blend.
        for (int ch = 0; ch < 4; ++ch) {
            const int g = (got >> (8 * ch)) & 255, e = (c.expected >> (8 * ch)) & 255;
            EXPECT_NEAR(g, e, 1) << "src " << c.src << " dst " << c.dst << " op " << c.op << " channel " << ch;
        }
    }
}

// Depth test and writes, and reading the depth target back as a float texture
// through an R32_FLOAT view of an R32_TYPELESS depth texture.
TEST_F(Pipeline, DepthTestWritesAndTypelessDepthReads)
{
    // The typeless format lets one texture have a D32_FLOAT view for depth testing and an
    // R32_FLOAT view for sampling.
    D3D10_TEXTURE2D_DESC dd{8,
                            8,
                            1,
                            1,
                            DXGI_FORMAT_R32_TYPELESS,
                            {1, 0},
                            D3D10_USAGE_DEFAULT,
                            D3D10_BIND_DEPTH_STENCIL | D3D10_BIND_SHADER_RESOURCE,
                            0,
                            0};
    Ptr<ID3D10Texture2D> depth;
    ASSERT_EQ(dev->CreateTexture2D(&dd, nullptr, depth.out()), S_OK);
    // The view needs its format spelled out, as a typeless texture has none that a null
    // description could take over.
    D3D10_DEPTH_STENCIL_VIEW_DESC dsvd{};
    dsvd.Format = DXGI_FORMAT_D32_FLOAT;
    dsvd.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2D;
    Ptr<ID3D10DepthStencilView> dsv;
    ASSERT_EQ(dev->CreateDepthStencilView(depth, &dsvd, dsv.out()), S_OK);
    D3D10_SHADER_RESOURCE_VIEW_DESC srvd{};
    srvd.Format = DXGI_FORMAT_R32_FLOAT;
    srvd.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
    // Starts at mip level 0 and covers one level.
    srvd.Texture2D = {0, 1};
    Ptr<ID3D10ShaderResourceView> depthView;
    ASSERT_EQ(dev->CreateShaderResourceView(depth, &srvd, depthView.out()), S_OK);

    Target t = target(8, 8);
    bindTarget(t, dsv);
    clear(t, 0, 0, 0, 1);
    // With no depth state set the defaults apply: test on, comparison less, writes on. Clearing to
    // 1 lets the first quad at 0.5 pass.
    dev->ClearDepthStencilView(dsv, D3D10_CLEAR_DEPTH, 1.0f, 0);
    // Both triangles are clockwise, so they survive the default culling. With w = 1 and a viewport
    // depth range of 0 to 1, z is stored as the depth unchanged.
    auto quad = [](float z) {
        return std::vector<float>{-1, 1, z, 1, 1, 1, z, 1, -1, -1, z, 1, 1, 1, z, 1, 1, -1, z, 1, -1, -1, z, 1};
    };
    drawTriangles(quad(0.5f), 1, 0, 0, 1); // passes, writes 0.5
    drawTriangles(quad(0.7f), 0, 1, 0, 1); // behind: fails
    // Index 9 is pixel (1, 1) of the eight-wide target.
    EXPECT_EQ(pixels(t)[9], kRed);
    // In front but with depth writes off: drawn, depth stays 0.5.
    D3D10_DEPTH_STENCIL_DESC ds{1, D3D10_DEPTH_WRITE_MASK_ZERO, D3D10_COMPARISON_LESS, 0, 0xFF, 0xFF, {}, {}};
    // Stencil is off, but the faces still get real values: zero is not a member of the stencil
    // operation or comparison enums.
    ds.FrontFace =
        ds.BackFace = {D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_COMPARISON_ALWAYS};
    Ptr<ID3D10DepthStencilState> noWrite;
    ASSERT_EQ(dev->CreateDepthStencilState(&ds, noWrite.out()), S_OK);
    dev->OMSetDepthStencilState(noWrite, 0);
    drawTriangles(quad(0.25f), 0, 0, 1, 1);
    EXPECT_EQ(pixels(t)[9], kBlue);
    // Back to the default state, with depth writes on.
    dev->OMSetDepthStencilState(nullptr, 0);
    // This draw also proves that the blue quad left the depth alone: had 0.25 been stored, 0.4
    // would fail the test and the pixel would stay blue.
    drawTriangles(quad(0.4f), 0, 1, 0, 1); // in front of 0.5: drawn
    EXPECT_EQ(pixels(t)[9], rgba(0, 255, 0, 255));

    std::vector<uint8_t> d = read(depth);
    // The quads cover the whole target, so the first texel is as good as any other.
    float stored = 0;
    std::memcpy(&stored, d.data(), 4);
    EXPECT_FLOAT_EQ(stored, 0.4f);

    // The depth texture sampled through its R32_FLOAT view.
    dev->OMSetRenderTargets(0, nullptr, nullptr);
    Target f = target(8, 8, DXGI_FORMAT_R32_FLOAT);
    // Binds f with no depth view, so the depth texture is not an output while it is being sampled.
    bindTarget(f);
    const char* fetchPS = R"(#version 450
uniform sampler2D SPIRV_Cross_CombinedDepthMap;
layout(location = 0) out vec4 o;
void main() { o = texelFetch(SPIRV_Cross_CombinedDepthMap, ivec2(gl_FragCoord.xy), 0); })";
    Ptr<ID3D10VertexShader> vs = fullscreenVS();
    // Texture slot 3 matches the slot bound below. The sampler slot is -1 and no sampler is set
    // for it, since texelFetch reads a texel without filtering.
    Ptr<ID3D10PixelShader> ps =
        pixelShader(shader(ShaderStage::Pixel, fetchPS, {}, {}, {}, {{"SPIRV_Cross_CombinedDepthMap", 3, -1}}));
    ID3D10ShaderResourceView* v = depthView;
    dev->PSSetShaderResources(3, 1, &v);
    dev->IASetInputLayout(nullptr);
    dev->VSSetShader(vs);
    dev->PSSetShader(ps);
    dev->Draw(3, 0);
    std::vector<uint8_t> r = read(f.texture);
    float sampled = 0;
    // Texel 9 starts at byte 36, four bytes for each R32_FLOAT texel.
    std::memcpy(&sampled, r.data() + 4 * 9, 4);
    EXPECT_FLOAT_EQ(sampled, 0.4f);
}

// The scissor rectangle is in target rows from the top; a clear in between neither
// obeys it nor disturbs it for the next draw.
TEST_F(Pipeline, ScissorLimitsDrawsNotClears)
{
    Target t = target(8, 8);
    // By position, the two 1s are DepthClipEnable and ScissorEnable.
    D3D10_RASTERIZER_DESC rd{D3D10_FILL_SOLID, D3D10_CULL_BACK, 0, 0, 0, 0, 1, 1, 0, 0};
    Ptr<ID3D10RasterizerState> rs;
    ASSERT_EQ(dev->CreateRasterizerState(&rd, rs.out()), S_OK);
    dev->RSSetState(rs);
    // Left, top, right, bottom, the last two exclusive: columns 2 to 4 and rows 1 and 2, six
    // pixels. Counted from the bottom, the same rectangle would cover rows 5 and 6 and fail the
    // check.
    const D3D10_RECT rect{2, 1, 5, 3};
    dev->RSSetScissorRects(1, &rect);
    bindTarget(t);
    const std::vector<float> full = {-1, 1, 0, 1, 3, 1, 0, 1, -1, -3, 0, 1};
    // An ASSERT in here leaves only the lambda, so the first wrong pixel ends this comparison and
    // the test itself goes on.
    auto expectScissored = [&](uint32_t outside, const char* when) {
        std::vector<uint32_t> p = pixels(t);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
                ASSERT_EQ(p[y * 8 + x], inside ? kRed : outside) << when << " at " << x << "," << y;
            }
        }
    };
    // The scissor state is already on, so green outside the rectangle shows that the clear was not
    // limited by it.
    clear(t, 0, 1, 0, 1);
    drawTriangles(full, 1, 0, 0, 1);
    expectScissored(rgba(0, 255, 0, 255), "first draw");
    clear(t, 0, 0, 0, 1);
    for (uint32_t v : pixels(t))
        ASSERT_EQ(v, kBlack) << "the clear covers the whole target";
    // Nothing has been bound again since the first draw: the rectangle must still hold after the
    // clear and the readback.
    drawTriangles(full, 1, 0, 0, 1);
    expectScissored(kBlack, "draw after the clear");
}

TEST_F(Pipeline, MultipleRenderTargetsReceiveTheirOutputs)
{
    Target a = target(4, 4), b = target(4, 4, DXGI_FORMAT_R32G32B32A32_FLOAT);
    // The order of the views decides the pairing: o0 goes to a and o1 to b. The two formats differ
    // on purpose of the checks below, 8-bit colour in one and floats in the other.
    ID3D10RenderTargetView* views[2] = {a.rtv, b.rtv};
    dev->OMSetRenderTargets(2, views, nullptr);
    viewport(4, 4);
    // Each target is cleared through its own view, though both are bound together.
    clear(a, 0, 0, 0, 0);
    clear(b, 0, 0, 0, 0);
    const char* mrtPS = R"(#version 450
layout(location = 0) out vec4 o0;
layout(location = 1) out vec4 o1;
void main() { o0 = vec4(1.0, 0.0, 0.0, 1.0); o1 = vec4(gl_FragCoord.xy, 0.5, -2.0); })";
    Ptr<ID3D10VertexShader> vs = fullscreenVS();
    Ptr<ID3D10PixelShader> ps = pixelShader(shader(ShaderStage::Pixel, mrtPS));
    dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    dev->VSSetShader(vs);
    dev->PSSetShader(ps);
    dev->Draw(3, 0);
    EXPECT_EQ(pixels(a)[6], kRed);
    std::vector<uint8_t> f = read(b.texture);
    float px[4];
    // A texel takes 16 bytes here, and the index is y * 4 + x.
    std::memcpy(px, f.data() + 16 * (1 * 4 + 2), 16); // (2, 1)
    // gl_FragCoord gives pixel centres, so pixel (2, 1) reads 2.5 and 1.5. With rows counted from
    // the bottom, y would be 2.5 instead.
    EXPECT_FLOAT_EQ(px[0], 2.5f);
    EXPECT_FLOAT_EQ(px[1], 1.5f);
    EXPECT_FLOAT_EQ(px[2], 0.5f);
    // A negative value must arrive whole: a float target does not limit colours to the range 0 to
    // 1.
    EXPECT_FLOAT_EQ(px[3], -2.0f);
}

// Per-instance signed and unsigned 16-bit integer attributes reach integer shader
// inputs unconverted, stepping once per instance from the first instance asked for.
TEST_F(Pipeline, InstancingWithIntegerAttributes)
{
    // The half moves each point to a pixel centre. Cell (3, -4) becomes pixel position (7.5, 0.5)
    // and then clip position (0.875, 0.875), the top right pixel. Cells are negative in places, so
    // reading them as unsigned would throw those points off the target.
    const char* vsText = R"(#version 450
layout(location = 0) in vec2 in_POSITION;
layout(location = 1) in ivec2 in_CELL;
layout(location = 2) in uvec2 in_CODE;
layout(location = 0) flat out uvec2 code;
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
void main() {
  vec2 pixel = vec2(in_CELL + ivec2(4, 4)) + 0.5 + in_POSITION;
  gl_Position = vec4(pixel.x / 4.0 - 1.0, 1.0 - pixel.y / 4.0, 0.0, 1.0);
  code = in_CODE;
})";
    // Dividing by 1000 makes the raw integers visible: 200 gives 0.2, or 51, and 600 gives 0.6, or
    // 153. Values already scaled to 0 to 1 on the way in would come out almost black.
    const char* psText = R"(#version 450
layout(location = 0) flat in uvec2 code;
layout(location = 0) out vec4 o;
void main() { o = vec4(float(code.x) / 1000.0, float(code.y) / 1000.0, 0.0, 1.0); })";
    // Locations and component types repeat what the GLSL declares: signed for ivec2, unsigned for
    // uvec2.
    const std::vector<uint8_t> vsCode = shader(ShaderStage::Vertex, vsText,
                                               {{"POSITION", 0, 0, ComponentType::Float, 2},
                                                {"CELL", 0, 1, ComponentType::SInt, 2},
                                                {"CODE", 0, 2, ComponentType::UInt, 2}});
    Ptr<ID3D10VertexShader> vs = vertexShader(vsCode);
    Ptr<ID3D10PixelShader> ps = pixelShader(shader(ShaderStage::Pixel, psText));
    // CELL and CODE share slot 1 and advance once per instance. CELL takes 4 bytes, so the
    // appended CODE starts at byte 4.
    const D3D10_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"CELL", 0, DXGI_FORMAT_R16G16_SINT, 1, 0, D3D10_INPUT_PER_INSTANCE_DATA, 1},
        {"CODE", 0, DXGI_FORMAT_R16G16_UINT, 1, D3D10_APPEND_ALIGNED_ELEMENT, D3D10_INPUT_PER_INSTANCE_DATA, 1},
    };
    Ptr<ID3D10InputLayout> layout;
    ASSERT_EQ(dev->CreateInputLayout(elements, 3, vsCode.data(), vsCode.size(), layout.out()), S_OK);
    const float point[2] = {0, 0};
    // Instance 0 is skipped by the start instance; cells are relative to (4, 4).
    const int16_t instances[][4] = {{0, 0, 1000, 1000}, {-4, -4, 1000, 0}, {3, -4, 0, 1000}, {-1, 3, 200, 600}};
    Ptr<ID3D10Buffer> vb0 = buffer(D3D10_BIND_VERTEX_BUFFER, sizeof(point), point);
    Ptr<ID3D10Buffer> vb1 = buffer(D3D10_BIND_VERTEX_BUFFER, sizeof(instances), instances);
    ID3D10Buffer* vbs[2] = {vb0, vb1};
    // Two floats in slot 0 and four 16-bit integers in slot 1 both come to 8 bytes.
    const uint32_t strides[2] = {8, 8}, offsets[2] = {0, 0};
    Target t = target(8, 8);
    bindTarget(t);
    clear(t, 0, 0, 0, 1);
    dev->IASetInputLayout(layout);
    dev->IASetVertexBuffers(0, 2, vbs, strides, offsets);
    dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
    dev->VSSetShader(vs);
    dev->PSSetShader(ps);
    // One vertex, three instances, first vertex 0, first instance 1: entries 1, 2 and 3 of the
    // instance buffer are read.
    dev->DrawInstanced(1, 3, 0, 1);
    std::vector<uint32_t> p = pixels(t);
    EXPECT_EQ(p[0 * 8 + 0], rgba(255, 0, 0, 255));
    EXPECT_EQ(p[0 * 8 + 7], rgba(0, 255, 0, 255));
    // Cell (-1, 3) plus (4, 4) is pixel (3, 7).
    EXPECT_EQ(p[7 * 8 + 3], rgba(51, 153, 0, 255));
    EXPECT_EQ(p[4 * 8 + 4], kBlack); // instance 0 not drawn
    // Counting the lit pixels catches stray points that the checks at fixed places would miss.
    int lit = 0;
    for (uint32_t v : p)
        lit += v != kBlack;
    EXPECT_EQ(lit, 3);
}

// Index buffers of both widths, with an offset into the buffer, a first index and a
// base vertex; points land on the pixels their vertices name.
TEST_F(Pipeline, IndexedDrawsOfBothWidths)
{
    // Eight points along row 0: vertex i at pixel (i, 0).
    std::vector<float> verts;
    for (int i = 0; i < 8; ++i) {
        // The x of vertex i is the centre of column i of eight. In the two-row target y = 0.875
        // lies an eighth of a row below the top edge, so the points stay in row 0.
        const float x = (i + 0.5f) / 4.0f - 1.0f, y = 1.0f - 0.5f / 4.0f;
        verts.insert(verts.end(), {x, y, 0, 1});
    }
    struct Case {
        DXGI_FORMAT format;
        uint32_t bufferOffset;
    };
    // Each offset is the size of one index, since the offset into an index buffer has to be a
    // multiple of the index size.
    for (const Case& c : {Case{DXGI_FORMAT_R16_UINT, 2}, Case{DXGI_FORMAT_R32_UINT, 4}}) {
        // Indices: [junk] 9, 0, 4, 2 ; drawn from index 1 (0, 4, 2) with base vertex 1.
        std::vector<uint8_t> indexData;
        const uint32_t values[] = {99, 9, 0, 4, 2};
        const uint32_t size = c.format == DXGI_FORMAT_R16_UINT ? 2 : 4;
        // Filler in front of the indices: a draw that ignored the offset would start one index too
        // early and pick the wrong vertices.
        indexData.resize(c.bufferOffset, 0xEE);
        for (uint32_t v : values) {
            // Lowest byte first, the order index buffers use on little-endian machines: 99 becomes
            // 63 00 in 16 bits and 63 00 00 00 in 32.
            for (uint32_t b = 0; b < size; ++b)
                indexData.push_back(uint8_t(v >> (8 * b)));
        }
        Ptr<ID3D10Buffer> ib = buffer(D3D10_BIND_INDEX_BUFFER, uint32_t(indexData.size()), indexData.data());
        Ptr<ID3D10VertexShader> vs;
        Ptr<ID3D10InputLayout> layout;
        positionInput(vs, layout);
        Ptr<ID3D10PixelShader> ps = colorPS();
        Ptr<ID3D10Buffer> vb = buffer(D3D10_BIND_VERTEX_BUFFER, uint32_t(verts.size() * 4), verts.data());
        Ptr<ID3D10Buffer> cb = constants(1, 0, 0, 1);
        Target t = target(8, 2);
        bindTarget(t);
        clear(t, 0, 0, 0, 1);
        ID3D10Buffer* vbs = vb;
        ID3D10Buffer* cbs = cb;
        const uint32_t stride = 16, offset = 0;
        dev->IASetInputLayout(layout);
        dev->IASetVertexBuffers(0, 1, &vbs, &stride, &offset);
        dev->IASetIndexBuffer(ib, c.format, c.bufferOffset);
        dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
        dev->VSSetShader(vs);
        dev->PSSetShader(ps);
        dev->PSSetConstantBuffers(0, 1, &cbs);
        // Three indices from position 2 of values are 0, 4 and 2; the base vertex 1 is added to
        // each, giving vertices 1, 5 and 3. Without the base vertex pixels 0, 4 and 2 would light
        // up instead.
        dev->DrawIndexed(3, 2, 1);
        std::vector<uint32_t> p = pixels(t);
        for (int x = 0; x < 8; ++x) {
            const bool lit = x == 1 || x == 5 || x == 3;
            EXPECT_EQ(p[x], lit ? kRed : kBlack) << "format " << c.format << " pixel " << x;
        }
    }
}

// Constant buffer b0 and texture t0 of the vertex and pixel stages are distinct slots.
TEST_F(Pipeline, StagesHaveTheirOwnSlots)
{
    // The triangle is shrunk to a quarter and moved by the buffer. With (0.5, -0.5) its corners
    // are (0.25, -0.25), (1.25, -0.25) and (0.25, -1.25). The texture's red channel goes on to the
    // pixel stage as shift.
    const char* vsText = R"(#version 450
layout(std140) uniform Move { vec4 offset; } move;
uniform sampler2D SPIRV_Cross_CombinedShift;
layout(location = 0) flat out float shift;
out gl_PerVertex { vec4 gl_Position; };
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? -3.0 : 1.0);
  gl_Position = vec4(p * 0.25 + move.offset.xy, 0.0, 1.0);
  shift = texelFetch(SPIRV_Cross_CombinedShift, ivec2(0, 0), 0).r;
})";
    // Each output channel has its own source: red from this stage's buffer, green from this
    // stage's texture, blue from the texture the vertex stage read.
    const char* psText = R"(#version 450
layout(std140) uniform Paint { vec4 color; } paint;
uniform sampler2D SPIRV_Cross_CombinedTint;
layout(location = 0) flat in float shift;
layout(location = 0) out vec4 o;
void main() { o = vec4(paint.color.r, texelFetch(SPIRV_Cross_CombinedTint, ivec2(0, 0), 0).g, shift, 1.0); })";
    // Both containers name slot 0 for their block and for their texture, so only the stage tells
    // the bindings apart.
    Ptr<ID3D10VertexShader> vs = vertexShader(
        shader(ShaderStage::Vertex, vsText, {}, {}, {{0, "Move", 16}}, {{"SPIRV_Cross_CombinedShift", 0, -1}}));
    Ptr<ID3D10PixelShader> ps = pixelShader(
        shader(ShaderStage::Pixel, psText, {}, {}, {{0, "Paint", 16}}, {{"SPIRV_Cross_CombinedTint", 0, -1}}));
    // An immutable texture has to receive its contents at creation, here one texel of four bytes.
    // The pointer to the parameter is needed only during that call.
    auto texel = [&](uint32_t value, Ptr<ID3D10Texture2D>& tex, Ptr<ID3D10ShaderResourceView>& srv) {
        D3D10_TEXTURE2D_DESC d{
            1, 1, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_IMMUTABLE, D3D10_BIND_SHADER_RESOURCE, 0, 0};
        D3D10_SUBRESOURCE_DATA init{&value, 4, 0};
        ASSERT_EQ(dev->CreateTexture2D(&d, &init, tex.out()), S_OK);
        ASSERT_EQ(dev->CreateShaderResourceView(tex, nullptr, srv.out()), S_OK);
    };
    Ptr<ID3D10Texture2D> t1, t2;
    Ptr<ID3D10ShaderResourceView> shiftView, tintView;
    texel(rgba(255, 0, 0, 0), t1, shiftView);              // shift.r = 1 -> blue
    texel(rgba(0, 255, 0, 0), t2, tintView);               // tint.g = 1 -> green
    Ptr<ID3D10Buffer> move = constants(0.5f, -0.5f, 0, 0); // into the lower right quarter
    Ptr<ID3D10Buffer> paint = constants(1, 0, 0, 0);
    Target t = target(8, 8);
    bindTarget(t);
    clear(t, 0, 0, 0, 1);
    ID3D10Buffer* cb = move;
    dev->VSSetConstantBuffers(0, 1, &cb);
    // The variable can be used again because the call above has already read the pointer from it.
    cb = paint;
    dev->PSSetConstantBuffers(0, 1, &cb);
    ID3D10ShaderResourceView* v = shiftView;
    dev->VSSetShaderResources(0, 1, &v);
    v = tintView;
    dev->PSSetShaderResources(0, 1, &v);
    dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    dev->VSSetShader(vs);
    dev->PSSetShader(ps);
    dev->Draw(3, 0);
    std::vector<uint32_t> p = pixels(t);
    // White needs all four bindings right. The pixel stage reading the vertex buffer would get red
    // 0.5, reading the vertex texture would get green 0, and the vertex stage reading the tint
    // would pass on blue 0. Pixel (5, 5) has its centre at clip (0.375, -0.375), inside the moved
    // triangle.
    EXPECT_EQ(p[5 * 8 + 5], rgba(255, 255, 255, 255));
    // Pixel (1, 1) lies outside the moved triangle, so it keeps the clear colour.
    EXPECT_EQ(p[1 * 8 + 1], kBlack);
}

// A geometry shader released while the pipeline still holds it (unbound but not yet
// drawn without) leaves the pipeline: later triangles are not fed to its points.
TEST_F(Pipeline, AReleasedProgramLeavesThePipeline)
{
    // Accepts points only. A triangle draw with this stage still active would be a GL error, which
    // TearDown reports as well.
    const char* gsText = R"(#version 450
layout(points) in;
layout(points, max_vertices = 1) out;
in gl_PerVertex { vec4 gl_Position; } gl_in[];
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); })";
    Target t = target(8, 8);
    bindTarget(t);
    clear(t, 0, 0, 0, 1);
    Ptr<ID3D10VertexShader> vs = fullscreenVS();
    Ptr<ID3D10PixelShader> ps = colorPS();
    Ptr<ID3D10Buffer> cb = constants(1, 0, 0, 1);
    ID3D10Buffer* cbs = cb;
    dev->PSSetConstantBuffers(0, 1, &cbs);
    dev->VSSetShader(vs);
    dev->PSSetShader(ps);
    {
        const std::vector<uint8_t> code = shader(ShaderStage::Geometry, gsText);
        Ptr<ID3D10GeometryShader> gs;
        ASSERT_EQ(dev->CreateGeometryShader(code.data(), code.size(), gs.out()), S_OK) << GetLastShaderLog();
        // The topology has to match the points the geometry shader takes in.
        dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
        dev->GSSetShader(gs);
        // Drawing makes the pipeline really use the geometry shader; binding alone might not get
        // it there.
        dev->Draw(1, 0);
        // Unbound with no draw in between, and then gs releases its reference at the closing
        // brace. The next draw is the first one without the shader.
        dev->GSSetShader(nullptr);
    }
    dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    dev->Draw(3, 0);
    // The point was aimed at the corner (-1, 1), so red at (4, 4) shows that the triangle was
    // drawn.
    EXPECT_EQ(pixels(t)[4 * 8 + 4], kRed);
}

} // namespace
} // namespace nglt
