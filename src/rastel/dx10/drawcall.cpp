/*
 * Collects everything one draw needs (render states, shader parameters, textures, samplers,
 * destination, counts) and issues the native call for it. Setters only edit descriptions or hand
 * values to the stage managers; state setters also raise a changed flag. Draw runs setupCall,
 * which picks the destination, has cleanStates rebuild flagged state objects, and binds what
 * differs from the device's BoundState record. That record is shared through the device, so a
 * native bind made here must update it, and a released state object must be cleared from it.
 * Parameter values go through cached handles that fan one Set out to the stages declaring the
 * name.
 */
#include "rastel/dx10/drawcall.h"
#include "rastel/dx10/diagnostics.h"

#include "quor/exception.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/statetables.h"

using namespace NativeGL;

namespace Rastel {

namespace {

// Bound with every blend state, so a blend function that reads the constant blend factor gets zero
// in all four channels.
const float kBlendFactor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// All 32 bits are set, so no sample of a multisampled target is masked out.
const uint32_t kSampleMask = 0xFFFFFFFFu;

// Counts and offsets are kept as int, but most native draw arguments are unsigned. A plain cast
// would turn -1 into 4294967295; here it becomes 0.
uint32_t nonNegative(int value)
{
    return value < 0 ? 0u : static_cast<uint32_t>(value);
}

} // namespace

// The local description starts uninitialized, so every field has to be assigned here. Blending is
// off for all targets, and the blend functions matter only once SetBlendEnabled turns a target on.
// With the defaults, a source alpha of 0.25 then gives 0.25 * source + 0.75 * destination.
D3D10_BLEND_DESC DX10DrawCall::DefaultBlendDesc()
{
    D3D10_BLEND_DESC d;
    d.AlphaToCoverageEnable = 0;
    // Direct3D 10 has one blend equation for all targets but an enable flag and a write mask for
    // each, hence the loop over just these two.
    for (int i = 0; i < static_cast<int>(D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT); ++i) {
        d.BlendEnable[i] = 0;
        d.RenderTargetWriteMask[i] = D3D10_COLOR_WRITE_ENABLE_ALL;
    }
    d.SrcBlend = D3D10_BLEND_SRC_ALPHA;
    d.DestBlend = D3D10_BLEND_INV_SRC_ALPHA;
    d.BlendOp = D3D10_BLEND_OP_ADD;
    d.SrcBlendAlpha = D3D10_BLEND_SRC_ALPHA;
    d.DestBlendAlpha = D3D10_BLEND_INV_SRC_ALPHA;
    d.BlendOpAlpha = D3D10_BLEND_OP_ADD;
    return d;
}

// With LESS, a fragment at exactly the stored depth is rejected, so drawing the same geometry a
// second time needs another function. The stencil part is neutral: enabling the stencil test alone
// lets everything pass and keeps the stored values.
D3D10_DEPTH_STENCIL_DESC DX10DrawCall::DefaultDepthStencilDesc()
{
    D3D10_DEPTH_STENCIL_DESC d;
    d.DepthEnable = 1;
    d.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ALL;
    d.DepthFunc = D3D10_COMPARISON_LESS;
    d.StencilEnable = 0;
    d.StencilReadMask = 0xFF;
    d.StencilWriteMask = 0xFF;
    D3D10_DEPTH_STENCILOP_DESC face;
    face.StencilFailOp = D3D10_STENCIL_OP_KEEP;
    face.StencilDepthFailOp = D3D10_STENCIL_OP_KEEP;
    face.StencilPassOp = D3D10_STENCIL_OP_KEEP;
    face.StencilFunc = D3D10_COMPARISON_ALWAYS;
    d.FrontFace = face;
    d.BackFace = face;
    return d;
}

// With FrontCounterClockwise at 0, triangles wound clockwise on screen are front faces, and the
// counter-clockwise ones are culled.
D3D10_RASTERIZER_DESC DX10DrawCall::DefaultRasterizerDesc()
{
    D3D10_RASTERIZER_DESC d;
    d.FillMode = D3D10_FILL_SOLID;
    d.CullMode = D3D10_CULL_BACK;
    d.FrontCounterClockwise = 0;
    d.DepthBias = 0;
    d.DepthBiasClamp = 0.0f;
    d.SlopeScaledDepthBias = 0.0f;
    d.DepthClipEnable = 1;
    d.ScissorEnable = 0;
    d.MultisampleEnable = 0;
    d.AntialiasedLineEnable = 0;
    return d;
}

// The initializers accept a null drawable or program because they run before the check in the body
// can throw. All three changed flags start true while the state pointers are null, so the first
// Draw creates the native state objects.
DX10DrawCall::DX10DrawCall(DX10Device* device, DX10Drawable* drawable, DX10Program* program)
    : mDevice(device), mDrawable(drawable ? (drawable->Retain(), drawable) : nullptr),
      mProgram(program ? (program->Retain(), program) : nullptr), mInputLayout(nullptr), mVertexOffset(0),
      mIndexOffset(0), mInstanceOffset(0), mVertexCount(0), mIndexCount(0), mInstanceCount(0),
      mVertexManager(device, program ? program->GetVertexShader() : nullptr),
      mPixelManager(device, program ? program->GetPixelShader() : nullptr),
      mGeometryManager(device, program ? program->GetGeometryShader() : nullptr), mBlendDesc(DefaultBlendDesc()),
      mDepthStencilDesc(DefaultDepthStencilDesc()), mRasterizerDesc(DefaultRasterizerDesc()), mBlendChanged(true),
      mDepthStencilChanged(true), mRasterizerChanged(true), mBlendState(nullptr), mDepthStencilState(nullptr),
      mRasterizerState(nullptr)
{
    // A vertex shader is mandatory: the input layout is made for it, and undeclared names are
    // reported against it. Geometry and pixel shaders may be absent.
    if (!drawable || !program || !program->GetVertexShader())
        QUOR_THROW(Quor::NullPointerException);

    // Without a back buffer output the draw call is still built, but Draw raises an error until a
    // draw or stream output is set.
    DrawOutput* output = device->GetBackbufferOutput();
    if (output) {
        output->Retain();
        mDrawOutput = static_cast<DX10DrawOutput*>(output);
    }

    // These are copies. Changing the counts or offsets on the drawable later does not affect this
    // draw call, and the setters here do not touch the drawable.
    mVertexOffset = drawable->GetVertexOffset();
    mIndexOffset = drawable->GetIndexOffset();
    mInstanceOffset = drawable->GetInstanceOffset();
    mVertexCount = drawable->GetVertexCount();
    mIndexCount = drawable->GetIndexCount();
    mInstanceCount = drawable->GetInstanceCount();

    mInputLayout = drawable->GetDX10InputLayout()->Finalize(program->GetVertexShader());
}

// Counts and offsets set on the draw call itself are overwritten by those of the new drawable, so
// a caller that wants its own values has to set them again afterwards.
void DX10DrawCall::ReplaceDrawable(DX10Drawable* drawable)
{
    if (!drawable)
        QUOR_THROW(Quor::NullPointerException);
    // Finalize can raise an error, so it runs before any member is touched; a failure leaves the
    // old drawable and its layout in use.
    NativeGL::ID3D10InputLayout* layout = drawable->GetDX10InputLayout()->Finalize(mProgram->GetVertexShader());
    // The new reference is taken before mDrawable lets go of the old one, which also covers being
    // handed the drawable already in use.
    drawable->Retain();
    mDrawable = drawable;
    mInputLayout = layout;
    mVertexOffset = drawable->GetVertexOffset();
    mIndexOffset = drawable->GetIndexOffset();
    mInstanceOffset = drawable->GetInstanceOffset();
    mVertexCount = drawable->GetVertexCount();
    mIndexCount = drawable->GetIndexCount();
    mInstanceCount = drawable->GetInstanceCount();
}

// Reaches the device's bound-state record through a plain pointer, so the device has to outlive
// its draw calls.
DX10DrawCall::~DX10DrawCall()
{
    // Names that no stage declares are cached with a null handle, for which delete does nothing.
    for (int it = mHandles.Begin(); it != mHandles.End(); it = mHandles.Next(it))
        delete mHandles.GetValue(it);
    BoundState& bound = mDevice->GetBoundState();
    if (mBlendState) {
        // The record compares by address. If it kept a released state, a later object created at
        // the same address would look already bound and its native bind would be skipped.
        bound.ClearIfBound(mBlendState);
        mBlendState->Release();
    }
    if (mDepthStencilState) {
        bound.ClearIfBound(mDepthStencilState);
        mDepthStencilState->Release();
    }
    if (mRasterizerState) {
        bound.ClearIfBound(mRasterizerState);
        mRasterizerState->Release();
    }
}

// The index is also the position in DX10Handle's Entries, so this mapping and GetParameter have to
// agree. Any index other than the vertex and geometry ones yields the pixel manager.
DX10ShaderParameterManager* DX10DrawCall::stage(int i)
{
    switch (i) {
    case DX10Handle::VertexStage:
        return &mVertexManager;
    case DX10Handle::GeometryStage:
        return &mGeometryManager;
    default:
        return &mPixelManager;
    }
}

// ---------------------------------------------------------------------------------
// Parameters

Handle DX10DrawCall::GetParameter(Quor::Selector name)
{
    // A failed lookup is cached too, as null. An undeclared name therefore costs one search of the
    // shaders and is reported once, however often it is asked for.
    DX10Handle* cached;
    if (mHandles.TryGet(name, cached))
        return cached ? cached->ToHandle() : nullptr;

    DX10Handle entries;
    bool found = false;
    for (int i = 0; i < DX10Handle::StageCount; ++i) {
        DX10ShaderParameterManager* manager = stage(i);
        DX10Shader* shader = manager->GetShader();
        DX10Shader::VariableLocation location;
        // A stage that has no shader, or whose shader does not declare the name, adds nothing to
        // the handle.
        if (!shader || !shader->FindVariable(name, location))
            continue;
        found = true;
        // The name counts as found even if the stage has no block or the block does not know the
        // parameter. The caller then gets a handle that skips this stage, and nothing is reported.
        ParameterBlock* block = manager->GetBlock(location.ConstantBuffer);
        Handle address = block ? block->GetParameter(name) : nullptr;
        if (block && address) {
            entries.Entries[i].Block = block;
            entries.Entries[i].Address = address;
        }
    }
    DX10Handle* handle = found ? new DX10Handle(entries) : nullptr;
    if (!found)
        ReportUndeclared(mProgram->GetVertexShader(), "parameter", name);
    // The map owns the handle until the destructor deletes it, so the returned pointer can be kept
    // for the life of the draw call.
    mHandles.Add(name, handle);
    return handle ? handle->ToHandle() : nullptr;
}

// A null handle is ignored, so callers can set a parameter that the shaders do not declare without
// testing for it. Otherwise each stage with a block gets the same values: a matrix declared in
// both the vertex and the pixel shader is written twice by one call.
template <class T> void DX10DrawCall::forward(Handle handle, int count, const T* values)
{
    if (!handle)
        return;
    DX10Handle* h = DX10Handle::FromHandle(handle);
    for (const DX10Handle::Entry& e : h->Entries)
        if (e.Block)
            e.Block->Set(e.Address, count, values);
}

// A virtual method cannot be a template, so each value type has its own overload, which only
// selects the matching instance of forward.
void DX10DrawCall::Set(Handle h, int count, const Quor::Matrix4* values)
{
    forward(h, count, values);
}
void DX10DrawCall::Set(Handle h, int count, const Quor::Matrix3* values)
{
    forward(h, count, values);
}
void DX10DrawCall::Set(Handle h, int count, const Quor::Vector4* values)
{
    forward(h, count, values);
}
void DX10DrawCall::Set(Handle h, int count, const Quor::Vector3* values)
{
    forward(h, count, values);
}
void DX10DrawCall::Set(Handle h, int count, const Quor::Vector2* values)
{
    forward(h, count, values);
}
void DX10DrawCall::Set(Handle h, int count, const float* values)
{
    forward(h, count, values);
}
void DX10DrawCall::Set(Handle h, int count, const int32_t* values)
{
    forward(h, count, values);
}
void DX10DrawCall::Set(Handle h, int count, const uint32_t* values)
{
    forward(h, count, values);
}
void DX10DrawCall::Set(Handle h, int count, const int16_t* values)
{
    forward(h, count, values);
}
void DX10DrawCall::Set(Handle h, int count, const uint16_t* values)
{
    forward(h, count, values);
}
void DX10DrawCall::Set(Handle h, int count, const int8_t* values)
{
    forward(h, count, values);
}
void DX10DrawCall::Set(Handle h, int count, const uint8_t* values)
{
    forward(h, count, values);
}

// The first stage that declares the buffer wins, in the order pixel, geometry, vertex. For a
// buffer declared in both the vertex and the pixel shader, the pixel stage's block is returned.
ParameterBlock* DX10DrawCall::GetParameterBlock(Quor::Selector constantBufferName)
{
    DX10ShaderParameterManager* order[3] = {&mPixelManager, &mGeometryManager, &mVertexManager};
    for (DX10ShaderParameterManager* manager : order) {
        DX10Shader* shader = manager->GetShader();
        if (!shader)
            continue;
        const int index = shader->FindConstantBuffer(constantBufferName);
        if (index >= 0)
            return manager->GetBlock(index);
    }
    // Reached only when no stage declares the buffer. SetParameterBlock, by contrast, ignores an
    // unknown name.
    QUOR_THROW(Quor::Exception,
               Quor::String("No such parameter block: ") + Quor::getSymbolFromSelector(constantBufferName));
}

// Gives the block to every stage that declares the buffer. The index is looked up for each shader,
// because the same buffer can have a different index in each.
void DX10DrawCall::SetParameterBlock(Quor::Selector constantBufferName, ParameterBlock* block)
{
    for (int i = 0; i < DX10Handle::StageCount; ++i) {
        DX10ShaderParameterManager* manager = stage(i);
        DX10Shader* shader = manager->GetShader();
        if (!shader)
            continue;
        const int index = shader->FindConstantBuffer(constantBufferName);
        if (index >= 0)
            manager->SetBlock(index, block);
    }
}

// The address of the argument serves as an array of one, so a null view still goes on as one
// entry.
void DX10DrawCall::SetTexture(Quor::Selector name, ShaderResourceView* view)
{
    SetTextures(name, 1, &view);
}

// The views are offered to all three managers, whichever shaders declare the name.
void DX10DrawCall::SetTextures(Quor::Selector name, int count, ShaderResourceView* const* views)
{
    mVertexManager.Set(name, count, views);
    mGeometryManager.Set(name, count, views);
    mPixelManager.Set(name, count, views);
    // This search only serves the diagnostic and runs after the views were handed over, so turning
    // the check on or off does not change what is bound.
    if (ParameterCheckEnabled()) {
        bool declared = false;
        DX10Shader::ResourceLocation location;
        for (int i = 0; i < DX10Handle::StageCount; ++i)
            if (DX10Shader* shader = stage(i)->GetShader())
                declared = declared || shader->FindTexture(name, location);
        if (!declared)
            ReportUndeclared(mProgram->GetVertexShader(), "texture", name);
    }
}

// Stages without the sampler give a null description and are skipped, so an unknown name changes
// nothing and raises nothing. Edits go to each stage's own description, which keeps the fields
// that edit does not touch.
template <class F> void DX10DrawCall::editSampler(Quor::Selector name, F edit)
{
    for (int i = 0; i < DX10Handle::StageCount; ++i)
        if (D3D10_SAMPLER_DESC* desc = stage(i)->EditSampler(name))
            edit(*desc);
}

void DX10DrawCall::SetSamplerFilter(Quor::Selector name, Filter filter)
{
    // Converted once, outside the lambda, so that every stage gets the same value and a conversion
    // that throws does so before any description is edited.
    const D3D10_FILTER value = FilterToDXFilter(filter);
    editSampler(name, [&](D3D10_SAMPLER_DESC& d) { d.Filter = value; });
}

void DX10DrawCall::SetSamplerWrapMode(Quor::Selector name, WrapMode u, WrapMode v, WrapMode w)
{
    const D3D10_TEXTURE_ADDRESS_MODE mu = WrapModeToDXAddressMode(u);
    const D3D10_TEXTURE_ADDRESS_MODE mv = WrapModeToDXAddressMode(v);
    const D3D10_TEXTURE_ADDRESS_MODE mw = WrapModeToDXAddressMode(w);
    editSampler(name, [&](D3D10_SAMPLER_DESC& d) {
        d.AddressU = mu;
        d.AddressV = mv;
        d.AddressW = mw;
    });
}

void DX10DrawCall::SetSamplerWrapMode(Quor::Selector name, WrapMode mode)
{
    SetSamplerWrapMode(name, mode, mode, mode);
}

void DX10DrawCall::SetSamplerMipLodBias(Quor::Selector name, float bias)
{
    editSampler(name, [&](D3D10_SAMPLER_DESC& d) { d.MipLODBias = bias; });
}

// Direct3D uses this value only while the sampler has an anisotropic filter.
void DX10DrawCall::SetSamplerMaxAnisotropy(Quor::Selector name, int maxAnisotropy)
{
    editSampler(name, [&](D3D10_SAMPLER_DESC& d) { d.MaxAnisotropy = static_cast<uint32_t>(maxAnisotropy); });
}

// Matters only together with a comparison filter; ordinary filters ignore the function.
void DX10DrawCall::SetSamplerCompareFunc(Quor::Selector name, CompareFunc func)
{
    const D3D10_COMPARISON_FUNC value = CompareFuncToDXComparisionFunc(func);
    editSampler(name, [&](D3D10_SAMPLER_DESC& d) { d.ComparisonFunc = value; });
}

// Sampled only where a wrap mode of the sampler is the border mode and the coordinate lies outside
// the texture.
void DX10DrawCall::SetSamplerBorderColor(Quor::Selector name, const Quor::Vector4& color)
{
    editSampler(name, [&](D3D10_SAMPLER_DESC& d) {
        d.BorderColor[0] = color.x;
        d.BorderColor[1] = color.y;
        d.BorderColor[2] = color.z;
        d.BorderColor[3] = color.w;
    });
}

void DX10DrawCall::SetSamplerMinLod(Quor::Selector name, float minLod)
{
    editSampler(name, [&](D3D10_SAMPLER_DESC& d) { d.MinLOD = minLod; });
}

void DX10DrawCall::SetSamplerMaxLod(Quor::Selector name, float maxLod)
{
    editSampler(name, [&](D3D10_SAMPLER_DESC& d) { d.MaxLOD = maxLod; });
}

// ---------------------------------------------------------------------------------
// Blending

void DX10DrawCall::SetBlendEnabled(int renderTarget, bool enabled)
{
    // The index goes straight into a fixed array of eight entries, so 8 and -1 must both be
    // stopped here.
    if (renderTarget < 0 || renderTarget >= static_cast<int>(D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT))
        QUOR_THROW(Quor::IndexOutOfBoundsException);
    mBlendDesc.BlendEnable[renderTarget] = enabled ? 1 : 0;
    mBlendChanged = true;
}

void DX10DrawCall::SetBlendOp(BlendOp color, BlendOp alpha)
{
    // Both values are converted before either is stored, so an error in the second cannot leave
    // colour and alpha half changed.
    const D3D10_BLEND_OP c = BlendOpToDXBlendOp(color);
    const D3D10_BLEND_OP a = BlendOpToDXBlendOp(alpha);
    mBlendDesc.BlendOp = c;
    mBlendDesc.BlendOpAlpha = a;
    mBlendChanged = true;
}

void DX10DrawCall::SetBlendOp(BlendOp op)
{
    SetBlendOp(op, op);
}

void DX10DrawCall::SetBlendFunc(Blend srcColor, Blend dstColor, Blend srcAlpha, Blend dstAlpha)
{
    // As in SetBlendOp, all four conversions come first, so the description changes as a whole or
    // not at all.
    const D3D10_BLEND sc = BlendToDXBlend(srcColor);
    const D3D10_BLEND dc = BlendToDXBlend(dstColor);
    const D3D10_BLEND sa = BlendToDXBlend(srcAlpha);
    const D3D10_BLEND da = BlendToDXBlend(dstAlpha);
    mBlendDesc.SrcBlend = sc;
    mBlendDesc.DestBlend = dc;
    mBlendDesc.SrcBlendAlpha = sa;
    mBlendDesc.DestBlendAlpha = da;
    mBlendChanged = true;
}

// Uses the colour factors for alpha as well; callers that need a different alpha result use the
// form with four factors.
void DX10DrawCall::SetBlendFunc(Blend src, Blend dst)
{
    SetBlendFunc(src, dst, src, dst);
}

void DX10DrawCall::SetColorWriteMask(int renderTarget, bool red, bool green, bool blue, bool alpha)
{
    if (renderTarget < 0 || renderTarget >= static_cast<int>(D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT))
        QUOR_THROW(Quor::IndexOutOfBoundsException);
    // The channels are separate bits: red (1) and alpha (8) give a mask of 9. With all four false
    // the mask is 0 and the target keeps its colour.
    mBlendDesc.RenderTargetWriteMask[renderTarget] =
        static_cast<uint8_t>((red ? D3D10_COLOR_WRITE_ENABLE_RED : 0) | (green ? D3D10_COLOR_WRITE_ENABLE_GREEN : 0) |
                             (blue ? D3D10_COLOR_WRITE_ENABLE_BLUE : 0) | (alpha ? D3D10_COLOR_WRITE_ENABLE_ALPHA : 0));
    mBlendChanged = true;
}

// ---------------------------------------------------------------------------------
// Depth and stencil

void DX10DrawCall::SetDepthTestEnabled(bool enabled)
{
    // In Direct3D, turning the depth test off also stops depth writes, whatever the write mask
    // says.
    mDepthStencilDesc.DepthEnable = enabled ? 1 : 0;
    mDepthStencilChanged = true;
}

void DX10DrawCall::SetDepthFunc(CompareFunc func)
{
    mDepthStencilDesc.DepthFunc = CompareFuncToDXComparisionFunc(func);
    mDepthStencilChanged = true;
}

// Keeps the test itself as it is, so geometry can be hidden by what is already drawn without
// leaving its own depth behind.
void DX10DrawCall::SetDepthWriteEnabled(bool enabled)
{
    mDepthStencilDesc.DepthWriteMask = enabled ? D3D10_DEPTH_WRITE_MASK_ALL : D3D10_DEPTH_WRITE_MASK_ZERO;
    mDepthStencilChanged = true;
}

void DX10DrawCall::SetStencilEnabled(bool enabled)
{
    mDepthStencilDesc.StencilEnable = enabled ? 1 : 0;
    mDepthStencilChanged = true;
}

// The faces argument is a bit mask, so one call can set the front, the back or both. A face that
// is not named keeps its function.
void DX10DrawCall::SetStencilFunc(PolygonFace faces, CompareFunc func)
{
    const D3D10_COMPARISON_FUNC value = CompareFuncToDXComparisionFunc(func);
    if (faces & PolygonFaceFront)
        mDepthStencilDesc.FrontFace.StencilFunc = value;
    if (faces & PolygonFaceBack)
        mDepthStencilDesc.BackFace.StencilFunc = value;
    mDepthStencilChanged = true;
}

void DX10DrawCall::SetStencilReferenceValue(int stencilReferenceValue)
{
    // The draw call always binds its depth-stencil state with reference 0: asking
    // for that is fine, any other reference is refused.
    if (stencilReferenceValue == 0)
        return;
    QUOR_THROW(Quor::Exception, "DX10DrawCall::SetStencilReferenceValue(int stencilReferenceValue) not implemented!");
}

// The description has a single write mask, shared by front and back faces; the same holds for the
// read mask.
void DX10DrawCall::SetStencilWriteMask(uint8_t mask)
{
    mDepthStencilDesc.StencilWriteMask = mask;
    mDepthStencilChanged = true;
}

void DX10DrawCall::SetStencilReadMask(uint8_t mask)
{
    mDepthStencilDesc.StencilReadMask = mask;
    mDepthStencilChanged = true;
}

void DX10DrawCall::SetStencilOp(PolygonFace faces, StencilOp fail, StencilOp depthFail, StencilOp pass)
{
    const D3D10_STENCIL_OP f = StencilOpToDXStencilOp(fail);
    const D3D10_STENCIL_OP df = StencilOpToDXStencilOp(depthFail);
    const D3D10_STENCIL_OP p = StencilOpToDXStencilOp(pass);
    // Faces that are not asked for become null and are skipped below. For the front face alone the
    // array holds the front description and null.
    D3D10_DEPTH_STENCILOP_DESC* sides[2] = {(faces & PolygonFaceFront) ? &mDepthStencilDesc.FrontFace : nullptr,
                                            (faces & PolygonFaceBack) ? &mDepthStencilDesc.BackFace : nullptr};
    for (D3D10_DEPTH_STENCILOP_DESC* side : sides) {
        if (!side)
            continue;
        side->StencilFailOp = f;
        side->StencilDepthFailOp = df;
        side->StencilPassOp = p;
    }
    mDepthStencilChanged = true;
}

// ---------------------------------------------------------------------------------
// Rasterizer

void DX10DrawCall::SetFillMode(FillMode mode)
{
    // An unknown value throws before the flag is raised, so the description and the native state
    // stay as they were.
    switch (mode) {
    case FillModeSolid:
        mRasterizerDesc.FillMode = D3D10_FILL_SOLID;
        break;
    case FillModeWireframe:
        mRasterizerDesc.FillMode = D3D10_FILL_WIREFRAME;
        break;
    default:
        QUOR_THROW(Quor::Exception, "Unknown FillMode enum");
    }
    mRasterizerChanged = true;
}

void DX10DrawCall::SetCullFace(PolygonFace face)
{
    // Unlike the stencil setters, this compares whole values instead of testing bits, so front and
    // back combined is an error.
    switch (face) {
    case PolygonFaceNone:
        mRasterizerDesc.CullMode = D3D10_CULL_NONE;
        break;
    case PolygonFaceFront:
        mRasterizerDesc.CullMode = D3D10_CULL_FRONT;
        break;
    case PolygonFaceBack:
        mRasterizerDesc.CullMode = D3D10_CULL_BACK;
        break;
    default:
        QUOR_THROW(Quor::Exception, "Unknown PolygonFace enum");
    }
    mRasterizerChanged = true;
}

// Decides which winding is the front, so it changes both what SetCullFace removes and which
// stencil face description applies.
void DX10DrawCall::SetFrontFaceCounterClockwise(bool counterClockwise)
{
    mRasterizerDesc.FrontCounterClockwise = counterClockwise ? 1 : 0;
    mRasterizerChanged = true;
}

void DX10DrawCall::SetDepthBias(int bias)
{
    mRasterizerDesc.DepthBias = bias;
    mRasterizerChanged = true;
}

// Limits the total of constant and slope-scaled bias; 0 means no limit.
void DX10DrawCall::SetDepthBiasClamp(float clamp)
{
    mRasterizerDesc.DepthBiasClamp = clamp;
    mRasterizerChanged = true;
}

// Multiplied by the polygon's largest depth slope and added to the constant bias, so steep
// surfaces are shifted more than those facing the viewer.
void DX10DrawCall::SetSlopeScaledDepthBias(float bias)
{
    mRasterizerDesc.SlopeScaledDepthBias = bias;
    mRasterizerChanged = true;
}

void DX10DrawCall::SetDepthClipEnabled(bool enabled)
{
    mRasterizerDesc.DepthClipEnable = enabled ? 1 : 0;
    mRasterizerChanged = true;
}

// Only switches the test; the scissor rectangles are not part of this description.
void DX10DrawCall::SetScissorEnabled(bool enabled)
{
    mRasterizerDesc.ScissorEnable = enabled ? 1 : 0;
    mRasterizerChanged = true;
}

void DX10DrawCall::SetMultisampleEnabled(bool enabled)
{
    mRasterizerDesc.MultisampleEnable = enabled ? 1 : 0;
    mRasterizerChanged = true;
}

// Direct3D applies this to lines only while multisampling is disabled in the same description.
void DX10DrawCall::SetAntialiasedLineEnabled(bool enabled)
{
    mRasterizerDesc.AntialiasedLineEnable = enabled ? 1 : 0;
    mRasterizerChanged = true;
}

// ---------------------------------------------------------------------------------
// Destinations

void DX10DrawCall::SetDrawOutput(DrawOutput* output)
{
    // Retained before the old output is let go, so setting the current output again is harmless.
    // Null is allowed and leaves the draw call depending on a stream output.
    if (output)
        output->Retain();
    mDrawOutput = static_cast<DX10DrawOutput*>(output);
}

void DX10DrawCall::SetStreamOutput(StreamOutput* output)
{
    // While a stream output is set it takes precedence in setupCall, and the draw output is not
    // bound.
    if (output)
        output->Retain();
    mStreamOutput = static_cast<DX10StreamOutput*>(output);
    // Streaming runs with no render targets or depth buffer bound, so both tests are switched off.
    // Setting a draw output later does not switch them back on; the caller has to do that.
    SetDepthTestEnabled(false);
    SetStencilEnabled(false);
}

// ---------------------------------------------------------------------------------
// Drawing

void DX10DrawCall::cleanStates()
{
    // For each description the new object is created before the old one is given up. If creation
    // fails, the old object and the changed flag both remain, so the next Draw tries again.
    ID3D10Device* native = mDevice->GetNativeDevice();
    BoundState& bound = mDevice->GetBoundState();
    if (mBlendChanged) {
        ID3D10BlendState* state = nullptr;
        if (native->CreateBlendState(&mBlendDesc, &state) != S_OK)
            QUOR_THROW(Quor::Exception, "Failed to create blend state");
        if (mBlendState) {
            // The old state may still be in the device's record; it is cleared before the release
            // so that no later comparison matches a dead address.
            bound.ClearIfBound(mBlendState);
            mBlendState->Release();
        }
        mBlendState = state;
        mBlendChanged = false;
    }
    // Each description is finished before the next begins, so an error here leaves the new blend
    // state in place and only the remaining ones to do.
    if (mDepthStencilChanged) {
        ID3D10DepthStencilState* state = nullptr;
        if (native->CreateDepthStencilState(&mDepthStencilDesc, &state) != S_OK)
            QUOR_THROW(Quor::Exception, "Failed to create depth/stencil state");
        if (mDepthStencilState) {
            bound.ClearIfBound(mDepthStencilState);
            mDepthStencilState->Release();
        }
        mDepthStencilState = state;
        mDepthStencilChanged = false;
    }
    if (mRasterizerChanged) {
        ID3D10RasterizerState* state = nullptr;
        if (native->CreateRasterizerState(&mRasterizerDesc, &state) != S_OK)
            QUOR_THROW(Quor::Exception, "Failed to create rasterizer state");
        if (mRasterizerState) {
            bound.ClearIfBound(mRasterizerState);
            mRasterizerState->Release();
        }
        mRasterizerState = state;
        mRasterizerChanged = false;
    }
}

// Works by comparing against the device's record, so drawing twice with nothing changed in between
// skips most native binds. The shader stages are the exception and are set for every draw.
void DX10DrawCall::setupCall()
{
    ID3D10Device* native = mDevice->GetNativeDevice();
    BoundState& bound = mDevice->GetBoundState();
    DX10StreamOutput* streamOutput = mStreamOutput.GetPointer();
    DX10DrawOutput* drawOutput = mDrawOutput.GetPointer();

    if (!drawOutput && !streamOutput)
        QUOR_THROW(Quor::Exception, "DrawCall::Draw(): no DrawOutput or StreamOutput specified");

    // At most one of the two recorded outputs is set at a time: each branch unbinds the other kind
    // before its own is bound.
    if (streamOutput) {
        if (bound.CurrentDrawOutput) {
            native->OMSetRenderTargets(0, nullptr, nullptr);
            bound.CurrentDrawOutput = nullptr;
        }
        if (bound.CurrentStreamOutput != streamOutput) {
            // Direct3D does not allow a buffer to be a stream target and an input at once. The
            // previous target may be a vertex buffer of this draw, so it is released before the
            // input buffers are bound.
            native->SOSetTargets(0, nullptr, nullptr);
            bound.CurrentStreamOutput = nullptr;
        }
    } else if (bound.CurrentDrawOutput != drawOutput) {
        if (bound.CurrentStreamOutput) {
            native->SOSetTargets(0, nullptr, nullptr);
            bound.CurrentStreamOutput = nullptr;
        }
        drawOutput->Bind();
        bound.CurrentDrawOutput = drawOutput;
    }

    // Has to come before the comparisons below, which need the current state objects; in the first
    // Draw the pointers are still null until this point.
    cleanStates();

    if (bound.BlendState != mBlendState) {
        native->OMSetBlendState(mBlendState, kBlendFactor, kSampleMask);
        bound.BlendState = mBlendState;
    }
    if (bound.DepthStencilState != mDepthStencilState) {
        native->OMSetDepthStencilState(mDepthStencilState, 0);
        bound.DepthStencilState = mDepthStencilState;
    }
    if (bound.RasterizerState != mRasterizerState) {
        native->RSSetState(mRasterizerState);
        bound.RasterizerState = mRasterizerState;
    }

    mVertexManager.Apply();
    // A geometry shader left by another draw call would still run, so a program without one has to
    // unset it explicitly. The pixel stage is treated the same way.
    if (mGeometryManager.HasShader())
        mGeometryManager.Apply();
    else
        native->GSSetShader(nullptr);
    if (mPixelManager.HasShader())
        mPixelManager.Apply();
    else
        native->PSSetShader(nullptr);

    DX10Drawable* drawable = mDrawable.GetPointer();
    const D3D10_PRIMITIVE_TOPOLOGY topology = drawable->GetTopology();
    if (bound.Topology != topology) {
        native->IASetPrimitiveTopology(topology);
        bound.Topology = topology;
    }

    // Without an index buffer the one from an earlier draw may stay bound, because Draw then uses
    // a call that does not read indices.
    if (DX10Buffer* indexBuffer = drawable->GetDX10IndexBuffer()) {
        ID3D10Buffer* nativeIndex = indexBuffer->GetNativeBuffer();
        if (bound.IndexBuffer != nativeIndex) {
            native->IASetIndexBuffer(nativeIndex, drawable->GetIndexFormat(), 0);
            bound.IndexBuffer = nativeIndex;
        }
    }

    // Visits all 16 slots, not just those the drawable uses: an empty slot compares as null, so a
    // buffer left by an earlier draw is unbound.
    for (int slot = 0; slot < DX10Drawable::VertexSlotCount; ++slot) {
        DX10Buffer* buffer = drawable->GetDX10VertexBuffer(slot);
        ID3D10Buffer* nativeBuffer = buffer ? buffer->GetNativeBuffer() : nullptr;
        if (bound.VertexBuffers[slot] == nativeBuffer)
            continue;
        const uint32_t stride = nativeBuffer ? nonNegative(drawable->GetVertexStride(slot)) : 0u;
        const uint32_t offset = 0;
        native->IASetVertexBuffers(static_cast<uint32_t>(slot), 1, &nativeBuffer, &stride, &offset);
        bound.VertexBuffers[slot] = nativeBuffer;
    }

    if (bound.InputLayout != mInputLayout) {
        native->IASetInputLayout(mInputLayout);
        bound.InputLayout = mInputLayout;
    }
    // Bound last, once the input slots hold this draw's buffers. A buffer that was an input of the
    // previous draw can then become the target, as when two buffers swap roles from draw to draw.
    if (streamOutput && bound.CurrentStreamOutput != streamOutput) {
        streamOutput->Bind();
        bound.CurrentStreamOutput = streamOutput;
    }
}

// Chooses among four native calls by two questions: whether the drawable has an index buffer, and
// whether the instance count is nonzero.
void DX10DrawCall::Draw()
{
    setupCall();

    ID3D10Device* native = mDevice->GetNativeDevice();
    const bool indexed = mDrawable->GetDX10IndexBuffer() != nullptr;
    if (!indexed) {
        // A count of 0 means a plain draw, not that nothing is drawn. A negative count takes the
        // instanced call, where it is clamped to 0 instances and draws nothing.
        if (mInstanceCount == 0)
            native->Draw(nonNegative(mVertexCount), nonNegative(mVertexOffset));
        else
            native->DrawInstanced(nonNegative(mVertexCount), nonNegative(mInstanceCount), nonNegative(mVertexOffset),
                                  nonNegative(mInstanceOffset));
    } else {
        // The vertex offset is passed unclamped here because it is a signed value added to each
        // index: index 5 with offset -3 reads vertex 2.
        if (mInstanceCount == 0)
            native->DrawIndexed(nonNegative(mIndexCount), nonNegative(mIndexOffset), mVertexOffset);
        else
            native->DrawIndexedInstanced(nonNegative(mIndexCount), nonNegative(mInstanceCount),
                                         nonNegative(mIndexOffset), mVertexOffset, nonNegative(mInstanceOffset));
    }

    mVertexManager.Unbind();
    // Same conditions as in setupCall, so only stages that were applied are unbound.
    if (mGeometryManager.HasShader())
        mGeometryManager.Unbind();
    if (mPixelManager.HasShader())
        mPixelManager.Unbind();
}

// The casts are unchecked, so both objects must come from this backend. Null passes through them
// and is rejected by the constructor.
DrawCall* DX10Device::CreateDrawCall(Drawable* drawable, Program* program)
{
    return new DX10DrawCall(this, static_cast<DX10Drawable*>(drawable), static_cast<DX10Program*>(program));
}

} // namespace Rastel
