// The screen passes against the recording backend of the native graphics layer:
// what they hand the device, counted call by call. The built screen-pass programs
// are loaded from the content folder.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/screenpass.h"
#include "platform/d3d10/d3d10.h"
#include "platform/d3d10/recording.h"
#include "quor/filesystem.h"
#include "quor/selector.h"
#include "rastel/device.h"
#include "rastel/drawable.h"
#include "rastel/dx10/buffer.h"
#include "rastel/dx10/device.h"
#include "rastel/texture.h"

namespace {

NativeGL::Recorder* gRecorder = nullptr;

class RecordingEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Quor::Selector::Init();
        gRecorder = new NativeGL::Recorder();
        NativeGL::UseRecordingBackend(gRecorder);
        Ostra::CacheFileSystem = new Quor::NativeFileSystem(Quor::String(NIMBRA_RUN_DIR "/cache"));
        try {
            Ostra::Device = Rastel::CreateGraphicsDevice(Ostra::ScreenSize.x, Ostra::ScreenSize.y);
            Ostra::SetupScreenPasses();
        } catch (const Quor::Exception&) {
            FAIL() << "set-up on the recording backend failed";
        }
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new RecordingEnvironment());

std::vector<float> contents(Rastel::Buffer* buffer)
{
    std::vector<uint8_t> bytes;
    auto* device = static_cast<Rastel::DX10Device*>(Ostra::Device);
    auto* native = dynamic_cast<Rastel::DX10Buffer*>(buffer);
    EXPECT_NE(native, nullptr);
    if (!native ||
        NativeGL::ReadSubresource(device->GetNativeDevice(), native->GetNativeBuffer(), 0, bytes) != NativeGL::S_OK)
        return {};
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
}

} // namespace

TEST(RecordedScreenPasses, TheQuadIsSixClipSpaceVerticesInOneBuffer)
{
    Ostra::SimpleDraw* quad = Ostra::GetScreenQuad();
    ASSERT_NE(quad, nullptr);
    Rastel::Drawable* drawable = quad->GetDrawable();
    EXPECT_EQ(drawable->GetVertexCount(), 6);
    EXPECT_EQ(drawable->GetIndexBuffer(), nullptr);
    EXPECT_EQ(drawable->GetVertexBuffer(1), nullptr);
    EXPECT_EQ(contents(drawable->GetVertexBuffer(0)), (std::vector<float>{-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1}));
}

// One pass is two full-size draws; two go straight down into the quarter size
// (the full-size pass and the step down, both axes in one draw), then the quarter
// pair's vertical half; three draw the rest there in one more draw of both axes.
TEST(RecordedScreenPasses, BlurPassesGoStraightDownToTheQuarterSize)
{
    const int W = Ostra::ScreenSize.x, H = Ostra::ScreenSize.y;
    Quor::Managed<Rastel::Texture2D> source(Ostra::Device->CreateTexture2D(
        Rastel::BindShaderResource | Rastel::BindRenderTarget, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, W, H, 1));
    Ostra::Blur(source.GetPointer(), 3.5f, 3); // creates the pyramid and the programs
    auto viewports = [] {
        std::vector<std::string> sizes;
        for (const NativeGL::RecordedCall& viewport : gRecorder->callsOf(NativeGL::CallKind::RSSetViewports))
            sizes.push_back(std::to_string(viewport.values.at(3)) + "x" + std::to_string(viewport.values.at(4)));
        return sizes;
    };

    gRecorder->clear();
    Rastel::Texture2D* full = Ostra::Blur(source.GetPointer(), 3.5f, 1);
    EXPECT_EQ(full->GetWidth(), W);
    EXPECT_EQ(gRecorder->count(NativeGL::CallKind::Draw), 2u);
    EXPECT_EQ(viewports(), (std::vector<std::string>{"1280x720", "1280x720"}));

    gRecorder->clear();
    Rastel::Texture2D* result = Ostra::Blur(source.GetPointer(), 3.5f, 3);
    EXPECT_EQ(result->GetWidth(), W / 4);
    EXPECT_EQ(result->GetHeight(), H / 4);
    EXPECT_EQ(gRecorder->count(NativeGL::CallKind::Draw), 2u);
    for (const NativeGL::RecordedCall& draw : gRecorder->callsOf(NativeGL::CallKind::Draw))
        EXPECT_EQ(draw.values, (std::vector<int64_t>{6, 0}));
    EXPECT_EQ(gRecorder->count(NativeGL::CallKind::CreateTexture2D), 0u);
    EXPECT_EQ(viewports(), (std::vector<std::string>{"320x180", "320x180"}));
    EXPECT_EQ(gRecorder->count(NativeGL::CallKind::OMSetRenderTargets), 2u);

    gRecorder->clear();
    EXPECT_EQ(Ostra::Blur(source.GetPointer(), 3.5f, 2), result);
    EXPECT_EQ(gRecorder->count(NativeGL::CallKind::Draw), 2u);

    // The last upload holds the quarter pair's vertical half: three taps, one register
    // each (offset x, y, weight). The eight weights 0 1 2 3 3 2 1 0 (over 12) at half-texel
    // steps put 0.25 3 5.5 3 0.25 on five texels; the outer pairs share one read each,
    // placed between their texels by weight.
    const NativeGL::RecordedCall* upload = gRecorder->last(NativeGL::CallKind::UpdateSubresource);
    ASSERT_NE(upload, nullptr);
    const auto* buffer = static_cast<NativeGL::ID3D10Resource*>(const_cast<void*>(upload->objects.at(0)));
    std::vector<uint8_t> bytes;
    ASSERT_EQ(NativeGL::ReadSubresource(static_cast<Rastel::DX10Device*>(Ostra::Device)->GetNativeDevice(),
                                        const_cast<NativeGL::ID3D10Resource*>(buffer), 0, bytes),
              NativeGL::S_OK);
    ASSERT_GE(bytes.size(), 48u);
    std::vector<float> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    const float step = (1.0f + 0.25f / 3.25f) / (H / 4);
    const float expected[3][3] = {{0, -step, 3.25f / 12}, {0, 0, 5.5f / 12}, {0, step, 3.25f / 12}};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(f[k * 4 + c], expected[k][c], 1e-6) << k << "," << c;
}

TEST(RecordedFramebuffers, ASetThatFailsHalfWayLeavesNothingBehind)
{
    Ostra::FramebufferDesc desc = Ostra::FramebufferDesc::ColorAndDepth(16, 8);
    desc.ColorFormats[1] = Quor::FormatRGBA_8_8_8_8_UInt_Normalize;
    Ostra::Framebuffer fb(desc);

    const size_t live = gRecorder->liveObjects();
    gRecorder->failNext(NativeGL::CallKind::CreateDepthStencilView);
    EXPECT_THROW(fb.Lock(), Quor::Exception);
    EXPECT_FALSE(fb.IsLocked());
    EXPECT_EQ(gRecorder->liveObjects(), live); // both colour textures, their views and the depth texture released
    gRecorder->clearFailures();

    gRecorder->clear();
    fb.Lock();
    EXPECT_EQ(gRecorder->count(NativeGL::CallKind::CreateTexture2D), 3u);
    EXPECT_EQ(gRecorder->count(NativeGL::CallKind::CreateRenderTargetView), 2u);
    EXPECT_EQ(gRecorder->count(NativeGL::CallKind::CreateDepthStencilView), 1u);
    fb.Unlock();
    gRecorder->clear();
    fb.Lock(); // from the pool: nothing is created
    EXPECT_EQ(gRecorder->count(NativeGL::CallKind::CreateTexture2D), 0u);
}
