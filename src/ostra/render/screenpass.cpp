#include "ostra/render/screenpass.h"

#include <cmath>

#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/resources.h"
#include "quor/exception.h"
#include "quor/rect.h"
#include "quor/vector.h"
#include "rastel/buffer.h"
#include "rastel/device.h"
#include "rastel/drawcall.h"
#include "rastel/layout.h"
#include "rastel/output.h"
#include "rastel/texture.h"

namespace Ostra {

namespace {

// Two targets of one size drawn into in turn: a pass renders A from its source,
// then B from A.
struct PingPongPair {
    int Width = 0;
    int Height = 0;
    Quor::Managed<Rastel::Texture2D> A;
    Quor::Managed<Rastel::Texture2D> B;
    Quor::Managed<Rastel::DrawOutput> OutputA;
    Quor::Managed<Rastel::DrawOutput> OutputB;
};

// Engine-wide screen-pass state. Made once and kept until the process ends (never
// destroyed, so nothing touches the device during static destruction).
struct ScreenPassState {
    SimpleDraw* Quad = nullptr;
    Rastel::DrawCall* BlitCall = nullptr;
    Rastel::DrawCall* BlurCall = nullptr;
    Rastel::DrawCall* BlitAddCall = nullptr;
    Quor::HashMap<Program, Rastel::DrawCall*> Passes;
    PingPongPair* FullPair = nullptr;
    PingPongPair* QuarterPair = nullptr;
};

ScreenPassState& state()
{
    static ScreenPassState* s = new ScreenPassState();
    return *s;
}

SimpleDraw* quad()
{
    SimpleDraw* q = state().Quad;
    if (!q)
        throw Quor::Exception("Screen passes used before SetupScreenPasses");
    return q;
}

// A program for a screen pass: the message-only form when the handle is empty.
Rastel::Program* screenProgram(const Program& program)
{
    if (program.IsNull())
        throw Quor::Exception("Use of non-initialized Program");
    return program.GetPointer();
}

// The cached draw call of the program, or a new one with culling off (and the
// depth test off when depthTestOff is set).
Rastel::DrawCall* screenPass(const Program& program, bool depthTestOff)
{
    Quor::HashMap<Program, Rastel::DrawCall*>& passes = state().Passes;
    Rastel::DrawCall* call = nullptr;
    if (passes.TryGet(program, call))
        return call;
    Rastel::Program* p = screenProgram(program);
    Quor::Managed<Rastel::DrawCall> created(GetDevice()->CreateDrawCall(quad()->GetDrawable(), p));
    created->SetCullFace(Rastel::PolygonFaceNone);
    if (depthTestOff)
        created->SetDepthTestEnabled(false);
    call = created.GetPointer();
    passes.Add(program, call);
    call->Retain(); // the cache's reference
    return call;
}

void setFloat(Rastel::DrawCall* call, const char* name, float value)
{
    call->Set(call->GetParameter(Quor::Selector(name)), value);
}

// The part of the texture a pass reads when the scene was drawn smaller.
void setSceneCrop(Rastel::DrawCall* call, Rastel::Texture* texture)
{
    setFloat(call, "SceneCrop", GetDevice()->SceneCropOf(dynamic_cast<Rastel::Texture2D*>(texture)));
}

PingPongPair* createPair(int width, int height)
{
    PingPongPair* pair = new PingPongPair();
    pair->Width = width;
    pair->Height = height;
    const Quor::Recti rect(0, 0, width, height);
    const Rastel::BindFlags flags = Rastel::BindRenderTarget | Rastel::BindShaderResource;
    pair->A = GetDevice()->CreateTexture2D(flags, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, width, height, 1);
    pair->B = GetDevice()->CreateTexture2D(flags, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, width, height, 1);
    Rastel::RenderTargetView* a = pair->A->GetRenderTargetView();
    Rastel::RenderTargetView* b = pair->B->GetRenderTargetView();
    pair->OutputA = GetDevice()->CreateDrawOutput(nullptr, 1, &a, 1, &rect, &rect);
    pair->OutputB = GetDevice()->CreateDrawOutput(nullptr, 1, &b, 1, &rect, &rect);
    return pair;
}

// One separable pass: horizontally into A, then vertically from A into B.
Rastel::Texture2D* blurPass(Rastel::Texture2D* source, PingPongPair* pair, const float weights[8])
{
    static Program program;
    if (program.IsNull())
        program = Program("blur7x7.hlsl");
    Rastel::DrawCall* call = screenPass(program, true);
    call->Set(call->GetParameter(Quor::Selector("Weights")), 8, weights);

    const Quor::Selector sourceName("Source");
    const Rastel::Handle delta = call->GetParameter(Quor::Selector("Delta"));
    call->SetTexture(sourceName, source->GetShaderResourceView());
    setSceneCrop(call, source);
    call->SetDrawOutput(pair->OutputA.GetPointer());
    call->Set(delta, Quor::Vector2(0.5f / pair->Width, 0.0f));
    call->Draw();

    call->SetTexture(sourceName, pair->A->GetShaderResourceView());
    setSceneCrop(call, pair->A.GetPointer());
    call->SetDrawOutput(pair->OutputB.GetPointer());
    call->Set(delta, Quor::Vector2(0.0f, 0.5f / pair->Height));
    call->Draw();
    return pair->B.GetPointer();
}

// A blur step as linearly filtered taps, each placed between two neighbouring texels
// so that one read gives both their weights: the eight half-texel taps of a half pass
// at one resolution touch only five texels (three reads), and a half pass followed
// by the next level's step down (which averages texel pairs) touches sixteen columns
// or six rows of the source (eight or three reads).
const int MaxTaps = 30;

struct TapPass {
    int Count = 0;
    Quor::Vector4 Taps[MaxTaps]; // offset in texture coordinates (x, y), weight (z)
};

// The weights a half pass at one resolution puts on the texels -2 to 2 around the
// pixel: tap i, at (i - 3.5) / 2 texels, splits its weight between the two texels
// around it by its distance to each.
void texelWeights(const float weights[8], double texel[5])
{
    for (int d = 0; d < 5; ++d)
        texel[d] = 0.0;
    for (int i = 0; i < 8; ++i) {
        const double offset = (i - 3.5) / 2.0;
        const double below = std::floor(offset);
        const double f = offset - below;
        const int d = static_cast<int>(below) + 2;
        texel[d] += weights[i] * (1.0 - f);
        texel[d + 1] += weights[i] * f;
    }
}

void addTap(TapPass& pass, double position, double weight, double texelSize, bool horizontal)
{
    const float offset = static_cast<float>(position * texelSize);
    pass.Taps[pass.Count++] = horizontal ? Quor::Vector4(offset, 0.0f, static_cast<float>(weight), 0.0f)
                                         : Quor::Vector4(0.0f, offset, static_cast<float>(weight), 0.0f);
}

// Taps for a kernel symmetric about the pixel: weights[j] on the texel first + j
// texels from the point under the pixel's centre. Neighbouring texels share a tap,
// placed between them by their weights, in pairs that mirror each other about the
// centre (a kernel of odd length keeps its middle texel on a tap of its own).
TapPass pairedTaps(const double* weights, int n, double first, double texelSize, bool horizontal)
{
    TapPass pass;
    auto pair = [&](int a) {
        const double wa = a >= 0 ? weights[a] : 0.0;
        const double wb = a + 1 < n ? weights[a + 1] : 0.0;
        const double sum = wa + wb;
        addTap(pass, first + a + (sum > 0.0 ? wb / sum : 0.5), sum, texelSize, horizontal);
    };
    if (n % 2 == 0) {
        for (int a = 0; a < n; a += 2)
            pair(a);
    } else {
        const int middle = n / 2;
        for (int a = middle - 2; a > -2; a -= 2)
            pair(a);
        addTap(pass, first + middle, weights[middle], texelSize, horizontal);
        for (int a = middle + 1; a < n; a += 2)
            pair(a);
    }
    return pass;
}

// A half pass at one resolution along one axis (size: the texture's texels along it).
TapPass sameSizeTaps(const float weights[8], int size, bool horizontal)
{
    double texel[5];
    texelWeights(weights, texel);
    return pairedTaps(texel, 5, -2.0, 1.0 / size, horizontal);
}

// A half pass at full resolution followed by the step to a quarter of the size along
// that axis (size: the full resolution's texels). The quarter level's pixel sits at
// 4i + 1.5 in full-resolution texels; its step down averages the two texels around
// each of its taps, horizontally with the weights at 4i + 1.5 + 2 (k - 3.5) and
// vertically just the two rows around the centre. Both are composed with the half
// pass into weights on the columns (rows) 4i - 8 to 4i + 11, trimmed of zeros.
TapPass quarterStepTaps(const float weights[8], int size, bool horizontal)
{
    double texel[5];
    texelWeights(weights, texel);
    const int first = -8, n = 20;
    double combined[n] = {};
    auto spread = [&](int column, double w) {
        for (int d = -2; d <= 2; ++d)
            combined[column + d - first] += w * texel[d + 2];
    };
    if (horizontal) {
        for (int k = 0; k < 8; ++k) {
            spread(2 * k - 6, 0.5 * weights[k]);
            spread(2 * k - 5, 0.5 * weights[k]);
        }
    } else {
        spread(1, 0.5);
        spread(2, 0.5);
    }
    int lo = 0, hi = n - 1;
    while (hi - lo > 1 && combined[lo] == 0.0 && combined[hi] == 0.0) {
        ++lo;
        --hi;
    }
    return pairedTaps(combined + lo, hi - lo + 1, first + lo - 1.5, 1.0 / size, horizontal);
}

// Both axes' steps to the quarter size in one pass: every horizontal tap with every
// vertical one, each read at both offsets with the product of their weights (a linear
// read between two columns and two rows weighs the four texels as the product of the
// two pairs' splits, so the separable kernel stays exact).
TapPass quarterStepTaps2D(const float weights[8], int width, int height)
{
    const TapPass h = quarterStepTaps(weights, width, true), v = quarterStepTaps(weights, height, false);
    TapPass pass;
    for (int j = 0; j < v.Count; ++j)
        for (int i = 0; i < h.Count && pass.Count < MaxTaps; ++i)
            pass.Taps[pass.Count++] =
                Quor::Vector4(h.Taps[i].x, v.Taps[j].y, h.Taps[i].z * v.Taps[j].z, 0.0f);
    return pass;
}

// The rest of a three-pass blur at the quarter size in one pass: the second pass's
// vertical half and the third pass's two halves, both axes at once (the axes' filters
// commute, so this is the horizontal half's taps with every tap of the two vertical
// halves composed, nine rows in five reads). The kernel is the same; only the
// rounding of the 8-bit targets between the halves and the clamp at the top and
// bottom rows (once instead of twice) differ.
TapPass quarterRestTaps2D(const float weights[8], int width, int height)
{
    double texel[5];
    texelWeights(weights, texel);
    double twice[9] = {};
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b)
            twice[a + b] += texel[a] * texel[b];
    const TapPass h = pairedTaps(texel, 5, -2.0, 1.0 / width, true);
    const TapPass v = pairedTaps(twice, 9, -4.0, 1.0 / height, false);
    TapPass pass;
    for (int j = 0; j < v.Count; ++j)
        for (int i = 0; i < h.Count && pass.Count < MaxTaps; ++i)
            pass.Taps[pass.Count++] = Quor::Vector4(h.Taps[i].x, v.Taps[j].y, h.Taps[i].z * v.Taps[j].z, 0.0f);
    return pass;
}

// The tap programs, each drawn with linear filtering from level 0 and clamped
// addressing (which gives the texels beyond an edge the edge's colour, as the
// half-texel clamp of the eight-tap pass does).
// The programs' tap counts; a pass uses the smallest that holds its taps.
const int TapSlots[] = {3, 8, 10, 15, 24, 30};
const int TapPrograms = sizeof(TapSlots) / sizeof(TapSlots[0]);

int tapProgram(int taps)
{
    int index = 0;
    while (index < TapPrograms - 1 && TapSlots[index] < taps)
        ++index;
    return index;
}

Rastel::DrawCall* tapCall(int taps)
{
    static Program programs[TapPrograms];
    const int index = tapProgram(taps);
    if (programs[index].IsNull()) {
        static const char* const names[TapPrograms] = {"blurtaps3.hlsl",  "blurtaps8.hlsl",  "blurtaps10.hlsl",
                                                       "blurtaps15.hlsl", "blurtaps24.hlsl", "blurtaps30.hlsl"};
        programs[index] = Program(names[index]);
        Rastel::DrawCall* call = screenPass(programs[index], true);
        const Quor::Selector sampler("SourceSampler");
        call->SetSamplerFilter(sampler, Rastel::FilterMinMagLinearMipPoint);
        call->SetSamplerWrapMode(sampler, Rastel::WrapModeClamp);
    }
    return screenPass(programs[index], true);
}

void drawTaps(const TapPass& pass, Rastel::Texture2D* source, Rastel::DrawOutput* output)
{
    Rastel::DrawCall* call = tapCall(pass.Count);
    const int slots = TapSlots[tapProgram(pass.Count)];
    Quor::Vector4 taps[MaxTaps];
    for (int k = 0; k < slots; ++k)
        taps[k] = k < pass.Count ? pass.Taps[k] : Quor::Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    call->Set(call->GetParameter(Quor::Selector("Taps")), slots, taps);
    call->SetTexture(Quor::Selector("Source"), source->GetShaderResourceView());
    setSceneCrop(call, source);
    call->SetDrawOutput(output);
    call->Draw();
}

} // namespace

// ---------------------------------------------------------------------------
// SimpleDraw

SimpleDraw::SimpleDraw(Rastel::PrimitiveType primitiveType)
    : mInputLayout(GetDevice()->CreateInputLayout()), mAttributeCount(0), mBuilt(false), mPrimitiveType(primitiveType),
      mVertexCount(0)
{}

SimpleDraw::~SimpleDraw() {}

void SimpleDraw::Vertex2(Quor::Selector attribute, float x, float y)
{
    const float values[2] = {x, y};
    addValue(attribute, Quor::FormatRG_32_32_Float, values, sizeof(values));
}

void SimpleDraw::Vertex2(float x, float y)
{
    Vertex2(Quor::Selector("POSITION"), x, y);
}

void SimpleDraw::Vertex1(Quor::Selector attribute, float x)
{
    addValue(attribute, Quor::FormatR_32_Float, &x, sizeof(x));
}

void SimpleDraw::Vertex3(Quor::Selector attribute, float x, float y, float z)
{
    const float values[3] = {x, y, z};
    addValue(attribute, Quor::FormatRGB_32_32_32_Float, values, sizeof(values));
}

void SimpleDraw::Vertex4(Quor::Selector attribute, float x, float y, float z, float w)
{
    const float values[4] = {x, y, z, w};
    addValue(attribute, Quor::FormatRGBA_32_32_32_32_Float, values, sizeof(values));
}

void SimpleDraw::addValue(Quor::Selector name, Quor::Format format, const void* data, int size)
{
    if (mBuilt)
        throw Quor::Exception("Can not modify SimpleDraw after it is built");
    if (!mAttributes.ContainsKey(name)) {
        Attribute attribute;
        attribute.Format = format;
        attribute.Data = new Quor::MemoryStream(1024);
        attribute.Slot = mAttributeCount;
        attribute.Stride = size;
        mInputLayout->AddVertexAttribute(name, 0, format, attribute.Slot, 0);
        mAttributes.Add(name, attribute);
        ++mAttributeCount;
    } else if (mAttributes.Get(name).Format != format) {
        throw Quor::Exception("SimpleDraw(): attribute format mismatch");
    }
    Attribute& attribute = mAttributes.Get(name);
    attribute.Data->Write(data, 1, size);
    ++attribute.Count;
    if (attribute.Count > mVertexCount)
        mVertexCount = attribute.Count;
}

void SimpleDraw::Build(Rastel::Program* program)
{
    if (mBuilt)
        throw Quor::Exception("Can not modify SimpleDraw after it is built");
    Rastel::GraphicsDevice* dev = GetDevice();
    Quor::Managed<Rastel::Drawable> drawable(dev->CreateDrawable(mInputLayout.GetPointer(), mPrimitiveType));
    Quor::Array<Quor::Managed<Rastel::Buffer>> buffers;
    for (int i = 0; i < mAttributeCount; ++i)
        buffers.Add(Quor::Managed<Rastel::Buffer>());
    for (int i = mAttributes.Begin(); i != mAttributes.End(); i = mAttributes.Next(i)) {
        const Attribute& attribute = mAttributes.GetValue(i);
        Quor::MemoryStream* data = attribute.Data.GetPointer();
        Quor::Managed<Rastel::Buffer> buffer(
            dev->CreateBuffer(Rastel::BindVertexBuffer, Rastel::UsageDefault, data->GetLength(), data->GetData()));
        drawable->SetVertexBuffer(attribute.Slot, buffer.GetPointer(), attribute.Stride);
        buffers.Get(attribute.Slot) = buffer;
    }
    drawable->SetVertexCount(mVertexCount);
    if (program)
        mDrawCall = dev->CreateDrawCall(drawable.GetPointer(), program);
    mVertexBuffers = buffers;
    mDrawable = drawable;
    mBuilt = true;
}

// ---------------------------------------------------------------------------
// Screen passes

void SetupScreenPasses()
{
    ScreenPassState& s = state();
    if (!s.Quad) {
        SimpleDraw* q = new SimpleDraw(Rastel::PrimitiveTypeTriangleList);
        q->Vertex2(-1.0f, -1.0f);
        q->Vertex2(1.0f, -1.0f);
        q->Vertex2(1.0f, 1.0f);
        q->Vertex2(-1.0f, -1.0f);
        q->Vertex2(1.0f, 1.0f);
        q->Vertex2(-1.0f, 1.0f);
        try {
            q->Build(nullptr);
        } catch (...) {
            delete q;
            throw;
        }
        s.Quad = q;
    }

    const Quor::Selector sampler("SourceSampler");
    Rastel::Program* blit = screenProgram(Program("blit.hlsl"));
    Quor::Managed<Rastel::DrawCall> blitCall(GetDevice()->CreateDrawCall(s.Quad->GetDrawable(), blit));
    blitCall->SetSamplerFilter(sampler, Rastel::FilterMinMagLinearMipPoint);
    blitCall->SetCullFace(Rastel::PolygonFaceNone);
    blitCall->SetBlendEnabled(0, true);
    blitCall->SetBlendFunc(Rastel::BlendSrcAlpha, Rastel::BlendInvSrcAlpha);
    blitCall->SetDepthTestEnabled(false);

    Rastel::Program* blur = screenProgram(Program("blur.hlsl"));
    Quor::Managed<Rastel::DrawCall> blurCall(GetDevice()->CreateDrawCall(s.Quad->GetDrawable(), blur));
    blurCall->SetSamplerFilter(sampler, Rastel::FilterMinMagLinearMipPoint);
    blurCall->SetSamplerWrapMode(sampler, Rastel::WrapModeClamp);
    blurCall->SetCullFace(Rastel::PolygonFaceNone);

    Quor::Managed<Rastel::DrawCall> blitAddCall(GetDevice()->CreateDrawCall(s.Quad->GetDrawable(), blit));
    blitAddCall->SetSamplerFilter(sampler, Rastel::FilterMinMagLinearMipPoint);
    blitAddCall->SetSamplerWrapMode(sampler, Rastel::WrapModeClamp);
    blitAddCall->SetCullFace(Rastel::PolygonFaceNone);
    blitAddCall->SetBlendEnabled(0, true);
    blitAddCall->SetBlendFunc(Rastel::BlendOne, Rastel::BlendOne);
    blitAddCall->SetDepthTestEnabled(false);

    // A repeated set-up replaces the calls; the old ones stay alive, as callers may hold them.
    s.BlitCall = blitCall.GetPointer();
    s.BlitCall->Retain();
    s.BlitAddCall = blitAddCall.GetPointer();
    s.BlitAddCall->Retain();
    s.BlurCall = blurCall.GetPointer();
    s.BlurCall->Retain();
}

SimpleDraw* GetScreenQuad()
{
    return state().Quad;
}

Rastel::DrawCall* GetScreenPass(const Program& program)
{
    return screenPass(program, true);
}

Rastel::DrawCall* GetScreenPass(const Program& program, bool flip, Framebuffer* source, Rastel::DrawOutput* output)
{
    Rastel::DrawCall* call = screenPass(program, false);
    if (source) {
        Rastel::Texture2D* color = source->GetColorBuffer();
        // A framebuffer without colour target 0 has nothing to copy.
        if (!color)
            QUOR_THROW(Quor::NullPointerException);
        call->SetTexture(Quor::Selector("Source"), color->GetShaderResourceView());
    }
    if (output)
        call->SetDrawOutput(output);
    setFloat(call, "Flip", flip ? -1.0f : 1.0f);
    return call;
}

void Blit(Rastel::Texture* texture, Rastel::DrawOutput* output)
{
    Rastel::DrawCall* call = state().BlitCall;
    if (!call)
        throw Quor::Exception("Screen passes used before SetupScreenPasses");
    if (!texture)
        QUOR_THROW(Quor::NullPointerException);
    call->SetTexture(Quor::Selector("Source"), texture->GetShaderResourceView());
    setFloat(call, "Flip", -1.0f);
    setSceneCrop(call, texture);
    call->SetDrawOutput(output);
    call->Draw();
}

void Blit(const Texture2D& texture, Rastel::DrawOutput* output)
{
    Blit(texture.Get(), output);
}

void BlitAdd(Rastel::Texture* texture, Rastel::DrawOutput* output)
{
    Rastel::DrawCall* call = state().BlitAddCall;
    if (!call)
        throw Quor::Exception("Screen passes used before SetupScreenPasses");
    if (!texture)
        QUOR_THROW(Quor::NullPointerException);
    call->SetTexture(Quor::Selector("Source"), texture->GetShaderResourceView());
    setFloat(call, "Flip", -1.0f);
    setSceneCrop(call, texture);
    call->SetDrawOutput(output);
    call->Draw();
}

void BlitGamma(Rastel::Texture* texture, Rastel::DrawOutput* output, float gamma)
{
    static Program program;
    if (program.IsNull())
        program = Program("blit_gamma.hlsl");
    if (!texture)
        QUOR_THROW(Quor::NullPointerException);
    Rastel::DrawCall* call = GetScreenPass(program);
    call->SetSamplerFilter(Quor::Selector("SourceSampler"), Rastel::FilterMinMagLinearMipPoint);
    call->SetTexture(Quor::Selector("Source"), texture->GetShaderResourceView());
    setFloat(call, "Flip", -1.0f);
    setFloat(call, "Gamma", gamma);
    setSceneCrop(call, texture);
    call->SetDrawOutput(output);
    call->SetBlendFunc(Rastel::BlendOne, Rastel::BlendOne);
    call->SetBlendEnabled(0, true);
    call->Draw();
}

void BlitGamma(const Texture2D& texture, Rastel::DrawOutput* output, float gamma)
{
    BlitGamma(texture.Get(), output, gamma);
}

void BlurWeights(float radius, float weights[8])
{
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const float offset = static_cast<float>(i) - 3.5f;
        const float w = radius - std::fabs(offset);
        weights[i] = w > 0.0f ? w : 0.0f;
        sum += weights[i];
    }
    if (!(sum > 0.0f)) {
        for (int i = 0; i < 8; ++i)
            weights[i] = (i == 3 || i == 4) ? 0.5f : 0.0f;
        return;
    }
    for (int i = 0; i < 8; ++i)
        weights[i] /= sum;
}

namespace {

// The pyramid's targets, made on first use.
ScreenPassState& pyramid()
{
    quad();
    ScreenPassState& s = state();
    if (!s.FullPair) {
        PingPongPair* full = createPair(ScreenSize.x, ScreenSize.y);
        PingPongPair* quarter = nullptr;
        try {
            quarter = createPair(ScreenSize.x / 4, ScreenSize.y / 4);
        } catch (...) {
            delete full;
            throw;
        }
        s.FullPair = full;
        s.QuarterPair = quarter;
    }
    return s;
}

} // namespace

Rastel::Texture2D* Blur(Rastel::Texture2D* texture, float radius, int passes)
{
    if (!texture)
        QUOR_THROW(Quor::NullPointerException);
    ScreenPassState& s = pyramid();
    float weights[8];
    BlurWeights(radius, weights);
    const int width = s.FullPair->Width, height = s.FullPair->Height;
    const bool exactQuarter = s.QuarterPair->Width * 4 == width && s.QuarterPair->Height * 4 == height &&
                              s.QuarterPair->Width > 0 && s.QuarterPair->Height > 0;
    if (texture->GetWidth() != width || texture->GetHeight() != height || !exactQuarter) {
        // A source of another size: the eight-tap passes, which sample by texture
        // coordinates whatever the sizes.
        Rastel::Texture2D* result = blurPass(texture, s.FullPair, weights);
        if (passes >= 2)
            result = blurPass(result, s.QuarterPair, weights);
        if (passes >= 3)
            result = blurPass(result, s.QuarterPair, weights);
        return result;
    }

    // The same blur in fewer reads. One pass: horizontally into A and vertically into
    // B at full size. More: the full-size pass and the step to the quarter size, both
    // axes (the two axes' filters commute), are one pass straight into the quarter
    // size, each of its reads between two columns and two rows; then the quarter
    // pair's own vertical half and any further passes.
    if (passes < 2) {
        PingPongPair* full = s.FullPair;
        drawTaps(sameSizeTaps(weights, width, true), texture, full->OutputA.GetPointer());
        drawTaps(sameSizeTaps(weights, height, false), full->A.GetPointer(), full->OutputB.GetPointer());
        return full->B.GetPointer();
    }
    PingPongPair* quarter = s.QuarterPair;
    drawTaps(quarterStepTaps2D(weights, width, height), texture, quarter->OutputA.GetPointer());
    // Each pass waits for the one before (it reads its result), which on a software
    // rasterizer costs more than the reads: three passes end in one draw of both axes.
    if (passes >= 3)
        drawTaps(quarterRestTaps2D(weights, quarter->Width, quarter->Height), quarter->A.GetPointer(),
                 quarter->OutputB.GetPointer());
    else
        drawTaps(sameSizeTaps(weights, quarter->Height, false), quarter->A.GetPointer(), quarter->OutputB.GetPointer());
    return quarter->B.GetPointer();
}

Rastel::Texture2D* DrawAtBlurSize(Rastel::Texture2D* blurred, Rastel::DrawCall* call)
{
    if (!blurred || !call)
        QUOR_THROW(Quor::NullPointerException);
    ScreenPassState& s = pyramid();
    // The other target of the pair that holds the result.
    for (PingPongPair* pair : {s.QuarterPair, s.FullPair}) {
        const bool inB = pair->B.GetPointer() == blurred;
        if (!inB && pair->A.GetPointer() != blurred)
            continue;
        call->SetBlendEnabled(0, false);
        call->SetDepthTestEnabled(false);
        call->SetDrawOutput(inB ? pair->OutputA.GetPointer() : pair->OutputB.GetPointer());
        call->Draw();
        return inB ? pair->A.GetPointer() : pair->B.GetPointer();
    }
    throw Quor::Exception("Not a result of the blur");
}

Rastel::Texture2D* BlurHorizontalHalf(Rastel::Texture2D* texture, float radius)
{
    if (!texture)
        QUOR_THROW(Quor::NullPointerException);
    PingPongPair* full = pyramid().FullPair;
    float weights[8];
    BlurWeights(radius, weights);
    drawTaps(sameSizeTaps(weights, texture->GetWidth(), true), texture, full->OutputA.GetPointer());
    return full->A.GetPointer();
}

void BlurVerticalTaps(float radius, int height, Quor::Vector4 taps[3])
{
    float weights[8];
    BlurWeights(radius, weights);
    const TapPass pass = sameSizeTaps(weights, height, false);
    for (int k = 0; k < 3; ++k)
        taps[k] = pass.Taps[k];
}

} // namespace Ostra
