#pragma once
// The unit of rendering: one drawable drawn with one program, with its own render
// state, shader parameters, textures and samplers, and a destination (a draw
// output or a stream output). Setters change only the draw call's own state;
// nothing native happens before the next Draw.

#include <cstdint>

#include "quor/selector.h"
#include "quor/vector.h"
#include "rastel/forward.h"
#include "rastel/parameter.h"

namespace Rastel {

enum BlendOp : int {
    BlendOpAdd = 1,
    BlendOpSubtract = 2,
    BlendOpReverseSubtract = 3,
    BlendOpMin = 4,
    BlendOpMax = 5,
};

enum Blend : int {
    BlendZero = 0,
    BlendOne = 1,
    BlendSrcAlpha = 2,
    BlendInvSrcAlpha = 3,
    BlendSrcColor = 4,
    BlendInvSrcColor = 5,
    BlendDestAlpha = 6,
    BlendInvDestAlpha = 7,
    BlendDestColor = 8,
    BlendInvDestColor = 9,
};

enum StencilOp : int {
    StencilOpZero = 0,
    StencilOpKeep = 1,
    StencilOpReplace = 2,
    StencilOpIncrement = 3, // wrapping
    StencilOpDecrement = 4, // wrapping
    StencilOpInvert = 5,
};

enum FillMode : int {
    FillModeSolid = 1,
    FillModeWireframe = 2,
};

// Culling takes one of None, Front and Back; the stencil setters read the value as
// bits (1 front, 2 back, 3 both).
enum PolygonFace : int {
    PolygonFaceNone = 0,
    PolygonFaceFront = 1,
    PolygonFaceBack = 2,
    PolygonFaceFrontAndBack = 3,
};

class DrawCall : public ParameterInterface {
public:
    using ParameterInterface::Set;

    // The block of the named constant buffer, searched in the pixel, geometry and
    // vertex stages in that order (not retained for the caller); raises when no
    // stage has a constant buffer of that name.
    virtual ParameterBlock* GetParameterBlock(Quor::Selector constantBufferName) = 0;
    // Makes block the named constant buffer of every stage that has one. The draw
    // call takes no reference: the caller keeps the block alive while it is used.
    virtual void SetParameterBlock(Quor::Selector constantBufferName, ParameterBlock* block) = 0;
    virtual void SetTexture(Quor::Selector name, ShaderResourceView* view) = 0;
    // Binds views to the consecutive slots of the named texture in every stage
    // that has it; raises when count exceeds the texture's slots.
    virtual void SetTextures(Quor::Selector name, int count, ShaderResourceView* const* views) = 0;

    // Sampler settings, by sampler name, in every stage that has the sampler.
    virtual void SetSamplerFilter(Quor::Selector name, Filter filter) = 0;
    virtual void SetSamplerWrapMode(Quor::Selector name, WrapMode u, WrapMode v, WrapMode w) = 0;
    virtual void SetSamplerWrapMode(Quor::Selector name, WrapMode mode) = 0;
    virtual void SetSamplerMipLodBias(Quor::Selector name, float bias) = 0;
    virtual void SetSamplerMaxAnisotropy(Quor::Selector name, int maxAnisotropy) = 0;
    virtual void SetSamplerCompareFunc(Quor::Selector name, CompareFunc func) = 0;
    virtual void SetSamplerBorderColor(Quor::Selector name, const Quor::Vector4& color) = 0;
    virtual void SetSamplerMinLod(Quor::Selector name, float minLod) = 0;
    virtual void SetSamplerMaxLod(Quor::Selector name, float maxLod) = 0;

    // Blending (render targets 0 to 7).
    virtual void SetBlendEnabled(int renderTarget, bool enabled) = 0;
    virtual void SetBlendOp(BlendOp color, BlendOp alpha) = 0;
    virtual void SetBlendOp(BlendOp op) = 0;
    virtual void SetBlendFunc(Blend srcColor, Blend dstColor, Blend srcAlpha, Blend dstAlpha) = 0;
    virtual void SetBlendFunc(Blend src, Blend dst) = 0;
    virtual void SetColorWriteMask(int renderTarget, bool red, bool green, bool blue, bool alpha) = 0;

    // Depth and stencil.
    virtual void SetDepthTestEnabled(bool enabled) = 0;
    virtual void SetDepthFunc(CompareFunc func) = 0;
    virtual void SetDepthWriteEnabled(bool enabled) = 0;
    virtual void SetStencilEnabled(bool enabled) = 0;
    virtual void SetStencilFunc(PolygonFace faces, CompareFunc func) = 0;
    // Not supported: the stencil reference is always 0.
    virtual void SetStencilReferenceValue(int stencilReferenceValue) = 0;
    virtual void SetStencilWriteMask(uint8_t mask) = 0;
    virtual void SetStencilReadMask(uint8_t mask) = 0;
    virtual void SetStencilOp(PolygonFace faces, StencilOp fail, StencilOp depthFail, StencilOp pass) = 0;

    // Rasterizer.
    virtual void SetFillMode(FillMode mode) = 0;
    virtual void SetCullFace(PolygonFace face) = 0;
    virtual void SetFrontFaceCounterClockwise(bool counterClockwise) = 0;
    virtual void SetDepthBias(int bias) = 0;
    virtual void SetDepthBiasClamp(float clamp) = 0;
    virtual void SetSlopeScaledDepthBias(float bias) = 0;
    virtual void SetDepthClipEnabled(bool enabled) = 0;
    virtual void SetScissorEnabled(bool enabled) = 0;
    virtual void SetMultisampleEnabled(bool enabled) = 0;
    virtual void SetAntialiasedLineEnabled(bool enabled) = 0;

    // Destinations. A stream output wins over a draw output; setting one also
    // switches the depth and stencil tests off.
    virtual void SetDrawOutput(DrawOutput* output) = 0;
    virtual void SetStreamOutput(StreamOutput* output) = 0;

    // Draw parameters, copied from the drawable when the draw call was created.
    virtual void SetVertexOffset(int offset) = 0;
    virtual void SetIndexOffset(int offset) = 0;
    virtual void SetInstanceOffset(int offset) = 0;
    virtual void SetVertexCount(int count) = 0;
    virtual void SetIndexCount(int count) = 0;
    virtual void SetInstanceCount(int count) = 0;

    virtual void Draw() = 0;
};

} // namespace Rastel
