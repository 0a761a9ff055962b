// The framebuffer pool on the headless device: which sets locks hand out, the
// packed render targets, clears read back, and the not-locked errors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/screenpass.h"
#include "rastel/device.h"
#include "rastel/output.h"
#include "rastel/texture.h"
#include "render_test_util.h"

using namespace rendertest;
using Ostra::Framebuffer;
using Ostra::FramebufferDesc;

namespace {

// Sizes differ between tests so that no test sees another's free sets.
FramebufferDesc colorDesc(int width, int height)
{
    // Target 0 is the one format set here. Everything else keeps its default, which the tests
    // below rely on to mean no further colour targets and no depth buffer.
    FramebufferDesc d;
    d.Width = width;
    d.Height = height;
    d.ColorFormats[0] = Quor::FormatRGBA_8_8_8_8_UInt_Normalize;
    return d;
}

// The index counts floats, not bytes, so index 3 reads bytes 12 to 15. Nothing checks the range:
// data must hold at least (index + 1) * 4 bytes. Copying the bytes avoids reading a float through
// a byte pointer.
float readFloat(const std::vector<uint8_t>& data, size_t index)
{
    float f;
    std::memcpy(&f, data.data() + index * 4, 4);
    return f;
}

} // namespace

TEST(FramebufferPool, LockUnlockLockReturnsTheSameSet)
{
    Framebuffer fb(colorDesc(5, 3));
    fb.Lock();
    // Kept as a plain pointer across the Unlock and compared afterwards, so the test depends on
    // the pool keeping a released set rather than destroying it.
    Ostra::SharedFramebuffer* first = fb.GetShared();
    Rastel::Texture2D* color = fb.GetColorBuffer();
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->GetWidth(), 5);
    EXPECT_EQ(color->GetHeight(), 3);
    fb.Unlock();
    EXPECT_FALSE(fb.IsLocked());
    fb.Lock();
    EXPECT_EQ(fb.GetShared(), first);
    EXPECT_EQ(fb.GetColorBuffer(), color);
    EXPECT_EQ(fb.GetOutput(), first->Output);
}

TEST(FramebufferPool, EqualDescriptionsLockedTogetherGetTwoSetsReusedFirstInFirstOut)
{
    Framebuffer a(colorDesc(6, 3)), b(colorDesc(6, 3));
    a.Lock();
    b.Lock();
    Ostra::SharedFramebuffer* setA = a.GetShared();
    Ostra::SharedFramebuffer* setB = b.GetShared();
    EXPECT_NE(setA, setB);
    EXPECT_NE(a.GetColorBuffer(), b.GetColorBuffer());

    b.Unlock(); // released first, so taken first
    a.Unlock();
    // New framebuffers instead of a and b, so a match has to come from the equal description and
    // not from a framebuffer that remembers its last set.
    Framebuffer c(colorDesc(6, 3)), d(colorDesc(6, 3)), e(colorDesc(6, 3));
    c.Lock();
    EXPECT_EQ(c.GetShared(), setB);
    d.Lock();
    EXPECT_EQ(d.GetShared(), setA);
    e.Lock(); // the pool is empty again: a third set
    EXPECT_NE(e.GetShared(), setA);
    EXPECT_NE(e.GetShared(), setB);
}

TEST(FramebufferPool, DescriptionsDifferingOnlyInDepthViewFormatGetDifferentSets)
{
    FramebufferDesc plain = colorDesc(7, 3);
    plain.DepthFormat = Quor::FormatD_32_Float;
    // The copy keeps size, colour and depth format equal, which leaves the view format as the sole
    // difference between the two descriptions.
    FramebufferDesc viewed = plain;
    viewed.DepthViewFormat = Quor::FormatD_32_Float;

    Framebuffer a(plain);
    a.Lock();
    Ostra::SharedFramebuffer* setA = a.GetShared();
    EXPECT_NE(setA->DepthTexture, nullptr);
    // A depth format alone is enough for a depth-stencil view, even with the view format left at
    // its default. The shader resource view stays null because no format was asked for it.
    EXPECT_NE(setA->DepthStencilView, nullptr);
    EXPECT_EQ(setA->DepthShaderResourceView, nullptr);
    a.Unlock();

    Framebuffer b(viewed);
    b.Lock();
    // The first set is free at this point, so a lookup that ignored the view format would hand it
    // out here.
    EXPECT_NE(b.GetShared(), setA);
    EXPECT_NE(b.GetShared()->DepthTexture, setA->DepthTexture);
}

TEST(FramebufferPool, AbsentTargetsLeaveTheViewsPackedInTargetOrder)
{
    FramebufferDesc desc;
    desc.Width = 4;
    desc.Height = 4;
    desc.ColorFormats[1] = Quor::FormatRGBA_8_8_8_8_UInt_Normalize;
    Framebuffer fb(desc);
    fb.Lock();
    // GetColorBuffer answers for target 0, so it gives null here although the framebuffer is
    // locked and does have a colour target.
    EXPECT_EQ(fb.GetColorBuffer(), nullptr);
    Rastel::Texture2D* target1 = fb.GetShared()->ColorTextures[1];
    ASSERT_NE(target1, nullptr);
    EXPECT_EQ(fb.GetShared()->ColorTextures[0], nullptr);
    EXPECT_EQ(fb.GetShared()->DepthStencilView, nullptr);

    // Colour target 1 is the output's first render target: an opaque copy lands in it.
    std::vector<uint8_t> pixels;
    // Red rises and green falls by 16 per texel, from (0, 255) at texel 0 to (240, 15) at texel
    // 15. No two texels are alike, so a shifted or flipped copy would not compare equal.
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), {uint8_t(16 * i), uint8_t(255 - 16 * i), 7, 255});
    Quor::Surface level = {4, 4, 16, pixels.data()};
    Quor::Managed<Rastel::Texture2D> source(
        Ostra::Device->CreateTexture2D(Rastel::BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 1, &level));
    // Cleared to zero first, a value no source texel has, so the comparison can succeed only if
    // the blit wrote the target.
    fb.GetShared()->ColorTextures[1]->GetRenderTargetView()->Clear(Quor::Vector4(0, 0, 0, 0));
    Ostra::Blit(source.GetPointer(), fb.GetOutput());
    EXPECT_EQ(ReadTexture(target1, 0), pixels);
}

TEST(FramebufferPool, DestroyingALockedFramebufferReturnsItsSet)
{
    // Declared outside the block because it is compared after the framebuffer is gone. There is no
    // Unlock call: the destructor alone has to give the set back.
    Ostra::SharedFramebuffer* set;
    {
        Framebuffer fb(colorDesc(8, 3));
        fb.Lock();
        set = fb.GetShared();
    }
    Framebuffer other(colorDesc(8, 3));
    other.Lock();
    EXPECT_EQ(other.GetShared(), set);
}

TEST(FramebufferPool, ClearsReachEveryPresentTargetAndTheDepthBuffer)
{
    FramebufferDesc desc = colorDesc(2, 2);
    // Target 1 stays absent between 0 and 2, so the clear has to step over a gap.
    desc.ColorFormats[2] = Quor::FormatRGBA_8_8_8_8_UInt_Normalize;
    // A typeless texture can carry both views: the depth-stencil view reads it as D32 and the
    // shader resource view as R32 float.
    desc.DepthFormat = Quor::FormatR_32_Typeless;
    desc.DepthShaderResourceFormat = Quor::FormatR_32_Float;
    desc.DepthViewFormat = Quor::FormatD_32_Float;
    Framebuffer fb(desc);
    fb.Lock();
    Ostra::SharedFramebuffer* set = fb.GetShared();
    ASSERT_NE(set->DepthShaderResourceView, nullptr);

    fb.Clear(0.0f, 0.2f, 1.0f, 1.0f, 0.25f);
    // 0.2 * 255 = 51, and 1.0 becomes 255.
    const std::vector<uint8_t> cleared = Solid(2, 2, 0, 51, 255, 255);
    EXPECT_EQ(ReadTexture(set->ColorTextures[0], 0), cleared);
    EXPECT_EQ(ReadTexture(set->ColorTextures[2], 0), cleared);
    std::vector<uint8_t> depth = ReadTexture(set->DepthTexture, 0);
    ASSERT_EQ(depth.size(), 16u);
    // Four texels of 4 bytes make the 16 bytes, so index 3 is the last texel.
    EXPECT_FLOAT_EQ(readFloat(depth, 3), 0.25f);

    fb.ClearColorBuffer(1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(ReadTexture(set->ColorTextures[0], 0), Solid(2, 2, 255, 0, 0, 255));
    // ClearColorBuffer reaches target 0 only; target 2 keeps the colour of the full Clear.
    EXPECT_EQ(ReadTexture(set->ColorTextures[2], 0), cleared);
    fb.ClearDepthBuffer(0.75f);
    EXPECT_FLOAT_EQ(readFloat(ReadTexture(set->DepthTexture, 0), 0), 0.75f);
}

// While the scene is drawn smaller, targets that follow the scene scale are cleared in
// the part the scene covers only (rounded as the viewports are); other sizes, and
// every target at full scale, whole. Draws after such a clear are not cut by it.
TEST(FramebufferPool, ClearsWhileTheSceneIsSmallerCoverTheScenesPart)
{
    // The first framebuffer has exactly half the screen's size and follows the scene scale; the
    // second is three pixels narrower and so counts as another size.
    const int w = Ostra::ScreenSize.x / 2, h = Ostra::ScreenSize.y / 2;
    Framebuffer fb(FramebufferDesc::ColorAndDepth(w, h)), other(colorDesc(w - 3, h));
    fb.Lock();
    other.Lock();
    Ostra::SharedFramebuffer* set = fb.GetShared();
    // A whole clear at full scale gives known values, so pixels outside the scene's part can be
    // seen to keep 0 and 0.25.
    fb.Clear(0.0f, 0.0f, 0.0f, 0.0f, 0.25f);
    other.ClearColorBuffer(0.0f, 0.0f, 0.0f, 0.0f);

    const float scale = 0.625f;
    // With a 1280x720 screen the targets are 640x360 and the scene's part is 400x225, so column
    // 400 and row 225 are the first left alone.
    const int rw = static_cast<int>(std::lround(w * scale)), rh = static_cast<int>(std::lround(h * scale));
    Ostra::Device->SetSceneScale(scale);
    fb.Clear(1.0f, 0.0f, 0.0f, 1.0f, 0.75f);
    other.ClearColorBuffer(0.0f, 1.0f, 0.0f, 1.0f);
    // The scale belongs to the shared device. It is put back before the first ASSERT, whose early
    // return would otherwise leave later tests drawing at the smaller scale.
    Ostra::Device->SetSceneScale(1.0f);
    const std::vector<uint8_t> color = ReadTexture(set->ColorTextures[0], 0);
    const std::vector<uint8_t> depth = ReadTexture(set->DepthTexture, 0);
    ASSERT_EQ(color.size(), static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x < rw && y < rh;
            const size_t i = static_cast<size_t>(y) * w + x;
            ASSERT_EQ(color[i * 4], inside ? 255 : 0) << x << "," << y;
            ASSERT_FLOAT_EQ(readFloat(depth, i), inside ? 0.75f : 0.25f) << x << "," << y;
        }
    EXPECT_EQ(ReadTexture(other.GetColorBuffer(), 0), Solid(w - 3, h, 0, 255, 0, 255));

    // At full scale again a clear and a full-target draw reach every pixel.
    fb.ClearColorBuffer(0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(ReadTexture(set->ColorTextures[0], 0), Solid(w, h, 0, 0, 255, 255));
    Ostra::Device->SetSceneScale(scale);
    fb.ClearColorBuffer(0.0f, 0.0f, 0.0f, 0.0f);
    Ostra::Device->SetSceneScale(1.0f);
    // The source is solid green, so its smaller width does not matter. If the partial clear's area
    // still limited drawing, black or blue pixels would remain.
    Ostra::Blit(other.GetColorBuffer(), fb.GetOutput());
    EXPECT_EQ(ReadTexture(set->ColorTextures[0], 0), Solid(w, h, 0, 255, 0, 255));
}

TEST(FramebufferPool, ClearingDepthWithoutADepthBufferDoesNothing)
{
    Framebuffer fb(colorDesc(9, 3));
    fb.Lock();
    fb.ClearDepthBuffer(1.0f);
    // The depth argument has no buffer to go to, yet the colour target is still cleared and
    // nothing is raised.
    fb.Clear(0, 0, 0, 0, 1.0f);
    EXPECT_EQ(ReadTexture(fb.GetColorBuffer(), 0), Solid(9, 3, 0, 0, 0, 0));
}

TEST(FramebufferPool, OperationsOnAnUnlockedFramebufferRaise)
{
    struct Case {
        const char* function;
        const char* message;
        std::function<void(Framebuffer&)> call;
    };
    // The three clearing methods share one message, so the function name is what tells their
    // errors apart.
    const Case cases[] = {
        {"Ostra::Framebuffer::Unlock", "Can not Unlock Framebuffer: not locked!", [](Framebuffer& f) { f.Unlock(); }},
        {"Ostra::Framebuffer::GetOutput", "Can not GetOutput from Framebuffer: not locked!",
         [](Framebuffer& f) { f.GetOutput(); }},
        {"Ostra::Framebuffer::GetColorBuffer", "Can not GetColorBuffer from Framebuffer: not locked!",
         [](Framebuffer& f) { f.GetColorBuffer(); }},
        {"Ostra::Framebuffer::ClearColorBuffer", "Can not Clear from Framebuffer: not locked!",
         [](Framebuffer& f) { f.ClearColorBuffer(0, 0, 0, 0); }},
        {"Ostra::Framebuffer::ClearDepthBuffer", "Can not Clear from Framebuffer: not locked!",
         [](Framebuffer& f) { f.ClearDepthBuffer(1); }},
        {"Ostra::Framebuffer::Clear", "Can not Clear from Framebuffer: not locked!",
         [](Framebuffer& f) { f.Clear(0, 0, 0, 0, 1); }},
    };
    for (const Case& c : cases) {
        // Made anew for each case and never locked, so no call can depend on the state an earlier
        // one left.
        Framebuffer fb(colorDesc(10, 3));
        Quor::Exception e = Raised([&] { c.call(fb); });
        EXPECT_EQ(text(e.GetMessage()), c.message);
        EXPECT_EQ(text(e.GetFunction()), c.function);
    }

    Framebuffer locked(colorDesc(10, 3));
    locked.Lock();
    Quor::Exception e = Raised([&] { locked.Lock(); });
    EXPECT_EQ(text(e.GetMessage()), "Can not Lock Framebuffer: already locked!");
    EXPECT_EQ(text(e.GetFunction()), "Ostra::Framebuffer::Lock");
    // The refused second Lock leaves the first in force, so the set is still held until the
    // destructor returns it.
    EXPECT_TRUE(locked.IsLocked());
}
