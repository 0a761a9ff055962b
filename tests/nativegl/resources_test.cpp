// Resources, views, clears, copies and creation failures of the OpenGL implementation.
#include "gl_test_util.h"
#include "platform/d3d10/gl_headers.h"

namespace nglt {
namespace {

// Checks a Direct3D 10 style device that runs on OpenGL, one group of calls per test. Data goes in
// as initial bytes, updates, copies or clears, and comes out either through read(), which returns
// the bytes of one subresource, or through fetch(), which draws with a shader that reads a view
// and returns the pixels of the target. Expected values are worked out on the CPU from the same
// source bytes and compared exactly, apart from cleared depths, which get a small tolerance. The
// failure tests check the result code and, in many cases, that the output pointer stays null. The
// last test stands outside the fixture because it creates and releases a device of its own.
class Resources : public NativeGLTest {
protected:
    // Draws a full-target pass whose pixel shader fetches from `view` bound at t2 (and
    // sampler s1 when given), into a w x h RGBA8 target.
    std::vector<uint32_t> fetch(const std::string& psBody, ID3D10ShaderResourceView* view, ID3D10SamplerState* sampler,
                                uint32_t w, uint32_t h)
    {
        // GLSL wants #version before any declaration, so the bodies that callers pass must not
        // bring their own.
        const std::string ps = "#version 450\n" + psBody;
        Ptr<ID3D10VertexShader> vs = fullscreenVS();
        // The body has to call its sampler uniform T, as that name is tied to texture slot 2 here.
        // A sampler index of -1 stands for no sampler, which suits bodies that only use
        // texelFetch.
        Ptr<ID3D10PixelShader> p =
            pixelShader(shader(ShaderStage::Pixel, ps, {}, {}, {}, {{"T", 2, sampler ? 1 : -1}}));
        Target t = target(w, h);
        bindTarget(t);
        // The texels that callers expect all have alpha 255, so a pixel the draw failed to cover
        // stays zero and cannot match by accident.
        clear(t, 0, 0, 0, 0);
        dev->PSSetShaderResources(2, 1, &view);
        // With no sampler this passes the address of a null pointer, which empties slot 1 instead
        // of leaving an earlier sampler there.
        dev->PSSetSamplers(1, 1, &sampler);
        dev->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        dev->VSSetShader(vs);
        dev->PSSetShader(p);
        dev->Draw(3, 0);
        return pixels(t);
    }

};

// Gives texel i the colour (seed + 7i, 3 * seed + i, 13i, 255), each channel wrapping at 256. With
// seed 1, texel 0 is (1, 3, 0) and texel 1 is (8, 4, 13). As 7 is odd, red does not repeat within
// 256 texels, so a swapped or shifted texel shows up.
std::vector<uint32_t> pattern(size_t n, uint32_t seed)
{
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = rgba(uint8_t(seed + i * 7), uint8_t(seed * 3 + i), uint8_t(i * 13), 255);
    return v;
}

// Copies rows of `w` texels into rows of `pitch` bytes (padding filled with junk).
std::vector<uint8_t> padded(const std::vector<uint32_t>& texels, uint32_t w, uint32_t pitch)
{
    // The texel count must be a multiple of w, and pitch at least w * 4, or the last row would be
    // copied past the end of the result. For 16 texels with w 4 and pitch 20 this gives 4 rows in
    // 80 bytes, with junk in the last 4 bytes of each row.
    const size_t rows = texels.size() / w;
    std::vector<uint8_t> out(rows * pitch, 0xCD);
    for (size_t r = 0; r < rows; ++r)
        std::memcpy(&out[r * pitch], &texels[r * w], w * 4);
    return out;
}

TEST_F(Resources, Texture1DReadsThroughADraw)
{
    const std::vector<uint32_t> texels = pattern(8, 1);
    D3D10_TEXTURE1D_DESC d{8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_USAGE_DEFAULT, D3D10_BIND_SHADER_RESOURCE, 0, 0};
    // The row pitch is 8 texels of 4 bytes.
    D3D10_SUBRESOURCE_DATA init{texels.data(), 32, 0};
    Ptr<ID3D10Texture1D> tex;
    ASSERT_EQ(dev->CreateTexture1D(&d, &init, tex.out()), S_OK);
    Ptr<ID3D10ShaderResourceView> srv;
    ASSERT_EQ(dev->CreateShaderResourceView(tex, nullptr, srv.out()), S_OK);
    // gl_FragCoord.x is 0.5, 1.5 and so on at pixel centres, so int() turns it into the texel
    // index, and the 8 x 1 target becomes a copy of the texture.
    EXPECT_EQ(fetch("uniform sampler1D T; layout(location = 0) out vec4 o;\n"
                    "void main() { o = texelFetch(T, int(gl_FragCoord.x), 0); }",
                    srv, nullptr, 8, 1),
              texels);
}

// A view of level 1 only, whose data was uploaded with padded rows.
TEST_F(Resources, Texture2DMipLevelViewReadsThroughADraw)
{
    // The levels hold 8 x 8 and 4 x 4 texels. Their seeds differ, so a view that wrongly showed
    // level 0 would begin with red 2 instead of 90.
    const std::vector<uint32_t> level0 = pattern(64, 2), level1 = pattern(16, 90);
    const std::vector<uint8_t> level1Padded = padded(level1, 4, 20);
    D3D10_TEXTURE2D_DESC d{
        8, 8, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_SHADER_RESOURCE, 0, 0};
    // Each level has its own pitch: 32 bytes is tight for 8 texels, while 20 leaves 4 junk bytes
    // after each row of 4. An upload that took rows as tight would mix the junk into the texels.
    D3D10_SUBRESOURCE_DATA init[2] = {{level0.data(), 32, 0}, {level1Padded.data(), 20, 0}};
    Ptr<ID3D10Texture2D> tex;
    ASSERT_EQ(dev->CreateTexture2D(&d, init, tex.out()), S_OK);
    D3D10_SHADER_RESOURCE_VIEW_DESC vd{};
    // An unknown format in the view means the format of the resource, which GetDesc must then
    // report in its place.
    vd.Format = DXGI_FORMAT_UNKNOWN;
    vd.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
    // Starts at level 1 and takes all levels from there on. The texture has 2, so the count must
    // come back from GetDesc as 1, not as the all-ones value.
    vd.Texture2D = {1, 0xFFFFFFFFu};
    Ptr<ID3D10ShaderResourceView> srv;
    ASSERT_EQ(dev->CreateShaderResourceView(tex, &vd, srv.out()), S_OK);
    D3D10_SHADER_RESOURCE_VIEW_DESC got{};
    srv->GetDesc(&got);
    EXPECT_EQ(got.Texture2D.MipLevels, 1u);
    EXPECT_EQ(got.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    // The level in texelFetch counts from the first level of the view, so 0 here is level 1 of the
    // texture.
    EXPECT_EQ(fetch("uniform sampler2D T; layout(location = 0) out vec4 o;\n"
                    "void main() { o = texelFetch(T, ivec2(gl_FragCoord.xy), 0); }",
                    srv, nullptr, 4, 4),
              level1);
}

TEST_F(Resources, Texture3DSliceReadsThroughADraw)
{
    const std::vector<uint32_t> volume = pattern(4 * 4 * 4, 3);
    // Rows of 16 bytes padded to 24, slices of 4 rows padded to 5.
    std::vector<uint8_t> data(24 * 5 * 4, 0xAB);
    // Row y of slice z goes to byte z * 120 + y * 24, where 120 is 5 rows of 24. Row 1 of slice 2
    // lands at 264 and comes from texel 36 of the volume. The bytes between stay 0xAB.
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            std::memcpy(&data[z * 120 + y * 24], &volume[(z * 4 + y) * 4], 16);
    D3D10_TEXTURE3D_DESC d{4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_USAGE_DEFAULT, D3D10_BIND_SHADER_RESOURCE,
                           0, 0};
    // Both pitches are wider than the data, so this tests the row pitch and the slice pitch in one
    // upload.
    D3D10_SUBRESOURCE_DATA init{data.data(), 24, 120};
    Ptr<ID3D10Texture3D> tex;
    ASSERT_EQ(dev->CreateTexture3D(&d, &init, tex.out()), S_OK);
    Ptr<ID3D10ShaderResourceView> srv;
    ASSERT_EQ(dev->CreateShaderResourceView(tex, nullptr, srv.out()), S_OK);
    // A slice has 16 texels, so slice 2 is texels 32 to 47, the one the shader picks with its z
    // coordinate of 2.
    const std::vector<uint32_t> slice2(volume.begin() + 32, volume.begin() + 48);
    EXPECT_EQ(fetch("uniform sampler3D T; layout(location = 0) out vec4 o;\n"
                    "void main() { o = texelFetch(T, ivec3(ivec2(gl_FragCoord.xy), 2), 0); }",
                    srv, nullptr, 4, 4),
              slice2);
}

// Faces in the order +X, -X, +Y, -Y, +Z, -Z, each sampled along its axis.
TEST_F(Resources, CubeFacesReadThroughADraw)
{
    std::vector<std::vector<uint32_t>> faces;
    std::vector<D3D10_SUBRESOURCE_DATA> init;
    std::vector<uint32_t> expected;
    for (int f = 0; f < 6; ++f) {
        // Each face has a single colour of its own: face 0 is (0, 255, 0), face 1 is (40, 215,
        // 255) and face 5 is (200, 55, 255). With all four texels of a face equal, it does not
        // matter which one the lookup along the axis hits.
        const uint32_t c = rgba(uint8_t(40 * f), uint8_t(255 - 40 * f), uint8_t(f & 1 ? 255 : 0), 255);
        faces.push_back(std::vector<uint32_t>(4, c));
        expected.push_back(c);
    }
    // A second loop, run once faces is complete, because each entry points into the storage of one
    // of its vectors. The pitch of 8 is 2 texels.
    for (const auto& f : faces)
        init.push_back({f.data(), 8, 0});
    D3D10_TEXTURE2D_DESC d{2,
                           2,
                           1,
                           6,
                           DXGI_FORMAT_R8G8B8A8_UNORM,
                           {1, 0},
                           D3D10_USAGE_DEFAULT,
                           D3D10_BIND_SHADER_RESOURCE,
                           0,
                           D3D10_RESOURCE_MISC_TEXTURECUBE};
    Ptr<ID3D10Texture2D> tex;
    ASSERT_EQ(dev->CreateTexture2D(&d, init.data(), tex.out()), S_OK);
    Ptr<ID3D10ShaderResourceView> srv;
    ASSERT_EQ(dev->CreateShaderResourceView(tex, nullptr, srv.out()), S_OK);
    D3D10_SHADER_RESOURCE_VIEW_DESC vd{};
    srv->GetDesc(&vd);
    // Created without a description, the view must become a cube view because of the texture's
    // cube flag, not a view of a 6-slice array.
    EXPECT_EQ(vd.ViewDimension, D3D10_SRV_DIMENSION_TEXTURECUBE);
    Ptr<ID3D10SamplerState> s = pointSampler();
    // Pixel x looks along direction x of the table, so the 6 x 1 result lists the faces in upload
    // order and a swapped pair would show.
    EXPECT_EQ(fetch("uniform samplerCube T; layout(location = 0) out vec4 o;\n"
                    "const vec3 dirs[6] = vec3[](vec3(1,0,0), vec3(-1,0,0), vec3(0,1,0), vec3(0,-1,0), vec3(0,0,1), "
                    "vec3(0,0,-1));\n"
                    "void main() { o = texture(T, dirs[int(gl_FragCoord.x)]); }",
                    srv, s, 6, 1),
              expected);
}

// An array slice viewed on its own, and a typeless texture read as raw integers.
TEST_F(Resources, ArraySliceAndTypelessViews)
{
    const std::vector<uint32_t> s0 = pattern(16, 4), s1 = pattern(16, 77);
    D3D10_TEXTURE2D_DESC d{
        4, 4, 1, 2, DXGI_FORMAT_R8G8B8A8_TYPELESS, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_SHADER_RESOURCE, 0, 0};
    D3D10_SUBRESOURCE_DATA init[2] = {{s0.data(), 16, 0}, {s1.data(), 16, 0}};
    Ptr<ID3D10Texture2D> tex;
    ASSERT_EQ(dev->CreateTexture2D(&d, init, tex.out()), S_OK);
    Ptr<ID3D10ShaderResourceView> typelessView;
    // With no description the view would have to take the texture's format, and a typeless one
    // does not say how to read the bits.
    EXPECT_EQ(dev->CreateShaderResourceView(tex, nullptr, typelessView.out()), E_INVALIDARG);
    D3D10_SHADER_RESOURCE_VIEW_DESC vd{};
    vd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    vd.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2DARRAY;
    // Level 0, one level, first slice 1, one slice. The shader below asks for layer 0, which
    // counts from the start of the view and so means s1.
    vd.Texture2DArray = {0, 1, 1, 1};
    Ptr<ID3D10ShaderResourceView> slice;
    ASSERT_EQ(dev->CreateShaderResourceView(tex, &vd, slice.out()), S_OK);
    EXPECT_EQ(fetch("uniform sampler2DArray T; layout(location = 0) out vec4 o;\n"
                    "void main() { o = texelFetch(T, ivec3(ivec2(gl_FragCoord.xy), 0), 0); }",
                    slice, nullptr, 4, 4),
              s1);
    // The same bytes of slice 0 are now read as integers, with no conversion to the range 0 to 1.
    vd.Format = DXGI_FORMAT_R8G8B8A8_UINT;
    vd.Texture2DArray = {0, 1, 0, 1};
    Ptr<ID3D10ShaderResourceView> raw;
    ASSERT_EQ(dev->CreateShaderResourceView(tex, &vd, raw.out()), S_OK);
    std::vector<uint32_t> halved;
    // Red is the low byte of a texel. The shader's integer division drops the remainder, so red 11
    // gives 5, and 5 / 255 is stored in the 8-bit target as 5 again.
    for (uint32_t v : s0)
        halved.push_back(rgba(uint8_t((v & 255) / 2), 0, 0, 255));
    EXPECT_EQ(fetch("uniform usampler2DArray T; layout(location = 0) out vec4 o;\n"
                    "void main() { uvec4 v = texelFetch(T, ivec3(ivec2(gl_FragCoord.xy), 0), 0);\n"
                    "  o = vec4(float(v.r / 2u) / 255.0, 0.0, 0.0, 1.0); }",
                    raw, nullptr, 4, 4),
              halved);
}

// Every subresource comes back as uploaded, and CopyResource copies all of them.
TEST_F(Resources, SubresourcesRoundTripAndCopy)
{
    // The full mip chain of a 4 x 4 face: 16, 4 and 1 texels.
    const std::vector<uint32_t> l0 = pattern(16, 5), l1 = pattern(4, 6), l2 = pattern(1, 7);
    std::vector<D3D10_SUBRESOURCE_DATA> init;
    std::vector<std::vector<uint32_t>> expected;
    // Subresources run through the levels of one slice before the next, so the index is slice * 3
    // + level. Both the initial data and read() use this order.
    for (int slice = 0; slice < 6; ++slice) {
        for (const auto* level : {&l0, &l1, &l2}) {
            expected.push_back(*level);
            // Mixes the slice number into the third byte, so equal levels of different slices
            // differ and a mixed-up face is found.
            for (uint32_t& v : expected.back())
                v ^= uint32_t(slice) << 16;
        }
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        // Finds the width of the square level from its texel count: 16 gives 4, 4 gives 2 and 1
        // gives 1.
        const uint32_t w = uint32_t(expected[i].size() == 16 ? 4 : expected[i].size() == 4 ? 2 : 1);
        init.push_back({expected[i].data(), w * 4, 0});
    }
    // A level count of 0 asks for the whole chain down to 1 x 1. GetDesc must then report the real
    // number, 3.
    D3D10_TEXTURE2D_DESC d{4,
                           4,
                           0,
                           6,
                           DXGI_FORMAT_R8G8B8A8_UNORM,
                           {1, 0},
                           D3D10_USAGE_DEFAULT,
                           D3D10_BIND_SHADER_RESOURCE,
                           0,
                           D3D10_RESOURCE_MISC_TEXTURECUBE};
    Ptr<ID3D10Texture2D> cube, copy;
    ASSERT_EQ(dev->CreateTexture2D(&d, init.data(), cube.out()), S_OK);
    D3D10_TEXTURE2D_DESC got{};
    cube->GetDesc(&got);
    EXPECT_EQ(got.MipLevels, 3u);
    // Made without data, so what is read from the copy below can only match through CopyResource.
    ASSERT_EQ(dev->CreateTexture2D(&d, nullptr, copy.out()), S_OK);
    dev->CopyResource(copy, cube);
    for (uint32_t sub = 0; sub < 18; ++sub) {
        for (ID3D10Texture2D* t : {cube.get(), copy.get()}) {
            std::vector<uint8_t> data = read(t, sub);
            // The size must hold before the comparison, as memcmp reads that many bytes from the
            // expected texels too.
            ASSERT_EQ(data.size(), expected[sub].size() * 4) << "subresource " << sub;
            EXPECT_EQ(std::memcmp(data.data(), expected[sub].data(), data.size()), 0) << "subresource " << sub;
        }
    }
    // A region update of level 0 of face 2.
    const uint32_t patch[2] = {rgba(1, 2, 3, 4), rgba(5, 6, 7, 8)};
    // Left 1, top 3, front 0, right 3, bottom 4, back 1, with the far edges left out: the two
    // texels at x 1 and 2 of row 3.
    const D3D10_BOX box{1, 3, 0, 3, 4, 1};
    dev->UpdateSubresource(cube, 2 * 3, &box, patch, 8, 0);
    std::vector<uint8_t> data = read(cube, 6);
    uint32_t row3[4];
    // A row of level 0 is 16 bytes, so row 3 starts at byte 48. Its outer texels, 12 and 15 of the
    // face, must have kept their values.
    std::memcpy(row3, data.data() + 48, 16);
    EXPECT_EQ(row3[0], expected[6][12]);
    EXPECT_EQ(row3[1], patch[0]);
    EXPECT_EQ(row3[2], patch[1]);
    EXPECT_EQ(row3[3], expected[6][15]);
}

TEST_F(Resources, BuffersUpdateCopyAndReadBack)
{
    std::vector<uint8_t> bytes(64);
    for (int i = 0; i < 64; ++i)
        bytes[i] = uint8_t(i);
    Ptr<ID3D10Buffer> a = buffer(D3D10_BIND_VERTEX_BUFFER, 64, bytes.data());
    // The bind flags differ from those of a: a copy needs equal sizes but not equal uses.
    Ptr<ID3D10Buffer> b = buffer(D3D10_BIND_VERTEX_BUFFER | D3D10_BIND_STREAM_OUTPUT, 64, nullptr);
    const uint8_t patch[4] = {200, 201, 202, 203};
    // For a buffer, left and right are byte offsets, here bytes 10 to 13, and the other edges just
    // span one row and one slice.
    const D3D10_BOX box{10, 0, 0, 14, 1, 1};
    dev->UpdateSubresource(a, 0, &box, patch, 0, 0);
    // Copied after the update, so b has to receive the patched bytes, not the ones a was created
    // with.
    dev->CopyResource(b, a);
    // Repeats the patch in the expected bytes: 10 becomes 200 and 13 becomes 203.
    for (int i = 10; i < 14; ++i)
        bytes[i] = uint8_t(190 + i);
    EXPECT_EQ(read(a), bytes);
    EXPECT_EQ(read(b), bytes);
    D3D10_BUFFER_DESC d{};
    b->GetDesc(&d);
    EXPECT_EQ(d.ByteWidth, 64u);
    EXPECT_EQ(d.BindFlags, uint32_t(D3D10_BIND_VERTEX_BUFFER | D3D10_BIND_STREAM_OUTPUT));
}

// An update that cannot be done writes nothing and says why, once per reason.
TEST_F(Resources, RefusedUpdatesSayWhyOnce)
{
    const std::vector<uint32_t> texels = pattern(16, 9);
    D3D10_TEXTURE2D_DESC d{
        4, 4, 3, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_SHADER_RESOURCE, 0, 0};
    Ptr<ID3D10Texture2D> t;
    ASSERT_EQ(dev->CreateTexture2D(&d, nullptr, t.out()), S_OK);
    Ptr<ID3D10Buffer> b = buffer(D3D10_BIND_VERTEX_BUFFER, 64, texels.data());
    struct Case {
        ID3D10Resource* resource;
        uint32_t subresource;
        D3D10_BOX box;
        bool useBox;
        const char* message;
    };
    // Each case breaks one rule: a buffer has one subresource, byte 70 lies past 64, three levels
    // of one slice end at subresource 2, level 1 of a 4 x 4 texture is only 2 wide, and a box with
    // left equal to right holds nothing.
    const Case cases[] = {
        {b, 1, {}, false, "a buffer has only subresource 0: subresource 1"},
        {b, 0, {60, 0, 0, 70, 1, 1}, true, "the range is empty or beyond the buffer: bytes 60 to 70 of 64"},
        {t, 3, {}, false, "no such subresource: subresource 3 of 3"},
        {t,
         1,
         {0, 0, 0, 3, 1, 1},
         true,
         "the box is beyond the level: box (0, 0, 0)-(3, 1, 1) in level 1 of 2 x 2 x 1"},
        {t, 0, {1, 1, 0, 1, 2, 1}, true, "the box is empty: box (1, 1, 0)-(1, 2, 1)"},
    };
    // The texture was created without data, so its contents are compared with an earlier read
    // instead of with known values.
    const std::vector<uint8_t> before = read(t), bufferBefore = read(b);
    for (const Case& c : cases) {
        // The second, identical call must print nothing, which keeps a program that repeats a bad
        // update every frame from flooding its log.
        for (int again = 0; again < 2; ++again) {
            ::testing::internal::CaptureStderr();
            dev->UpdateSubresource(c.resource, c.subresource, c.useBox ? &c.box : nullptr, texels.data(), 16, 0);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                      again ? std::string()
                            : std::string("UpdateSubresource: ") + c.message + "; nothing was written\n");
        }
    }
    ::testing::internal::CaptureStderr();
    // Missing data is refused too, with a message that names no subresource or box.
    dev->UpdateSubresource(t, 0, nullptr, nullptr, 16, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "UpdateSubresource: no data; nothing was written\n");
    EXPECT_EQ(read(t), before);
    EXPECT_EQ(read(b), bufferBefore);
}

// Clears of each kind of target fill it whole with the value in the target's format.
TEST_F(Resources, ClearsOfRenderTargetsAndDepthStencils)
{
    struct ColorCase {
        DXGI_FORMAT format;
        float value[4];
        std::vector<uint8_t> texel;
    };
    const float half = 0.5f, quarter = 0.25f;
    // The expected bytes of the float target are the raw bits of the clear value, so -1.5 and 1e6
    // must arrive without being clamped.
    std::vector<uint8_t> f32(16);
    const float fv[4] = {-1.5f, 2.0f, half, 1e6f};
    std::memcpy(f32.data(), fv, 16);
    // Worked out per format: 0.25 * 255 is 63.75 and rounds to 64; 70000 is 0x11170, stored low
    // byte first; -2 as 16 bits is 0xFFFE and 300 is 0x012C. The integer targets take the float
    // values as whole numbers, not as bits.
    const std::vector<ColorCase> cases = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, {quarter, 0.6f, 0.75f, 1}, {64, 153, 191, 255}},
        {DXGI_FORMAT_R32G32B32A32_FLOAT, {fv[0], fv[1], fv[2], fv[3]}, f32},
        {DXGI_FORMAT_R32_UINT, {70000, 0, 0, 0}, {0x70, 0x11, 0x01, 0x00}},
        {DXGI_FORMAT_R16G16_SINT, {-2, 300, 0, 0}, {0xFE, 0xFF, 0x2C, 0x01}},
    };
    for (const ColorCase& c : cases) {
        Target t = target(4, 4, c.format);
        dev->ClearRenderTargetView(t.rtv, c.value);
        std::vector<uint8_t> data = read(t.texture);
        ASSERT_EQ(data.size(), 16 * c.texel.size());
        // The texel's bytes repeat over all 16 texels, so the index modulo the texel size finds
        // the expected byte.
        for (size_t i = 0; i < data.size(); ++i)
            ASSERT_EQ(data[i], c.texel[i % c.texel.size()]) << "format " << c.format;
    }
    struct DepthCase {
        DXGI_FORMAT format;
        uint32_t flags;
        float depth;
    };
    // The last case clears to 7, outside the range of depth, and must be stored as 1.
    for (const DepthCase& c : {DepthCase{DXGI_FORMAT_D32_FLOAT, D3D10_CLEAR_DEPTH, quarter},
                               DepthCase{DXGI_FORMAT_D24_UNORM_S8_UINT, D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL, half},
                               DepthCase{DXGI_FORMAT_D32_FLOAT, D3D10_CLEAR_DEPTH, 7.0f}}) {
        D3D10_TEXTURE2D_DESC d{4, 4, 1, 1, c.format, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_DEPTH_STENCIL, 0, 0};
        Ptr<ID3D10Texture2D> tex;
        ASSERT_EQ(dev->CreateTexture2D(&d, nullptr, tex.out()), S_OK);
        D3D10_DEPTH_STENCIL_VIEW_DESC vd{};
        vd.Format = c.format;
        vd.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2DMS; // as the device's own depth buffer is made
        Ptr<ID3D10DepthStencilView> dsv;
        ASSERT_EQ(dev->CreateDepthStencilView(tex, &vd, dsv.out()), S_OK);
        dev->ClearDepthStencilView(dsv, c.flags, c.depth, 7);
        std::vector<uint8_t> data = read(tex);
        // Read-back gives 4 bytes for each of the 16 texels and they are taken as a float, for the
        // 24-bit format as well.
        ASSERT_EQ(data.size(), 64u);
        for (int i = 0; i < 16; ++i) {
            float v = 0;
            std::memcpy(&v, &data[i * 4], 4);
            // 24-bit depth cannot hold 0.5 exactly. The nearest step is off by about 3e-8, well
            // within the tolerance.
            ASSERT_NEAR(v, std::min(c.depth, 1.0f), 1e-6) << "format " << c.format;
        }
    }
}

// Rectangle clears fill the rectangle only, clipped to the target; an empty one or
// one beside the target changes nothing.
TEST_F(Resources, RectangleClearsFillTheRectangleOnly)
{
    Target t = target(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
    const float black[4] = {0, 0, 0, 0}, white[4] = {1, 1, 1, 1};
    struct Case {
        D3D10_RECT rect;
        int x0, y0, x1, y1; // what is filled
    };
    // In turn: inside, clipped at right and bottom, clipped at left and top, empty because left
    // equals right, starting just past the right edge, and the whole target. The first fills rows
    // 0 and 1 only, so a result upside down, as GL's bottom-up rows could give, would fail.
    for (const Case& c : {Case{{1, 0, 3, 2}, 1, 0, 3, 2}, Case{{2, 2, 9, 9}, 2, 2, 4, 4},
                          Case{{-5, -5, 1, 4}, 0, 0, 1, 4}, Case{{3, 1, 3, 4}, 0, 0, 0, 0},
                          Case{{4, 0, 8, 4}, 0, 0, 0, 0}, Case{{0, 0, 4, 4}, 0, 0, 4, 4}}) {
        // Resets the whole target, so white texels of the case before cannot pass for this one's.
        dev->ClearRenderTargetView(t.rtv, black);
        dev->ClearRenderTargetViewRect(t.rtv, white, c.rect);
        const std::vector<uint8_t> data = read(t.texture);
        ASSERT_EQ(data.size(), 64u);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // An expected rectangle of all zeros contains no pixel, which is how the cases
                // that change nothing are written.
                const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(data[(y * 4 + x) * 4], in ? 255 : 0)
                    << x << "," << y << " in (" << c.rect.left << ", " << c.rect.top << ")-(" << c.rect.right << ", "
                    << c.rect.bottom << ")";
            }
    }
    D3D10_TEXTURE2D_DESC d{4, 4, 1, 1, DXGI_FORMAT_D32_FLOAT, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_DEPTH_STENCIL, 0, 0};
    Ptr<ID3D10Texture2D> tex;
    ASSERT_EQ(dev->CreateTexture2D(&d, nullptr, tex.out()), S_OK);
    D3D10_DEPTH_STENCIL_VIEW_DESC vd{};
    vd.Format = DXGI_FORMAT_D32_FLOAT;
    vd.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2DMS;
    Ptr<ID3D10DepthStencilView> dsv;
    ASSERT_EQ(dev->CreateDepthStencilView(tex, &vd, dsv.out()), S_OK);
    // The full clear to 1 gives the rectangle clear something to leave alone: 0.5 belongs in
    // columns 0 and 1 of rows 0 to 2 only.
    dev->ClearDepthStencilView(dsv, D3D10_CLEAR_DEPTH, 1.0f, 0);
    dev->ClearDepthStencilViewRect(dsv, D3D10_CLEAR_DEPTH, 0.5f, 0, D3D10_RECT{0, 0, 2, 3});
    const std::vector<uint8_t> data = read(tex);
    ASSERT_EQ(data.size(), 64u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            float v = 0;
            std::memcpy(&v, &data[(y * 4 + x) * 4], 4);
            ASSERT_FLOAT_EQ(v, x < 2 && y < 3 ? 0.5f : 1.0f) << x << "," << y;
        }
}

TEST_F(Resources, MultisampleQualityLevels)
{
    // Starts at a value that no call is expected to give, so a call that returned S_OK without
    // writing the count would be noticed.
    uint32_t levels = 99;
    EXPECT_EQ(dev->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 1, &levels), S_OK);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(dev->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels), S_OK);
    EXPECT_EQ(levels, 1u);
    // A sample count or format that cannot be used is not an error: the call succeeds and reports
    // 0 levels. Callers must look at the count, not at the result code.
    EXPECT_EQ(dev->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 3, &levels), S_OK);
    EXPECT_EQ(levels, 0u);
    EXPECT_EQ(dev->CheckMultisampleQualityLevels(DXGI_FORMAT_BC1_UNORM, 4, &levels), S_OK);
    EXPECT_EQ(levels, 0u);
}

// Bad descriptions fail with a result code, hand out nothing and leave no GL error
// (the fixture fails the test on any GL error).
TEST_F(Resources, CreationFailuresReturnCodes)
{
    Ptr<ID3D10Buffer> b;
    // In turn: no bytes, a constant buffer whose size is not a multiple of 16, a constant buffer
    // that is also a vertex buffer, an immutable buffer without the data it could never get later,
    // and a buffer as render target.
    for (D3D10_BUFFER_DESC d : {D3D10_BUFFER_DESC{0, D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 0},
                                D3D10_BUFFER_DESC{20, D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER, 0, 0},
                                D3D10_BUFFER_DESC{16, D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER | 1, 0, 0},
                                D3D10_BUFFER_DESC{16, D3D10_USAGE_IMMUTABLE, D3D10_BIND_VERTEX_BUFFER, 0, 0},
                                D3D10_BUFFER_DESC{16, D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET, 0, 0}}) {
        EXPECT_TRUE(FAILED(dev->CreateBuffer(&d, nullptr, b.out()))) << d.ByteWidth << " " << d.BindFlags;
        EXPECT_EQ(b.get(), nullptr);
    }
    const D3D10_TEXTURE2D_DESC good{
        64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_SHADER_RESOURCE, 0, 0};
    // Every entry starts as the valid description and gets one thing wrong, so a failure points at
    // a single rule. The unchanged description is created further down, which shows that the rest
    // of it is accepted.
    std::vector<D3D10_TEXTURE2D_DESC> bad(9, good);
    bad[0].Format = DXGI_FORMAT_UNKNOWN;
    bad[1].Width = 0;
    bad[2].MipLevels = 8; // 64 has 7 levels
    // Block-compressed formats can be sampled but not rendered to.
    bad[3].Format = DXGI_FORMAT_BC1_UNORM, bad[3].BindFlags |= D3D10_BIND_RENDER_TARGET;
    bad[4].BindFlags = D3D10_BIND_DEPTH_STENCIL; // colour format as depth
    // Six slices as a cube needs, but 64 x 32, and cube faces must be square.
    bad[5].ArraySize = 6, bad[5].Height = 32, bad[5].MiscFlags = D3D10_RESOURCE_MISC_TEXTURECUBE;
    bad[6].Width = 1 << 20;
    bad[7].BindFlags = D3D10_BIND_VERTEX_BUFFER;
    bad[8].Format = static_cast<DXGI_FORMAT>(3000);
    Ptr<ID3D10Texture2D> t;
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_TRUE(FAILED(dev->CreateTexture2D(&bad[i], nullptr, t.out()))) << "case " << i;
        EXPECT_EQ(t.get(), nullptr);
    }
    // Views the resource cannot have.
    ASSERT_EQ(dev->CreateTexture2D(&good, nullptr, t.out()), S_OK);
    Ptr<ID3D10RenderTargetView> rtv;
    // The texture was created for shader reading only, so neither a render target view nor a depth
    // view may be made of it.
    EXPECT_EQ(dev->CreateRenderTargetView(t, nullptr, rtv.out()), E_INVALIDARG);
    Ptr<ID3D10DepthStencilView> dsv;
    EXPECT_EQ(dev->CreateDepthStencilView(t, nullptr, dsv.out()), E_INVALIDARG);
    D3D10_SHADER_RESOURCE_VIEW_DESC vd{};
    vd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    vd.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
    vd.Texture2D = {1, 7}; // past the last level
    Ptr<ID3D10ShaderResourceView> srv;
    EXPECT_EQ(dev->CreateShaderResourceView(t, &vd, srv.out()), E_INVALIDARG);
    // The levels are put right first, so that the only thing wrong is the cube view of a
    // single-slice texture without the cube flag.
    vd.Texture2D = {0, 1};
    vd.ViewDimension = D3D10_SRV_DIMENSION_TEXTURECUBE;
    EXPECT_EQ(dev->CreateShaderResourceView(t, &vd, srv.out()), E_INVALIDARG);
    EXPECT_EQ(srv.get(), nullptr);

    // State objects with values outside their enumerations.
    D3D10_SAMPLER_DESC sd{D3D10_FILTER_MIN_MAG_MIP_LINEAR,
                          static_cast<D3D10_TEXTURE_ADDRESS_MODE>(0),
                          D3D10_TEXTURE_ADDRESS_WRAP,
                          D3D10_TEXTURE_ADDRESS_WRAP,
                          0,
                          1,
                          D3D10_COMPARISON_ALWAYS,
                          {0, 0, 0, 0},
                          0,
                          1e30f};
    Ptr<ID3D10SamplerState> ss;
    // Only the first address mode is bad. The enumeration starts at 1, so a field left at zero is
    // caught here and not passed on to GL.
    EXPECT_EQ(dev->CreateSamplerState(&sd, ss.out()), E_INVALIDARG);
    D3D10_BLEND_DESC bd{};
    bd.SrcBlend = static_cast<D3D10_BLEND>(0);
    Ptr<ID3D10BlendState> bs;
    EXPECT_EQ(dev->CreateBlendState(&bd, bs.out()), E_INVALIDARG);
    D3D10_RASTERIZER_DESC rd{static_cast<D3D10_FILL_MODE>(0), D3D10_CULL_BACK, 0, 0, 0, 0, 1, 0, 0, 0};
    Ptr<ID3D10RasterizerState> rs;
    EXPECT_EQ(dev->CreateRasterizerState(&rd, rs.out()), E_INVALIDARG);
}

TEST_F(Resources, ShaderCreationFailures)
{
    const std::vector<uint8_t> ps = shader(ShaderStage::Pixel, kColorPS, {}, {}, {{0, "Params", 16}});
    Ptr<ID3D10VertexShader> vs;
    // Not a container, a container of another stage, a truncated container.
    const char junk[] = "RS4_DX10_SHADER garbage";
    EXPECT_EQ(dev->CreateVertexShader(junk, sizeof(junk), vs.out()), E_INVALIDARG);
    // A well-formed container, refused only because it holds a pixel shader.
    EXPECT_EQ(dev->CreateVertexShader(ps.data(), ps.size(), vs.out()), E_INVALIDARG);
    EXPECT_EQ(dev->CreateVertexShader(ps.data(), ps.size() - 1, vs.out()), E_INVALIDARG);
    // GLSL that does not compile.
    const std::vector<uint8_t> broken = shader(ShaderStage::Vertex, "#version 450\nvoid main() { nonsense; }");
    // The container is fine and the fault lies in the GLSL, hence E_FAIL where malformed input
    // gives E_INVALIDARG. The log must say that compiling was the step that failed.
    EXPECT_EQ(dev->CreateVertexShader(broken.data(), broken.size(), vs.out()), E_FAIL);
    EXPECT_NE(GetLastShaderLog().find("compile"), std::string::npos);
    EXPECT_EQ(vs.get(), nullptr);
    // An input layout lacking an input the shader reads (an element named with its
    // index glued on does not count).
    const std::vector<uint8_t> code =
        shader(ShaderStage::Vertex, kPositionVS, {{"POSITION", 0, 0}, {"TEXCOORD", 0, 1, ComponentType::Float, 2}});
    // The second element starts at byte 16, after the four floats of the first. Its name TEXCOORD0
    // with index 0 is not the same as TEXCOORD with index 0.
    const D3D10_INPUT_ELEMENT_DESC elements[] = {
        {"position", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD0", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D10_INPUT_PER_VERTEX_DATA, 0},
    };
    Ptr<ID3D10InputLayout> layout;
    EXPECT_EQ(dev->CreateInputLayout(elements, 2, code.data(), code.size(), layout.out()), E_INVALIDARG);
    // Float data cannot feed an integer input.
    const std::vector<uint8_t> intCode =
        shader(ShaderStage::Vertex, kPositionVS, {{"POSITION", 0, 0, ComponentType::SInt, 4}});
    // Only the first element is passed from here on. The GLSL is the same as in the accepted case
    // below and just the declared component type differs, so the check goes by the declared
    // inputs.
    EXPECT_EQ(dev->CreateInputLayout(elements, 1, intCode.data(), intCode.size(), layout.out()), E_INVALIDARG);
    // Semantic names match whatever their case.
    const std::vector<uint8_t> positionOnly = shader(ShaderStage::Vertex, kPositionVS, {{"POSITION", 0, 0}});
    EXPECT_EQ(dev->CreateInputLayout(elements, 1, positionOnly.data(), positionOnly.size(), layout.out()), S_OK);
}

// The debug hook reports a GL error at the call that caused it.
TEST_F(Resources, DebugOutputReportsGLErrors)
{
    // The GL call below bypasses the device, so the device's context has to be current on this
    // thread first.
    MakeCurrent(dev);
    glBindBuffer(0xBAD, 0);
    // The hook must have recorded the error by the time the call returns, before anything polls
    // for it.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(PollGLError(dev), uint32_t(GL_INVALID_ENUM));
    // The error was provoked on purpose; left in the list it would make the fixture fail the test.
    errors.clear();
}

TEST(DeviceCreation, BadArgumentsFail)
{
    DXGI_SWAP_CHAIN_DESC d{};
    d.BufferDesc = {16,
                    16,
                    {0, 1},
                    DXGI_FORMAT_R8G8B8A8_UNORM,
                    DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                    DXGI_MODE_SCALING_UNSPECIFIED};
    d.SampleDesc = {1, 0};
    d.Windowed = 1;
    IDXGISwapChain* chain = nullptr;
    ID3D10Device* dev = nullptr;
    // 28 is not D3D10_SDK_VERSION, and the call must refuse a caller built for another version
    // even though the rest is valid.
    EXPECT_EQ(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, 28, &d, &chain, &dev),
              E_INVALIDARG);
    // A compressed format cannot be drawn to, so it cannot be a back buffer. This failure must
    // also leave a text behind for GetLastDeviceError.
    d.BufferDesc.Format = DXGI_FORMAT_BC1_UNORM;
    EXPECT_TRUE(FAILED(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION,
                                                     &d, &chain, &dev)));
    EXPECT_FALSE(GetLastDeviceError().empty());
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(dev, nullptr);
    // The factory lists one adapter.
    IDXGIFactory* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory(&factory), S_OK);
    IDXGIAdapter* adapter = nullptr;
    EXPECT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
    IDXGIAdapter* none = nullptr;
    // This code is how a caller that counts upwards learns that it has seen the last adapter.
    EXPECT_EQ(factory->EnumAdapters(1, &none), DXGI_ERROR_NOT_FOUND);
    // Undoes the bad format, so the same description now has to succeed, this time with an adapter
    // named explicitly.
    d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    ASSERT_EQ(D3D10CreateDeviceAndSwapChain(adapter, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &d,
                                            &chain, &dev),
              S_OK);
    ID3D10Texture2D* back = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, &back), S_OK);
    D3D10_TEXTURE2D_DESC bd{};
    back->GetDesc(&bd);
    EXPECT_EQ(bd.Width, 16u);
    EXPECT_EQ(bd.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    // Only buffer 0 can be asked for.
    EXPECT_EQ(chain->GetBuffer(1, &back), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(chain->Present(1, 0), S_OK);
    back = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, &back), S_OK);
    // Each successful GetBuffer added a reference. The first pointer was dropped above, so both
    // references are given back through the second, which relies on buffer 0 being the same object
    // each time.
    back->Release();
    back->Release();
    chain->Release();
    dev->Release();
    adapter->Release();
    factory->Release();
}

} // namespace
} // namespace nglt
