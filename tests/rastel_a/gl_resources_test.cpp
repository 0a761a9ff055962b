// Buffers, textures and views on headless OpenGL: data in, data back out.

#include <cstring>

#include "rastel/dx10/buffer.h"
#include "rastel/dx10/texture.h"
#include "rastel/dx10/view.h"
#include "test_util.h"

using namespace Rastel;

namespace {

// Creates buffers, textures and views on a real headless device, reads their storage back and
// compares it with the bytes that went in. Source data often has padded rows or slices, while the
// read-back is compared as tightly packed, so wrong pitches show up as shifted bytes. Updates,
// copies and clears are checked the same way. The last test asks for resources and views that have
// to be refused and expects the layer's own error text.
class GLResources : public rat::GLDeviceTest {};

// Produces bytes that step by 7 and wrap at 256; seed 1 gives 1, 8, 15, 22. Since 7 is odd, no
// value repeats within 256 bytes, so a shifted row or a mixed-up level is noticed.
std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

TEST_F(GLResources, BackBufferClearsAndPresents)
{
    // Red, green and alpha are exact at 0 and 1; 0.5 becomes 127.5 and needs the tolerance used
    // below.
    device->GetBackbufferRenderTargetView()->Clear(Quor::Vector4(1.0f, 0.0f, 0.5f, 1.0f));
    device->Present(false);
    auto* back = static_cast<DX10Texture2D*>(device->GetBackbufferRenderTargetView()->GetTexture());
    NativeGL::SubresourceLayout layout;
    std::vector<uint8_t> px = read(back->GetNativeTexture(), 0, &layout);
    EXPECT_EQ(layout.width, 64u);
    EXPECT_EQ(layout.height, 32u);
    ASSERT_EQ(px.size(), 64u * 32u * 4u);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_NEAR(px[2], 128, 1);
    // The last byte is the alpha of the bottom right pixel, which shows that the clear reached the
    // end of the surface.
    EXPECT_EQ(px[px.size() - 1], 255);

    auto* depth = static_cast<DX10Texture2D*>(device->GetBackbufferDepthStencilView()->GetTexture());
    device->GetBackbufferDepthStencilView()->ClearDepth(0.25f);
    std::vector<uint8_t> d = read(depth->GetNativeTexture(), 0);
    ASSERT_EQ(d.size(), 64u * 32u * 4u);
    float value;
    // Reads the depth of pixel (7, 5): 5 * 64 + 7 = 327, times 4 bytes. Copying avoids reading a
    // float through a byte pointer.
    std::memcpy(&value, d.data() + 4 * (5 * 64 + 7), 4);
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_GE(device->GetMultisampleQualityLevels(Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 4), 1);
}

TEST_F(GLResources, Texture2DLevelsWithPaddedRows)
{
    // 4x2 RGBA8 level with 24-byte rows (8 bytes of padding), then a 2x1 level.
    std::vector<uint8_t> level0 = pattern(24 * 2, 1), level1 = pattern(8, 100);
    // Each entry holds width, height, row pitch in bytes and data; only the first level has a
    // pitch larger than its row of 16 bytes.
    const Quor::Surface levels[2] = {{4, 2, 24, level0.data()}, {2, 1, 8, level1.data()}};
    Quor::Managed<Texture2D> t =
        device->CreateTexture2D(BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 2, levels);
    auto* dx = static_cast<DX10Texture2D*>(t.GetPointer());
    EXPECT_EQ(t->GetWidth(), 4);
    EXPECT_EQ(t->GetHeight(), 2);
    EXPECT_EQ(dx->GetLevelCount(), 2);
    std::vector<uint8_t> got = read(dx->GetNativeTexture(), 0);
    // 4 * 2 texels of 4 bytes make 32, so the 16 padding bytes of the source are gone.
    ASSERT_EQ(got.size(), 32u);
    // Rows start every 16 bytes in the read-back but every 24 in the source, and only the 16 used
    // bytes are compared.
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(0, std::memcmp(got.data() + 16 * row, level0.data() + 24 * row, 16)) << row;
    EXPECT_EQ(read(dx->GetNativeTexture(), 1), level1);

    // Whole and partial updates.
    std::vector<uint8_t> fresh = pattern(32, 50);
    t->Update(0, fresh.data(), 16);
    EXPECT_EQ(read(dx->GetNativeTexture(), 0), fresh);
    const uint8_t texel[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The box runs from (1, 1) up to but not including (3, 2), which is two texels of one row, or
    // 8 bytes.
    t->Update(0, 1, 1, 3, 2, texel, 8);
    std::vector<uint8_t> expected = fresh;
    // Row 1 starts at byte 16 and column 1 lies 4 bytes further; everything else has to keep its
    // earlier contents.
    std::memcpy(expected.data() + 16 + 4, texel, 8);
    EXPECT_EQ(read(dx->GetNativeTexture(), 0), expected);

    // A copy of the whole texture.
    Quor::Managed<Texture2D> copy =
        device->CreateTexture2D(BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 4, 2, 2);
    // The destination was created with the same size, format and level count, as a copy of a whole
    // native resource requires.
    copy->CopyFrom(t.GetPointer());
    EXPECT_EQ(read(static_cast<DX10Texture2D*>(copy.GetPointer())->GetNativeTexture(), 0), expected);
}

TEST_F(GLResources, Texture1DAnd3DAndFloatData)
{
    std::vector<uint8_t> line = pattern(8 * 4, 3), half = pattern(4 * 4, 9);
    // The entries give width, byte count and data, so 8 texels of 4 bytes make 32 and the
    // half-size level makes 16.
    const Surface1D levels1[2] = {{8, 32, line.data()}, {4, 16, half.data()}};
    Quor::Managed<Texture1D> t1 =
        device->CreateTexture1D(BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt, 2, levels1);
    auto* d1 = static_cast<DX10Texture1D*>(t1.GetPointer());
    EXPECT_EQ(d1->GetWidth(), 8);
    EXPECT_EQ(read(d1->GetNativeTexture(), 0), line);
    EXPECT_EQ(read(d1->GetNativeTexture(), 1), half);
    // Creating the default view is the check here, as a refusal would raise.
    t1->GetShaderResourceView();

    // 3x2x2 of 32-bit floats, rows padded to 16 bytes, slices to 48.
    std::vector<float> volume(4 * 2 * 3, -1.0f);
    // Each value spells its own position, for example 112 for z = 1, y = 1, x = 2. The fourth
    // float of each row keeps its -1, so padding that slipped into the texture would be visible.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                volume[static_cast<size_t>(z * 12 + y * 4 + x)] = float(100 * z + 10 * y + x);
    // A row pitch of 16 bytes is 4 floats and a slice pitch of 48 is 12, although a slice has only
    // two rows and needs 32 bytes.
    const Surface3D level3 = {3, 2, 2, 16, 48, volume.data()};
    Quor::Managed<Texture3D> t3 = device->CreateTexture3D(BindShaderResource, Quor::FormatR_32_Float, 1, &level3);
    auto* d3 = static_cast<DX10Texture3D*>(t3.GetPointer());
    NativeGL::SubresourceLayout layout;
    std::vector<uint8_t> got = read(d3->GetNativeTexture(), 0, &layout);
    EXPECT_EQ(layout.depth, 2u);
    ASSERT_EQ(got.size(), 3u * 2u * 2u * 4u);
    std::vector<float> texels(12);
    std::memcpy(texels.data(), got.data(), got.size());
    EXPECT_EQ(texels, (std::vector<float>{0, 1, 2, 10, 11, 12, 100, 101, 102, 110, 111, 112}));
    t3->GetShaderResourceView();
}

// The creation call takes its data level by level with six faces each, while native subresources
// run face by face with all their levels together.
TEST_F(GLResources, CubeFacesAreFaceMajorSubresources)
{
    const int levels = 2;
    std::vector<std::vector<uint8_t>> data;
    CubeSurface cube[levels];
    for (int level = 0; level < levels; ++level) {
        const int size = 4 >> level;
        for (int face = 0; face < 6; ++face) {
            // The seeds differ for each face and level and reach at most 5 * 40 + 1 = 201, so no
            // two images start alike.
            data.push_back(pattern(static_cast<size_t>(size * size), static_cast<uint8_t>(face * 40 + level)));
            // The pointer stays valid when the outer vector grows, because moving an inner vector
            // keeps its heap storage.
            cube[level].Faces[face] = {size, size, size, data.back().data()};
        }
    }
    Quor::Managed<TextureCube> t =
        device->CreateTextureCube(BindShaderResource, Quor::FormatR_8_UInt_Normalize, levels, cube);
    auto* dx = static_cast<DX10TextureCube*>(t.GetPointer());
    EXPECT_EQ(dx->GetSize(), 4);
    // Face 2, level 1 is subresource 2 * 2 + 1 = 5 but was stored at position 1 * 6 + 2 = 8 in the
    // input.
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < levels; ++level)
            EXPECT_EQ(read(dx->GetNativeTexture(), face * levels + level), data[static_cast<size_t>(level * 6 + face)])
                << face << "/" << level;
    t->GetShaderResourceView();
}

TEST_F(GLResources, DepthTargetWithTypelessStorageAndFloatView)
{
    // 72 is 8 + 64, shader resource plus depth stencil. Typeless storage is what allows a depth
    // view and a float view of the same texels.
    Quor::Managed<Texture2D> t =
        device->CreateTexture2D(static_cast<BindFlags>(72), Quor::FormatR_32_Typeless, 8, 8, 1);
    Quor::Managed<DepthStencilView> dsv = t->CreateDepthStencilView(0, Quor::FormatD_32_Float);
    Quor::Managed<ShaderResourceView> srv = t->CreateShaderResourceView(0, -1, Quor::FormatR_32_Float);
    dsv->ClearDepth(0.75f);
    std::vector<uint8_t> d = read(static_cast<DX10Texture2D*>(t.GetPointer())->GetNativeTexture(), 0);
    ASSERT_EQ(d.size(), 8u * 8u * 4u);
    float value;
    // Offset 4 * 9 is texel (1, 1) in a row of 8.
    std::memcpy(&value, d.data() + 4 * 9, 4);
    EXPECT_FLOAT_EQ(value, 0.75f);
    Quor::Managed<Texture2D> ms = device->CreateTexture2DMultisample(
        static_cast<BindFlags>(40), Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 8, 8, 4, 0);
    ms->GetRenderTargetView()->Clear(Quor::Vector4(0, 1, 0, 1));
    ms->GetShaderResourceView();
}

TEST_F(GLResources, BuffersHoldTheirData)
{
    const uint32_t values[4] = {1, 2, 3, 0xDEADBEEF};
    // 17 is 1 + 16, a vertex buffer that can also receive stream output.
    Quor::Managed<Buffer> b = device->CreateBuffer(static_cast<BindFlags>(17), UsageDefault, 16, values);
    NativeGL::ID3D10Buffer* native = static_cast<DX10Buffer*>(b.GetPointer())->GetNativeBuffer();
    std::vector<uint8_t> got = read(native, 0);
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(0, std::memcmp(got.data(), values, 16));
    const uint32_t seven = 7;
    // The two numbers are a start and an end offset in bytes, so exactly the second value is
    // replaced.
    b->Update(&seven, 4, 8);
    got = read(native, 0);
    uint32_t second;
    std::memcpy(&second, got.data() + 4, 4);
    EXPECT_EQ(second, 7u);
}

TEST_F(GLResources, NativeRefusalsSurfaceAsTheLayersMessages)
{
    // More than a million texels per side is far beyond what the native layer accepts, and the
    // caller sees the layer's message instead of a native result code.
    rat::expectRaise([&] { device->CreateTexture2D(BindShaderResource, Quor::FormatR_8_UInt, 1 << 20, 1 << 20, 1); },
                     "Unable to create Texture2D", "Rastel::DX10Texture2D::DX10Texture2D");
    rat::expectRaise([&] { device->CreateTexture2D(BindShaderResource, Quor::FormatR_8_UInt, -4, 4, 1); },
                     "Unable to create Texture2D", "Rastel::DX10Texture2D::DX10Texture2D");
    rat::expectRaise(
        [&] { device->CreateTexture3D(BindShaderResource, Quor::FormatR_8_UInt, 1 << 16, 1 << 16, 1 << 16, 1); },
        "Unable to create Texture3D", "Rastel::DX10Texture3D::DX10Texture3D");
    // Bound as a shader resource only, so both render target and depth views of it have to be
    // refused.
    Quor::Managed<Texture2D> plain =
        device->CreateTexture2D(BindShaderResource, Quor::FormatR_8_UInt_Normalize, 4, 4, 1);
    rat::expectRaise([&] { plain->CreateRenderTargetView(0, Quor::FormatUnspecified); },
                     "CreateRenderTargetView() failed", "Rastel::DX10Texture2D::CreateRenderTargetView");
    rat::expectRaise([&] { plain->CreateDepthStencilView(0, Quor::FormatUnspecified); },
                     "CreateDepthStencilView() failed", "Rastel::DX10Texture2D::CreateDepthStencilView");
    // The same refusal through the device carries the device's function name, which tells the two
    // routes apart.
    rat::expectRaise([&] { device->CreateRenderTargetView(plain.GetPointer(), 0, Quor::FormatUnspecified); },
                     "CreateRenderTargetView() failed", "Rastel::DX10Device::CreateRenderTargetView");
    // The opposite case: a texture that can be drawn to but was not declared readable by shaders.
    Quor::Managed<Texture2D> target =
        device->CreateTexture2D(BindRenderTarget, Quor::FormatR_8_UInt_Normalize, 4, 4, 1);
    rat::expectRaise([&] { target->GetShaderResourceView(); }, "Unable to create resource view",
                     "Rastel::DX10Texture2D::CreateShaderResourceView");
    // The texture has a single level, so a view that starts at level 5 has nothing to show.
    rat::expectRaise([&] { plain->CreateShaderResourceView(5, 1, Quor::FormatUnspecified); },
                     "Unable to create resource view", "Rastel::DX10Texture2D::CreateShaderResourceView");
    rat::expectRaise([&] { device->CreateBuffer(BindVertexBuffer, UsageDefault, 0, nullptr); },
                     "Error creating vertex buffer", "Rastel::DX10Buffer::DX10Buffer");
}

} // namespace
