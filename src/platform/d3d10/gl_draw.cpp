// The OpenGL device's bindings and draws. Bindings are recorded when made; a draw
// brings GL up to date, issuing only the GL calls whose state differs from what the
// context already has.
#include <algorithm>

#include "platform/d3d10/gl_device.h"

namespace NativeGL {

namespace {

// GL_POINTS is 0, so "no topology" needs a value of its own.
constexpr GLenum kNoDrawMode = 0xFFFFFFFFu;

const BlendGL kDefaultBlend;
const DepthStencilGL kDefaultDepthStencil;
const RasterGL kDefaultRaster;

GLuint nameOf(ID3D10Buffer* b) {
  GLResourceData* r = b ? AsGL(b) : nullptr;
  return r ? r->name : 0;
}

// Stores objects into slots [start, start + count) of a stage's slot array, clipped
// to its end; a null, or an object of another backend (not a Concrete), empties its slot.
template <class Concrete, class I, size_t N>
void bindSlots(Ref<I> (&slots)[N], uint32_t start, uint32_t count, I* const* objects) {
  const uint32_t n = static_cast<uint32_t>(N);
  if (start >= n) return;
  count = std::min(count, n - start);
  for (uint32_t i = 0; i < count; ++i) {
    I* p = objects ? objects[i] : nullptr;
    slots[start + i].reset(dynamic_cast<Concrete*>(p) ? p : nullptr);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------
// Shader stages

void GLDevice::setShader(StageIndex stage, GLShaderData* shader, IUnknown* object) {
  if (object && !shader) return;  // an object of another backend
  stages_[stage].shaderObject.reset(object);
  stages_[stage].shader = shader;
}

void GLDevice::VSSetShader(ID3D10VertexShader* s) { setShader(kVertexStage, dynamic_cast<GLShaderData*>(s), s); }
void GLDevice::GSSetShader(ID3D10GeometryShader* s) { setShader(kGeometryStage, dynamic_cast<GLShaderData*>(s), s); }
void GLDevice::PSSetShader(ID3D10PixelShader* s) { setShader(kPixelStage, dynamic_cast<GLShaderData*>(s), s); }

void GLDevice::setConstantBuffers(StageIndex stage, uint32_t start, uint32_t count, ID3D10Buffer* const* buffers) {
  if (start >= kConstantBufferSlots) return;
  count = std::min(count, kConstantBufferSlots - start);
  ctx->makeCurrent();
  for (uint32_t i = 0; i < count; ++i) {
    ID3D10Buffer* b = buffers ? buffers[i] : nullptr;
    const uint32_t slot = start + i;
    stages_[stage].constantBuffers[slot].reset(b);
    // Constant-buffer slots own distinct GL bindings, so they are bound at once.
    const GLuint binding = stage * kConstantBufferSlots + slot;
    const GLuint name = nameOf(b);
    if (ctx->shadow.uniformBuffers[binding] != name) {
      glBindBufferBase(GL_UNIFORM_BUFFER, binding, name);
      ctx->shadow.uniformBuffers[binding] = name;
    }
  }
}

void GLDevice::VSSetConstantBuffers(uint32_t s, uint32_t n, ID3D10Buffer* const* b) { setConstantBuffers(kVertexStage, s, n, b); }
void GLDevice::GSSetConstantBuffers(uint32_t s, uint32_t n, ID3D10Buffer* const* b) { setConstantBuffers(kGeometryStage, s, n, b); }
void GLDevice::PSSetConstantBuffers(uint32_t s, uint32_t n, ID3D10Buffer* const* b) { setConstantBuffers(kPixelStage, s, n, b); }

void GLDevice::setSamplers(StageIndex stage, uint32_t start, uint32_t count, ID3D10SamplerState* const* samplers) {
  bindSlots<GLSamplerState>(stages_[stage].samplers, start, count, samplers);
}

void GLDevice::VSSetSamplers(uint32_t s, uint32_t n, ID3D10SamplerState* const* p) { setSamplers(kVertexStage, s, n, p); }
void GLDevice::GSSetSamplers(uint32_t s, uint32_t n, ID3D10SamplerState* const* p) { setSamplers(kGeometryStage, s, n, p); }
void GLDevice::PSSetSamplers(uint32_t s, uint32_t n, ID3D10SamplerState* const* p) { setSamplers(kPixelStage, s, n, p); }

void GLDevice::setShaderResources(StageIndex stage, uint32_t start, uint32_t count,
                                  ID3D10ShaderResourceView* const* views) {
  bindSlots<GLShaderResourceView>(stages_[stage].resources, start, count, views);
}

void GLDevice::VSSetShaderResources(uint32_t s, uint32_t n, ID3D10ShaderResourceView* const* v) { setShaderResources(kVertexStage, s, n, v); }
void GLDevice::GSSetShaderResources(uint32_t s, uint32_t n, ID3D10ShaderResourceView* const* v) { setShaderResources(kGeometryStage, s, n, v); }
void GLDevice::PSSetShaderResources(uint32_t s, uint32_t n, ID3D10ShaderResourceView* const* v) { setShaderResources(kPixelStage, s, n, v); }

// ---------------------------------------------------------------------------------
// Input assembler

void GLDevice::IASetInputLayout(ID3D10InputLayout* layout) {
  auto* l = dynamic_cast<GLInputLayout*>(layout);
  if (layout && !l) return;
  inputLayout_.reset(l);
}

void GLDevice::IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY topology) { topology_ = topology; }

void GLDevice::IASetVertexBuffers(uint32_t start, uint32_t count, ID3D10Buffer* const* buffers,
                                  const uint32_t* strides, const uint32_t* offsets) {
  if (start >= kVertexBufferSlots) return;
  count = std::min<uint32_t>(count, kVertexBufferSlots - start);
  for (uint32_t i = 0; i < count; ++i) {
    VertexBuffer& vb = vertexBuffers_[start + i];
    vb.buffer.reset(buffers ? buffers[i] : nullptr);
    vb.stride = strides ? strides[i] : 0;
    vb.offset = offsets ? offsets[i] : 0;
  }
}

void GLDevice::IASetIndexBuffer(ID3D10Buffer* buffer, DXGI_FORMAT format, uint32_t offset) {
  indexBuffer_.reset(buffer);
  indexFormat_ = format == DXGI_FORMAT_R32_UINT ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT;
  indexOffset_ = offset;
}

// ---------------------------------------------------------------------------------
// Stream output

void GLDevice::SOSetTargets(uint32_t count, ID3D10Buffer* const* buffers, const uint32_t* offsets) {
  ctx->makeCurrent();
  endStreamOutput();
  count = std::min<uint32_t>(count, 4);
  for (uint32_t i = 0; i < 4; ++i) {
    ID3D10Buffer* b = i < count && buffers ? buffers[i] : nullptr;
    streamTargets_[i].buffer.reset(b);
    streamTargets_[i].offset = i < count && offsets ? offsets[i] : 0;
  }
}

bool GLDevice::beginStreamOutput() {
  GLShaderData* gs = stages_[kGeometryStage].shader;
  if (feedbackActive_) {
    glResumeTransformFeedback();
    return true;
  }
  const GLuint tf = ctx->transformFeedback();
  for (uint32_t i = 0; i < 4; ++i) {
    GLResourceData* b = streamTargets_[i].buffer ? AsGL(streamTargets_[i].buffer.get()) : nullptr;
    if (i >= gs->bufferCount) {
      glTransformFeedbackBufferBase(tf, i, 0);
      continue;
    }
    if (!b) return false;
    uint64_t offset = streamTargets_[i].offset;
    if (offset == 0xFFFFFFFFu) offset = std::min<uint64_t>(b->streamFilled, b->byteWidth);
    offset &= ~uint64_t(3);
    if (offset + 4 > b->byteWidth) return false;  // no room left
    glTransformFeedbackBufferRange(tf, i, b->name, static_cast<GLintptr>(offset),
                                   static_cast<GLsizeiptr>((b->byteWidth - offset) & ~uint64_t(3)));
    feedbackBase_[i] = offset;
  }
  if (!feedbackQuery_) glCreateQueries(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 1, &feedbackQuery_);
  glBeginQueryIndexed(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 0, feedbackQuery_);
  glBeginTransformFeedback(gs->feedbackMode);
  feedbackActive_ = true;
  feedbackShader_ = gs;
  return true;
}

void GLDevice::endStreamOutput() {
  if (!feedbackActive_) return;
  glEndTransformFeedback();
  glEndQueryIndexed(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 0);
  // Each target remembers where this session left it, for draws that append.
  GLuint64 primitives = 0;
  bool read = false;
  for (uint32_t i = 0; i < feedbackShader_->bufferCount && i < 4; ++i) {
    GLResourceData* b = streamTargets_[i].buffer ? AsGL(streamTargets_[i].buffer.get()) : nullptr;
    if (!b) continue;
    if (!read) {
      glGetQueryObjectui64v(feedbackQuery_, GL_QUERY_RESULT, &primitives);
      read = true;
    }
    b->streamFilled = feedbackBase_[i] + primitives * feedbackShader_->verticesPerPrimitive *
                                            feedbackShader_->bufferStrides[i];
  }
  feedbackActive_ = false;
  feedbackShader_ = nullptr;
}

// ---------------------------------------------------------------------------------
// Rasterizer and output merger

void GLDevice::RSSetState(ID3D10RasterizerState* state) {
  auto* s = dynamic_cast<GLRasterizerState*>(state);
  if (state && !s) return;
  rasterizerState_.reset(s);
}

void GLDevice::RSSetViewports(uint32_t count, const D3D10_VIEWPORT* viewports) {
  if (!viewports) return;
  ctx->makeCurrent();
  count = std::min<uint32_t>(count, kViewportSlots);
  for (uint32_t i = 0; i < count; ++i) {
    const D3D10_VIEWPORT& v = viewports[i];
    ViewportGL& s = ctx->shadow.viewports[i];
    const ViewportGL want{static_cast<float>(v.TopLeftX), static_cast<float>(v.TopLeftY), static_cast<float>(v.Width),
                          static_cast<float>(v.Height), std::min(1.0, std::max(0.0, double(v.MinDepth))),
                          std::min(1.0, std::max(0.0, double(v.MaxDepth)))};
    const bool moved = s.x != want.x || s.y != want.y || s.w != want.w || s.h != want.h;
    if (s.minDepth != want.minDepth || s.maxDepth != want.maxDepth) glDepthRangeIndexed(i, want.minDepth, want.maxDepth);
    s = want;
    if (moved) ctx->issueViewport(i);
  }
}

void GLDevice::RSSetScissorRects(uint32_t count, const D3D10_RECT* rects) {
  if (!rects) return;
  ctx->makeCurrent();
  count = std::min<uint32_t>(count, kViewportSlots);
  for (uint32_t i = 0; i < count; ++i) {
    const D3D10_RECT& r = rects[i];
    const ScissorGL want{r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top)};
    ScissorGL& s = ctx->shadow.scissors[i];
    const bool moved = s.x != want.x || s.y != want.y || s.w != want.w || s.h != want.h;
    s = want;
    if (moved) ctx->issueScissor(i);
  }
}

void GLDevice::OMSetRenderTargets(uint32_t count, ID3D10RenderTargetView* const* views,
                                  ID3D10DepthStencilView* depthStencil) {
  ctx->makeCurrent();
  count = std::min<uint32_t>(count, kRenderTargetSlots);
  FramebufferKey key;
  bool any = false;
  for (uint32_t i = 0; i < kRenderTargetSlots; ++i) {
    ID3D10RenderTargetView* v = i < count && views ? views[i] : nullptr;
    GLViewData* data = v ? AsGL(v) : nullptr;
    renderTargets_[i].reset(data ? v : nullptr);
    if (data) {
      key.color[i] = Attachment{data->texture, data->level, data->layer};
      any = true;
    }
  }
  auto* ds = dynamic_cast<GLDepthStencilView*>(depthStencil);
  depthStencil_.reset(ds);
  if (ds) {
    key.depth = Attachment{ds->texture, ds->level, ds->layer};
    key.depthHasStencil = ds->hasStencil;
    any = true;
  }
  hasAttachments_ = any;
  // The back buffer alone: drawn straight into the window's framebuffer.
  GLViewData* first = renderTargets_[0] ? AsGL(renderTargets_[0].get()) : nullptr;
  bool alone = first && !ds && ctx->isSurface(first->res) && first->level == 0;
  for (uint32_t i = 1; i < 8 && alone; ++i) alone = !renderTargets_[i];
  surfaceBound_ = alone;
  drawsBackBufferTexture_ = false;
  if (!alone && ctx->surface.usable) {
    for (uint32_t i = 0; i < 8; ++i) {
      GLViewData* data = renderTargets_[i] ? AsGL(renderTargets_[i].get()) : nullptr;
      if (data && data->res == ctx->surface.backBuffer) drawsBackBufferTexture_ = true;
    }
  }
  framebuffer_ = any && !alone ? ctx->framebufferFor(key) : 0;
}

void GLDevice::OMSetBlendState(ID3D10BlendState* state, const float blendFactor[4], uint32_t sampleMask) {
  auto* s = dynamic_cast<GLBlendState*>(state);
  if (state && !s) return;
  blendState_.reset(s);
  for (int i = 0; i < 4; ++i) blendFactor_[i] = blendFactor ? blendFactor[i] : 1.0f;
  sampleMask_ = sampleMask;
}

void GLDevice::OMSetDepthStencilState(ID3D10DepthStencilState* state, uint32_t stencilRef) {
  auto* s = dynamic_cast<GLDepthStencilState*>(state);
  if (state && !s) return;
  depthStencilState_.reset(s);
  stencilRef_ = stencilRef;
}

// ---------------------------------------------------------------------------------
// Bringing GL up to date for a draw

void GLDevice::applyFramebuffer() {
  Shadow& s = ctx->shadow;
  if (surfaceBound_) {
    ctx->textureToSurface();
  } else if (drawsBackBufferTexture_) {
    ctx->surfaceToTexture();
  }
  const GLuint fb = surfaceBound_ ? 0 : framebuffer_ ? framebuffer_ : ctx->emptyFramebuffer();
  ctx->setFlipY(surfaceBound_, surfaceBound_ ? static_cast<int>(ctx->surface.backBuffer->height) : 0);
  if (s.drawFramebuffer != fb) {
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    s.drawFramebuffer = fb;
  }
  // Nothing to write: primitives stop after stream output.
  const bool discard = !hasAttachments_;
  if (s.rasterizerDiscard != discard) {
    if (discard) {
      glEnable(GL_RASTERIZER_DISCARD);
    } else {
      glDisable(GL_RASTERIZER_DISCARD);
    }
    s.rasterizerDiscard = discard;
  }
}

namespace {

void setEnabled(GLenum cap, bool on) {
  if (on) {
    glEnable(cap);
  } else {
    glDisable(cap);
  }
}

}  // namespace

void GLDevice::applyRenderState() {
  Shadow& s = ctx->shadow;
  const bool hasPixelShader = stages_[kPixelStage].shader != nullptr;

  const BlendGL& b = blendState_ ? blendState_->gl : kDefaultBlend;
  for (GLuint i = 0; i < kRenderTargetSlots; ++i) {
    if (b.enable[i] != s.blend.enable[i]) {
      if (b.enable[i]) {
        glEnablei(GL_BLEND, i);
      } else {
        glDisablei(GL_BLEND, i);
      }
      s.blend.enable[i] = b.enable[i];
    }
    // Without a pixel shader nothing reaches the colour targets.
    const uint8_t mask = hasPixelShader ? b.mask[i] : 0;
    if (mask != s.colorMask[i]) {
      glColorMaski(i, mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
      s.colorMask[i] = mask;
    }
  }
  if (b.srcRGB != s.blend.srcRGB || b.dstRGB != s.blend.dstRGB || b.srcA != s.blend.srcA || b.dstA != s.blend.dstA) {
    glBlendFuncSeparate(b.srcRGB, b.dstRGB, b.srcA, b.dstA);
    s.blend.srcRGB = b.srcRGB, s.blend.dstRGB = b.dstRGB, s.blend.srcA = b.srcA, s.blend.dstA = b.dstA;
  }
  if (b.opRGB != s.blend.opRGB || b.opA != s.blend.opA) {
    glBlendEquationSeparate(b.opRGB, b.opA);
    s.blend.opRGB = b.opRGB, s.blend.opA = b.opA;
  }
  if (b.alphaToCoverage != s.blend.alphaToCoverage) {
    setEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE, b.alphaToCoverage);
    s.blend.alphaToCoverage = b.alphaToCoverage;
  }
  if (!std::equal(blendFactor_, blendFactor_ + 4, s.blendColor)) {
    glBlendColor(blendFactor_[0], blendFactor_[1], blendFactor_[2], blendFactor_[3]);
    std::copy(blendFactor_, blendFactor_ + 4, s.blendColor);
  }
  if (sampleMask_ != s.sampleMask) {
    setEnabled(GL_SAMPLE_MASK, sampleMask_ != 0xFFFFFFFFu);
    glSampleMaski(0, sampleMask_);
    s.sampleMask = sampleMask_;
  }

  const DepthStencilGL& d = depthStencilState_ ? depthStencilState_->gl : kDefaultDepthStencil;
  DepthStencilGL& sd = s.depth;
  // No depth-stencil view is bound with the window's framebuffer: whatever depth
  // buffer the window may have is not tested.
  const bool depthTest = d.depthTest && !surfaceBound_, stencilTest = d.stencilTest && !surfaceBound_;
  if (depthTest != sd.depthTest) {
    setEnabled(GL_DEPTH_TEST, depthTest);
    sd.depthTest = depthTest;
  }
  if (d.depthWrite != sd.depthWrite) {
    glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
    sd.depthWrite = d.depthWrite;
  }
  if (d.depthFunc != sd.depthFunc) {
    glDepthFunc(d.depthFunc);
    sd.depthFunc = d.depthFunc;
  }
  if (stencilTest != sd.stencilTest) {
    setEnabled(GL_STENCIL_TEST, stencilTest);
    sd.stencilTest = stencilTest;
  }
  const GLint ref = static_cast<GLint>(stencilRef_ & 0xFF);
  const GLenum faces[2] = {GL_FRONT, GL_BACK};
  for (int f = 0; f < 2; ++f) {
    if (d.func[f] != sd.func[f] || d.readMask != sd.readMask || ref != s.stencilRef) {
      glStencilFuncSeparate(faces[f], d.func[f], ref, d.readMask);
      sd.func[f] = d.func[f];
    }
    if (d.sfail[f] != sd.sfail[f] || d.dfail[f] != sd.dfail[f] || d.pass[f] != sd.pass[f]) {
      glStencilOpSeparate(faces[f], d.sfail[f], d.dfail[f], d.pass[f]);
      sd.sfail[f] = d.sfail[f], sd.dfail[f] = d.dfail[f], sd.pass[f] = d.pass[f];
    }
  }
  sd.readMask = d.readMask;
  s.stencilRef = ref;
  if (d.writeMask != sd.writeMask) {
    glStencilMask(d.writeMask);
    sd.writeMask = d.writeMask;
  }

  const RasterGL& r = rasterizerState_ ? rasterizerState_->gl : kDefaultRaster;
  RasterGL& sr = s.raster;
  if (r.polygonMode != sr.polygonMode) {
    glPolygonMode(GL_FRONT_AND_BACK, r.polygonMode);
    sr.polygonMode = r.polygonMode;
  }
  if (r.cull != sr.cull) {
    setEnabled(GL_CULL_FACE, r.cull);
    sr.cull = r.cull;
  }
  if (r.cullFace != sr.cullFace) {
    glCullFace(r.cullFace);
    sr.cullFace = r.cullFace;
  }
  if (r.frontFace != sr.frontFace) {
    glFrontFace(r.frontFace);
    sr.frontFace = r.frontFace;
  }
  if (r.biasUnits != sr.biasUnits || r.biasSlope != sr.biasSlope || r.biasClamp != sr.biasClamp) {
    const bool on = r.biasUnits != 0 || r.biasSlope != 0;
    setEnabled(GL_POLYGON_OFFSET_FILL, on);
    setEnabled(GL_POLYGON_OFFSET_LINE, on);
    setEnabled(GL_POLYGON_OFFSET_POINT, on);
    if (ctx->hasPolygonOffsetClamp) {
      ctx->polygonOffsetClamp(r.biasSlope, r.biasUnits, r.biasClamp);
    } else {
      glPolygonOffset(r.biasSlope, r.biasUnits);
    }
    sr.biasUnits = r.biasUnits, sr.biasSlope = r.biasSlope, sr.biasClamp = r.biasClamp;
  }
  if (r.depthClamp != sr.depthClamp) {
    setEnabled(GL_DEPTH_CLAMP, r.depthClamp);
    sr.depthClamp = r.depthClamp;
  }
  if (r.scissor != sr.scissor) {
    setEnabled(GL_SCISSOR_TEST, r.scissor);
    sr.scissor = r.scissor;
  }
  if (r.multisample != sr.multisample) {
    setEnabled(GL_MULTISAMPLE, r.multisample);
    sr.multisample = r.multisample;
  }
  if (r.lineSmooth != sr.lineSmooth) {
    setEnabled(GL_LINE_SMOOTH, r.lineSmooth);
    sr.lineSmooth = r.lineSmooth;
  }
}

void GLDevice::applyTextures() {
  Shadow& s = ctx->shadow;
  for (int stage = 0; stage < 3; ++stage) {
    const Stage& st = stages_[stage];
    if (!st.shader) continue;
    for (const GLShaderData::Sampler& cs : st.shader->samplers) {
      ID3D10ShaderResourceView* view = st.resources[cs.textureSlot].get();
      auto* glView = static_cast<GLShaderResourceView*>(view);
      const GLuint texture = glView ? glView->texture : 0;
      if (glView && glView->res == ctx->surface.backBuffer) ctx->surfaceToTexture();
      ID3D10SamplerState* sampler =
          cs.samplerSlot >= 0 && !(glView && glView->integer) ? st.samplers[cs.samplerSlot].get() : nullptr;
      const GLuint samplerName = sampler ? static_cast<GLSamplerState*>(sampler)->sampler : 0;
      if (s.unitTexture[cs.unit] != texture) {
        glBindTextureUnit(cs.unit, texture);
        s.unitTexture[cs.unit] = texture;
      }
      if (s.unitSampler[cs.unit] != samplerName) {
        glBindSampler(cs.unit, samplerName);
        s.unitSampler[cs.unit] = samplerName;
      }
    }
  }
}

void GLDevice::applyVertexInput(bool indexed) {
  Shadow& s = ctx->shadow;
  GLInputLayout* layout = inputLayout_.get();
  const GLuint vao = layout ? layout->vertexArray : ctx->emptyVertexArray();
  if (s.vertexArray != vao) {
    glBindVertexArray(vao);
    s.vertexArray = vao;
  }
  if (layout) {
    for (const GLInputLayout::Attribute& a : layout->attributes) {
      const VertexBuffer& vb = vertexBuffers_[a.slot];
      GLResourceData* buffer = vb.buffer ? AsGL(vb.buffer.get()) : nullptr;
      GLInputLayout::Binding& bound = layout->bound[a.location];
      if (!buffer) {
        // An attribute without a buffer reads the constant (0, 0, 0, 1).
        if (bound.enabled) glDisableVertexArrayAttrib(vao, a.location);
        bound.enabled = false;
        continue;
      }
      if (!bound.enabled) glEnableVertexArrayAttrib(vao, a.location);
      bound.enabled = true;
      const GLintptr offset = static_cast<GLintptr>(vb.offset) + a.offset;
      const GLsizei stride = static_cast<GLsizei>(vb.stride);
      if (bound.buffer != buffer->serial || bound.offset != offset || bound.stride != stride) {
        glVertexArrayVertexBuffer(vao, a.location, buffer->name, offset, stride);
        bound.buffer = buffer->serial, bound.offset = offset, bound.stride = stride;
      }
    }
  }
  if (indexed) {
    GLResourceData* ib = AsGL(indexBuffer_.get());
    const GLuint elements = ib ? ib->name : 0;
    const uint64_t serial = ib ? ib->serial : 0;
    if (layout) {
      if (layout->boundElements != serial) {
        glVertexArrayElementBuffer(vao, elements);
        layout->boundElements = serial;
      }
    } else {
      glVertexArrayElementBuffer(vao, elements);
    }
  }
}

GLenum GLDevice::drawMode() const {
  switch (topology_) {
    case D3D10_PRIMITIVE_TOPOLOGY_POINTLIST: return GL_POINTS;
    case D3D10_PRIMITIVE_TOPOLOGY_LINELIST: return GL_LINES;
    case D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP: return GL_LINE_STRIP;
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST: return GL_TRIANGLES;
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ: return GL_LINES_ADJACENCY;
    case D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ: return GL_LINE_STRIP_ADJACENCY;
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ: return GL_TRIANGLES_ADJACENCY;
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ: return GL_TRIANGLE_STRIP_ADJACENCY;
    default: return kNoDrawMode;
  }
}

// Brings GL up to date; false when the draw cannot do anything (no vertex shader,
// no topology, or an indexed draw without an index buffer).
bool GLDevice::prepareDraw(bool indexed) {
  ctx->makeCurrent();
  if (!stages_[kVertexStage].shader || drawMode() == kNoDrawMode) return false;
  if (indexed && !indexBuffer_) return false;
  GLShaderData* gs = stages_[kGeometryStage].shader;
  const bool streaming = gs && gs->streamOut && streamTargets_[0].buffer;
  // A running session continues only with the program that began it.
  if (feedbackActive_ && streaming && feedbackShader_ != gs) endStreamOutput();
  Shadow& s = ctx->shadow;
  static const GLbitfield bits[3] = {GL_VERTEX_SHADER_BIT, GL_GEOMETRY_SHADER_BIT, GL_FRAGMENT_SHADER_BIT};
  for (int i = 0; i < 3; ++i) {
    const GLuint program = stages_[i].shader ? stages_[i].shader->program : 0;
    if (s.programs[i] != program) {
      glUseProgramStages(ctx->pipeline(), bits[i], program);
      s.programs[i] = program;
    }
  }
  applyFramebuffer();
  applyRenderState();
  applyTextures();
  applyVertexInput(indexed);
  return true;
}

void GLDevice::finishDraw(bool streaming) {
  if (streaming) glPauseTransformFeedback();
}

namespace {

bool streamingDraw(GLShaderData* gs, bool targetBound) { return gs && gs->streamOut && targetBound; }

}  // namespace

void GLDevice::Draw(uint32_t vertexCount, uint32_t startVertex) {
  if (!vertexCount || !prepareDraw(false)) return;
  bool streaming = streamingDraw(stages_[kGeometryStage].shader, bool(streamTargets_[0].buffer));
  if (streaming) streaming = beginStreamOutput();
  glDrawArrays(drawMode(), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
  finishDraw(streaming);
}

void GLDevice::DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                             uint32_t startInstance) {
  if (!vertexCount || !instanceCount || !prepareDraw(false)) return;
  bool streaming = streamingDraw(stages_[kGeometryStage].shader, bool(streamTargets_[0].buffer));
  if (streaming) streaming = beginStreamOutput();
  glDrawArraysInstancedBaseInstance(drawMode(), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount),
                                    static_cast<GLsizei>(instanceCount), startInstance);
  finishDraw(streaming);
}

void GLDevice::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) {
  if (!indexCount || !prepareDraw(true)) return;
  bool streaming = streamingDraw(stages_[kGeometryStage].shader, bool(streamTargets_[0].buffer));
  if (streaming) streaming = beginStreamOutput();
  const bool wide = indexFormat_ == DXGI_FORMAT_R32_UINT;
  const uintptr_t offset = indexOffset_ + static_cast<uintptr_t>(startIndex) * (wide ? 4 : 2);
  glDrawElementsBaseVertex(drawMode(), static_cast<GLsizei>(indexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(offset), baseVertex);
  finishDraw(streaming);
}

void GLDevice::DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                    int32_t baseVertex, uint32_t startInstance) {
  if (!indexCount || !instanceCount || !prepareDraw(true)) return;
  bool streaming = streamingDraw(stages_[kGeometryStage].shader, bool(streamTargets_[0].buffer));
  if (streaming) streaming = beginStreamOutput();
  const bool wide = indexFormat_ == DXGI_FORMAT_R32_UINT;
  const uintptr_t offset = indexOffset_ + static_cast<uintptr_t>(startIndex) * (wide ? 4 : 2);
  glDrawElementsInstancedBaseVertexBaseInstance(drawMode(), static_cast<GLsizei>(indexCount),
                                                wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                                reinterpret_cast<const void*>(offset),
                                                static_cast<GLsizei>(instanceCount), baseVertex, startInstance);
  finishDraw(streaming);
}

void GLDevice::Flush() {
  ctx->makeCurrent();
  glFlush();
}

}  // namespace NativeGL
