// The OpenGL device's calls that create input layouts and state objects, with the
// tables that translate their descriptions.
#include "platform/d3d10/gl_device.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace NativeGL {

namespace {

GLenum compareToGL(D3D10_COMPARISON_FUNC f, bool* ok)
{
    switch (f) {
    case D3D10_COMPARISON_NEVER:
        return GL_NEVER;
    case D3D10_COMPARISON_LESS:
        return GL_LESS;
    case D3D10_COMPARISON_EQUAL:
        return GL_EQUAL;
    case D3D10_COMPARISON_LESS_EQUAL:
        return GL_LEQUAL;
    case D3D10_COMPARISON_GREATER:
        return GL_GREATER;
    case D3D10_COMPARISON_NOT_EQUAL:
        return GL_NOTEQUAL;
    case D3D10_COMPARISON_GREATER_EQUAL:
        return GL_GEQUAL;
    case D3D10_COMPARISON_ALWAYS:
        return GL_ALWAYS;
    }
    *ok = false;
    return GL_ALWAYS;
}

// The saturating operations map to GL's plain names and the plain ones to GL's wrapping names:
// INCR_SAT stops at the maximum as GL_INCR does, while INCR rolls over to 0 as GL_INCR_WRAP does.
GLenum stencilOpToGL(D3D10_STENCIL_OP op, bool* ok)
{
    switch (op) {
    case D3D10_STENCIL_OP_KEEP:
        return GL_KEEP;
    case D3D10_STENCIL_OP_ZERO:
        return GL_ZERO;
    case D3D10_STENCIL_OP_REPLACE:
        return GL_REPLACE;
    case D3D10_STENCIL_OP_INCR_SAT:
        return GL_INCR;
    case D3D10_STENCIL_OP_DECR_SAT:
        return GL_DECR;
    case D3D10_STENCIL_OP_INVERT:
        return GL_INVERT;
    case D3D10_STENCIL_OP_INCR:
        return GL_INCR_WRAP;
    case D3D10_STENCIL_OP_DECR:
        return GL_DECR_WRAP;
    }
    *ok = false;
    return GL_KEEP;
}

// Serves both the colour and the alpha factors. Used for alpha, GL takes the alpha part of a
// colour factor, so GL_CONSTANT_COLOR then means the constant's alpha.
GLenum blendToGL(D3D10_BLEND b, bool* ok)
{
    switch (b) {
    case D3D10_BLEND_ZERO:
        return GL_ZERO;
    case D3D10_BLEND_ONE:
        return GL_ONE;
    case D3D10_BLEND_SRC_COLOR:
        return GL_SRC_COLOR;
    case D3D10_BLEND_INV_SRC_COLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3D10_BLEND_SRC_ALPHA:
        return GL_SRC_ALPHA;
    case D3D10_BLEND_INV_SRC_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3D10_BLEND_DEST_ALPHA:
        return GL_DST_ALPHA;
    case D3D10_BLEND_INV_DEST_ALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3D10_BLEND_DEST_COLOR:
        return GL_DST_COLOR;
    case D3D10_BLEND_INV_DEST_COLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3D10_BLEND_SRC_ALPHA_SAT:
        return GL_SRC_ALPHA_SATURATE;
    case D3D10_BLEND_BLEND_FACTOR:
        return GL_CONSTANT_COLOR;
    case D3D10_BLEND_INV_BLEND_FACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    // The SRC1 factors read the pixel shader's second colour output (dual-source blending).
    case D3D10_BLEND_SRC1_COLOR:
        return GL_SRC1_COLOR;
    case D3D10_BLEND_INV_SRC1_COLOR:
        return GL_ONE_MINUS_SRC1_COLOR;
    case D3D10_BLEND_SRC1_ALPHA:
        return GL_SRC1_ALPHA;
    case D3D10_BLEND_INV_SRC1_ALPHA:
        return GL_ONE_MINUS_SRC1_ALPHA;
    }
    *ok = false;
    return GL_ONE;
}

// SUBTRACT is source minus destination and REV_SUBTRACT is destination minus source, in both APIs.
// MIN and MAX ignore the blend factors.
GLenum blendOpToGL(D3D10_BLEND_OP op, bool* ok)
{
    switch (op) {
    case D3D10_BLEND_OP_ADD:
        return GL_FUNC_ADD;
    case D3D10_BLEND_OP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3D10_BLEND_OP_REV_SUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3D10_BLEND_OP_MIN:
        return GL_MIN;
    case D3D10_BLEND_OP_MAX:
        return GL_MAX;
    }
    *ok = false;
    return GL_FUNC_ADD;
}

// Returns GLint rather than GLenum because the result goes straight to glSamplerParameteri.
GLint addressToGL(D3D10_TEXTURE_ADDRESS_MODE m, bool* ok)
{
    switch (m) {
    case D3D10_TEXTURE_ADDRESS_WRAP:
        return GL_REPEAT;
    case D3D10_TEXTURE_ADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3D10_TEXTURE_ADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3D10_TEXTURE_ADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3D10_TEXTURE_ADDRESS_MIRROR_ONCE:
        return GL_MIRROR_CLAMP_TO_EDGE;
    }
    *ok = false;
    return GL_REPEAT;
}

// Accepts the point and linear combinations and the anisotropic filter, each with or without the
// comparison bit 0x80. For example 0x95 reduces to 0x15 and passes, while 0x54 is refused because
// the anisotropic bit 0x40 is only valid together with all three linear bits, as 0x55.
bool validFilter(uint32_t f)
{
    // Tested first because its value is not in the table below.
    if (f == D3D10_FILTER_TEXT_1BIT)
        return true;
    const uint32_t base = f & ~0x80u;
    switch (base) {
    case 0x00:
    case 0x01:
    case 0x04:
    case 0x05:
    case 0x10:
    case 0x11:
    case 0x14:
    case 0x15:
    case 0x55:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------
// Device: input layouts and state objects

HRESULT GLDevice::CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* elements, uint32_t count, const void* bytecode,
                                    size_t length, ID3D10InputLayout** out)
{
    if (out)
        *out = nullptr;
    // An empty layout is valid, and its element pointer may then be null.
    if (count > kVertexInputSlots || (count && !elements))
        return E_INVALIDARG;
    ShaderContainer c;
    // The container is needed for its input signature, which ties semantics to attribute
    // locations, so only a vertex shader will do.
    if (!bytecode || !ParseShaderContainer(bytecode, length, c) || c.stage != ShaderStage::Vertex)
        return E_INVALIDARG;
    // Element offsets, with appended elements placed after the previous one of their slot.
    std::vector<uint32_t> offsets(count);
    // The end of the last element placed in each slot, in bytes.
    uint32_t slotEnd[kVertexBufferSlots] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const D3D10_INPUT_ELEMENT_DESC& e = elements[i];
        const FormatInfo* info = GetFormatInfo(e.Format);
        // The BGRA format is let through without an attribute type because the format setup below
        // has a branch of its own for it.
        if (!e.SemanticName || !info || (!info->attribType && e.Format != DXGI_FORMAT_B8G8R8A8_UNORM))
            return E_INVALIDARG;
        if (e.InputSlot >= kVertexBufferSlots || e.InputSlotClass > D3D10_INPUT_PER_INSTANCE_DATA)
            return E_INVALIDARG;
        if (e.InputSlotClass == D3D10_INPUT_PER_VERTEX_DATA && e.InstanceDataStepRate != 0)
            return E_INVALIDARG;
        // With a 12-byte element and then an appended 8-byte one in the same slot, the offsets are
        // 0 and 12 and the slot ends at 20. An explicit offset also moves the end, so a later
        // append follows it.
        offsets[i] = e.AlignedByteOffset == D3D10_APPEND_ALIGNED_ELEMENT ? slotEnd[e.InputSlot] : e.AlignedByteOffset;
        slotEnd[e.InputSlot] = offsets[i] + info->bytes;
    }
    struct Match {
        const ShaderSignatureElement* input;
        uint32_t element;
    };
    std::vector<Match> matches;
    for (const ShaderSignatureElement& in : c.inputs) {
        if (in.location < 0)
            continue; // system values
        if (static_cast<uint32_t>(in.location) >= kVertexInputSlots)
            return E_INVALIDARG;
        // The value count stands for "not found". The first element with the right semantic and
        // index wins.
        uint32_t found = count;
        for (uint32_t i = 0; i < count && found == count; ++i) {
            if (sameText(elements[i].SemanticName, in.semantic) &&
                elements[i].SemanticIndex == static_cast<uint32_t>(in.semanticIndex))
                found = i;
        }
        // Each shader input with a location needs an element. Elements that no input uses are
        // allowed and simply get no attribute.
        if (found == count)
            return E_INVALIDARG;
        const FormatInfo* info = GetFormatInfo(elements[found].Format);
        // An integer input cannot read a float or normalized format. A float input takes any
        // format that passed the first loop.
        if (in.componentType != ComponentType::Float && !info->attribInteger)
            return E_INVALIDARG;
        // Points into c.inputs, so c must stay unchanged until the attributes are set up.
        matches.push_back({&in, found});
    }
    if (!out)
        return S_FALSE;

    ctx->makeCurrent();
    ctx->stashErrors();
    auto* layout = new GLInputLayout();
    layout->ctx = ctx;
    glCreateVertexArrays(1, &layout->vertexArray);
    const GLuint vao = layout->vertexArray;
    for (const Match& m : matches) {
        const D3D10_INPUT_ELEMENT_DESC& e = elements[m.element];
        const FormatInfo* info = GetFormatInfo(e.Format);
        const GLuint location = static_cast<GLuint>(m.input->location);
        if (e.Format == DXGI_FORMAT_B8G8R8A8_UNORM) {
            // GL allows GL_BGRA as a size only with normalized values, and it swaps red and blue
            // while fetching.
            glVertexArrayAttribFormat(vao, location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 0);
        } else if (m.input->componentType != ComponentType::Float) {
            glVertexArrayAttribIFormat(vao, location, info->components, info->attribType, 0);
        } else {
            // GL demands a size of 3 for this packed type.
            const GLint size = info->attribType == GL_UNSIGNED_INT_10F_11F_11F_REV ? 3 : info->components;
            glVertexArrayAttribFormat(vao, location, size, info->attribType,
                                      info->attribNormalized ? GL_TRUE : GL_FALSE, 0);
        }
        // Each attribute has a binding point of its own, numbered like its location, instead of
        // one per vertex buffer slot. Two elements of slot 0 at offsets 0 and 12 therefore use two
        // bindings. The relative offset stays 0, and the real one is kept in layout->attributes
        // together with the slot.
        glVertexArrayAttribBinding(vao, location, location);
        GLuint divisor = 0;
        // A step rate of 0 means that the data does not advance between instances, but a GL
        // divisor of 0 means per-vertex data. The largest divisor gives the wanted effect, as the
        // instance count does not reach it.
        if (e.InputSlotClass == D3D10_INPUT_PER_INSTANCE_DATA)
            divisor = e.InstanceDataStepRate ? e.InstanceDataStepRate : 0xFFFFFFFFu;
        glVertexArrayBindingDivisor(vao, location, divisor);
        layout->attributes.push_back({location, e.InputSlot, offsets[m.element]});
    }
    layout->elements.assign(elements, elements + count);
    layout->semantics.resize(count);
    // The element copies still point at the caller's names, so each is redirected to a string
    // owned by the layout. The vector already has its final size, which keeps those pointers
    // valid.
    for (uint32_t i = 0; i < count; ++i) {
        layout->semantics[i] = elements[i].SemanticName;
        layout->elements[i].SemanticName = layout->semantics[i].c_str();
    }
    const auto* code = static_cast<const uint8_t*>(bytecode);
    // The layout keeps its own copy of the bytecode, so the caller may free theirs.
    layout->shaderBytecode.assign(code, code + length);
    if (ctx->failedSinceStash()) {
        layout->Release();
        return E_FAIL;
    }
    *out = layout;
    return S_OK;
}

HRESULT GLDevice::CreateBlendState(const D3D10_BLEND_DESC* d, ID3D10BlendState** out)
{
    if (out)
        *out = nullptr;
    if (!d)
        return E_INVALIDARG;
    bool ok = true;
    BlendGL gl;
    for (int i = 0; i < 8; ++i) {
        gl.enable[i] = d->BlendEnable[i] != 0;
        // The mask has one bit for each of the four channels, so 15 is the largest valid value.
        if (d->RenderTargetWriteMask[i] > 15)
            ok = false;
        gl.mask[i] = d->RenderTargetWriteMask[i];
    }
    // Factors and operations are checked even if no target has blending enabled, so a description
    // with unset fields is refused.
    gl.srcRGB = blendToGL(d->SrcBlend, &ok);
    gl.dstRGB = blendToGL(d->DestBlend, &ok);
    gl.srcA = blendToGL(d->SrcBlendAlpha, &ok);
    gl.dstA = blendToGL(d->DestBlendAlpha, &ok);
    gl.opRGB = blendOpToGL(d->BlendOp, &ok);
    gl.opA = blendOpToGL(d->BlendOpAlpha, &ok);
    gl.alphaToCoverage = d->AlphaToCoverageEnable != 0;
    if (!ok)
        return E_INVALIDARG;
    if (!out)
        return S_FALSE;
    auto* s = new GLBlendState();
    s->desc = *d;
    s->gl = gl;
    *out = s;
    return S_OK;
}

HRESULT GLDevice::CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* d, ID3D10DepthStencilState** out)
{
    if (out)
        *out = nullptr;
    if (!d)
        return E_INVALIDARG;
    // The flag starts with the write mask check; the translations below can only lower it.
    bool ok = d->DepthWriteMask <= D3D10_DEPTH_WRITE_MASK_ALL;
    DepthStencilGL gl;
    gl.depthTest = d->DepthEnable != 0;
    gl.depthWrite = d->DepthWriteMask == D3D10_DEPTH_WRITE_MASK_ALL;
    // As with the blend factors, the functions and operations must be valid even when the depth or
    // stencil test is off.
    gl.depthFunc = compareToGL(d->DepthFunc, &ok);
    gl.stencilTest = d->StencilEnable != 0;
    gl.readMask = d->StencilReadMask;
    gl.writeMask = d->StencilWriteMask;
    // Index 0 is the front face and 1 the back face in all the arrays filled below.
    const D3D10_DEPTH_STENCILOP_DESC* faces[2] = {&d->FrontFace, &d->BackFace};
    for (int f = 0; f < 2; ++f) {
        gl.func[f] = compareToGL(faces[f]->StencilFunc, &ok);
        gl.sfail[f] = stencilOpToGL(faces[f]->StencilFailOp, &ok);
        gl.dfail[f] = stencilOpToGL(faces[f]->StencilDepthFailOp, &ok);
        gl.pass[f] = stencilOpToGL(faces[f]->StencilPassOp, &ok);
    }
    if (!ok)
        return E_INVALIDARG;
    if (!out)
        return S_FALSE;
    auto* s = new GLDepthStencilState();
    s->desc = *d;
    s->gl = gl;
    *out = s;
    return S_OK;
}

HRESULT GLDevice::CreateRasterizerState(const D3D10_RASTERIZER_DESC* d, ID3D10RasterizerState** out)
{
    if (out)
        *out = nullptr;
    if (!d)
        return E_INVALIDARG;
    RasterGL gl;
    // Values outside the enumeration return at once here, as these two switches do not use the ok
    // flag.
    switch (d->FillMode) {
    case D3D10_FILL_SOLID:
        gl.polygonMode = GL_FILL;
        break;
    case D3D10_FILL_WIREFRAME:
        gl.polygonMode = GL_LINE;
        break;
    default:
        return E_INVALIDARG;
    }
    switch (d->CullMode) {
    case D3D10_CULL_NONE:
        // cullFace is left as it is, since it has no effect while culling is off.
        gl.cull = false;
        break;
    case D3D10_CULL_FRONT:
        gl.cull = true;
        gl.cullFace = GL_FRONT;
        break;
    case D3D10_CULL_BACK:
        gl.cull = true;
        gl.cullFace = GL_BACK;
        break;
    default:
        return E_INVALIDARG;
    }
    gl.frontFace = d->FrontCounterClockwise ? GL_CCW : GL_CW;
    gl.biasUnits = static_cast<float>(d->DepthBias);
    gl.biasSlope = d->SlopeScaledDepthBias;
    gl.biasClamp = d->DepthBiasClamp;
    // The two are opposites: with depth clipping off, geometry beyond the near and far planes is
    // kept and its depth clamped.
    gl.depthClamp = d->DepthClipEnable == 0;
    gl.scissor = d->ScissorEnable != 0;
    gl.multisample = d->MultisampleEnable != 0;
    // Smooth lines are used only without multisampling; if both are requested, multisampling wins.
    gl.lineSmooth = d->AntialiasedLineEnable != 0 && d->MultisampleEnable == 0;
    if (!out)
        return S_FALSE;
    auto* s = new GLRasterizerState();
    s->desc = *d;
    s->gl = gl;
    *out = s;
    return S_OK;
}

HRESULT GLDevice::CreateSamplerState(const D3D10_SAMPLER_DESC* d, ID3D10SamplerState** out)
{
    if (out)
        *out = nullptr;
    // An anisotropy of 0 is accepted, and is raised to 1 before it reaches GL.
    if (!d || !validFilter(d->Filter) || d->MaxAnisotropy > 16)
        return E_INVALIDARG;
    bool ok = true;
    // All three directions must be valid, even for a sampler meant for 1D or 2D textures.
    const GLint u = addressToGL(d->AddressU, &ok), v = addressToGL(d->AddressV, &ok), w = addressToGL(d->AddressW, &ok);
    const GLenum compare = compareToGL(d->ComparisonFunc, &ok);
    if (!ok)
        return E_INVALIDARG;
    if (!out)
        return S_FALSE;
    // The text filter has no GL counterpart and is treated as point sampling in every respect.
    const uint32_t f = d->Filter == D3D10_FILTER_TEXT_1BIT ? 0u : static_cast<uint32_t>(d->Filter);
    // Filter 0x14 has the magnification and minification bits but not the mip one, so it gives
    // GL_LINEAR_MIPMAP_NEAREST and GL_LINEAR. Filter 0x55 sets all three plus the anisotropic bit.
    const bool mipLinear = f & 0x1, magLinear = f & 0x4, minLinear = f & 0x10, anisotropic = (f & 0x40) != 0;
    const bool comparison = (f & 0x80) != 0;
    const GLint minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                      : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    ctx->makeCurrent();
    ctx->stashErrors();
    auto* s = new GLSamplerState();
    s->ctx = ctx;
    s->desc = *d;
    glCreateSamplers(1, &s->sampler);
    const GLuint n = s->sampler;
    glSamplerParameteri(n, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(n, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(n, GL_TEXTURE_WRAP_S, u);
    glSamplerParameteri(n, GL_TEXTURE_WRAP_T, v);
    glSamplerParameteri(n, GL_TEXTURE_WRAP_R, w);
    glSamplerParameterf(n, GL_TEXTURE_LOD_BIAS, d->MipLODBias);
    // The parameter is left alone when the context offers no anisotropy above 1.
    if (ctx->maxAnisotropy > 1) {
        // Clamped to between 1 and the context's limit: 0 becomes 1, and 16 with a limit of 8
        // becomes 8. Filters without the anisotropic bit get 1 whatever the description says.
        const float a =
            anisotropic ? std::min(std::max(1.0f, static_cast<float>(d->MaxAnisotropy)), ctx->maxAnisotropy) : 1.0f;
        glSamplerParameterf(n, GL_TEXTURE_MAX_ANISOTROPY, a);
    }
    // With GL_NONE the comparison function set next is ignored, so it can be set in every case.
    glSamplerParameteri(n, GL_TEXTURE_COMPARE_MODE, comparison ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
    glSamplerParameteri(n, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(compare));
    glSamplerParameterfv(n, GL_TEXTURE_BORDER_COLOR, d->BorderColor);
    glSamplerParameterf(n, GL_TEXTURE_MIN_LOD, d->MinLOD);
    glSamplerParameterf(n, GL_TEXTURE_MAX_LOD, d->MaxLOD);
    // The sampler is already stored in s, so giving up the object through Release covers both.
    if (ctx->failedSinceStash()) {
        s->Release();
        return E_FAIL;
    }
    *out = s;
    return S_OK;
}

} // namespace NativeGL
