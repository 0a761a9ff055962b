// The device, buffers, textures and views against the recording backend: native
// call sequences, descriptor values and every creation failure's message.

#include <gmock/gmock.h>

#include "rastel/dx10/buffer.h"
#include "rastel/dx10/output.h"
#include "rastel/dx10/texture.h"
#include "rastel/dx10/view.h"
#include "test_util.h"

using namespace Rastel;
using NativeGL::CallKind;
using ::testing::HasSubstr;

namespace {

// Runs the device layer against a backend that records each native call, then checks the order of
// calls, the values in descriptors and the errors raised when a call is made to fail. Tests
// usually act through the device and look at the recorder's latest call of one kind. Failures are
// injected with failNext just before the operation under test. The count of live native objects
// shows whether objects are released, both after normal use and after a failed construction.
class DeviceMock : public rat::MockDeviceTest {
protected:
    // Turns the recorded calls into names in the order they happened, so a failed comparison
    // prints a readable list.
    std::vector<std::string> kinds() const
    {
        std::vector<std::string> names;
        for (const NativeGL::RecordedCall& c : recorder.calls())
            names.push_back(NativeGL::CallKindName(c.kind));
        return names;
    }
    std::string lastText(CallKind kind) const
    {
        const NativeGL::RecordedCall* c = recorder.last(kind);
        // A call that was never made gives a visible placeholder, so the text match fails with a
        // message instead of following a null pointer.
        return c ? c->text : std::string("<none>");
    }
};

TEST_F(DeviceMock, ConstructionSequenceAndDescriptions)
{
    makeDevice(64, 32);
    // The full list is compared, so an extra, missing or reordered native call fails the test.
    EXPECT_EQ(kinds(), (std::vector<std::string>{"CreateDXGIFactory", "EnumAdapters", "EnumAdapters",
                                                 "CreateDeviceAndSwapChain", "GetBuffer", "CreateRenderTargetView",
                                                 "CreateTexture2D", "CreateDepthStencilView"}));
    const NativeGL::RecordedCall* create = recorder.last(CallKind::CreateDeviceAndSwapChain);
    ASSERT_NE(create, nullptr);
    // First enumerated adapter, hardware driver, no flags, SDK version 29.
    EXPECT_EQ(create->objects.at(0), recorder.callsOf(CallKind::EnumAdapters).at(0).created);
    EXPECT_EQ(create->values.at(0), NativeGL::D3D10_DRIVER_TYPE_HARDWARE);
    EXPECT_EQ(create->values.at(1), 0);
    EXPECT_EQ(create->values.at(2), 29);
    // One long substring checks all swap chain fields together. Format 28 is the native
    // four-channel 8-bit normalized format, and a refresh of 0/1 comes from a device made without
    // a refresh rate.
    EXPECT_THAT(create->text, HasSubstr("Width=64 Height=32 Refresh=0/1 Format=28 Scanline=0 Scaling=0 Samples=1/0 "
                                        "Usage=0x20 BufferCount=3 Window=null Windowed=1 SwapEffect=0 Flags=2"));
    // The back buffer's view has no description; the depth texture and its view.
    EXPECT_THAT(lastText(CallKind::CreateRenderTargetView), HasSubstr("desc=null"));
    // Format 40 is 32-bit float depth and bind flag 0x40 is depth stencil. The texture takes its
    // size from the back buffer.
    EXPECT_THAT(lastText(CallKind::CreateTexture2D),
                HasSubstr("Width=64 Height=32 MipLevels=1 ArraySize=1 Format=40 Samples=1/0 Usage=0 BindFlags=0x40 "
                          "CPUAccess=0x0 Misc=0x0 data=no"));
    // Dimension 5 is the multisampled kind of depth view, used here even though the texture has
    // one sample.
    EXPECT_THAT(lastText(CallKind::CreateDepthStencilView), HasSubstr("Format=40 Dimension=5"));
    // The factory and the adapter list are not kept.
    const size_t live = recorder.liveObjects();
    // Dropping the device has to release each native object. The count taken before is only
    // printed if this fails, to show how many there were.
    device = nullptr;
    EXPECT_EQ(recorder.liveObjects(), 0u) << live;
}

TEST_F(DeviceMock, FullscreenAndSamplesReachTheSwapChain)
{
    // The arguments after the size are fullscreen, refresh rate, sample count and sample quality;
    // the expectations below follow them into the native descriptions.
    device = new DX10Device(nullptr, 16, 8, true, 60, 4, 2);
    EXPECT_THAT(lastText(CallKind::CreateDeviceAndSwapChain), HasSubstr("Refresh=60/1"));
    EXPECT_THAT(lastText(CallKind::CreateDeviceAndSwapChain), HasSubstr("Samples=4/2"));
    EXPECT_THAT(lastText(CallKind::CreateDeviceAndSwapChain), HasSubstr("Windowed=0"));
    // The depth texture has to use the same sample settings as the back buffer, because both are
    // bound together for drawing.
    EXPECT_THAT(lastText(CallKind::CreateTexture2D), HasSubstr("Samples=4/2"));
    EXPECT_THAT(lastText(CallKind::CreateDepthStencilView), HasSubstr("Dimension=5"));
}

TEST_F(DeviceMock, MultiSamplesBelowOneRaiseBeforeAnythingNative)
{
    // Zero is the nearest refused value and -1 covers negatives. Both overloads of the factory
    // function are tried with each.
    for (int samples : {0, -1}) {
        rat::expectRaise([&] { device = static_cast<DX10Device*>(CreateGraphicsDevice(8, 8, samples)); },
                         "multiSamples must be at least 1", "Rastel::CreateGraphicsDevice");
        rat::expectRaise(
            [&] { device = static_cast<DX10Device*>(CreateGraphicsDevice(nullptr, false, 0, samples, 0)); },
            "multiSamples must be at least 1", "Rastel::CreateGraphicsDevice");
    }
    // Nothing at all was recorded, so the check comes before even the DXGI factory is made.
    EXPECT_EQ(recorder.total(), 0u);
}

TEST_F(DeviceMock, EachConstructionFailureHasItsMessageAndLeavesNothingBehind)
{
    // The cases follow the order of construction, so each later one leaves more native objects
    // that have to be undone.
    const struct {
        CallKind kind;
        const char* message;
    } cases[] = {
        {CallKind::CreateDeviceAndSwapChain, "RastelDX10 failed to create device and swap chain"},
        {CallKind::GetBuffer, "RastelDX10 failed to get swap chain back buffer"},
        {CallKind::CreateRenderTargetView, "RastelDX10 failed to create render target view"},
        {CallKind::CreateTexture2D, "Failed to create depth/stencil texture"},
        {CallKind::CreateDepthStencilView, "Failed to create depth/stencil view"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(NativeGL::CallKindName(c.kind));
        // Drops any failure left over from the previous case, so that only the call named next can
        // fail.
        recorder.clearFailures();
        recorder.failNext(c.kind);
        rat::expectRaise([&] { makeDevice(); }, c.message, "Rastel::DX10Device::DX10Device");
        // The constructor raises before the assignment takes place, so the fixture's pointer has
        // to stay null.
        EXPECT_TRUE(device.IsNull());
        // An object whose constructor raises never gets its destructor run, so this checks that
        // what was already created is still released.
        EXPECT_EQ(recorder.liveObjects(), 0u);
    }
}

TEST_F(DeviceMock, BackbufferOutputCoversTheClientArea)
{
    makeDevice(64, 32);
    DX10DrawOutput* output = static_cast<DX10DrawOutput*>(device->GetBackbufferOutput());
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->GetRenderTargetCount(), 1);
    // Comparing native pointers shows that the output uses the device's existing views and did not
    // create its own.
    EXPECT_EQ(output->GetRenderTarget(0),
              static_cast<DX10RenderTargetView*>(device->GetBackbufferRenderTargetView())->GetNativeView());
    EXPECT_EQ(output->GetDepthStencil(),
              static_cast<DX10DepthStencilView*>(device->GetBackbufferDepthStencilView())->GetNativeView());
    ASSERT_EQ(output->GetViewportCount(), 1);
    const NativeGL::D3D10_VIEWPORT& vp = output->GetViewport(0);
    EXPECT_EQ(vp.TopLeftX, 0);
    EXPECT_EQ(vp.TopLeftY, 0);
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.Height, 32u);
    // The viewport passes the full depth range through unchanged.
    EXPECT_EQ(vp.MinDepth, 0.0f);
    EXPECT_EQ(vp.MaxDepth, 1.0f);
    const NativeGL::D3D10_RECT& r = output->GetScissorRect(0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // Right and bottom are edges, not sizes. They equal the width and height because the rectangle
    // starts at zero.
    EXPECT_EQ(r.right, 64);
    EXPECT_EQ(r.bottom, 32);
}

TEST_F(DeviceMock, WrappedBackBufferHasNoFormatButReportsItsSize)
{
    makeDevice(64, 32);
    Texture2D* back = device->GetBackbufferRenderTargetView()->GetTexture();
    // The back buffer texture wraps a native object obtained from the swap chain and has no engine
    // format to report, so asking raises instead of returning a placeholder.
    rat::expectRaise([&] { back->GetFormat(); }, "This texture does not have a format",
                     "Rastel::DX10Texture2D::GetFormat");
    // Size does not depend on that format and is still answered.
    EXPECT_EQ(back->GetWidth(), 64);
    EXPECT_EQ(back->GetHeight(), 32);
    Texture2D* depth = device->GetBackbufferDepthStencilView()->GetTexture();
    rat::expectRaise([&] { depth->GetFormat(); }, "This texture does not have a format", "");
    // The depth texture reports a single sample although its view is of the multisampled kind.
    EXPECT_EQ(depth->GetMultiSamples(), 1);
}

TEST_F(DeviceMock, PresentWaitsForOneBlankWhenAsked)
{
    makeDevice();
    EXPECT_EQ(device->Present(true), NativeGL::S_OK);
    // The two recorded values are the sync interval and the flags; waiting for a blank means an
    // interval of 1.
    EXPECT_EQ(recorder.last(CallKind::Present)->values, (std::vector<int64_t>{1, 0}));
    device->Present(false);
    EXPECT_EQ(recorder.last(CallKind::Present)->values, (std::vector<int64_t>{0, 0}));
    recorder.failNext(CallKind::Present);
    // A failed present is handed back as the native result and does not raise, unlike the creation
    // failures.
    EXPECT_EQ(device->Present(true), NativeGL::E_FAIL);
}

TEST_F(DeviceMock, MultisampleQualityLevels)
{
    makeDevice();
    EXPECT_EQ(device->GetMultisampleQualityLevels(Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 4), 1);
    // The call receives the native format, 28, and the sample count.
    EXPECT_EQ(recorder.last(CallKind::CheckMultisampleQualityLevels)->values, (std::vector<int64_t>{28, 4}));
    recorder.failNext(CallKind::CheckMultisampleQualityLevels);
    // Only a failed native query raises; otherwise the native answer is returned as the number of
    // levels.
    rat::expectRaise([&] { device->GetMultisampleQualityLevels(Quor::FormatR_32_Float, 4); },
                     "Failed to check multisample quality levels", "Rastel::DX10Device::GetMultisampleQualityLevels");
}

// ---------------------------------------------------------------------------------
// Buffers

TEST_F(DeviceMock, CreateBufferChecksBindFlagsAndMasksThem)
{
    makeDevice();
    // A buffer needs the vertex bit (1) or the index bit (2). Stream output (16) is kept beside
    // one of them, as in 17, but refused alone, and an unrelated bit is dropped: 0x81 reaches the
    // native call as 0x1.
    const struct {
        int flags;
        bool accepted;
        int native;
    } cases[] = {{1, true, 0x1}, {2, true, 0x2}, {17, true, 0x11}, {3, true, 0x3}, {0x81, true, 0x1},
                 {4, false, 0},  {16, false, 0}, {0, false, 0},    {8, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        if (c.accepted) {
            Quor::Managed<Buffer> b = device->CreateBuffer(static_cast<BindFlags>(c.flags), UsageDefault, 32, nullptr);
            // The recorded values are the size in bytes, the native usage and the masked bind
            // flags.
            EXPECT_EQ(recorder.last(CallKind::CreateBuffer)->values, (std::vector<int64_t>{32, 0, c.native}));
            EXPECT_EQ(static_cast<DX10Buffer*>(b.GetPointer())->GetSizeInBytes(), 32);
        } else {
            // The count is taken first so that the refusal can be shown to happen before any
            // native buffer is requested.
            const size_t before = recorder.count(CallKind::CreateBuffer);
            rat::expectRaise([&] { device->CreateBuffer(static_cast<BindFlags>(c.flags), UsageDefault, 32, nullptr); },
                             "Unsupported bindFlags", "Rastel::DX10Device::CreateBuffer");
            EXPECT_EQ(recorder.count(CallKind::CreateBuffer), before);
        }
    }
}

TEST_F(DeviceMock, BufferUsagesTranslateAndUnknownOnesRaise)
{
    makeDevice();
    // The first entry only fills index 0, because usages start at 1. Each native value is one
    // lower, so usage 3 becomes 2.
    const int expected[] = {0, 0, 1, 2, 3}; // native usage of 1..4
    for (int usage = 1; usage <= 4; ++usage) {
        Quor::Managed<Buffer> b = device->CreateBuffer(BindVertexBuffer, static_cast<Usage>(usage), 16, nullptr);
        EXPECT_EQ(recorder.last(CallKind::CreateBuffer)->values.at(1), expected[usage]);
    }
    // The values just outside the range on both sides and a negative one have to raise and not be
    // passed on.
    for (int usage : {0, 5, -1})
        rat::expectRaise([&] { device->CreateBuffer(BindVertexBuffer, static_cast<Usage>(usage), 16, nullptr); },
                         "Unknown Usage", "Rastel::UsageToDXUsage");
}

TEST_F(DeviceMock, BufferCreationFailureAndUpdates)
{
    makeDevice();
    recorder.failNext(CallKind::CreateBuffer);
    // The message speaks of a vertex buffer for an index buffer too; the text does not depend on
    // the bind flags.
    rat::expectRaise([&] { device->CreateBuffer(BindIndexBuffer, UsageDefault, 16, nullptr); },
                     "Error creating vertex buffer", "Rastel::DX10Buffer::DX10Buffer");
    // No failure is injected here; the negative size itself has to lead to the creation error.
    rat::expectRaise([&] { device->CreateBuffer(BindVertexBuffer, UsageDefault, -4, nullptr); },
                     "Error creating vertex buffer", "Rastel::DX10Buffer::DX10Buffer");

    const uint8_t initial[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Quor::Managed<Buffer> b = device->CreateBuffer(BindVertexBuffer, UsageDefault, 8, initial);
    EXPECT_THAT(lastText(CallKind::CreateBuffer), HasSubstr("data=yes"));
    NativeGL::ID3D10Buffer* native = static_cast<DX10Buffer*>(b.GetPointer())->GetNativeBuffer();
    std::vector<uint8_t> contents;
    // The recording backend keeps contents as well as calls, so data can be read back without a
    // graphics driver.
    ASSERT_EQ(NativeGL::ReadSubresource(device->GetNativeDevice(), native, 0, contents), NativeGL::S_OK);
    EXPECT_EQ(contents, std::vector<uint8_t>(initial, initial + 8));

    const uint8_t whole[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    b->Update(whole);
    // An update without a range gives no box, which natively means the entire buffer.
    EXPECT_THAT(lastText(CallKind::UpdateSubresource), HasSubstr("box=null"));
    const uint8_t part[2] = {42, 43};
    b->Update(part, 2, 4);
    // Native boxes have three dimensions, so a byte range becomes the x range while y and z run
    // from 0 to 1.
    EXPECT_THAT(lastText(CallKind::UpdateSubresource), HasSubstr("box=2,0,0-4,1,1"));
    ASSERT_EQ(NativeGL::ReadSubresource(device->GetNativeDevice(), native, 0, contents), NativeGL::S_OK);
    // The end offset is exclusive: the range from 2 to 4 changes bytes 2 and 3 and leaves byte 4
    // as it was.
    EXPECT_EQ(contents, (std::vector<uint8_t>{9, 9, 42, 43, 9, 9, 9, 9}));
}

// ---------------------------------------------------------------------------------
// Textures

TEST_F(DeviceMock, TextureDescriptions)
{
    makeDevice();
    uint8_t texels[16 * 16 * 4] = {};
    // The pitch of 64 is 16 texels of 4 bytes.
    const Quor::Surface level0 = {16, 8, 64, texels};
    // Only the shader resource bit, 8, is expected in the native description; the extra 0x100 has
    // to be masked out.
    Quor::Managed<Texture2D> t2 =
        device->CreateTexture2D(static_cast<BindFlags>(8 | 0x100), Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 1, &level0);
    EXPECT_THAT(lastText(CallKind::CreateTexture2D),
                HasSubstr("Width=16 Height=8 MipLevels=1 ArraySize=1 Format=28 Samples=1/0 Usage=0 BindFlags=0x8 "
                          "CPUAccess=0x0 Misc=0x0 data=yes"));
    // A texture created through the device remembers its engine format, unlike the wrapped back
    // buffer.
    EXPECT_EQ(t2->GetFormat(), Quor::FormatRGBA_8_8_8_8_UInt_Normalize);

    Quor::Managed<Texture2D> ms =
        device->CreateTexture2DMultisample(static_cast<BindFlags>(40), Quor::FormatR_32_Float, 8, 4, 4, 3);
    EXPECT_THAT(lastText(CallKind::CreateTexture2D), HasSubstr("MipLevels=1 ArraySize=1 Format=41 Samples=4/0"));
    // The object reports the count and quality it was asked for, while the native description
    // above carries quality 0.
    EXPECT_EQ(ms->GetMultiSamples(), 4);
    EXPECT_EQ(ms->GetMultiSampleQuality(), 3);

    const Surface1D line = {32, 128, texels};
    Quor::Managed<Texture1D> t1 = device->CreateTexture1D(BindShaderResource, Quor::FormatR_8_UInt_Normalize, 1, &line);
    EXPECT_THAT(lastText(CallKind::CreateTexture1D),
                HasSubstr("Width=32 MipLevels=1 ArraySize=1 Format=61 BindFlags=0x8 Misc=0x0 data=yes"));

    // This overload takes sizes in place of level data, so the texture is created empty and the
    // record says data=no.
    Quor::Managed<Texture3D> t3 =
        device->CreateTexture3D(BindShaderResource, Quor::FormatRGBA_16_16_16_16_Float, 4, 4, 2, 1);
    EXPECT_THAT(lastText(CallKind::CreateTexture3D),
                HasSubstr("Width=4 Height=4 Depth=2 MipLevels=1 Format=10 BindFlags=0x8 data=no"));

    // A cube is natively a 2D texture with six array slices and the cube flag, 0x4. The level
    // count of 0 asks for a full chain.
    Quor::Managed<TextureCube> cube = device->CreateTextureCube(BindShaderResource, Quor::FormatR_16_Float, 8, 0);
    EXPECT_THAT(lastText(CallKind::CreateTexture2D),
                HasSubstr("Width=8 Height=8 MipLevels=0 ArraySize=6 Format=54 Samples=1/0 Usage=0 BindFlags=0x8 "
                          "CPUAccess=0x0 Misc=0x4 data=no"));
    // The answer is the real number of levels, 8, 4, 2 and 1, and not the 0 that was passed in.
    EXPECT_EQ(static_cast<DX10TextureCube*>(cube.GetPointer())->GetLevelCount(), 4); // full chain of 8x8
}

TEST_F(DeviceMock, EachTextureKindReportsItsCreationFailure)
{
    makeDevice();
    // Each case names the native call that is made to fail and the constructor expected to raise.
    // The cube shares its native call with the 2D texture, so only message and function tell them
    // apart.
    const struct {
        CallKind kind;
        std::function<void()> create;
        const char* message;
        const char* function;
    } cases[] = {
        {CallKind::CreateTexture1D, [&] { device->CreateTexture1D(BindShaderResource, Quor::FormatR_32_Float, 8, 1); },
         "Unable to create Texture1D", "Rastel::DX10Texture1D::DX10Texture1D"},
        {CallKind::CreateTexture2D,
         [&] { device->CreateTexture2D(BindShaderResource, Quor::FormatR_32_Float, 8, 8, 1); },
         "Unable to create Texture2D", "Rastel::DX10Texture2D::DX10Texture2D"},
        {CallKind::CreateTexture3D,
         [&] { device->CreateTexture3D(BindShaderResource, Quor::FormatR_32_Float, 8, 8, 8, 1); },
         "Unable to create Texture3D", "Rastel::DX10Texture3D::DX10Texture3D"},
        {CallKind::CreateTexture2D,
         [&] { device->CreateTextureCube(BindShaderResource, Quor::FormatR_32_Float, 8, 1); },
         "Unable to create TextureCube", "Rastel::DX10TextureCube::DX10TextureCube"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        recorder.failNext(c.kind);
        rat::expectRaise(c.create, c.message, c.function);
    }
    // Level-data forms without any level are refused the same way.
    rat::expectRaise([&] { device->CreateTexture2D(BindShaderResource, Quor::FormatR_32_Float, 0, nullptr); },
                     "Unable to create Texture2D", "Rastel::DX10Texture2D::DX10Texture2D");
    // The same with a valid pointer shows that the level count decides and not the pointer.
    const Quor::Surface none[1] = {};
    rat::expectRaise([&] { device->CreateTexture2D(BindShaderResource, Quor::FormatR_32_Float, 0, none); },
                     "Unable to create Texture2D", "Rastel::DX10Texture2D::DX10Texture2D");
    // An unsupported format raises before anything native.
    const size_t before = recorder.count(CallKind::CreateTexture2D);
    // The format is translated while the description is being built, so the translation error
    // appears in place of the creation error.
    rat::expectRaise(
        [&] { device->CreateTexture2D(BindShaderResource, Quor::FormatRGB_8_8_8_UInt_Normalize, 4, 4, 1); },
        "FormatRGB_8_8_8_UInt_Normalize is not supported in DXGI", "Rastel::QuorFormatToDXGI_FORMAT");
    EXPECT_EQ(recorder.count(CallKind::CreateTexture2D), before);
}

TEST_F(DeviceMock, CubeFacesOfTheFirstLevelMustMatch)
{
    makeDevice();
    uint8_t texels[8 * 8 * 4] = {};
    // Builds one level with six equal faces. They all share the same zeroed bytes, since only the
    // sizes matter in this test.
    auto cubeLevel = [&](int size) {
        CubeSurface s;
        for (Quor::Surface& f : s.Faces)
            f = {size, size, size * 4, texels};
        return s;
    };
    // Face 0 is the one the others are compared with, so the loop starts at 1 and spoils a single
    // face at a time.
    for (int face = 1; face < 6; ++face) {
        for (int dimension = 0; dimension < 2; ++dimension) {
            // The trace number joins both loop counters: 31 means face 3 with a wrong height.
            SCOPED_TRACE(face * 10 + dimension);
            // A fresh level for each round keeps the previous change from staying in place; width
            // is shrunk for dimension 0 and height for dimension 1.
            CubeSurface level = cubeLevel(8);
            (dimension == 0 ? level.Faces[face].Width : level.Faces[face].Height) = 4;
            rat::expectRaise([&] { device->CreateTextureCube(BindShaderResource, Quor::FormatR_32_Float, 1, &level); },
                             "cubemap faces must have the same size", "Rastel::DX10TextureCube::DX10TextureCube");
        }
    }
    // Later levels are not compared.
    CubeSurface levels[2] = {cubeLevel(8), cubeLevel(4)};
    // The creation below has to succeed in spite of this mismatch.
    levels[1].Faces[3].Width = 1;
    Quor::Managed<TextureCube> cube = device->CreateTextureCube(BindShaderResource, Quor::FormatR_32_Float, 2, levels);
    EXPECT_THAT(lastText(CallKind::CreateTexture2D), HasSubstr("Width=8 Height=8 MipLevels=2 ArraySize=6"));
    // The cube's size comes from the first level.
    EXPECT_EQ(static_cast<DX10TextureCube*>(cube.GetPointer())->GetSize(), 8);
}

// ---------------------------------------------------------------------------------
// Views

TEST_F(DeviceMock, ShaderResourceViewDefaults)
{
    makeDevice();
    // The storage is typeless so that one texture can be viewed both in its own format and as
    // float; eight levels are the full chain of 128.
    Quor::Managed<Texture2D> t = device->CreateTexture2D(BindShaderResource, Quor::FormatR_32_Typeless, 128, 128, 8);
    // An unspecified format falls back to the texture's own, 39, and a level count of -1 stands
    // for all levels from the first one on.
    Quor::Managed<ShaderResourceView> all = t->CreateShaderResourceView(0, -1, Quor::FormatUnspecified);
    EXPECT_THAT(lastText(CallKind::CreateShaderResourceView),
                HasSubstr("Format=39 Dimension=4 MostDetailedMip=0 MipLevels=8"));
    EXPECT_EQ(all->GetTexture(), t.GetPointer());
    // Explicit arguments pass through unchanged: two levels are skipped and three are shown in
    // format 41, 32-bit float.
    Quor::Managed<ShaderResourceView> asFloat = t->CreateShaderResourceView(2, 3, Quor::FormatR_32_Float);
    EXPECT_THAT(lastText(CallKind::CreateShaderResourceView),
                HasSubstr("Format=41 Dimension=4 MostDetailedMip=2 MipLevels=3"));
    // Starting at level 3 of 8 leaves 8 - 3 = 5 levels.
    Quor::Managed<ShaderResourceView> rest = t->CreateShaderResourceView(3, -1, Quor::FormatUnspecified);
    EXPECT_THAT(lastText(CallKind::CreateShaderResourceView), HasSubstr("MostDetailedMip=3 MipLevels=5"));

    // The default view is made once and kept.
    const size_t before = recorder.count(CallKind::CreateShaderResourceView);
    // Two requests return the same pointer and cost one native call, so callers can ask for the
    // view in each frame.
    ShaderResourceView* first = t->GetShaderResourceView();
    EXPECT_EQ(t->GetShaderResourceView(), first);
    EXPECT_EQ(recorder.count(CallKind::CreateShaderResourceView), before + 1);

    // Dimension tells the shader what kind of texture it sees: 8 is a 3D texture, 9 a cube and 2 a
    // 1D texture.
    Quor::Managed<Texture3D> t3 = device->CreateTexture3D(BindShaderResource, Quor::FormatR_8_UInt, 4, 4, 4, 3);
    t3->GetShaderResourceView();
    EXPECT_THAT(lastText(CallKind::CreateShaderResourceView), HasSubstr("Format=62 Dimension=8"));
    // The value at index 3 is the number of levels in the view, which the default view takes from
    // the texture.
    EXPECT_EQ(recorder.last(CallKind::CreateShaderResourceView)->values.at(3), 3);
    Quor::Managed<TextureCube> cube = device->CreateTextureCube(BindShaderResource, Quor::FormatR_8_UInt, 4, 2);
    cube->GetShaderResourceView();
    EXPECT_THAT(lastText(CallKind::CreateShaderResourceView), HasSubstr("Format=62 Dimension=9"));
    // A cube is stored as a 2D array, but its view counts levels per face, so 2 is expected and
    // not 12.
    EXPECT_EQ(recorder.last(CallKind::CreateShaderResourceView)->values.at(3), 2);
    Quor::Managed<Texture1D> t1 = device->CreateTexture1D(BindShaderResource, Quor::FormatR_8_UInt, 16, 5);
    t1->GetShaderResourceView();
    EXPECT_THAT(lastText(CallKind::CreateShaderResourceView), HasSubstr("Format=62 Dimension=2"));
    EXPECT_EQ(recorder.last(CallKind::CreateShaderResourceView)->values.at(3), 5);
}

TEST_F(DeviceMock, ViewCreationFailuresNameTheirOperation)
{
    makeDevice();
    Quor::Managed<Texture1D> t1 = device->CreateTexture1D(BindShaderResource, Quor::FormatR_8_UInt, 16, 1);
    // 104 is 8 + 32 + 64, shader resource, render target and depth stencil, so that each kind of
    // view can be requested and fails only because of the injected failure.
    Quor::Managed<Texture2D> t2 =
        device->CreateTexture2D(static_cast<BindFlags>(104), Quor::FormatR_32_Typeless, 8, 8, 1);
    Quor::Managed<Texture3D> t3 = device->CreateTexture3D(BindShaderResource, Quor::FormatR_8_UInt, 4, 4, 4, 1);
    Quor::Managed<TextureCube> tc = device->CreateTextureCube(BindShaderResource, Quor::FormatR_8_UInt, 4, 1);
    // Each case pairs the native call that fails with the method that has to name itself in the
    // error. The device's own view functions use the same messages as the texture's but a
    // different function name.
    const struct {
        CallKind kind;
        std::function<void()> create;
        const char* message;
        const char* function;
    } cases[] = {
        {CallKind::CreateShaderResourceView, [&] { t1->CreateShaderResourceView(0, -1, Quor::FormatUnspecified); },
         "Unable to create resource view", "Rastel::DX10Texture1D::CreateShaderResourceView"},
        {CallKind::CreateShaderResourceView, [&] { t2->CreateShaderResourceView(0, -1, Quor::FormatUnspecified); },
         "Unable to create resource view", "Rastel::DX10Texture2D::CreateShaderResourceView"},
        {CallKind::CreateShaderResourceView, [&] { t3->CreateShaderResourceView(0, -1, Quor::FormatUnspecified); },
         "Unable to create resource view", "Rastel::DX10Texture3D::CreateShaderResourceView"},
        {CallKind::CreateShaderResourceView, [&] { tc->CreateShaderResourceView(0, -1, Quor::FormatUnspecified); },
         "Unable to create resource view", "Rastel::DX10TextureCube::CreateShaderResourceView"},
        {CallKind::CreateRenderTargetView, [&] { t2->CreateRenderTargetView(0, Quor::FormatR_32_Float); },
         "CreateRenderTargetView() failed", "Rastel::DX10Texture2D::CreateRenderTargetView"},
        {CallKind::CreateDepthStencilView, [&] { t2->CreateDepthStencilView(0, Quor::FormatD_32_Float); },
         "CreateDepthStencilView() failed", "Rastel::DX10Texture2D::CreateDepthStencilView"},
        {CallKind::CreateRenderTargetView,
         [&] { device->CreateRenderTargetView(t2.GetPointer(), 0, Quor::FormatR_32_Float); },
         "CreateRenderTargetView() failed", "Rastel::DX10Device::CreateRenderTargetView"},
        {CallKind::CreateDepthStencilView,
         [&] { device->CreateDepthStencilView(t2.GetPointer(), 0, Quor::FormatD_32_Float); },
         "CreateDepthStencilView() failed", "Rastel::DX10Device::CreateDepthStencilView"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // The failure is set right before the call, and each case uses it up, so the cases do not
        // disturb each other.
        recorder.failNext(c.kind);
        rat::expectRaise(c.create, c.message, c.function);
    }
    // For 3D textures and cubes, these views are refused by the layer itself, so no native failure
    // has to be injected.
    const struct {
        std::function<void()> call;
        const char* function;
    } unimplemented[] = {
        {[&] { t3->CreateRenderTargetView(0, Quor::FormatUnspecified); },
         "Rastel::DX10Texture3D::CreateRenderTargetView"},
        {[&] { t3->CreateDepthStencilView(0, Quor::FormatUnspecified); },
         "Rastel::DX10Texture3D::CreateDepthStencilView"},
        {[&] { tc->CreateRenderTargetView(0, Quor::FormatUnspecified); },
         "Rastel::DX10TextureCube::CreateRenderTargetView"},
        {[&] { tc->CreateDepthStencilView(0, Quor::FormatUnspecified); },
         "Rastel::DX10TextureCube::CreateDepthStencilView"},
    };
    for (const auto& u : unimplemented)
        rat::expectRaise(u.call, "Not implemented", u.function);
}

TEST_F(DeviceMock, RenderTargetAndDepthViewsOfSingleAndMultisampledTextures)
{
    makeDevice();
    Quor::Managed<Texture2D> single =
        device->CreateTexture2D(static_cast<BindFlags>(72), Quor::FormatR_32_Typeless, 8, 8, 2);
    // A single-sampled texture gets dimension 3, the plain 2D kind, together with the requested
    // level.
    Quor::Managed<DepthStencilView> dsv = single->CreateDepthStencilView(1, Quor::FormatD_32_Float);
    EXPECT_THAT(lastText(CallKind::CreateDepthStencilView), HasSubstr("Format=40 Dimension=3 MipSlice=1"));
    EXPECT_EQ(dsv->GetTexture(), single.GetPointer());
    // The texture's default view uses level 0 and the texture's own format, 39, where the explicit
    // view above chose a depth format.
    DepthStencilView* own = single->GetDepthStencilView();
    EXPECT_THAT(lastText(CallKind::CreateDepthStencilView), HasSubstr("Format=39 Dimension=3 MipSlice=0"));
    // As with shader resource views, the second request returns the stored object.
    EXPECT_EQ(single->GetDepthStencilView(), own);

    Quor::Managed<Texture2D> ms = device->CreateTexture2DMultisample(
        static_cast<BindFlags>(40), Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 8, 8, 4, 0);
    // More than one sample switches the view to dimension 6, the multisampled kind for render
    // targets.
    ms->GetRenderTargetView();
    EXPECT_THAT(lastText(CallKind::CreateRenderTargetView), HasSubstr("Format=28 Dimension=6"));
    // The device's function has to make the same choice of format and dimension as the texture's
    // own method.
    Quor::Managed<RenderTargetView> viaDevice =
        device->CreateRenderTargetView(ms.GetPointer(), 0, Quor::FormatUnspecified);
    EXPECT_THAT(lastText(CallKind::CreateRenderTargetView), HasSubstr("Format=28 Dimension=6"));
    // Shader resource views use the number 6 for multisampled textures as well.
    ms->GetShaderResourceView();
    EXPECT_THAT(lastText(CallKind::CreateShaderResourceView), HasSubstr("Format=28 Dimension=6"));
}

TEST_F(DeviceMock, ClearsAndCopies)
{
    makeDevice();
    RenderTargetView* rtv = device->GetBackbufferRenderTargetView();
    rtv->Clear(Quor::Vector4(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_THAT(lastText(CallKind::ClearRenderTargetView), HasSubstr("0.25, 0.5, 0.75, 1)"));
    DepthStencilView* dsv = device->GetBackbufferDepthStencilView();
    dsv->Clear(0.5f, 7);
    // The first number is the set of parts to clear: 1 for depth, 2 for stencil, 3 for both. Depth
    // and stencil values follow.
    EXPECT_THAT(lastText(CallKind::ClearDepthStencilView), HasSubstr(", 3, 0.5, 7)"));
    dsv->ClearDepth(1.0f);
    // When only depth is cleared, the stencil value is passed as 0 and the flag keeps it from
    // being used.
    EXPECT_THAT(lastText(CallKind::ClearDepthStencilView), HasSubstr(", 1, 1, 0)"));
    dsv->ClearStencil(9);
    // The reverse case: the flag is 2, so the depth of 0 in the call has no effect.
    EXPECT_THAT(lastText(CallKind::ClearDepthStencilView), HasSubstr(", 2, 0, 9)"));

    Quor::Managed<Texture2D> a = device->CreateTexture2D(BindShaderResource, Quor::FormatR_32_Float, 4, 4, 1);
    Quor::Managed<Texture2D> b = device->CreateTexture2D(BindShaderResource, Quor::FormatR_32_Float, 4, 4, 1);
    Quor::Managed<Texture3D> c = device->CreateTexture3D(BindShaderResource, Quor::FormatR_32_Float, 4, 4, 4, 1);
    a->CopyFrom(b.GetPointer());
    const NativeGL::RecordedCall* copy = recorder.last(CallKind::CopyResource);
    ASSERT_NE(copy, nullptr);
    // The destination comes first and the source second; the order matters because swapping them
    // would overwrite the source.
    EXPECT_EQ(copy->objects,
              (std::vector<const void*>{static_cast<DX10Texture2D*>(a.GetPointer())->GetNativeTexture(),
                                        static_cast<DX10Texture2D*>(b.GetPointer())->GetNativeTexture()}));
    // 2D textures implement copying but accept only certain source types, so this message differs
    // from the general one below.
    rat::expectRaise([&] { a->CopyFrom(c.GetPointer()); }, "Texture::CopyFrom(): Unsupported source resource type",
                     "Rastel::DX10Texture2D::CopyFrom");
    Quor::Managed<Buffer> buffer = device->CreateBuffer(BindVertexBuffer, UsageDefault, 16, nullptr);
    // Buffers and 3D textures do not provide their own copy, and the error therefore names the
    // base class.
    rat::expectRaise([&] { buffer->CopyFrom(a.GetPointer()); }, "CopyFrom() not supported for this resource type",
                     "Rastel::Resource::CopyFrom");
    rat::expectRaise([&] { c->CopyFrom(a.GetPointer()); }, "CopyFrom() not supported for this resource type",
                     "Rastel::Resource::CopyFrom");

    // The null data pointer is harmless to this check, which looks only at the box that was
    // recorded.
    a->Update(0, nullptr, 16);
    EXPECT_THAT(lastText(CallKind::UpdateSubresource), HasSubstr("box=null"));
    float row[2] = {1, 2};
    // The arguments are level, left, top, right, bottom, data and pitch. Columns 1 and 2 of row 2
    // are two floats, which is the pitch of 8 bytes.
    a->Update(0, 1, 2, 3, 3, row, 8);
    EXPECT_THAT(lastText(CallKind::UpdateSubresource), HasSubstr("box=1,2,0-3,3,1"));
}

TEST_F(DeviceMock, ResourceTypes)
{
    makeDevice();
    Quor::Managed<Buffer> b = device->CreateBuffer(BindVertexBuffer, UsageDefault, 16, nullptr);
    Quor::Managed<Texture1D> t1 = device->CreateTexture1D(BindShaderResource, Quor::FormatR_8_UInt, 16, 1);
    Quor::Managed<Texture2D> t2 = device->CreateTexture2D(BindShaderResource, Quor::FormatR_8_UInt, 4, 4, 1);
    Quor::Managed<Texture3D> t3 = device->CreateTexture3D(BindShaderResource, Quor::FormatR_8_UInt, 4, 4, 4, 1);
    Quor::Managed<TextureCube> tc = device->CreateTextureCube(BindShaderResource, Quor::FormatR_8_UInt, 4, 1);
    // The types are compared with plain numbers, so reordering the enumeration would be caught
    // here.
    EXPECT_EQ(b->GetType(), 1);
    EXPECT_EQ(t1->GetType(), 7);
    EXPECT_EQ(t2->GetType(), 8);
    EXPECT_EQ(t3->GetType(), 9);
    EXPECT_EQ(tc->GetType(), 10);
}

TEST_F(DeviceMock, ObjectsReleaseTheirNativeObjects)
{
    makeDevice();
    // The device already holds native objects, so the counts below are relative to this number.
    const size_t base = recorder.liveObjects();
    {
        Quor::Managed<Texture2D> t = device->CreateTexture2D(static_cast<BindFlags>(40), Quor::FormatR_8_UInt, 4, 4, 1);
        t->GetShaderResourceView();
        t->GetRenderTargetView();
        // Views made by this method are not the stored default, so this one adds a native object
        // although a shader resource view already exists.
        Quor::Managed<ShaderResourceView> extra = t->CreateShaderResourceView(0, 1, Quor::FormatUnspecified);
        Quor::Managed<Buffer> b = device->CreateBuffer(BindVertexBuffer, UsageDefault, 16, nullptr);
        // The five are the texture, its two default views, the extra view and the buffer.
        EXPECT_EQ(recorder.liveObjects(), base + 5);
        extra = nullptr;
    }
    // Leaving the block has to bring the count back to the start, which includes the default views
    // that only the texture held.
    EXPECT_EQ(recorder.liveObjects(), base);
}

} // namespace
