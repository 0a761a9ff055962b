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

Rastel::GraphicsDevice* device()
{
    if (!Device)
        QUOR_THROW(Quor::NullPointerException);
    return Device;
}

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
    Quor::Managed<Rastel::DrawCall> created(device()->CreateDrawCall(quad()->GetDrawable(), p));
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
    setFloat(call, "SceneCrop", device()->SceneCropOf(dynamic_cast<Rastel::Texture2D*>(texture)));
}

PingPongPair* createPair(int width, int height)
{
    PingPongPair* pair = new PingPongPair();
    pair->Width = width;
    pair->Height = height;
    const Quor::Recti rect(0, 0, width, height);
    const Rastel::BindFlags flags = Rastel::BindRenderTarget | Rastel::BindShaderResource;
    pair->A = device()->CreateTexture2D(flags, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, width, height, 1);
    pair->B = device()->CreateTexture2D(flags, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, width, height, 1);
    Rastel::RenderTargetView* a = pair->A->GetRenderTargetView();
    Rastel::RenderTargetView* b = pair->B->GetRenderTargetView();
    pair->OutputA = device()->CreateDrawOutput(nullptr, 1, &a, 1, &rect, &rect);
    pair->OutputB = device()->CreateDrawOutput(nullptr, 1, &b, 1, &rect, &rect);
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

} // namespace

// ---------------------------------------------------------------------------
// SimpleDraw

SimpleDraw::SimpleDraw(Rastel::PrimitiveType primitiveType)
    : mInputLayout(device()->CreateInputLayout()), mAttributeCount(0), mBuilt(false),
      mPrimitiveType(primitiveType), mVertexCount(0)
{
}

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
    Rastel::GraphicsDevice* dev = device();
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
    Quor::Managed<Rastel::DrawCall> blitCall(device()->CreateDrawCall(s.Quad->GetDrawable(), blit));
    blitCall->SetSamplerFilter(sampler, Rastel::FilterMinMagLinearMipPoint);
    blitCall->SetCullFace(Rastel::PolygonFaceNone);
    blitCall->SetBlendEnabled(0, true);
    blitCall->SetBlendFunc(Rastel::BlendSrcAlpha, Rastel::BlendInvSrcAlpha);
    blitCall->SetDepthTestEnabled(false);

    Rastel::Program* blur = screenProgram(Program("blur.hlsl"));
    Quor::Managed<Rastel::DrawCall> blurCall(device()->CreateDrawCall(s.Quad->GetDrawable(), blur));
    blurCall->SetSamplerFilter(sampler, Rastel::FilterMinMagLinearMipPoint);
    blurCall->SetSamplerWrapMode(sampler, Rastel::WrapModeClamp);
    blurCall->SetCullFace(Rastel::PolygonFaceNone);

    // A repeated set-up replaces the calls; the old ones stay alive, as callers may hold them.
    s.BlitCall = blitCall.GetPointer();
    s.BlitCall->Retain();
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

Rastel::Texture2D* Blur(Rastel::Texture2D* texture, float radius, int passes)
{
    if (!texture)
        QUOR_THROW(Quor::NullPointerException);
    quad();
    ScreenPassState& s = state();
    if (!s.FullPair) {
        PingPongPair* full = createPair(ScreenSize.x, ScreenSize.y);
        PingPongPair* quarter;
        try {
            quarter = createPair(ScreenSize.x / 4, ScreenSize.y / 4);
        } catch (...) {
            delete full;
            throw;
        }
        s.FullPair = full;
        s.QuarterPair = quarter;
    }

    float weights[8];
    BlurWeights(radius, weights);
    Rastel::Texture2D* result = blurPass(texture, s.FullPair, weights);
    if (passes >= 2)
        result = blurPass(result, s.QuarterPair, weights);
    if (passes >= 3)
        result = blurPass(result, s.QuarterPair, weights);
    return result;
}

} // namespace Ostra
