#pragma once
// A draw call over the native device: its render-state descriptions with the
// native state objects made from them, the parameter managers of its three stages,
// and the set-up against the device's record of bound state that keeps redundant
// native bind calls out of every draw.

#include "platform/d3d10/d3d10.h"
#include "quor/hashmap.h"
#include "quor/object.h"
#include "rastel/drawcall.h"
#include "rastel/dx10/drawable.h"
#include "rastel/dx10/handle.h"
#include "rastel/dx10/output.h"
#include "rastel/dx10/parametermanager.h"
#include "rastel/dx10/program.h"
#include "rastel/dx10/streamoutput.h"

namespace Rastel {

class DX10Device;

class DX10DrawCall : public DrawCall {
public:
    using DrawCall::Set;

    // Retains drawable and program (both required), draws to the device's back
    // buffer output, copies the drawable's draw parameters and gets the native
    // input layout of the drawable's layout for the program's vertex shader.
    DX10DrawCall(DX10Device* device, DX10Drawable* drawable, DX10Program* program);
    ~DX10DrawCall() override;

    // Draws drawable from now on (content reload: a scene's new geometry), keeping
    // every parameter and state set; the draw parameters are the drawable's again.
    // Raises the input layout's error, changing nothing, when the drawable's layout
    // does not fit the program.
    void ReplaceDrawable(DX10Drawable* drawable);

    Handle GetParameter(Quor::Selector name) override;
    void Set(Handle handle, int count, const Quor::Matrix4* values) override;
    void Set(Handle handle, int count, const Quor::Matrix3* values) override;
    void Set(Handle handle, int count, const Quor::Vector4* values) override;
    void Set(Handle handle, int count, const Quor::Vector3* values) override;
    void Set(Handle handle, int count, const Quor::Vector2* values) override;
    void Set(Handle handle, int count, const float* values) override;
    void Set(Handle handle, int count, const int32_t* values) override;
    void Set(Handle handle, int count, const uint32_t* values) override;
    void Set(Handle handle, int count, const int16_t* values) override;
    void Set(Handle handle, int count, const uint16_t* values) override;
    void Set(Handle handle, int count, const int8_t* values) override;
    void Set(Handle handle, int count, const uint8_t* values) override;

    ParameterBlock* GetParameterBlock(Quor::Selector constantBufferName) override;
    void SetParameterBlock(Quor::Selector constantBufferName, ParameterBlock* block) override;
    void SetTexture(Quor::Selector name, ShaderResourceView* view) override;
    void SetTextures(Quor::Selector name, int count, ShaderResourceView* const* views) override;

    void SetSamplerFilter(Quor::Selector name, Filter filter) override;
    void SetSamplerWrapMode(Quor::Selector name, WrapMode u, WrapMode v, WrapMode w) override;
    void SetSamplerWrapMode(Quor::Selector name, WrapMode mode) override;
    void SetSamplerMipLodBias(Quor::Selector name, float bias) override;
    void SetSamplerMaxAnisotropy(Quor::Selector name, int maxAnisotropy) override;
    void SetSamplerCompareFunc(Quor::Selector name, CompareFunc func) override;
    void SetSamplerBorderColor(Quor::Selector name, const Quor::Vector4& color) override;
    void SetSamplerMinLod(Quor::Selector name, float minLod) override;
    void SetSamplerMaxLod(Quor::Selector name, float maxLod) override;

    // Render targets outside 0 to 7 raise "Index out of bounds".
    void SetBlendEnabled(int renderTarget, bool enabled) override;
    void SetBlendOp(BlendOp color, BlendOp alpha) override;
    void SetBlendOp(BlendOp op) override;
    void SetBlendFunc(Blend srcColor, Blend dstColor, Blend srcAlpha, Blend dstAlpha) override;
    void SetBlendFunc(Blend src, Blend dst) override;
    void SetColorWriteMask(int renderTarget, bool red, bool green, bool blue, bool alpha) override;

    void SetDepthTestEnabled(bool enabled) override;
    void SetDepthFunc(CompareFunc func) override;
    void SetDepthWriteEnabled(bool enabled) override;
    void SetStencilEnabled(bool enabled) override;
    void SetStencilFunc(PolygonFace faces, CompareFunc func) override;
    void SetStencilReferenceValue(int stencilReferenceValue) override;
    void SetStencilWriteMask(uint8_t mask) override;
    void SetStencilReadMask(uint8_t mask) override;
    void SetStencilOp(PolygonFace faces, StencilOp fail, StencilOp depthFail, StencilOp pass) override;

    void SetFillMode(FillMode mode) override;
    void SetCullFace(PolygonFace face) override;
    void SetFrontFaceCounterClockwise(bool counterClockwise) override;
    void SetDepthBias(int bias) override;
    void SetDepthBiasClamp(float clamp) override;
    void SetSlopeScaledDepthBias(float bias) override;
    void SetDepthClipEnabled(bool enabled) override;
    void SetScissorEnabled(bool enabled) override;
    void SetMultisampleEnabled(bool enabled) override;
    void SetAntialiasedLineEnabled(bool enabled) override;

    void SetDrawOutput(DrawOutput* output) override;
    void SetStreamOutput(StreamOutput* output) override;

    void SetVertexOffset(int offset) override { mVertexOffset = offset; }
    void SetIndexOffset(int offset) override { mIndexOffset = offset; }
    void SetInstanceOffset(int offset) override { mInstanceOffset = offset; }
    void SetVertexCount(int count) override { mVertexCount = count; }
    void SetIndexCount(int count) override { mIndexCount = count; }
    void SetInstanceCount(int count) override { mInstanceCount = count; }

    void Draw() override;

    // The default descriptions of a new draw call.
    static NativeGL::D3D10_BLEND_DESC DefaultBlendDesc();
    static NativeGL::D3D10_DEPTH_STENCIL_DESC DefaultDepthStencilDesc();
    static NativeGL::D3D10_RASTERIZER_DESC DefaultRasterizerDesc();

    const NativeGL::D3D10_BLEND_DESC& GetBlendDesc() const { return mBlendDesc; }
    const NativeGL::D3D10_DEPTH_STENCIL_DESC& GetDepthStencilDesc() const { return mDepthStencilDesc; }
    const NativeGL::D3D10_RASTERIZER_DESC& GetRasterizerDesc() const { return mRasterizerDesc; }
    int GetVertexOffset() const { return mVertexOffset; }
    int GetIndexOffset() const { return mIndexOffset; }
    int GetInstanceOffset() const { return mInstanceOffset; }
    int GetVertexCount() const { return mVertexCount; }
    int GetIndexCount() const { return mIndexCount; }
    int GetInstanceCount() const { return mInstanceCount; }
    DrawOutput* GetDrawOutput() const { return mDrawOutput.GetPointer(); }
    StreamOutput* GetStreamOutput() const { return mStreamOutput.GetPointer(); }
    NativeGL::ID3D10InputLayout* GetNativeInputLayout() const { return mInputLayout; }
    DX10ShaderParameterManager& GetVertexManager() { return mVertexManager; }
    DX10ShaderParameterManager& GetGeometryManager() { return mGeometryManager; }
    DX10ShaderParameterManager& GetPixelManager() { return mPixelManager; }

private:
    // Creates the native state objects of the descriptions that changed.
    void cleanStates();
    // Binds everything the draw needs that is not bound already.
    void setupCall();
    // The managers in handle order: vertex, geometry, pixel.
    DX10ShaderParameterManager* stage(int i);
    // Applies edit to the named sampler's description in every stage that has it.
    template <class F> void editSampler(Quor::Selector name, F edit);
    template <class T> void forward(Handle handle, int count, const T* values);

    DX10Device* mDevice;
    Quor::Managed<DX10Drawable> mDrawable;
    Quor::Managed<DX10Program> mProgram;
    NativeGL::ID3D10InputLayout* mInputLayout; // owned by the drawable's input layout
    Quor::Managed<DX10DrawOutput> mDrawOutput;
    Quor::Managed<DX10StreamOutput> mStreamOutput;

    int mVertexOffset;
    int mIndexOffset;
    int mInstanceOffset;
    int mVertexCount;
    int mIndexCount;
    int mInstanceCount;

    DX10ShaderParameterManager mVertexManager;
    DX10ShaderParameterManager mPixelManager;
    DX10ShaderParameterManager mGeometryManager;
    Quor::HashMap<Quor::Selector, DX10Handle*> mHandles;

    NativeGL::D3D10_BLEND_DESC mBlendDesc;
    NativeGL::D3D10_DEPTH_STENCIL_DESC mDepthStencilDesc;
    NativeGL::D3D10_RASTERIZER_DESC mRasterizerDesc;
    bool mBlendChanged;
    bool mDepthStencilChanged;
    bool mRasterizerChanged;
    NativeGL::ID3D10BlendState* mBlendState;
    NativeGL::ID3D10DepthStencilState* mDepthStencilState;
    NativeGL::ID3D10RasterizerState* mRasterizerState;
};

} // namespace Rastel
