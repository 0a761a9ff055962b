// Screen passes drawn for real and read back: the alpha blit, the additive gamma
// blit, the blur pyramid, the per-program draw-call cache and the quad builder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/resources.h"
#include "ostra/render/screenpass.h"
#include "rastel/device.h"
#include "rastel/drawcall.h"
#include "rastel/texture.h"
#include "render_test_util.h"

using namespace rendertest;

namespace {

Quor::Managed<Rastel::Texture2D> makeTexture(int width, int height, const std::vector<uint8_t>& rgba)
{
    Quor::Surface level = {width, height, width * 4, rgba.data()};
    return Quor::Managed<Rastel::Texture2D>(
        Ostra::Device->CreateTexture2D(Rastel::BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 1, &level));
}

Ostra::FramebufferDesc targetDesc(int width, int height, bool depth = false)
{
    Ostra::FramebufferDesc d;
    d.Width = width;
    d.Height = height;
    d.ColorFormats[0] = Quor::FormatRGBA_8_8_8_8_UInt_Normalize;
    if (depth)
        d.DepthFormat = Quor::FormatD_32_Float;
    return d;
}

// Four rows of distinct colours and alphas, top row first.
std::vector<uint8_t> rowsPicture()
{
    const uint8_t rows[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 64}, {255, 255, 255, 0}};
    std::vector<uint8_t> out;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            out.insert(out.end(), rows[y], rows[y] + 4);
    return out;
}

const char* const kColorProgram = R"(
cbuffer P { float4 Color; };
float4 VSMain(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }
float4 PSMain() : SV_Target0 { return Color; }
)";

} // namespace

TEST(ScreenPasses, BlitDrawsTheTextureUprightWithAlphaBlending)
{
    const std::vector<uint8_t> picture = rowsPicture();
    WritePng("rows.png", 4, 4, picture);
    Ostra::Framebuffer fb(targetDesc(4, 4));
    fb.Lock();
    fb.ClearColorBuffer(0.0f, 0.0f, 0.2f, 1.0f); // (0, 0, 51, 255)
    Ostra::Blit(Ostra::Texture2D("rows.png"), fb.GetOutput());
    const std::vector<uint8_t> result = ReadTexture(fb.GetColorBuffer(), 0);
    ASSERT_EQ(result.size(), 64u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t* s = &picture[(y * 4 + x) * 4];
            const uint8_t* r = &result[(y * 4 + x) * 4];
            const float a = s[3] / 255.0f;
            const float dst[4] = {0, 0, 51, 255};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(r[k], s[k] * a + dst[k] * (1 - a), 1.5) << "row " << y << " channel " << k;
            EXPECT_NEAR(r[3], s[3] * a + 255 * (1 - a), 1.5) << "row " << y;
        }
}

TEST(ScreenPasses, BlitGammaAddsTheGammaAdjustedColour)
{
    std::vector<uint8_t> picture;
    for (int i = 0; i < 16; ++i)
        picture.insert(picture.end(), {uint8_t(i * 16), 128, uint8_t(255 - i * 8), 51});
    Quor::Managed<Rastel::Texture2D> source = makeTexture(4, 4, picture);
    Ostra::Framebuffer fb(targetDesc(4, 4));
    fb.Lock();
    for (float gamma : {1.0f, 2.0f}) {
        fb.ClearColorBuffer(0.2f, 0.2f, 0.2f, 0.2f); // 51 everywhere
        Ostra::BlitGamma(source.GetPointer(), fb.GetOutput(), gamma);
        const std::vector<uint8_t> result = ReadTexture(fb.GetColorBuffer(), 0);
        ASSERT_EQ(result.size(), 64u);
        for (int i = 0; i < 16; ++i) {
            for (int k = 0; k < 3; ++k) {
                const double expected = std::min(255.0, 51 + 255 * std::pow(picture[i * 4 + k] / 255.0, gamma));
                EXPECT_NEAR(result[i * 4 + k], expected, 2.0) << "gamma " << gamma << " pixel " << i;
            }
            EXPECT_NEAR(result[i * 4 + 3], 102, 1.0);
        }
    }
}

TEST(ScreenPasses, MagnifiedCopiesKeepTheirEdgesApart)
{
    // A 4 x 2 picture lit in its left column, stretched over 16 x 8: the right edge
    // stays dark although the samplers wrap.
    std::vector<uint8_t> picture;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            picture.insert(picture.end(), {uint8_t(x == 0 ? 255 : 0), uint8_t(x == 0 ? 255 : 0), 0, 255});
    Quor::Managed<Rastel::Texture2D> source = makeTexture(4, 2, picture);
    Ostra::Framebuffer fb(targetDesc(16, 8));
    fb.Lock();
    const std::vector<std::function<void()>> copies = {
        [&] { Ostra::Blit(source.GetPointer(), fb.GetOutput()); },
        [&] { Ostra::BlitGamma(source.GetPointer(), fb.GetOutput(), 1.0f); },
        [&] { Ostra::BlitAdd(source.GetPointer(), fb.GetOutput()); }};
    for (const auto& copy : copies) {
        fb.ClearColorBuffer(0, 0, 0, 0);
        copy();
        const std::vector<uint8_t> out = ReadTexture(fb.GetColorBuffer(), 0);
        for (int y = 0; y < 8; ++y) {
            EXPECT_EQ(out[(y * 16 + 0) * 4], 255) << "row " << y;
            EXPECT_EQ(out[(y * 16 + 15) * 4], 0) << "row " << y;
        }
    }
}

TEST(ScreenPasses, BlitAddAddsColourAndAlpha)
{
    const std::vector<uint8_t> picture = rowsPicture();
    Quor::Managed<Rastel::Texture2D> source = makeTexture(4, 4, picture);
    Ostra::Framebuffer fb(targetDesc(4, 4));
    fb.Lock();
    fb.ClearColorBuffer(0.2f, 0.2f, 0.2f, 0.2f); // 51 everywhere
    Ostra::BlitAdd(source.GetPointer(), fb.GetOutput());
    const std::vector<uint8_t> result = ReadTexture(fb.GetColorBuffer(), 0);
    ASSERT_EQ(result.size(), 64u);
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(result[i * 4 + k], std::min(255, 51 + picture[i * 4 + k]), 1.0) << "pixel " << i << " " << k;
}

// A pass drawn at the blurred size lands in the pyramid's other target of that size
// and leaves the blurred picture as it was; anything else is refused.
TEST(ScreenPasses, DrawAtBlurSizeDrawsIntoTheOtherTargetOfThatSize)
{
    const int W = Ostra::ScreenSize.x, H = Ostra::ScreenSize.y;
    Quor::Managed<Rastel::Texture2D> source =
        makeTexture(W, H, std::vector<uint8_t>(static_cast<size_t>(W) * H * 4, 100));
    WriteProgram("blur_size_colour.hlsl", kColorProgram);
    Rastel::DrawCall* call = Ostra::GetScreenPass(Ostra::Program("blur_size_colour.hlsl"));
    call->Set(call->GetParameter(Quor::Selector("Color")), Quor::Vector4(0.2f, 0.4f, 0.6f, 0.8f));
    for (int passes : {1, 3}) {
        Rastel::Texture2D* blurred = Ostra::Blur(source.GetPointer(), 3.5f, passes);
        Rastel::Texture2D* drawn = Ostra::DrawAtBlurSize(blurred, call);
        ASSERT_NE(drawn, nullptr);
        EXPECT_NE(drawn, blurred) << passes;
        EXPECT_EQ(drawn->GetWidth(), blurred->GetWidth()) << passes;
        EXPECT_EQ(drawn->GetHeight(), blurred->GetHeight()) << passes;
        const std::vector<uint8_t> out = ReadTexture(drawn, 0), kept = ReadTexture(blurred, 0);
        for (size_t i = 0; i < out.size(); i += 4099) {
            EXPECT_NEAR(out[i], 51 * (1 + i % 4), 1.0) << passes << " at " << i;
            EXPECT_NEAR(kept[i], 100, 1.0) << passes << " at " << i;
        }
    }
    try {
        Ostra::DrawAtBlurSize(source.GetPointer(), call);
        ADD_FAILURE() << "a texture outside the pyramid was accepted";
    } catch (const Quor::Exception& e) {
        EXPECT_EQ(text(e.GetMessage()), "Not a result of the blur");
    }
}

TEST(ScreenPasses, BlurWeightsFollowTheRadius)
{
    float w[8];
    Ostra::BlurWeights(3.5f, w);
    const float expected[8] = {0, 1, 2, 3, 3, 2, 1, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(w[i], expected[i] / 12.0f) << i;
    Ostra::BlurWeights(1.0f, w);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(w[i], (i == 3 || i == 4) ? 0.5f : 0.0f) << i;
    // At 0.5 and below every raw weight is 0: the limit, a two-tap average, is used.
    for (float radius : {0.5f, 0.0f, -2.0f}) {
        Ostra::BlurWeights(radius, w);
        for (int i = 0; i < 8; ++i)
            EXPECT_FLOAT_EQ(w[i], (i == 3 || i == 4) ? 0.5f : 0.0f) << radius;
    }
}

TEST(ScreenPasses, BlurSpreadsASinglePixelSymmetricallyWithTheWeights)
{
    const int W = Ostra::ScreenSize.x, H = Ostra::ScreenSize.y;
    const int cx = 640, cy = 360;
    std::vector<uint8_t> picture(static_cast<size_t>(W) * H * 4, 0);
    for (int k = 0; k < 4; ++k)
        picture[(static_cast<size_t>(cy) * W + cx) * 4 + k] = 255;
    Quor::Managed<Rastel::Texture2D> source = makeTexture(W, H, picture);

    Rastel::Texture2D* result = Ostra::Blur(source.GetPointer(), 3.5f, 1);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetWidth(), W);
    EXPECT_EQ(result->GetHeight(), H);
    const std::vector<uint8_t> out = ReadTexture(result, 0);
    ASSERT_EQ(out.size(), picture.size());

    // One half pass: taps half a texel apart, each filtered linearly, so a texel d
    // away from the bright one receives sum_i w_i * max(0, 1 - |d + o_i / 2|).
    float w[8];
    Ostra::BlurWeights(3.5f, w);
    auto kernel = [&](int d) {
        double sum = 0;
        for (int i = 0; i < 8; ++i)
            sum += w[i] * std::max(0.0, 1.0 - std::fabs(d + (i - 3.5) / 2.0));
        return sum;
    };
    auto at = [&](int x, int y, int k) { return static_cast<int>(out[(static_cast<size_t>(y) * W + x) * 4 + k]); };
    long long total = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const double expected = 255.0 * kernel(dx) * kernel(dy);
            EXPECT_NEAR(at(cx + dx, cy + dy, 0), expected, 3.0) << dx << "," << dy;
            EXPECT_EQ(at(cx + dx, cy + dy, 0), at(cx - dx, cy + dy, 0)) << dx << "," << dy;
            EXPECT_EQ(at(cx + dx, cy + dy, 0), at(cx + dx, cy - dy, 0)) << dx << "," << dy;
            EXPECT_EQ(at(cx + dx, cy + dy, 1), at(cx + dx, cy + dy, 0));
            total += at(cx + dx, cy + dy, 0);
        }
    EXPECT_GT(at(cx, cy, 0), at(cx + 1, cy, 0));
    EXPECT_GT(at(cx + 1, cy, 0), at(cx + 2, cy, 0));
    EXPECT_EQ(at(cx + 3, cy, 0), 0);
    EXPECT_EQ(at(cx, cy + 3, 0), 0);
    EXPECT_NEAR(total, 255, 12); // the weights sum to one: the light is kept

    // Three passes end in the quarter-size pair.
    Rastel::Texture2D* quarter = Ostra::Blur(source.GetPointer(), 3.5f, 3);
    EXPECT_NE(quarter, result);
    EXPECT_EQ(quarter->GetWidth(), W / 4);
    EXPECT_EQ(quarter->GetHeight(), H / 4);
    EXPECT_EQ(Ostra::Blur(source.GetPointer(), 3.5f, 7), quarter);
    EXPECT_EQ(Ostra::Blur(source.GetPointer(), 3.5f, 0), result);
    EXPECT_NE(Ostra::Blur(source.GetPointer(), 3.5f, 2), result);
}

// Above a radius of 3.5 the outermost taps weigh something and are sampled: a
// bright column spreads by the one-dimensional kernel, two texels out included.
TEST(ScreenPasses, BlurWithAWideRadiusSamplesItsOuterTaps)
{
    const int W = Ostra::ScreenSize.x, H = Ostra::ScreenSize.y;
    const int cx = 640;
    std::vector<uint8_t> picture(static_cast<size_t>(W) * H * 4, 0);
    for (int y = 0; y < H; ++y)
        for (int k = 0; k < 4; ++k)
            picture[(static_cast<size_t>(y) * W + cx) * 4 + k] = 255;
    Quor::Managed<Rastel::Texture2D> source = makeTexture(W, H, picture);
    const std::vector<uint8_t> out = ReadTexture(Ostra::Blur(source.GetPointer(), 4.5f, 1), 0);

    float w[8];
    Ostra::BlurWeights(4.5f, w);
    ASSERT_GT(w[0], 0.0f);
    auto kernel = [&](int d) {
        double sum = 0;
        for (int i = 0; i < 8; ++i)
            sum += w[i] * std::max(0.0, 1.0 - std::fabs(d + (i - 3.5) / 2.0));
        return sum;
    };
    const size_t row = static_cast<size_t>(H / 2) * W;
    auto at = [&](int x) { return static_cast<int>(out[(row + x) * 4]); };
    for (int dx = -3; dx <= 3; ++dx) {
        EXPECT_NEAR(at(cx + dx), 255.0 * kernel(dx), 2.0) << dx;
        EXPECT_EQ(at(cx + dx), at(cx - dx)) << dx;
    }
    EXPECT_GT(at(cx + 2), 12); // 15.9 with the outer taps, 6.4 without
}

namespace {

// The blur as eight taps half a texel apart per half pass, each filtered linearly
// and kept half a texel inside its source, in doubles: the reference for the reads
// the pyramid saves.
struct Plane {
    int w = 0, h = 0;
    std::vector<double> v;
    double at(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
};

double sampleLinear(const Plane& p, double u, double v)
{
    u = std::min(std::max(u, 0.5 / p.w), 1.0 - 0.5 / p.w);
    v = std::min(std::max(v, 0.5 / p.h), 1.0 - 0.5 / p.h);
    const double x = u * p.w - 0.5, y = v * p.h - 0.5;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const int x1 = std::min(x0 + 1, p.w - 1), y1 = std::min(y0 + 1, p.h - 1);
    return (1 - fy) * ((1 - fx) * p.at(x0, y0) + fx * p.at(x1, y0)) +
           fy * ((1 - fx) * p.at(x0, y1) + fx * p.at(x1, y1));
}

Plane referenceHalfPass(const Plane& source, int w, int h, bool horizontal, const float weights[8])
{
    Plane out;
    out.w = w;
    out.h = h;
    out.v.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int k = 0; k < 8; ++k) {
                const double step = (k - 3.5) * 0.5;
                sum += weights[k] * sampleLinear(source, (x + 0.5 + (horizontal ? step : 0)) / w,
                                                 (y + 0.5 + (horizontal ? 0 : step)) / h);
            }
            out.v[static_cast<size_t>(y) * w + x] = sum;
        }
    return out;
}

Plane referenceBlur(const Plane& source, float radius, int passes)
{
    float w[8];
    Ostra::BlurWeights(radius, w);
    Plane p = referenceHalfPass(referenceHalfPass(source, source.w, source.h, true, w), source.w, source.h, false, w);
    for (int pass = 1; pass < passes; ++pass)
        p = referenceHalfPass(referenceHalfPass(p, source.w / 4, source.h / 4, true, w), source.w / 4, source.h / 4,
                              false, w);
    return p;
}

} // namespace

// The pyramid reads fewer texels than eight taps per half pass; what it makes is the
// same to within the rounding of its 8-bit targets, one pass or three, at the usual
// radius and at a wider one whose outer taps weigh something, edges included.
TEST(ScreenPasses, BlurMatchesTheEightTapPassesItStandsFor)
{
    const int W = Ostra::ScreenSize.x, H = Ostra::ScreenSize.y;
    std::vector<uint8_t> picture(static_cast<size_t>(W) * H * 4, 0);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* px = &picture[(static_cast<size_t>(y) * W + x) * 4];
            px[0] = static_cast<uint8_t>(next());                                  // noise
            px[1] = (x / 3 + y / 5) % 2 ? 255 : 0;                                 // fine stripes
            px[2] = x < 6 || y >= H - 6 || (x % 97 == 0 && y % 53 == 0) ? 255 : 0; // edges, sparse points
            px[3] = static_cast<uint8_t>((x * 255) / (W - 1));                     // a ramp
        }
    Quor::Managed<Rastel::Texture2D> source = makeTexture(W, H, picture);

    for (const auto& c : {std::pair<float, int>{3.5f, 1}, {3.5f, 2}, {3.5f, 3}, {4.5f, 3}}) {
        Rastel::Texture2D* result = Ostra::Blur(source.GetPointer(), c.first, c.second);
        const std::vector<uint8_t> out = ReadTexture(result, 0);
        const int w = result->GetWidth(), h = result->GetHeight();
        for (int channel = 0; channel < 4; ++channel) {
            Plane plane;
            plane.w = W;
            plane.h = H;
            plane.v.resize(static_cast<size_t>(W) * H);
            for (size_t i = 0; i < plane.v.size(); ++i)
                plane.v[i] = picture[i * 4 + channel];
            const Plane expected = referenceBlur(plane, c.first, c.second);
            ASSERT_EQ(expected.w, w);
            ASSERT_EQ(expected.h, h);
            // The quarter size's outermost columns are the exception: the eight-tap chain
            // clamps twice there (once per level), the pyramid once, which moves a few
            // units of light at the very edge (and a third pass spreads that by two
            // columns); with three passes the outermost rows too, by up to twice as
            // much where a bright edge meets the border (the last three vertical
            // halves are one draw, which clamps once where the chain clamps three times).
            double worst = 0, worstEdge = 0, total = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double d = std::fabs(out[(static_cast<size_t>(y) * w + x) * 4 + channel] - expected.at(x, y));
                    const bool edge = w < W && (x < 3 || x >= w - 3 || (c.second >= 3 && (y < 3 || y >= h - 3)));
                    (edge ? worstEdge : worst) = std::max(edge ? worstEdge : worst, d);
                    total += d;
                }
            const std::string what = "radius " + std::to_string(c.first) + ", " + std::to_string(c.second) +
                                     " passes, channel " + std::to_string(channel);
            EXPECT_LE(worst, 2.0) << what;
            EXPECT_LE(worstEdge, c.second >= 3 ? 16.0 : 8.0) << what;
            EXPECT_LE(total / (static_cast<double>(w) * h), 0.6) << what;
        }
    }
}

TEST(ScreenPasses, BlurKeepsLightAtAnEdgeFromWrappingRound)
{
    const int W = Ostra::ScreenSize.x, H = Ostra::ScreenSize.y;
    std::vector<uint8_t> picture(static_cast<size_t>(W) * H * 4, 0);
    for (int y = 0; y < H; ++y)
        for (int k = 0; k < 4; ++k)
            picture[(static_cast<size_t>(y) * W) * 4 + k] = 255; // the left column
    Quor::Managed<Rastel::Texture2D> source = makeTexture(W, H, picture);
    const std::vector<uint8_t> out = ReadTexture(Ostra::Blur(source.GetPointer(), 3.5f, 1), 0);
    const size_t row = static_cast<size_t>(H / 2) * W * 4;
    EXPECT_GT(out[row], 100);
    EXPECT_EQ(out[row + static_cast<size_t>(W - 1) * 4], 0);
}

TEST(ScreenPasses, EachProgramHasOneCachedDrawCall)
{
    WriteProgram("color_a.hlsl", kColorProgram);
    WriteProgram("color_b.hlsl", kColorProgram);
    Ostra::Program a("color_a.hlsl"), b("color_b.hlsl");
    Rastel::DrawCall* callA = Ostra::GetScreenPass(a, true); // first met with a flip: depth test kept
    Rastel::DrawCall* callB = Ostra::GetScreenPass(b);       // first met without: depth test off
    EXPECT_EQ(Ostra::GetScreenPass(a), callA);
    EXPECT_EQ(Ostra::GetScreenPass(b, false), callB);
    EXPECT_NE(callA, callB);

    // A depth buffer cleared to 0 rejects the quad (at depth 0) only where depth is tested.
    Ostra::Framebuffer fb(targetDesc(2, 2, true));
    fb.Lock();
    fb.Clear(0, 0, 0, 0, 0.0f);
    for (Rastel::DrawCall* call : {callA, callB}) {
        call->Set(call->GetParameter(Quor::Selector("Color")), Quor::Vector4(1, 1, 1, 1));
        call->SetDrawOutput(fb.GetOutput());
        call->Draw();
        const std::vector<uint8_t> out = ReadTexture(fb.GetColorBuffer(), 0);
        EXPECT_EQ(out, Solid(2, 2, call == callA ? 0 : 255, call == callA ? 0 : 255, call == callA ? 0 : 255,
                             call == callA ? 0 : 255));
    }
}

TEST(ScreenPasses, GetScreenPassPreparesACopy)
{
    const std::vector<uint8_t> picture = rowsPicture();
    Ostra::Framebuffer source(targetDesc(4, 4)), target(targetDesc(4, 4));
    source.Lock();
    target.Lock();
    // Fill the source framebuffer with the picture, upright. The cached call of a
    // program is not the shared blit: it starts with blending off.
    Quor::Managed<Rastel::Texture2D> texture = makeTexture(4, 4, picture);
    source.ClearColorBuffer(0, 0, 0, 0);
    Ostra::Program blit("blit.hlsl");
    Rastel::DrawCall* call = Ostra::GetScreenPass(blit, true, nullptr, source.GetOutput());
    call->SetTexture(Quor::Selector("Source"), texture->GetShaderResourceView());
    call->Draw();
    EXPECT_EQ(ReadTexture(source.GetColorBuffer(), 0), picture);

    // Flip off mirrors it vertically.
    call = Ostra::GetScreenPass(blit, false, &source, target.GetOutput());
    call->Draw();
    const std::vector<uint8_t> mirrored = ReadTexture(target.GetColorBuffer(), 0);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::vector<uint8_t>(mirrored.begin() + y * 16, mirrored.begin() + y * 16 + 16),
                  std::vector<uint8_t>(picture.begin() + (3 - y) * 16, picture.begin() + (3 - y) * 16 + 16))
            << "row " << y;

    Ostra::FramebufferDesc depthOnly;
    depthOnly.Width = 4;
    depthOnly.Height = 4;
    depthOnly.DepthFormat = Quor::FormatD_32_Float;
    Ostra::Framebuffer noColor(depthOnly);
    noColor.Lock();
    EXPECT_EQ(text(Raised([&] { Ostra::GetScreenPass(blit, true, &noColor); }).GetMessage()),
              "Null pointer access attempt");

    Ostra::Framebuffer unlocked(targetDesc(4, 4));
    EXPECT_EQ(text(Raised([&] { Ostra::GetScreenPass(blit, true, &unlocked); }).GetMessage()),
              "Can not GetColorBuffer from Framebuffer: not locked!");
    Quor::Exception e = Raised([] { Ostra::GetScreenPass(Ostra::Program()); });
    EXPECT_EQ(text(e.GetMessage()), "Use of non-initialized Program");
    EXPECT_EQ(text(e.GetFunction()), "<unknown>");
}

TEST(SimpleDraw, CollectsVerticesUntilBuilt)
{
    Ostra::SimpleDraw draw;
    draw.Vertex2(-1, -1);
    draw.Vertex2(Quor::Selector("POSITION"), 1, -1); // the same attribute again: more vertices
    draw.Vertex2(1, 1);
    EXPECT_EQ(draw.GetAttributeCount(), 1);
    EXPECT_EQ(draw.GetVertexCount(), 3);

    Quor::Exception mismatch = Raised([&] { draw.Vertex1(Quor::Selector("POSITION"), 0.0f); });
    EXPECT_EQ(text(mismatch.GetMessage()), "SimpleDraw(): attribute format mismatch");
    EXPECT_EQ(draw.GetVertexCount(), 3);

    WriteProgram("simple_white.hlsl", kColorProgram);
    draw.Build(Ostra::Program("simple_white.hlsl").Get());
    ASSERT_NE(draw.GetDrawable(), nullptr);
    ASSERT_NE(draw.GetDrawCall(), nullptr);
    EXPECT_EQ(draw.GetDrawable()->GetVertexCount(), 3);
    for (auto add : std::vector<std::function<void()>>{[&] { draw.Vertex2(0, 0); },
                                                       [&] { draw.Vertex4(Quor::Selector("COLOR"), 0, 0, 0, 0); },
                                                       [&] { draw.Build(nullptr); }}) {
        Quor::Exception e = Raised(add);
        EXPECT_EQ(text(e.GetMessage()), "Can not modify SimpleDraw after it is built");
        EXPECT_EQ(e.GetLine(), 0);
    }

    // The triangle (counter-clockwise, so drawn with culling off) covers the lower right half.
    Ostra::Framebuffer fb(targetDesc(4, 4));
    fb.Lock();
    fb.ClearColorBuffer(0, 0, 0, 0);
    Rastel::DrawCall* call = draw.GetDrawCall();
    call->Set(call->GetParameter(Quor::Selector("Color")), Quor::Vector4(1, 1, 1, 1));
    call->SetCullFace(Rastel::PolygonFaceNone);
    call->SetDrawOutput(fb.GetOutput());
    call->Draw();
    const std::vector<uint8_t> out = ReadTexture(fb.GetColorBuffer(), 0);
    EXPECT_EQ(out[(3 * 4 + 3) * 4], 255); // bottom right
    EXPECT_EQ(out[0], 0);                 // top left
}
