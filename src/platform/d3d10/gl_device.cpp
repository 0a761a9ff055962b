// The OpenGL device's creating calls and data operations.
#include "platform/d3d10/gl_device.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace NativeGL {

namespace {

thread_local std::string gLastShaderLog;

uint32_t fullChain(uint32_t w, uint32_t h, uint32_t d) {
  uint32_t m = std::max(w, std::max(h, d)), n = 1;
  while (m > 1) {
    m >>= 1;
    ++n;
  }
  return n;
}

bool sameText(const char* a, const std::string& b) {
  if (!a) return false;
  size_t n = std::strlen(a);
  if (n != b.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool isTypeless(DXGI_FORMAT f) {
  const FormatInfo* info = GetFormatInfo(f);
  return info && info->kind == FormatKind::Typeless;
}

// Pixel transfer of a texture's storage (uploads and readbacks).
bool transferOf(const GLResourceData& t, GLenum* fmt, GLenum* type, uint32_t* bytes) {
  if (t.format == DXGI_FORMAT_B8G8R8A8_UNORM) {
    *fmt = GL_BGRA;
    *type = GL_UNSIGNED_BYTE;
    *bytes = 4;
    return true;
  }
  return PixelTransferFor(t.storage, fmt, type, bytes);
}

// Writes a region of one subresource. Positions and sizes are in texels; for arrays
// and cubes `layer` is the slice, for 3D textures z / d address depth slices.
void uploadRegion(const GLResourceData& t, uint32_t level, uint32_t layer, uint32_t x, uint32_t y, uint32_t z,
                  uint32_t w, uint32_t h, uint32_t d, const uint8_t* data, uint32_t rowPitch, uint32_t slicePitch) {
  if (!data || !w || !h || !d) return;
  const FormatInfo* info = GetFormatInfo(t.format);
  if (info && info->compressed) {
    const uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
    const uint32_t tight = bw * info->bytes;
    if (!rowPitch) rowPitch = tight;
    for (uint32_t r = 0; r < bh; ++r) {
      if (rowPitch == tight && r == 0) {
        // One call for the whole region.
        if (t.target == GL_TEXTURE_2D) {
          glCompressedTextureSubImage2D(t.name, level, x, y, w, h, t.storage, tight * bh, data);
        } else {
          glCompressedTextureSubImage3D(t.name, level, x, y, layer, w, h, 1, t.storage, tight * bh, data);
        }
        return;
      }
      const uint32_t rows = std::min<uint32_t>(4, h - r * 4);
      const uint8_t* src = data + static_cast<size_t>(r) * rowPitch;
      if (t.target == GL_TEXTURE_2D) {
        glCompressedTextureSubImage2D(t.name, level, x, y + r * 4, w, rows, t.storage, tight, src);
      } else {
        glCompressedTextureSubImage3D(t.name, level, x, y + r * 4, layer, w, rows, 1, t.storage, tight, src);
      }
    }
    return;
  }
  GLenum fmt = 0, type = 0;
  uint32_t bpp = 0;
  if (!transferOf(t, &fmt, &type, &bpp)) return;
  if (!rowPitch) rowPitch = w * bpp;
  if (!slicePitch) slicePitch = rowPitch * h;
  const bool rowsFit = rowPitch % bpp == 0;
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowsFit ? static_cast<GLint>(rowPitch / bpp) : 0);
  for (uint32_t s = 0; s < d; ++s) {
    const uint8_t* slice = data + static_cast<size_t>(s) * slicePitch;
    const uint32_t rowsPerCall = rowsFit ? h : 1;
    for (uint32_t r = 0; r < h; r += rowsPerCall) {
      const uint8_t* src = slice + static_cast<size_t>(r) * rowPitch;
      const uint32_t yy = y + r;
      switch (t.target) {
        case GL_TEXTURE_1D: glTextureSubImage1D(t.name, level, x, w, fmt, type, src); break;
        case GL_TEXTURE_1D_ARRAY: glTextureSubImage2D(t.name, level, x, layer, w, 1, fmt, type, src); break;
        case GL_TEXTURE_2D: glTextureSubImage2D(t.name, level, x, yy, w, rowsPerCall, fmt, type, src); break;
        case GL_TEXTURE_3D: glTextureSubImage3D(t.name, level, x, yy, z + s, w, rowsPerCall, 1, fmt, type, src); break;
        default: glTextureSubImage3D(t.name, level, x, yy, layer, w, rowsPerCall, 1, fmt, type, src); break;
      }
    }
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

struct TextureParams {
  D3D10_RESOURCE_DIMENSION dimension;
  uint32_t width, height, depth, levels, layers, samples;
  DXGI_FORMAT format;
  D3D10_USAGE usage;
  uint32_t bindFlags, cpuAccess, misc;
};

// Integer textures are complete only with nearest filtering; their reads go through
// the texture's own filters (no sampler object is bound with them).
void nearestOnly(GLuint texture) {
  glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

bool renderable(GLenum target, GLenum storage) {
  GLint support = GL_NONE;
  glGetInternalformativ(target, storage, GL_FRAMEBUFFER_RENDERABLE, 1, &support);
  return support != GL_NONE;
}


template <class I>
HRESULT createTexture(const ContextPtr& ctx, const TextureParams& p, const D3D10_SUBRESOURCE_DATA* init, I** out) {
  if (out) *out = nullptr;
  const FormatInfo* info = GetFormatInfo(p.format);
  if (!info) return E_INVALIDARG;
  const uint32_t allowed = D3D10_BIND_SHADER_RESOURCE | D3D10_BIND_RENDER_TARGET | D3D10_BIND_DEPTH_STENCIL;
  if (p.bindFlags & ~allowed) return E_INVALIDARG;
  if (p.usage > D3D10_USAGE_STAGING) return E_INVALIDARG;
  if (p.usage == D3D10_USAGE_IMMUTABLE && !init) return E_INVALIDARG;
  if ((p.bindFlags & D3D10_BIND_RENDER_TARGET) && (p.bindFlags & D3D10_BIND_DEPTH_STENCIL)) return E_INVALIDARG;
  if (!p.width || !p.height || !p.depth || !p.layers || !p.samples) return E_INVALIDARG;
  const bool cube = (p.misc & D3D10_RESOURCE_MISC_TEXTURECUBE) != 0;
  const GLenum storage = StorageFormat(p.format, p.bindFlags);
  if (!storage) return E_INVALIDARG;
  const bool depth = IsDepthFormat(storage);
  if ((p.bindFlags & D3D10_BIND_DEPTH_STENCIL) && !depth) return E_INVALIDARG;
  if (info->compressed && (p.dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D ||
                           (p.bindFlags & (D3D10_BIND_RENDER_TARGET | D3D10_BIND_DEPTH_STENCIL))))
    return E_INVALIDARG;
  if (p.format == DXGI_FORMAT_A8_UNORM && (p.bindFlags & D3D10_BIND_RENDER_TARGET)) return E_INVALIDARG;

  ctx->makeCurrent();
  const uint32_t maxSize =
      static_cast<uint32_t>(p.dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D ? ctx->max3DTextureSize
                            : cube                                           ? ctx->maxCubeSize
                                                                             : ctx->maxTextureSize);
  if (p.width > maxSize || p.height > maxSize || p.depth > maxSize) return E_INVALIDARG;
  if (p.layers > static_cast<uint32_t>(ctx->maxArrayLayers)) return E_INVALIDARG;
  const uint32_t chain = fullChain(p.width, p.height, p.depth);
  const uint32_t levels = p.levels ? p.levels : chain;
  if (levels > chain) return E_INVALIDARG;

  GLenum target = 0;
  switch (p.dimension) {
    case D3D10_RESOURCE_DIMENSION_TEXTURE1D: target = p.layers > 1 ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D; break;
    case D3D10_RESOURCE_DIMENSION_TEXTURE2D:
      if (cube) {
        if (p.layers % 6 != 0 || p.width != p.height || p.samples != 1) return E_INVALIDARG;
        target = p.layers > 6 ? GL_TEXTURE_CUBE_MAP_ARRAY : GL_TEXTURE_CUBE_MAP;
      } else if (p.samples > 1) {
        target = p.layers > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
      } else {
        target = p.layers > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
      }
      break;
    case D3D10_RESOURCE_DIMENSION_TEXTURE3D: target = GL_TEXTURE_3D; break;
    default: return E_INVALIDARG;
  }
  if (p.samples > 1) {
    if (levels != 1 || init || info->compressed || p.samples > static_cast<uint32_t>(ctx->maxSamples))
      return E_INVALIDARG;
  }
  if ((p.bindFlags & (D3D10_BIND_RENDER_TARGET | D3D10_BIND_DEPTH_STENCIL)) &&
      !renderable(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_2D : target, storage))
    return E_INVALIDARG;
  const uint32_t subresources = levels * (p.dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D ? 1 : p.layers);
  if (init) {
    for (uint32_t i = 0; i < subresources; ++i) {
      if (!init[i].pSysMem) return E_INVALIDARG;
    }
  }
  if (!out) return S_FALSE;

  ctx->stashErrors();
  auto* t = new GLResource<I>();
  t->ctx = ctx;
  t->dimension = p.dimension;
  t->target = target;
  t->storage = storage;
  t->format = p.format;
  t->width = p.width;
  t->height = p.height;
  t->depth = p.depth;
  t->layers = p.layers;
  t->levels = levels;
  t->samples = p.samples;
  t->usage = p.usage;
  t->bindFlags = p.bindFlags;
  t->cpuAccess = p.cpuAccess;
  t->miscFlags = p.misc;
  glCreateTextures(target, 1, &t->name);
  switch (target) {
    case GL_TEXTURE_1D: glTextureStorage1D(t->name, levels, storage, p.width); break;
    case GL_TEXTURE_1D_ARRAY: glTextureStorage2D(t->name, levels, storage, p.width, p.layers); break;
    case GL_TEXTURE_2D:
    case GL_TEXTURE_CUBE_MAP: glTextureStorage2D(t->name, levels, storage, p.width, p.height); break;
    case GL_TEXTURE_2D_MULTISAMPLE:
      glTextureStorage2DMultisample(t->name, p.samples, storage, p.width, p.height, GL_TRUE);
      break;
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
      glTextureStorage3DMultisample(t->name, p.samples, storage, p.width, p.height, p.layers, GL_TRUE);
      break;
    case GL_TEXTURE_3D: glTextureStorage3D(t->name, levels, storage, p.width, p.height, p.depth); break;
    default: glTextureStorage3D(t->name, levels, storage, p.width, p.height, p.layers); break;
  }
  if (p.format == DXGI_FORMAT_A8_UNORM) {
    const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    glTextureParameteriv(t->name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }
  if (IsIntegerFormat(storage) && p.samples == 1) nearestOnly(t->name);
  if (init) {
    for (uint32_t i = 0; i < subresources; ++i) {
      const uint32_t level = i % levels, layer = i / levels;
      uploadRegion(*t, level, layer, 0, 0, 0, t->levelWidth(level), t->levelHeight(level), t->levelDepth(level),
                   static_cast<const uint8_t*>(init[i].pSysMem), init[i].SysMemPitch, init[i].SysMemSlicePitch);
    }
  }
  if (ctx->failedSinceStash()) {
    t->Release();
    return E_FAIL;
  }
  *out = t;
  return S_OK;
}

// Picks the view's layer range and whether it needs a GL texture view of its own.
struct ViewRange {
  GLenum target;
  uint32_t minLevel, numLevels, minLayer, numLayers;
};

HRESULT makeTextureView(GLResourceData& res, const ViewRange& r, GLenum format, GLuint* out) {
  *out = 0;
  res.ctx->stashErrors();
  GLuint v = 0;
  glGenTextures(1, &v);
  glTextureView(v, r.target, res.name, format, r.minLevel, r.numLevels, r.minLayer, r.numLayers);
  if (res.format == DXGI_FORMAT_A8_UNORM) {
    const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    glTextureParameteriv(v, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }
  if (IsIntegerFormat(format) && r.target != GL_TEXTURE_2D_MULTISAMPLE && r.target != GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
    nearestOnly(v);
  if (res.ctx->failedSinceStash()) {
    glDeleteTextures(1, &v);
    return E_INVALIDARG;
  }
  *out = v;
  return S_OK;
}

uint32_t resolveCount(uint32_t requested, uint32_t first, uint32_t total) {
  return requested == 0xFFFFFFFFu ? (first < total ? total - first : 0) : requested;
}

GLenum compareToGL(D3D10_COMPARISON_FUNC f, bool* ok) {
  switch (f) {
    case D3D10_COMPARISON_NEVER: return GL_NEVER;
    case D3D10_COMPARISON_LESS: return GL_LESS;
    case D3D10_COMPARISON_EQUAL: return GL_EQUAL;
    case D3D10_COMPARISON_LESS_EQUAL: return GL_LEQUAL;
    case D3D10_COMPARISON_GREATER: return GL_GREATER;
    case D3D10_COMPARISON_NOT_EQUAL: return GL_NOTEQUAL;
    case D3D10_COMPARISON_GREATER_EQUAL: return GL_GEQUAL;
    case D3D10_COMPARISON_ALWAYS: return GL_ALWAYS;
  }
  *ok = false;
  return GL_ALWAYS;
}

GLenum stencilOpToGL(D3D10_STENCIL_OP op, bool* ok) {
  switch (op) {
    case D3D10_STENCIL_OP_KEEP: return GL_KEEP;
    case D3D10_STENCIL_OP_ZERO: return GL_ZERO;
    case D3D10_STENCIL_OP_REPLACE: return GL_REPLACE;
    case D3D10_STENCIL_OP_INCR_SAT: return GL_INCR;
    case D3D10_STENCIL_OP_DECR_SAT: return GL_DECR;
    case D3D10_STENCIL_OP_INVERT: return GL_INVERT;
    case D3D10_STENCIL_OP_INCR: return GL_INCR_WRAP;
    case D3D10_STENCIL_OP_DECR: return GL_DECR_WRAP;
  }
  *ok = false;
  return GL_KEEP;
}

GLenum blendToGL(D3D10_BLEND b, bool* ok) {
  switch (b) {
    case D3D10_BLEND_ZERO: return GL_ZERO;
    case D3D10_BLEND_ONE: return GL_ONE;
    case D3D10_BLEND_SRC_COLOR: return GL_SRC_COLOR;
    case D3D10_BLEND_INV_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3D10_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case D3D10_BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3D10_BLEND_DEST_ALPHA: return GL_DST_ALPHA;
    case D3D10_BLEND_INV_DEST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3D10_BLEND_DEST_COLOR: return GL_DST_COLOR;
    case D3D10_BLEND_INV_DEST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3D10_BLEND_SRC_ALPHA_SAT: return GL_SRC_ALPHA_SATURATE;
    case D3D10_BLEND_BLEND_FACTOR: return GL_CONSTANT_COLOR;
    case D3D10_BLEND_INV_BLEND_FACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    case D3D10_BLEND_SRC1_COLOR: return GL_SRC1_COLOR;
    case D3D10_BLEND_INV_SRC1_COLOR: return GL_ONE_MINUS_SRC1_COLOR;
    case D3D10_BLEND_SRC1_ALPHA: return GL_SRC1_ALPHA;
    case D3D10_BLEND_INV_SRC1_ALPHA: return GL_ONE_MINUS_SRC1_ALPHA;
  }
  *ok = false;
  return GL_ONE;
}

GLenum blendOpToGL(D3D10_BLEND_OP op, bool* ok) {
  switch (op) {
    case D3D10_BLEND_OP_ADD: return GL_FUNC_ADD;
    case D3D10_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3D10_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3D10_BLEND_OP_MIN: return GL_MIN;
    case D3D10_BLEND_OP_MAX: return GL_MAX;
  }
  *ok = false;
  return GL_FUNC_ADD;
}

GLint addressToGL(D3D10_TEXTURE_ADDRESS_MODE m, bool* ok) {
  switch (m) {
    case D3D10_TEXTURE_ADDRESS_WRAP: return GL_REPEAT;
    case D3D10_TEXTURE_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3D10_TEXTURE_ADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3D10_TEXTURE_ADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3D10_TEXTURE_ADDRESS_MIRROR_ONCE: return GL_MIRROR_CLAMP_TO_EDGE;
  }
  *ok = false;
  return GL_REPEAT;
}

bool validFilter(uint32_t f) {
  if (f == D3D10_FILTER_TEXT_1BIT) return true;
  const uint32_t base = f & ~0x80u;
  switch (base) {
    case 0x00: case 0x01: case 0x04: case 0x05: case 0x10: case 0x11: case 0x14: case 0x15: case 0x55: return true;
    default: return false;
  }
}

// Validates an input to a shader creation and reads its container.
HRESULT readContainer(const void* bytecode, size_t length, ShaderStage stage, ShaderContainer* c) {
  if (!bytecode || !ParseShaderContainer(bytecode, length, *c)) return E_INVALIDARG;
  if (c->stage != stage) return E_INVALIDARG;
  if (c->samplers.size() > kUnitsPerStage) return E_INVALIDARG;
  for (const auto& b : c->blocks) {
    if (b.slot < 0 || b.slot >= static_cast<int32_t>(kConstantBufferSlots)) return E_INVALIDARG;
  }
  for (const auto& s : c->samplers) {
    if (s.textureSlot < 0 || s.textureSlot >= static_cast<int32_t>(kResourceSlots)) return E_INVALIDARG;
    if (s.samplerSlot < -1 || s.samplerSlot >= static_cast<int32_t>(kSamplerSlots)) return E_INVALIDARG;
  }
  return S_OK;
}

// The transform feedback varyings for a stream-output declaration, with the bytes
// each output buffer receives per vertex.
HRESULT feedbackVaryings(const ShaderContainer& c, const D3D10_SO_DECLARATION_ENTRY* entries, uint32_t count,
                         uint32_t stride, std::vector<std::string>* names, uint32_t strides[4],
                         uint32_t* bufferCount) {
  if (!entries || count == 0 || count > 64) return E_INVALIDARG;
  uint32_t slot = 0;
  uint32_t components[4] = {};
  auto pad = [&](uint32_t n) {
    while (n > 0) {
      const uint32_t k = std::min<uint32_t>(n, 4);
      names->push_back("gl_SkipComponents" + std::to_string(k));
      n -= k;
    }
  };
  for (uint32_t i = 0; i < count; ++i) {
    const D3D10_SO_DECLARATION_ENTRY& e = entries[i];
    if (e.OutputSlot >= 4 || e.OutputSlot < slot) return E_INVALIDARG;
    if (e.ComponentCount < 1 || e.ComponentCount > 4) return E_INVALIDARG;
    while (slot < e.OutputSlot) {
      names->push_back("gl_NextBuffer");
      ++slot;
    }
    if (!e.SemanticName) {
      pad(e.ComponentCount);
    } else {
      const ShaderSignatureElement* out = nullptr;
      for (const auto& o : c.outputs) {
        if (sameText(e.SemanticName, o.semantic) && o.semanticIndex == static_cast<int32_t>(e.SemanticIndex)) out = &o;
      }
      if (!out || out->glslName.empty()) return E_INVALIDARG;
      // Outputs are captured whole; a part of one can only be its full width.
      if (e.StartComponent != 0 || e.ComponentCount != out->componentCount) return E_INVALIDARG;
      names->push_back(out->glslName);
    }
    components[slot] += e.ComponentCount;
  }
  if (stride) {
    // The stride describes the single output buffer; it may leave room after the data.
    if (stride % 4 != 0) return E_INVALIDARG;
    if (slot == 0) {
      if (stride / 4 < components[0]) return E_INVALIDARG;
      pad(stride / 4 - components[0]);
      components[0] = stride / 4;
    }
  }
  *bufferCount = slot + 1;
  for (uint32_t i = 0; i < 4; ++i) strides[i] = components[i] * 4;
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Resource and view objects

namespace {
uint64_t gNextSerial = 1;
}  // namespace

GLResourceData::GLResourceData() : serial(gNextSerial++) {}

GLResourceData::~GLResourceData() {
  if (!ctx || !name) return;
  if (dimension == D3D10_RESOURCE_DIMENSION_BUFFER) {
    ctx->deleteBuffer(name);
  } else {
    ctx->deleteTexture(name);
  }
}

bool GLResourceData::compressed() const {
  const FormatInfo* f = GetFormatInfo(format);
  return f && f->compressed;
}

GLResourceData* AsGL(ID3D10Resource* resource) { return dynamic_cast<GLResourceData*>(resource); }
GLViewData* AsGL(ID3D10View* view) { return dynamic_cast<GLViewData*>(view); }

template <>
void GLResource<ID3D10Buffer>::GetDesc(D3D10_BUFFER_DESC* d) {
  *d = D3D10_BUFFER_DESC{byteWidth, usage, bindFlags, cpuAccess, miscFlags};
}
template <>
void GLResource<ID3D10Texture1D>::GetDesc(D3D10_TEXTURE1D_DESC* d) {
  *d = D3D10_TEXTURE1D_DESC{width, levels, layers, format, usage, bindFlags, cpuAccess, miscFlags};
}
template <>
void GLResource<ID3D10Texture2D>::GetDesc(D3D10_TEXTURE2D_DESC* d) {
  *d = D3D10_TEXTURE2D_DESC{width, height, levels, layers, format, {samples, 0}, usage, bindFlags, cpuAccess, miscFlags};
}
template <>
void GLResource<ID3D10Texture3D>::GetDesc(D3D10_TEXTURE3D_DESC* d) {
  *d = D3D10_TEXTURE3D_DESC{width, height, depth, levels, format, usage, bindFlags, cpuAccess, miscFlags};
}

GLViewData::~GLViewData() {
  if (!ctx) return;
  if (clearFramebuffer) ctx->deleteFramebuffer(clearFramebuffer);
  if (ownsTexture) ctx->deleteTexture(texture);
}

void GLShaderResourceView::GetResource(ID3D10Resource** r) {
  *r = resource.get();
  if (*r) (*r)->AddRef();
}
void GLRenderTargetView::GetResource(ID3D10Resource** r) {
  *r = resource.get();
  if (*r) (*r)->AddRef();
}
void GLDepthStencilView::GetResource(ID3D10Resource** r) {
  *r = resource.get();
  if (*r) (*r)->AddRef();
}

GLShaderData::~GLShaderData() {
  if (ctx) ctx->deleteProgram(program);
}

GLInputLayout::~GLInputLayout() {
  if (ctx) ctx->deleteVertexArray(vertexArray);
}

GLSamplerState::~GLSamplerState() {
  if (ctx) ctx->deleteSampler(sampler);
}

// ---------------------------------------------------------------------------------
// Device: resources

GLDevice::~GLDevice() {
  // Bindings go first, so objects only held by them are released while the context lives.
  ctx->makeCurrent();
  endStreamOutput();
  if (feedbackQuery_) glDeleteQueries(1, &feedbackQuery_);
  for (Stage& s : stages_) s = Stage();
  inputLayout_.reset();
  for (VertexBuffer& v : vertexBuffers_) v = VertexBuffer();
  indexBuffer_.reset();
  for (StreamTarget& t : streamTargets_) t = StreamTarget();
  for (auto& r : renderTargets_) r.reset();
  depthStencil_.reset();
  blendState_.reset();
  depthStencilState_.reset();
  rasterizerState_.reset();
}

HRESULT GLDevice::CreateBuffer(const D3D10_BUFFER_DESC* desc, const D3D10_SUBRESOURCE_DATA* init,
                               ID3D10Buffer** out) {
  if (out) *out = nullptr;
  if (!desc || desc->ByteWidth == 0) return E_INVALIDARG;
  const uint32_t allowed = D3D10_BIND_VERTEX_BUFFER | D3D10_BIND_INDEX_BUFFER | D3D10_BIND_CONSTANT_BUFFER |
                           D3D10_BIND_SHADER_RESOURCE | D3D10_BIND_STREAM_OUTPUT;
  if (desc->BindFlags & ~allowed) return E_INVALIDARG;
  if (desc->Usage > D3D10_USAGE_STAGING) return E_INVALIDARG;
  if (desc->BindFlags & D3D10_BIND_CONSTANT_BUFFER) {
    // A constant buffer is nothing else, is a whole number of registers and fits a block.
    if (desc->BindFlags != D3D10_BIND_CONSTANT_BUFFER || desc->ByteWidth % 16 != 0 || desc->ByteWidth > 65536)
      return E_INVALIDARG;
  }
  if (desc->Usage == D3D10_USAGE_IMMUTABLE && (!init || !init->pSysMem)) return E_INVALIDARG;
  if (init && !init->pSysMem) return E_INVALIDARG;
  if (!out) return S_FALSE;
  ctx->makeCurrent();
  ctx->stashErrors();
  auto* b = new GLResource<ID3D10Buffer>();
  b->ctx = ctx;
  b->dimension = D3D10_RESOURCE_DIMENSION_BUFFER;
  b->byteWidth = desc->ByteWidth;
  b->usage = desc->Usage;
  b->bindFlags = desc->BindFlags;
  b->cpuAccess = desc->CPUAccessFlags;
  b->miscFlags = desc->MiscFlags;
  glCreateBuffers(1, &b->name);
  glNamedBufferStorage(b->name, desc->ByteWidth, init ? init->pSysMem : nullptr, GL_DYNAMIC_STORAGE_BIT);
  if (ctx->failedSinceStash()) {
    b->Release();
    return E_OUTOFMEMORY;
  }
  *out = b;
  return S_OK;
}

HRESULT GLDevice::CreateTexture1D(const D3D10_TEXTURE1D_DESC* d, const D3D10_SUBRESOURCE_DATA* init,
                                  ID3D10Texture1D** out) {
  if (out) *out = nullptr;
  if (!d) return E_INVALIDARG;
  TextureParams p{D3D10_RESOURCE_DIMENSION_TEXTURE1D, d->Width, 1, 1, d->MipLevels, d->ArraySize, 1,
                  d->Format, d->Usage, d->BindFlags, d->CPUAccessFlags, d->MiscFlags};
  if (d->MiscFlags & D3D10_RESOURCE_MISC_TEXTURECUBE) return E_INVALIDARG;
  return createTexture(ctx, p, init, out);
}

HRESULT GLDevice::CreateTexture2D(const D3D10_TEXTURE2D_DESC* d, const D3D10_SUBRESOURCE_DATA* init,
                                  ID3D10Texture2D** out) {
  if (out) *out = nullptr;
  if (!d) return E_INVALIDARG;
  TextureParams p{D3D10_RESOURCE_DIMENSION_TEXTURE2D, d->Width, d->Height, 1, d->MipLevels, d->ArraySize,
                  d->SampleDesc.Count, d->Format, d->Usage, d->BindFlags, d->CPUAccessFlags, d->MiscFlags};
  if (d->SampleDesc.Count > 1 && d->SampleDesc.Quality != 0) return E_INVALIDARG;
  return createTexture(ctx, p, init, out);
}

HRESULT GLDevice::CreateTexture3D(const D3D10_TEXTURE3D_DESC* d, const D3D10_SUBRESOURCE_DATA* init,
                                  ID3D10Texture3D** out) {
  if (out) *out = nullptr;
  if (!d) return E_INVALIDARG;
  TextureParams p{D3D10_RESOURCE_DIMENSION_TEXTURE3D, d->Width, d->Height, d->Depth, d->MipLevels, 1, 1,
                  d->Format, d->Usage, d->BindFlags, d->CPUAccessFlags, d->MiscFlags};
  if (d->MiscFlags & D3D10_RESOURCE_MISC_TEXTURECUBE) return E_INVALIDARG;
  return createTexture(ctx, p, init, out);
}

HRESULT CreateTexture2DOn(GLDevice* device, const D3D10_TEXTURE2D_DESC& desc, ID3D10Texture2D** out) {
  return device->CreateTexture2D(&desc, nullptr, out);
}

HRESULT GLDevice::CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t sampleCount, uint32_t* levels) {
  if (!levels) return E_INVALIDARG;
  *levels = 0;
  if (sampleCount == 0 || sampleCount > 32) return E_INVALIDARG;
  const GLenum storage = StorageFormat(format, 0) ? StorageFormat(format, 0) : StorageFormat(format, D3D10_BIND_DEPTH_STENCIL);
  const FormatInfo* info = GetFormatInfo(format);
  if (!storage || !info || info->compressed) return S_OK;
  if (sampleCount == 1) {
    *levels = 1;
    return S_OK;
  }
  ctx->makeCurrent();
  GLint count = 0;
  glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, storage, GL_NUM_SAMPLE_COUNTS, 1, &count);
  std::vector<GLint> counts(static_cast<size_t>(std::max(count, 0)));
  if (count > 0) glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, storage, GL_SAMPLES, count, counts.data());
  for (GLint c : counts) {
    if (static_cast<uint32_t>(c) == sampleCount) *levels = 1;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------
// Device: views

HRESULT GLDevice::CreateShaderResourceView(ID3D10Resource* resource, const D3D10_SHADER_RESOURCE_VIEW_DESC* desc,
                                           ID3D10ShaderResourceView** out) {
  if (out) *out = nullptr;
  GLResourceData* res = AsGL(resource);
  if (!res || !res->isTexture() || !(res->bindFlags & D3D10_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
  const bool cube = (res->miscFlags & D3D10_RESOURCE_MISC_TEXTURECUBE) != 0;
  D3D10_SHADER_RESOURCE_VIEW_DESC d{};
  if (desc) {
    d = *desc;
  } else {
    d.Format = res->format;
    switch (res->dimension) {
      case D3D10_RESOURCE_DIMENSION_TEXTURE1D:
        if (res->layers > 1) {
          d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE1DARRAY;
          d.Texture1DArray = {0, res->levels, 0, res->layers};
        } else {
          d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE1D;
          d.Texture1D = {0, res->levels};
        }
        break;
      case D3D10_RESOURCE_DIMENSION_TEXTURE2D:
        if (cube && res->layers == 6) {
          d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURECUBE;
          d.TextureCube = {0, res->levels};
        } else if (res->samples > 1) {
          d.ViewDimension = res->layers > 1 ? D3D10_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D10_SRV_DIMENSION_TEXTURE2DMS;
          if (res->layers > 1) d.Texture2DMSArray = {0, res->layers};
        } else if (res->layers > 1) {
          d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2DARRAY;
          d.Texture2DArray = {0, res->levels, 0, res->layers};
        } else {
          d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
          d.Texture2D = {0, res->levels};
        }
        break;
      default:
        d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE3D;
        d.Texture3D = {0, res->levels};
        break;
    }
  }
  if (d.Format == DXGI_FORMAT_UNKNOWN) d.Format = res->format;
  if (isTypeless(d.Format)) return E_INVALIDARG;
  const GLenum format = ViewFormat(d.Format, res->storage);
  if (!format) return E_INVALIDARG;

  ViewRange r{};
  const bool ms = res->samples > 1;
  switch (d.ViewDimension) {
    case D3D10_SRV_DIMENSION_TEXTURE1D:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE1D) return E_INVALIDARG;
      r = {GL_TEXTURE_1D, d.Texture1D.MostDetailedMip, resolveCount(d.Texture1D.MipLevels, d.Texture1D.MostDetailedMip, res->levels), 0, 1};
      d.Texture1D.MipLevels = r.numLevels;
      break;
    case D3D10_SRV_DIMENSION_TEXTURE1DARRAY:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE1D) return E_INVALIDARG;
      r = {GL_TEXTURE_1D_ARRAY, d.Texture1DArray.MostDetailedMip,
           resolveCount(d.Texture1DArray.MipLevels, d.Texture1DArray.MostDetailedMip, res->levels),
           d.Texture1DArray.FirstArraySlice, d.Texture1DArray.ArraySize};
      d.Texture1DArray.MipLevels = r.numLevels;
      break;
    case D3D10_SRV_DIMENSION_TEXTURE2D:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || ms) return E_INVALIDARG;
      r = {GL_TEXTURE_2D, d.Texture2D.MostDetailedMip, resolveCount(d.Texture2D.MipLevels, d.Texture2D.MostDetailedMip, res->levels), 0, 1};
      d.Texture2D.MipLevels = r.numLevels;
      break;
    case D3D10_SRV_DIMENSION_TEXTURE2DARRAY:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || ms) return E_INVALIDARG;
      r = {GL_TEXTURE_2D_ARRAY, d.Texture2DArray.MostDetailedMip,
           resolveCount(d.Texture2DArray.MipLevels, d.Texture2DArray.MostDetailedMip, res->levels),
           d.Texture2DArray.FirstArraySlice, d.Texture2DArray.ArraySize};
      d.Texture2DArray.MipLevels = r.numLevels;
      break;
    case D3D10_SRV_DIMENSION_TEXTURE2DMS:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || !ms) return E_INVALIDARG;
      r = {GL_TEXTURE_2D_MULTISAMPLE, 0, 1, 0, 1};
      break;
    case D3D10_SRV_DIMENSION_TEXTURE2DMSARRAY:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || !ms) return E_INVALIDARG;
      r = {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 0, 1, d.Texture2DMSArray.FirstArraySlice, d.Texture2DMSArray.ArraySize};
      break;
    case D3D10_SRV_DIMENSION_TEXTURE3D:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE3D) return E_INVALIDARG;
      r = {GL_TEXTURE_3D, d.Texture3D.MostDetailedMip, resolveCount(d.Texture3D.MipLevels, d.Texture3D.MostDetailedMip, res->levels), 0, 1};
      d.Texture3D.MipLevels = r.numLevels;
      break;
    case D3D10_SRV_DIMENSION_TEXTURECUBE:
      if (!cube) return E_INVALIDARG;
      r = {GL_TEXTURE_CUBE_MAP, d.TextureCube.MostDetailedMip,
           resolveCount(d.TextureCube.MipLevels, d.TextureCube.MostDetailedMip, res->levels), 0, 6};
      d.TextureCube.MipLevels = r.numLevels;
      break;
    default: return E_INVALIDARG;
  }
  if (r.numLevels == 0 || r.numLayers == 0 || r.minLevel + r.numLevels > res->levels ||
      r.minLayer + r.numLayers > res->layers)
    return E_INVALIDARG;
  if (!out) return S_FALSE;

  ctx->makeCurrent();
  const bool stencilRead = d.Format == DXGI_FORMAT_X24_TYPELESS_G8_UINT || d.Format == DXGI_FORMAT_X32_TYPELESS_G8X24_UINT;
  const bool whole = r.target == res->target && r.minLevel == 0 && r.numLevels == res->levels && r.minLayer == 0 &&
                     r.numLayers == res->layers && format == res->storage && !stencilRead;
  GLuint texture = res->name;
  if (!whole) {
    HRESULT hr = makeTextureView(*res, r, format, &texture);
    if (FAILED(hr)) return hr;
    if (stencilRead) {
      glTextureParameteri(texture, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
      nearestOnly(texture);
    }
  }
  auto* v = new GLShaderResourceView();
  v->ctx = ctx;
  v->resource.reset(resource);
  v->res = res;
  v->texture = texture;
  v->ownsTexture = !whole;
  v->format = format;
  v->integer = IsIntegerFormat(format) || stencilRead;
  v->desc = d;
  *out = v;
  return S_OK;
}

HRESULT GLDevice::CreateRenderTargetView(ID3D10Resource* resource, const D3D10_RENDER_TARGET_VIEW_DESC* desc,
                                         ID3D10RenderTargetView** out) {
  if (out) *out = nullptr;
  GLResourceData* res = AsGL(resource);
  if (!res || !res->isTexture() || !(res->bindFlags & D3D10_BIND_RENDER_TARGET)) return E_INVALIDARG;
  D3D10_RENDER_TARGET_VIEW_DESC d{};
  if (desc) {
    d = *desc;
  } else {
    d.Format = res->format;
    switch (res->dimension) {
      case D3D10_RESOURCE_DIMENSION_TEXTURE1D:
        if (res->layers > 1) {
          d.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE1DARRAY;
          d.Texture1DArray = {0, 0, res->layers};
        } else {
          d.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE1D;
        }
        break;
      case D3D10_RESOURCE_DIMENSION_TEXTURE2D:
        if (res->samples > 1) {
          d.ViewDimension = res->layers > 1 ? D3D10_RTV_DIMENSION_TEXTURE2DMSARRAY : D3D10_RTV_DIMENSION_TEXTURE2DMS;
          if (res->layers > 1) d.Texture2DMSArray = {0, res->layers};
        } else if (res->layers > 1) {
          d.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2DARRAY;
          d.Texture2DArray = {0, 0, res->layers};
        } else {
          d.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2D;
        }
        break;
      default:
        d.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE3D;
        d.Texture3D = {0, 0, res->depth};
        break;
    }
  }
  if (d.Format == DXGI_FORMAT_UNKNOWN) d.Format = res->format;
  if (isTypeless(d.Format)) return E_INVALIDARG;
  const GLenum format = ViewFormat(d.Format, res->storage);
  if (!format || IsDepthFormat(format)) return E_INVALIDARG;

  uint32_t level = 0, firstLayer = 0, layerCount = 1, totalLayers = res->layers;
  const bool ms = res->samples > 1;
  switch (d.ViewDimension) {
    case D3D10_RTV_DIMENSION_TEXTURE1D:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE1D) return E_INVALIDARG;
      level = d.Texture1D.MipSlice;
      break;
    case D3D10_RTV_DIMENSION_TEXTURE1DARRAY:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE1D) return E_INVALIDARG;
      level = d.Texture1DArray.MipSlice;
      firstLayer = d.Texture1DArray.FirstArraySlice;
      layerCount = resolveCount(d.Texture1DArray.ArraySize, firstLayer, res->layers);
      break;
    case D3D10_RTV_DIMENSION_TEXTURE2D:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || ms) return E_INVALIDARG;
      level = d.Texture2D.MipSlice;
      break;
    case D3D10_RTV_DIMENSION_TEXTURE2DARRAY:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || ms) return E_INVALIDARG;
      level = d.Texture2DArray.MipSlice;
      firstLayer = d.Texture2DArray.FirstArraySlice;
      layerCount = resolveCount(d.Texture2DArray.ArraySize, firstLayer, res->layers);
      break;
    case D3D10_RTV_DIMENSION_TEXTURE2DMS:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D) return E_INVALIDARG;
      break;
    case D3D10_RTV_DIMENSION_TEXTURE2DMSARRAY:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || !ms) return E_INVALIDARG;
      firstLayer = d.Texture2DMSArray.FirstArraySlice;
      layerCount = resolveCount(d.Texture2DMSArray.ArraySize, firstLayer, res->layers);
      break;
    case D3D10_RTV_DIMENSION_TEXTURE3D:
      if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE3D) return E_INVALIDARG;
      level = d.Texture3D.MipSlice;
      totalLayers = res->levelDepth(level);
      firstLayer = d.Texture3D.FirstWSlice;
      layerCount = resolveCount(d.Texture3D.WSize, firstLayer, totalLayers);
      break;
    default: return E_INVALIDARG;
  }
  if (level >= res->levels || layerCount == 0 || firstLayer + layerCount > totalLayers) return E_INVALIDARG;
  // One layer is attached as a layer; all layers as a layered attachment; anything
  // else, or another format, goes through a texture view.
  const bool allLayers = firstLayer == 0 && layerCount == totalLayers;
  const bool needsView = format != res->storage || (!allLayers && layerCount > 1);
  if (needsView && (res->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D || ms)) return E_INVALIDARG;
  if (!out) return S_FALSE;

  ctx->makeCurrent();
  GLuint texture = res->name;
  GLint attachLevel = static_cast<GLint>(level), attachLayer = -1;
  if (needsView) {
    GLenum target = res->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE1D
                        ? (layerCount > 1 ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D)
                        : (layerCount > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D);
    HRESULT hr = makeTextureView(*res, ViewRange{target, level, 1, firstLayer, layerCount}, format, &texture);
    if (FAILED(hr)) return hr;
    attachLevel = 0;
  } else if (!allLayers) {
    attachLayer = static_cast<GLint>(firstLayer);
  }
  auto* v = new GLRenderTargetView();
  v->ctx = ctx;
  v->resource.reset(resource);
  v->res = res;
  v->texture = texture;
  v->ownsTexture = needsView;
  v->format = format;
  v->level = attachLevel;
  v->layer = attachLayer;
  v->desc = d;
  *out = v;
  return S_OK;
}

HRESULT GLDevice::CreateDepthStencilView(ID3D10Resource* resource, const D3D10_DEPTH_STENCIL_VIEW_DESC* desc,
                                         ID3D10DepthStencilView** out) {
  if (out) *out = nullptr;
  GLResourceData* res = AsGL(resource);
  if (!res || !res->isTexture() || !(res->bindFlags & D3D10_BIND_DEPTH_STENCIL)) return E_INVALIDARG;
  if (res->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D) return E_INVALIDARG;
  D3D10_DEPTH_STENCIL_VIEW_DESC d{};
  if (desc) {
    d = *desc;
  } else {
    d.Format = res->format;
    if (res->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE1D) {
      d.ViewDimension = res->layers > 1 ? D3D10_DSV_DIMENSION_TEXTURE1DARRAY : D3D10_DSV_DIMENSION_TEXTURE1D;
      if (res->layers > 1) d.Texture1DArray = {0, 0, res->layers};
    } else if (res->samples > 1) {
      d.ViewDimension = res->layers > 1 ? D3D10_DSV_DIMENSION_TEXTURE2DMSARRAY : D3D10_DSV_DIMENSION_TEXTURE2DMS;
      if (res->layers > 1) d.Texture2DMSArray = {0, res->layers};
    } else {
      d.ViewDimension = res->layers > 1 ? D3D10_DSV_DIMENSION_TEXTURE2DARRAY : D3D10_DSV_DIMENSION_TEXTURE2D;
      if (res->layers > 1) d.Texture2DArray = {0, 0, res->layers};
    }
  }
  if (d.Format == DXGI_FORMAT_UNKNOWN) d.Format = res->format;
  if (isTypeless(d.Format)) return E_INVALIDARG;
  const GLenum format = ViewFormat(d.Format, res->storage);
  if (!format || !IsDepthFormat(format)) return E_INVALIDARG;
  uint32_t level = 0, firstLayer = 0, layerCount = 1;
  const bool is1D = res->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE1D;
  switch (d.ViewDimension) {
    case D3D10_DSV_DIMENSION_TEXTURE1D:
      if (!is1D) return E_INVALIDARG;
      level = d.Texture1D.MipSlice;
      break;
    case D3D10_DSV_DIMENSION_TEXTURE1DARRAY:
      if (!is1D) return E_INVALIDARG;
      level = d.Texture1DArray.MipSlice;
      firstLayer = d.Texture1DArray.FirstArraySlice;
      layerCount = resolveCount(d.Texture1DArray.ArraySize, firstLayer, res->layers);
      break;
    case D3D10_DSV_DIMENSION_TEXTURE2D:
      if (is1D || res->samples > 1) return E_INVALIDARG;
      level = d.Texture2D.MipSlice;
      break;
    case D3D10_DSV_DIMENSION_TEXTURE2DARRAY:
      if (is1D || res->samples > 1) return E_INVALIDARG;
      level = d.Texture2DArray.MipSlice;
      firstLayer = d.Texture2DArray.FirstArraySlice;
      layerCount = resolveCount(d.Texture2DArray.ArraySize, firstLayer, res->layers);
      break;
    case D3D10_DSV_DIMENSION_TEXTURE2DMS:
      // Also accepted on a single-sampled texture, as a view of its level 0.
      if (is1D) return E_INVALIDARG;
      break;
    case D3D10_DSV_DIMENSION_TEXTURE2DMSARRAY:
      if (is1D || res->samples == 1) return E_INVALIDARG;
      firstLayer = d.Texture2DMSArray.FirstArraySlice;
      layerCount = resolveCount(d.Texture2DMSArray.ArraySize, firstLayer, res->layers);
      break;
    default: return E_INVALIDARG;
  }
  if (level >= res->levels || layerCount == 0 || firstLayer + layerCount > res->layers) return E_INVALIDARG;
  const bool allLayers = firstLayer == 0 && layerCount == res->layers;
  if (!allLayers && layerCount > 1) return E_INVALIDARG;
  if (!out) return S_FALSE;
  ctx->makeCurrent();
  auto* v = new GLDepthStencilView();
  v->ctx = ctx;
  v->resource.reset(resource);
  v->res = res;
  v->texture = res->name;
  v->format = format;
  v->level = static_cast<GLint>(level);
  v->layer = allLayers ? -1 : static_cast<GLint>(firstLayer);
  v->hasStencil = HasStencil(format);
  v->desc = d;
  *out = v;
  return S_OK;
}

// ---------------------------------------------------------------------------------
// Device: shaders

template <class I>
HRESULT GLDevice::createShader(const void* bytecode, size_t length, ShaderStage stage,
                               const D3D10_SO_DECLARATION_ENTRY* entries, uint32_t numEntries, uint32_t stride,
                               I** out) {
  if (out) *out = nullptr;
  ShaderContainer c;
  HRESULT hr = readContainer(bytecode, length, stage, &c);
  if (FAILED(hr)) return hr;
  const bool streamOut = entries != nullptr;
  std::vector<std::string> varyings;
  uint32_t strides[4] = {};
  uint32_t bufferCount = 0;
  if (streamOut) {
    hr = feedbackVaryings(c, entries, numEntries, stride, &varyings, strides, &bufferCount);
    if (FAILED(hr)) return hr;
  }
  if (!out) return S_FALSE;

  ctx->makeCurrent();
  ctx->stashErrors();
  const GLenum type = stage == ShaderStage::Vertex ? GL_VERTEX_SHADER
                      : stage == ShaderStage::Geometry ? GL_GEOMETRY_SHADER
                                                       : GL_FRAGMENT_SHADER;
  GLuint shader = glCreateShader(type);
  const char* source = c.glsl.c_str();
  const GLint sourceLength = static_cast<GLint>(c.glsl.size());
  glShaderSource(shader, 1, &source, &sourceLength);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint n = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &n);
    std::string log(static_cast<size_t>(std::max(n, 1)), '\0');
    glGetShaderInfoLog(shader, n, nullptr, &log[0]);
    SetLastShaderLog("compile: " + log);
    glDeleteShader(shader);
    ctx->failedSinceStash();
    return E_FAIL;
  }
  GLuint program = glCreateProgram();
  glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
  glAttachShader(program, shader);
  if (streamOut) {
    std::vector<const char*> names;
    for (const std::string& v : varyings) names.push_back(v.c_str());
    glTransformFeedbackVaryings(program, static_cast<GLsizei>(names.size()), names.data(), GL_INTERLEAVED_ATTRIBS);
  }
  glLinkProgram(program);
  glDetachShader(program, shader);
  glDeleteShader(shader);
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint n = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &n);
    std::string log(static_cast<size_t>(std::max(n, 1)), '\0');
    glGetProgramInfoLog(program, n, nullptr, &log[0]);
    SetLastShaderLog("link: " + log);
    glDeleteProgram(program);
    ctx->failedSinceStash();
    return E_FAIL;
  }
  const StageIndex index = stage == ShaderStage::Vertex ? kVertexStage
                           : stage == ShaderStage::Geometry ? kGeometryStage
                                                            : kPixelStage;
  auto* s = new GLShader<I>();
  s->ctx = ctx;
  s->stage = index;
  s->program = program;
  for (const ShaderUniformBlock& b : c.blocks) {
    const GLuint block = glGetUniformBlockIndex(program, b.glslName.c_str());
    if (block != GL_INVALID_INDEX)
      glUniformBlockBinding(program, block, index * kConstantBufferSlots + static_cast<GLuint>(b.slot));
  }
  for (size_t k = 0; k < c.samplers.size(); ++k) {
    const ShaderCombinedSampler& cs = c.samplers[k];
    const GLuint unit = index * kUnitsPerStage + static_cast<GLuint>(k);
    const GLint location = glGetUniformLocation(program, cs.glslName.c_str());
    if (location >= 0) glProgramUniform1i(program, location, static_cast<GLint>(unit));
    s->samplers.push_back({unit, static_cast<uint32_t>(cs.textureSlot), cs.samplerSlot});
  }
  if (streamOut) {
    GLint outputType = GL_POINTS;
    glGetProgramiv(program, GL_GEOMETRY_OUTPUT_TYPE, &outputType);
    s->streamOut = true;
    s->feedbackMode = outputType == GL_TRIANGLE_STRIP ? GL_TRIANGLES : outputType == GL_LINE_STRIP ? GL_LINES : GL_POINTS;
    s->verticesPerPrimitive = s->feedbackMode == GL_TRIANGLES ? 3 : s->feedbackMode == GL_LINES ? 2 : 1;
    s->bufferCount = bufferCount;
    for (int i = 0; i < 4; ++i) s->bufferStrides[i] = strides[i];
  }
  s->container = std::move(c);
  if (ctx->failedSinceStash()) {
    s->Release();
    SetLastShaderLog("GL error while setting up the program");
    return E_FAIL;
  }
  *out = s;
  return S_OK;
}

HRESULT GLDevice::CreateVertexShader(const void* bytecode, size_t length, ID3D10VertexShader** out) {
  return createShader(bytecode, length, ShaderStage::Vertex, nullptr, 0, 0, out);
}

HRESULT GLDevice::CreateGeometryShader(const void* bytecode, size_t length, ID3D10GeometryShader** out) {
  return createShader(bytecode, length, ShaderStage::Geometry, nullptr, 0, 0, out);
}

HRESULT GLDevice::CreateGeometryShaderWithStreamOutput(const void* bytecode, size_t length,
                                                       const D3D10_SO_DECLARATION_ENTRY* entries,
                                                       uint32_t numEntries, uint32_t stride,
                                                       ID3D10GeometryShader** out) {
  if (out) *out = nullptr;
  if (!entries || numEntries == 0) return E_INVALIDARG;
  return createShader(bytecode, length, ShaderStage::Geometry, entries, numEntries, stride, out);
}

HRESULT GLDevice::CreatePixelShader(const void* bytecode, size_t length, ID3D10PixelShader** out) {
  return createShader(bytecode, length, ShaderStage::Pixel, nullptr, 0, 0, out);
}

// ---------------------------------------------------------------------------------
// Device: input layouts and state objects

HRESULT GLDevice::CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* elements, uint32_t count, const void* bytecode,
                                    size_t length, ID3D10InputLayout** out) {
  if (out) *out = nullptr;
  if (count > 16 || (count && !elements)) return E_INVALIDARG;
  ShaderContainer c;
  if (!bytecode || !ParseShaderContainer(bytecode, length, c) || c.stage != ShaderStage::Vertex) return E_INVALIDARG;
  // Element offsets, with appended elements placed after the previous one of their slot.
  std::vector<uint32_t> offsets(count);
  uint32_t slotEnd[16] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const D3D10_INPUT_ELEMENT_DESC& e = elements[i];
    const FormatInfo* info = GetFormatInfo(e.Format);
    if (!e.SemanticName || !info || (!info->attribType && e.Format != DXGI_FORMAT_B8G8R8A8_UNORM)) return E_INVALIDARG;
    if (e.InputSlot >= 16 || e.InputSlotClass > D3D10_INPUT_PER_INSTANCE_DATA) return E_INVALIDARG;
    if (e.InputSlotClass == D3D10_INPUT_PER_VERTEX_DATA && e.InstanceDataStepRate != 0) return E_INVALIDARG;
    offsets[i] = e.AlignedByteOffset == D3D10_APPEND_ALIGNED_ELEMENT ? slotEnd[e.InputSlot] : e.AlignedByteOffset;
    slotEnd[e.InputSlot] = offsets[i] + info->bytes;
  }
  struct Match {
    const ShaderSignatureElement* input;
    uint32_t element;
  };
  std::vector<Match> matches;
  for (const ShaderSignatureElement& in : c.inputs) {
    if (in.location < 0) continue;  // system values
    if (in.location >= 16) return E_INVALIDARG;
    uint32_t found = count;
    for (uint32_t i = 0; i < count && found == count; ++i) {
      if (sameText(elements[i].SemanticName, in.semantic) &&
          elements[i].SemanticIndex == static_cast<uint32_t>(in.semanticIndex))
        found = i;
    }
    if (found == count) return E_INVALIDARG;
    const FormatInfo* info = GetFormatInfo(elements[found].Format);
    if (in.componentType != ComponentType::Float && !info->attribInteger) return E_INVALIDARG;
    matches.push_back({&in, found});
  }
  if (!out) return S_FALSE;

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
      glVertexArrayAttribFormat(vao, location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 0);
    } else if (m.input->componentType != ComponentType::Float) {
      glVertexArrayAttribIFormat(vao, location, info->components, info->attribType, 0);
    } else {
      const GLint size = info->attribType == GL_UNSIGNED_INT_10F_11F_11F_REV ? 3 : info->components;
      glVertexArrayAttribFormat(vao, location, size, info->attribType, info->attribNormalized ? GL_TRUE : GL_FALSE, 0);
    }
    glVertexArrayAttribBinding(vao, location, location);
    GLuint divisor = 0;
    if (e.InputSlotClass == D3D10_INPUT_PER_INSTANCE_DATA)
      divisor = e.InstanceDataStepRate ? e.InstanceDataStepRate : 0xFFFFFFFFu;
    glVertexArrayBindingDivisor(vao, location, divisor);
    layout->attributes.push_back({location, e.InputSlot, offsets[m.element]});
  }
  if (ctx->failedSinceStash()) {
    layout->Release();
    return E_FAIL;
  }
  *out = layout;
  return S_OK;
}

HRESULT GLDevice::CreateBlendState(const D3D10_BLEND_DESC* d, ID3D10BlendState** out) {
  if (out) *out = nullptr;
  if (!d) return E_INVALIDARG;
  bool ok = true;
  BlendGL gl;
  for (int i = 0; i < 8; ++i) {
    gl.enable[i] = d->BlendEnable[i] != 0;
    if (d->RenderTargetWriteMask[i] > 15) ok = false;
    gl.mask[i] = d->RenderTargetWriteMask[i];
  }
  gl.srcRGB = blendToGL(d->SrcBlend, &ok);
  gl.dstRGB = blendToGL(d->DestBlend, &ok);
  gl.srcA = blendToGL(d->SrcBlendAlpha, &ok);
  gl.dstA = blendToGL(d->DestBlendAlpha, &ok);
  gl.opRGB = blendOpToGL(d->BlendOp, &ok);
  gl.opA = blendOpToGL(d->BlendOpAlpha, &ok);
  gl.alphaToCoverage = d->AlphaToCoverageEnable != 0;
  if (!ok) return E_INVALIDARG;
  if (!out) return S_FALSE;
  auto* s = new GLBlendState();
  s->desc = *d;
  s->gl = gl;
  *out = s;
  return S_OK;
}

HRESULT GLDevice::CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* d, ID3D10DepthStencilState** out) {
  if (out) *out = nullptr;
  if (!d) return E_INVALIDARG;
  bool ok = d->DepthWriteMask <= D3D10_DEPTH_WRITE_MASK_ALL;
  DepthStencilGL gl;
  gl.depthTest = d->DepthEnable != 0;
  gl.depthWrite = d->DepthWriteMask == D3D10_DEPTH_WRITE_MASK_ALL;
  gl.depthFunc = compareToGL(d->DepthFunc, &ok);
  gl.stencilTest = d->StencilEnable != 0;
  gl.readMask = d->StencilReadMask;
  gl.writeMask = d->StencilWriteMask;
  const D3D10_DEPTH_STENCILOP_DESC* faces[2] = {&d->FrontFace, &d->BackFace};
  for (int f = 0; f < 2; ++f) {
    gl.func[f] = compareToGL(faces[f]->StencilFunc, &ok);
    gl.sfail[f] = stencilOpToGL(faces[f]->StencilFailOp, &ok);
    gl.dfail[f] = stencilOpToGL(faces[f]->StencilDepthFailOp, &ok);
    gl.pass[f] = stencilOpToGL(faces[f]->StencilPassOp, &ok);
  }
  if (!ok) return E_INVALIDARG;
  if (!out) return S_FALSE;
  auto* s = new GLDepthStencilState();
  s->desc = *d;
  s->gl = gl;
  *out = s;
  return S_OK;
}

HRESULT GLDevice::CreateRasterizerState(const D3D10_RASTERIZER_DESC* d, ID3D10RasterizerState** out) {
  if (out) *out = nullptr;
  if (!d) return E_INVALIDARG;
  RasterGL gl;
  switch (d->FillMode) {
    case D3D10_FILL_SOLID: gl.polygonMode = GL_FILL; break;
    case D3D10_FILL_WIREFRAME: gl.polygonMode = GL_LINE; break;
    default: return E_INVALIDARG;
  }
  switch (d->CullMode) {
    case D3D10_CULL_NONE: gl.cull = false; break;
    case D3D10_CULL_FRONT: gl.cull = true; gl.cullFace = GL_FRONT; break;
    case D3D10_CULL_BACK: gl.cull = true; gl.cullFace = GL_BACK; break;
    default: return E_INVALIDARG;
  }
  gl.frontFace = d->FrontCounterClockwise ? GL_CCW : GL_CW;
  gl.biasUnits = static_cast<float>(d->DepthBias);
  gl.biasSlope = d->SlopeScaledDepthBias;
  gl.biasClamp = d->DepthBiasClamp;
  gl.depthClamp = d->DepthClipEnable == 0;
  gl.scissor = d->ScissorEnable != 0;
  gl.multisample = d->MultisampleEnable != 0;
  gl.lineSmooth = d->AntialiasedLineEnable != 0 && d->MultisampleEnable == 0;
  if (!out) return S_FALSE;
  auto* s = new GLRasterizerState();
  s->desc = *d;
  s->gl = gl;
  *out = s;
  return S_OK;
}

HRESULT GLDevice::CreateSamplerState(const D3D10_SAMPLER_DESC* d, ID3D10SamplerState** out) {
  if (out) *out = nullptr;
  if (!d || !validFilter(d->Filter) || d->MaxAnisotropy > 16) return E_INVALIDARG;
  bool ok = true;
  const GLint u = addressToGL(d->AddressU, &ok), v = addressToGL(d->AddressV, &ok), w = addressToGL(d->AddressW, &ok);
  const GLenum compare = compareToGL(d->ComparisonFunc, &ok);
  if (!ok) return E_INVALIDARG;
  if (!out) return S_FALSE;
  const uint32_t f = d->Filter == D3D10_FILTER_TEXT_1BIT ? 0u : static_cast<uint32_t>(d->Filter);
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
  if (ctx->maxAnisotropy > 1) {
    const float a = anisotropic ? std::min(std::max(1.0f, static_cast<float>(d->MaxAnisotropy)), ctx->maxAnisotropy) : 1.0f;
    glSamplerParameterf(n, GL_TEXTURE_MAX_ANISOTROPY, a);
  }
  glSamplerParameteri(n, GL_TEXTURE_COMPARE_MODE, comparison ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
  glSamplerParameteri(n, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(compare));
  glSamplerParameterfv(n, GL_TEXTURE_BORDER_COLOR, d->BorderColor);
  glSamplerParameterf(n, GL_TEXTURE_MIN_LOD, d->MinLOD);
  glSamplerParameterf(n, GL_TEXTURE_MAX_LOD, d->MaxLOD);
  if (ctx->failedSinceStash()) {
    s->Release();
    return E_FAIL;
  }
  *out = s;
  return S_OK;
}

// ---------------------------------------------------------------------------------
// Device: data

void GLDevice::UpdateSubresource(ID3D10Resource* resource, uint32_t subresource, const D3D10_BOX* box,
                                 const void* data, uint32_t rowPitch, uint32_t depthPitch) {
  GLResourceData* res = AsGL(resource);
  if (!res || !data || res->usage == D3D10_USAGE_IMMUTABLE) return;
  ctx->makeCurrent();
  if (res == ctx->surface.backBuffer) ctx->surfaceToTexture();
  if (!res->isTexture()) {
    if (subresource != 0) return;
    uint32_t begin = 0, end = res->byteWidth;
    if (box) {
      begin = box->left;
      end = box->right;
    }
    if (begin >= end || end > res->byteWidth) return;
    glNamedBufferSubData(res->name, begin, end - begin, data);
    return;
  }
  if (res->samples > 1) return;
  const uint32_t level = subresource % res->levels, layer = subresource / res->levels;
  if (layer >= res->layers) return;
  uint32_t x0 = 0, y0 = 0, z0 = 0, x1 = res->levelWidth(level), y1 = res->levelHeight(level), z1 = res->levelDepth(level);
  if (box) {
    if (box->right > x1 || box->bottom > y1 || box->back > z1) return;
    x0 = box->left, y0 = box->top, z0 = box->front, x1 = box->right, y1 = box->bottom, z1 = box->back;
  }
  if (x0 >= x1 || y0 >= y1 || z0 >= z1) return;
  if (res->compressed() && (x0 % 4 || y0 % 4)) return;
  uploadRegion(*res, level, layer, x0, y0, z0, x1 - x0, y1 - y0, z1 - z0, static_cast<const uint8_t*>(data), rowPitch,
               depthPitch);
}

void GLDevice::CopyResource(ID3D10Resource* dst, ID3D10Resource* src) {
  GLResourceData* d = AsGL(dst);
  GLResourceData* s = AsGL(src);
  if (!d || !s || d == s || d->dimension != s->dimension || d->usage == D3D10_USAGE_IMMUTABLE) return;
  ctx->makeCurrent();
  if (!d->isTexture()) {
    if (d->byteWidth != s->byteWidth) return;
    glCopyNamedBufferSubData(s->name, d->name, 0, 0, d->byteWidth);
    return;
  }
  if (d->width != s->width || d->height != s->height || d->depth != s->depth || d->layers != s->layers ||
      d->levels != s->levels || d->samples != s->samples)
    return;
  if (d == ctx->surface.backBuffer || s == ctx->surface.backBuffer) ctx->surfaceToTexture();
  if (d->storage != s->storage) {
    // Copies between formats of the same layout only.
    GLenum f1, t1, f2, t2;
    uint32_t b1 = 0, b2 = 0;
    if (IsDepthFormat(d->storage) || IsDepthFormat(s->storage) || !PixelTransferFor(d->storage, &f1, &t1, &b1) ||
        !PixelTransferFor(s->storage, &f2, &t2, &b2) || b1 != b2)
      return;
  }
  for (uint32_t level = 0; level < d->levels; ++level) {
    const uint32_t depth = d->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D ? d->levelDepth(level) : d->layers;
    const uint32_t height = d->target == GL_TEXTURE_1D_ARRAY ? d->layers : d->levelHeight(level);
    glCopyImageSubData(s->name, s->target, level, 0, 0, 0, d->name, d->target, level, 0, 0, 0, d->levelWidth(level),
                       height, d->target == GL_TEXTURE_1D_ARRAY ? 1 : depth);
  }
}

// Clears ignore the pipeline's state: the scissor test, rasterizer discard and the
// write masks that would affect them are switched off (the shadow follows, so the
// next draw sets them again).
void GLDevice::resetClearState() {
  Shadow& s = ctx->shadow;
  if (s.raster.scissor) {
    glDisable(GL_SCISSOR_TEST);
    s.raster.scissor = false;
  }
  if (s.rasterizerDiscard) {
    glDisable(GL_RASTERIZER_DISCARD);
    s.rasterizerDiscard = false;
  }
}

namespace {

GLuint clearFramebufferOf(GLViewData& v, bool depth, bool stencil) {
  if (!v.clearFramebuffer) {
    glCreateFramebuffers(1, &v.clearFramebuffer);
    const GLenum point = !depth ? GL_COLOR_ATTACHMENT0 : stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    if (v.layer >= 0) {
      glNamedFramebufferTextureLayer(v.clearFramebuffer, point, v.texture, v.level, v.layer);
    } else {
      glNamedFramebufferTexture(v.clearFramebuffer, point, v.texture, v.level);
    }
    glNamedFramebufferDrawBuffer(v.clearFramebuffer, depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
  }
  return v.clearFramebuffer;
}

}  // namespace

void GLDevice::ClearRenderTargetView(ID3D10RenderTargetView* view, const float color[4]) {
  GLViewData* v = AsGL(view);
  if (!v || !color) return;
  ctx->makeCurrent();
  resetClearState();
  Shadow& s = ctx->shadow;
  if (s.colorMask[0] != 15) {
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    s.colorMask[0] = 15;
  }
  GLuint fb;
  if (ctx->isSurface(v->res) && v->level == 0) {
    // A clear replaces the whole picture: the window's framebuffer holds it from now on.
    fb = 0;
    ctx->surface.current = true;
  } else {
    if (v->res == ctx->surface.backBuffer) ctx->surfaceToTexture();
    fb = clearFramebufferOf(*v, false, false);
  }
  if (IsSignedIntegerFormat(v->format)) {
    const GLint c[4] = {static_cast<GLint>(color[0]), static_cast<GLint>(color[1]), static_cast<GLint>(color[2]),
                        static_cast<GLint>(color[3])};
    glClearNamedFramebufferiv(fb, GL_COLOR, 0, c);
  } else if (IsIntegerFormat(v->format)) {
    const GLuint c[4] = {static_cast<GLuint>(std::max(0.0f, color[0])), static_cast<GLuint>(std::max(0.0f, color[1])),
                         static_cast<GLuint>(std::max(0.0f, color[2])), static_cast<GLuint>(std::max(0.0f, color[3]))};
    glClearNamedFramebufferuiv(fb, GL_COLOR, 0, c);
  } else {
    glClearNamedFramebufferfv(fb, GL_COLOR, 0, color);
  }
}

void GLDevice::ClearDepthStencilView(ID3D10DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) {
  auto* v = dynamic_cast<GLDepthStencilView*>(view);
  if (!v || !(flags & (D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL))) return;
  ctx->makeCurrent();
  resetClearState();
  Shadow& s = ctx->shadow;
  const bool clearDepth = (flags & D3D10_CLEAR_DEPTH) != 0;
  const bool clearStencil = (flags & D3D10_CLEAR_STENCIL) != 0 && v->hasStencil;
  if (clearDepth && !s.depth.depthWrite) {
    glDepthMask(GL_TRUE);
    s.depth.depthWrite = true;
  }
  if (clearStencil && s.depth.writeMask != 0xFF) {
    glStencilMask(0xFF);
    s.depth.writeMask = 0xFF;
  }
  const GLuint fb = clearFramebufferOf(*v, true, v->hasStencil);
  const float d = std::min(1.0f, std::max(0.0f, depth));
  if (clearDepth && clearStencil) {
    glClearNamedFramebufferfi(fb, GL_DEPTH_STENCIL, 0, d, stencil);
  } else if (clearDepth) {
    glClearNamedFramebufferfv(fb, GL_DEPTH, 0, &d);
  } else if (clearStencil) {
    const GLint st = stencil;
    glClearNamedFramebufferiv(fb, GL_STENCIL, 0, &st);
  }
}

void SetLastShaderLog(std::string log) { gLastShaderLog = std::move(log); }
std::string GetLastShaderLog() { return gLastShaderLog; }

}  // namespace NativeGL
