// The OpenGL device's bindings and draws. Bindings are recorded when made; a draw
// brings GL up to date, issuing only the GL calls whose state differs from what the
// context already has.
#include <algorithm>

#include "platform/d3d10/gl_device.h"

namespace NativeGL {

namespace {

// GL_POINTS is 0, so "no topology" needs a value of its own.
constexpr GLenum kNoDrawMode = 0xFFFFFFFFu;

// Used when no state object is bound. applyRenderState compares the shadow with these three just
// as it does with a bound state's values, so unbinding a state reaches GL without a path of its
// own.
const BlendGL kDefaultBlend;
const DepthStencilGL kDefaultDepthStencil;
const RasterGL kDefaultRaster;

// A null buffer, or one AsGL gives no data for, yields 0, the name that unbinds in
// glBindBufferBase. applyConstantBuffers can therefore treat an empty slot like a filled one.
GLuint nameOf(ID3D10Buffer* b)
{
    GLResourceData* r = b ? AsGL(b) : nullptr;
    return r ? r->name : 0;
}

// Stores objects into slots [start, start + count) of a stage's slot array, clipped
// to its end; a null, or an object of another backend (not a Concrete), empties its slot.
template <class Concrete, class I, size_t N>
void bindSlots(Ref<I> (&slots)[N], uint32_t start, uint32_t count, I* const* objects)
{
    const uint32_t n = static_cast<uint32_t>(N);
    if (start >= n)
        return;
    // Clipping by n - start avoids the sum start + count, which could wrap for a huge count; the
    // difference cannot, as start < n here. With 16 slots, start 14 and count 4, count becomes 2
    // and slots 14 and 15 are set.
    count = std::min(count, n - start);
    for (uint32_t i = 0; i < count; ++i) {
        I* p = objects ? objects[i] : nullptr;
        // This check is what lets applyTextures static_cast the contents of the sampler and
        // resource slots without testing their type again.
        slots[start + i].reset(dynamic_cast<Concrete*>(p) ? p : nullptr);
    }
}

} // namespace

// ---------------------------------------------------------------------------------
// Shader stages

void GLDevice::setShader(StageIndex stage, GLShaderData* shader, IUnknown* object)
{
    if (object && !shader)
        return; // an object of another backend
    // The plain pointer refers to the GL side of the object that shaderObject holds, so both are
    // set together; changing one alone would leave the stage with a shader that its held object
    // does not back. Null for both empties the stage.
    bound_.stages[stage].shaderObject.reset(object);
    bound_.stages[stage].shader = shader;
}

// The cast goes across from the D3D interface to GLShaderData. It gives null both for a null s and
// for an object without GLShaderData; setShader tells the two apart by the object pointer,
// clearing the stage in the first case and keeping the earlier shader in the second.
void GLDevice::VSSetShader(ID3D10VertexShader* s)
{
    setShader(kVertexStage, dynamic_cast<GLShaderData*>(s), s);
}
void GLDevice::GSSetShader(ID3D10GeometryShader* s)
{
    setShader(kGeometryStage, dynamic_cast<GLShaderData*>(s), s);
}
void GLDevice::PSSetShader(ID3D10PixelShader* s)
{
    setShader(kPixelStage, dynamic_cast<GLShaderData*>(s), s);
}

// Clips like bindSlots but does no type check: a buffer is stored as it comes, and nameOf sorts
// out what has no GL data when a draw applies the slots. A null array empties the range.
void GLDevice::setConstantBuffers(StageIndex stage, uint32_t start, uint32_t count, ID3D10Buffer* const* buffers)
{
    if (start >= kConstantBufferSlots)
        return;
    count = std::min(count, kConstantBufferSlots - start);
    for (uint32_t i = 0; i < count; ++i)
        bound_.stages[stage].constantBuffers[start + i].reset(buffers ? buffers[i] : nullptr);
}

void GLDevice::VSSetConstantBuffers(uint32_t s, uint32_t n, ID3D10Buffer* const* b)
{
    setConstantBuffers(kVertexStage, s, n, b);
}
void GLDevice::GSSetConstantBuffers(uint32_t s, uint32_t n, ID3D10Buffer* const* b)
{
    setConstantBuffers(kGeometryStage, s, n, b);
}
void GLDevice::PSSetConstantBuffers(uint32_t s, uint32_t n, ID3D10Buffer* const* b)
{
    setConstantBuffers(kPixelStage, s, n, b);
}

void GLDevice::setSamplers(StageIndex stage, uint32_t start, uint32_t count, ID3D10SamplerState* const* samplers)
{
    bindSlots<GLSamplerState>(bound_.stages[stage].samplers, start, count, samplers);
}

void GLDevice::VSSetSamplers(uint32_t s, uint32_t n, ID3D10SamplerState* const* p)
{
    setSamplers(kVertexStage, s, n, p);
}
void GLDevice::GSSetSamplers(uint32_t s, uint32_t n, ID3D10SamplerState* const* p)
{
    setSamplers(kGeometryStage, s, n, p);
}
void GLDevice::PSSetSamplers(uint32_t s, uint32_t n, ID3D10SamplerState* const* p)
{
    setSamplers(kPixelStage, s, n, p);
}

// Only records the views. The GL texture units are touched in applyTextures, which looks at just
// the slots named by the shader's sampler list, so a view in a slot the shader does not use costs
// no GL call.
void GLDevice::setShaderResources(StageIndex stage, uint32_t start, uint32_t count,
                                  ID3D10ShaderResourceView* const* views)
{
    bindSlots<GLShaderResourceView>(bound_.stages[stage].resources, start, count, views);
}

void GLDevice::VSSetShaderResources(uint32_t s, uint32_t n, ID3D10ShaderResourceView* const* v)
{
    setShaderResources(kVertexStage, s, n, v);
}
void GLDevice::GSSetShaderResources(uint32_t s, uint32_t n, ID3D10ShaderResourceView* const* v)
{
    setShaderResources(kGeometryStage, s, n, v);
}
void GLDevice::PSSetShaderResources(uint32_t s, uint32_t n, ID3D10ShaderResourceView* const* v)
{
    setShaderResources(kPixelStage, s, n, v);
}

// ---------------------------------------------------------------------------------
// Input assembler

void GLDevice::IASetInputLayout(ID3D10InputLayout* layout)
{
    // Null clears the layout, and applyVertexInput then falls back to the empty vertex array. A
    // layout of another class is ignored and the earlier one stays bound.
    auto* l = dynamic_cast<GLInputLayout*>(layout);
    if (layout && !l)
        return;
    bound_.inputLayout.reset(l);
}

// Kept untranslated. drawMode maps it to a GL mode at the draw, and prepareDraw refuses the draw
// when there is no mapping.
void GLDevice::IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY topology)
{
    bound_.topology = topology;
}

// Stride and offset belong to the slot, not to the layout; applyVertexInput joins them with the
// layout's attributes at the draw. A null strides or offsets array counts as zeros, and a null
// buffers array empties the slots.
void GLDevice::IASetVertexBuffers(uint32_t start, uint32_t count, ID3D10Buffer* const* buffers, const uint32_t* strides,
                                  const uint32_t* offsets)
{
    if (start >= kVertexBufferSlots)
        return;
    count = std::min<uint32_t>(count, kVertexBufferSlots - start);
    for (uint32_t i = 0; i < count; ++i) {
        VertexBuffer& vb = bound_.vertexBuffers[start + i];
        vb.buffer.reset(buffers ? buffers[i] : nullptr);
        vb.stride = strides ? strides[i] : 0;
        vb.offset = offsets ? offsets[i] : 0;
    }
}

void GLDevice::IASetIndexBuffer(ID3D10Buffer* buffer, DXGI_FORMAT format, uint32_t offset)
{
    bound_.indexBuffer.reset(buffer);
    // Anything but 32-bit indices is stored as 16-bit, so draw has just two index sizes to handle.
    bound_.indexFormat = format == DXGI_FORMAT_R32_UINT ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT;
    bound_.indexOffset = offset;
}

// ---------------------------------------------------------------------------------
// Stream output

void GLDevice::SOSetTargets(uint32_t count, ID3D10Buffer* const* buffers, const uint32_t* offsets)
{
    // New targets end the session over the old ones (carried out in order in a batch).
    if (batch_) {
        // The batch runs later, when the bindings may be different ones, yet endStreamOutput finds
        // the buffers to update through bound_.streamTargets. The command therefore carries a copy
        // of the old targets and puts them back before ending the session.
        Command c;
        c.call = [this, targets = std::vector<StreamTarget>(bound_.streamTargets, bound_.streamTargets + 4)]() {
            std::copy(targets.begin(), targets.end(), bound_.streamTargets);
            endStreamOutput();
        };
        batch_->commands.push_back(std::move(c));
    } else {
        ctx->makeCurrent();
        // Has to come before the loop below replaces the targets: endStreamOutput writes the fill
        // level into the buffers that are still bound, and the new ones would otherwise receive
        // it.
        endStreamOutput();
    }
    // The four slots are rewritten whatever count is: those from count on become empty with offset
    // 0, so a call with count 0 unbinds the lot.
    count = std::min<uint32_t>(count, 4);
    for (uint32_t i = 0; i < 4; ++i) {
        ID3D10Buffer* b = i < count && buffers ? buffers[i] : nullptr;
        bound_.streamTargets[i].buffer.reset(b);
        bound_.streamTargets[i].offset = i < count && offsets ? offsets[i] : 0;
    }
}

// Gives the primitive mode for glBeginTransformFeedback. With a real geometry shader the mode was
// fixed with the shader; a capture of the vertex stage depends on the current topology, so the
// result can change from draw to draw and prepareDraw compares it with the running session's mode.
GLenum GLDevice::feedbackModeFor(const GLShaderData* gs) const
{
    if (!gs->capturesVertexStage)
        return gs->feedbackMode;
    // Without a geometry stage the capture records the drawn primitives' base type.
    switch (drawMode()) {
    case GL_LINES:
    case GL_LINE_STRIP:
    case GL_LINES_ADJACENCY:
    case GL_LINE_STRIP_ADJACENCY:
        return GL_LINES;
    case GL_TRIANGLES:
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLES_ADJACENCY:
    case GL_TRIANGLE_STRIP_ADJACENCY:
        return GL_TRIANGLES;
    default:
        return GL_POINTS;
    }
}

// Starts a capture session or resumes the paused one, leaving transform feedback running for the
// coming draw. False means that a needed target is missing or full; draw then still issues its GL
// call, without capturing. It expects prepareDraw to have run, which ends a session whose shader
// or mode no longer fits.
bool GLDevice::beginStreamOutput()
{
    GLShaderData* gs = bound_.stages[kGeometryStage].shader;
    if (feedbackActive_) {
        // A session stays open between draws, paused by finishDraw, so the next draw appends where
        // the last one stopped. Binding the ranges again would start over at the recorded offsets.
        glResumeTransformFeedback();
        return true;
    }
    const GLuint tf = ctx->transformFeedback();
    for (uint32_t i = 0; i < 4; ++i) {
        GLResourceData* b = bound_.streamTargets[i].buffer ? AsGL(bound_.streamTargets[i].buffer.get()) : nullptr;
        // Slots the shader does not write are unbound from the feedback object, so a buffer from
        // an earlier session does not linger there.
        if (i >= gs->bufferCount) {
            glTransformFeedbackBufferBase(tf, i, 0);
            continue;
        }
        if (!b)
            return false;
        uint64_t offset = bound_.streamTargets[i].offset;
        // An offset of all ones means append: capture goes on at the fill level that
        // endStreamOutput left in the buffer, held to the buffer's size.
        if (offset == 0xFFFFFFFFu)
            offset = std::min<uint64_t>(b->streamFilled, b->byteWidth);
        // GL requires the offset and size of a feedback range to be multiples of 4, so both are
        // rounded down. For a buffer of 1022 bytes and offset 101, the offset becomes 100 and the
        // size 922 becomes 920. An offset of 1020 is turned down below, since 1020 + 4 exceeds
        // 1022.
        offset &= ~uint64_t(3);
        if (offset + 4 > b->byteWidth)
            return false; // no room left
        glTransformFeedbackBufferRange(tf, i, b->name, static_cast<GLintptr>(offset),
                                       static_cast<GLsizeiptr>((b->byteWidth - offset) & ~uint64_t(3)));
        // The offset really used, after append and rounding. endStreamOutput adds the captured
        // bytes to it, so it must be this value and not the one the caller passed.
        feedbackBase_[i] = offset;
    }
    // Created at the first session and reused by later ones.
    if (!feedbackQuery_)
        glCreateQueries(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 1, &feedbackQuery_);
    // Counts the primitives written during the whole session, pauses included; endStreamOutput
    // derives the fill levels from it. The begin and end calls must stay paired, as GL rejects
    // beginning a query that is already active.
    glBeginQueryIndexed(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 0, feedbackQuery_);
    feedbackMode_ = feedbackModeFor(gs);
    // Vertices per captured primitive. Strips are captured as separate lines or triangles, so 2
    // and 3 hold for them too.
    feedbackVertices_ = feedbackMode_ == GL_TRIANGLES ? 3 : feedbackMode_ == GL_LINES ? 2 : 1;
    glBeginTransformFeedback(feedbackMode_);
    feedbackActive_ = true;
    feedbackShader_ = gs;
    return true;
}

// Closes the session and stores the fill levels. It does nothing without a session, so callers
// need not check. bound_.streamTargets and feedbackShader_ must still be those of the session, and
// the context must be current. A paused session can be ended without resuming it.
void GLDevice::endStreamOutput()
{
    if (!feedbackActive_)
        return;
    glEndTransformFeedback();
    glEndQueryIndexed(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 0);
    // Each target remembers where this session left it, for draws that append.
    GLuint64 primitives = 0;
    bool read = false;
    for (uint32_t i = 0; i < feedbackShader_->bufferCount && i < 4; ++i) {
        GLResourceData* b = bound_.streamTargets[i].buffer ? AsGL(bound_.streamTargets[i].buffer.get()) : nullptr;
        if (!b)
            continue;
        // Fetching the result waits until the GPU has finished the capture, so it is done at most
        // once per session, and not at all when no target is left to update.
        if (!read) {
            glGetQueryObjectui64v(feedbackQuery_, GL_QUERY_RESULT, &primitives);
            read = true;
        }
        // With a start of 64, 10 triangles and a stride of 16 bytes, the fill level becomes 64 +
        // 10 * 3 * 16 = 544. The count holds primitives actually written, so those that did not
        // fit are not included.
        b->streamFilled = feedbackBase_[i] + primitives * feedbackVertices_ * feedbackShader_->bufferStrides[i];
    }
    feedbackActive_ = false;
    feedbackShader_ = nullptr;
}

// ---------------------------------------------------------------------------------
// Rasterizer and output merger

void GLDevice::RSSetState(ID3D10RasterizerState* state)
{
    auto* s = dynamic_cast<GLRasterizerState*>(state);
    if (state && !s)
        return;
    bound_.rasterizerState.reset(s);
}

// Depth limits are brought into 0 to 1 here, the range GL's depth range accepts, so that the
// shadow comparison in applyViewports works on the values GL really gets. A limit of 1.5 is kept
// as 1.
void GLDevice::RSSetViewports(uint32_t count, const D3D10_VIEWPORT* viewports)
{
    if (!viewports)
        return;
    count = std::min<uint32_t>(count, kViewportSlots);
    for (uint32_t i = 0; i < count; ++i) {
        const D3D10_VIEWPORT& v = viewports[i];
        bound_.viewports[i] = ViewportGL{static_cast<float>(v.TopLeftX),
                                         static_cast<float>(v.TopLeftY),
                                         static_cast<float>(v.Width),
                                         static_cast<float>(v.Height),
                                         std::min(1.0, std::max(0.0, double(v.MinDepth))),
                                         std::min(1.0, std::max(0.0, double(v.MaxDepth)))};
    }
}

void GLDevice::RSSetScissorRects(uint32_t count, const D3D10_RECT* rects)
{
    if (!rects)
        return;
    count = std::min<uint32_t>(count, kViewportSlots);
    for (uint32_t i = 0; i < count; ++i) {
        const D3D10_RECT& r = rects[i];
        // An inverted rectangle becomes an empty one: left 10 and right 4 give width 0. GL reports
        // an error for a negative width or height and would keep the old box.
        bound_.scissors[i] = ScissorGL{r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top)};
    }
}

// Unlike the other bindings, this one settles its GL object at once: it looks up the framebuffer
// for the set of attachments and sorts the set into three cases that applyFramebuffer acts on.
// These are the window's framebuffer, a framebuffer of textures, or no attachments at all.
void GLDevice::OMSetRenderTargets(uint32_t count, ID3D10RenderTargetView* const* views,
                                  ID3D10DepthStencilView* depthStencil)
{
    // Needed because framebufferFor below may have to work with GL objects, even though no draw is
    // being made.
    ctx->makeCurrent();
    count = std::min<uint32_t>(count, kRenderTargetSlots);
    FramebufferKey key;
    bool any = false;
    for (uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        ID3D10RenderTargetView* v = i < count && views ? views[i] : nullptr;
        GLViewData* data = v ? AsGL(v) : nullptr;
        // A view without GL data leaves its slot empty, in the bindings and in the key alike, so
        // the two describe the same attachments.
        bound_.renderTargets[i].reset(data ? v : nullptr);
        if (data) {
            key.color[i] = Attachment{data->texture, data->level, data->layer};
            any = true;
        }
    }
    auto* ds = dynamic_cast<GLDepthStencilView*>(depthStencil);
    bound_.depthStencil.reset(ds);
    if (ds) {
        key.depth = Attachment{ds->texture, ds->level, ds->layer};
        key.depthHasStencil = ds->hasStencil;
        any = true;
    }
    bound_.hasAttachments = any;
    // The back buffer alone: drawn straight into the window's framebuffer.
    GLViewData* first = bound_.renderTargets[0] ? AsGL(bound_.renderTargets[0].get()) : nullptr;
    bool alone = first && !ds && ctx->isSurface(first->res) && first->level == 0;
    // A second colour target rules out the window's framebuffer, which cannot be combined with
    // textures. The back buffer is then drawn as a texture, like the other targets.
    for (uint32_t i = 1; i < 8 && alone; ++i)
        alone = !bound_.renderTargets[i];
    bound_.surfaceBound = alone;
    bound_.drawsBackBufferTexture = false;
    // Notes that the back buffer is a target as a texture, so that applyFramebuffer calls
    // surfaceToTexture before the draw.
    if (!alone && ctx->surface.usable) {
        for (uint32_t i = 0; i < 8; ++i) {
            GLViewData* data = bound_.renderTargets[i] ? AsGL(bound_.renderTargets[i].get()) : nullptr;
            if (data && data->res == ctx->surface.backBuffer)
                bound_.drawsBackBufferTexture = true;
        }
    }
    // Zero here does not name the window's framebuffer. It stands for "not a framebuffer of
    // textures", and applyFramebuffer picks the surface's or the empty one by surfaceBound.
    bound_.framebuffer = any && !alone ? ctx->framebufferFor(key) : 0;
}

// A null state selects the defaults and a null factor means 1 in the four channels. A state of
// another class makes the whole call a no-op: factor and sample mask keep their values too.
void GLDevice::OMSetBlendState(ID3D10BlendState* state, const float blendFactor[4], uint32_t sampleMask)
{
    auto* s = dynamic_cast<GLBlendState*>(state);
    if (state && !s)
        return;
    bound_.blendState.reset(s);
    for (int i = 0; i < 4; ++i)
        bound_.blendFactor[i] = blendFactor ? blendFactor[i] : 1.0f;
    bound_.sampleMask = sampleMask;
}

void GLDevice::OMSetDepthStencilState(ID3D10DepthStencilState* state, uint32_t stencilRef)
{
    auto* s = dynamic_cast<GLDepthStencilState*>(state);
    if (state && !s)
        return;
    bound_.depthStencilState.reset(s);
    bound_.stencilRef = stencilRef;
}

// ---------------------------------------------------------------------------------
// Bringing GL up to date for a draw

void GLDevice::applyFramebuffer()
{
    // The shadow holds what the context was last told. Code that changes such GL state elsewhere
    // must update the shadow as well, or the comparisons here and in the other apply methods would
    // skip a call that is needed.
    Shadow& s = ctx->shadow;
    if (bound_.surfaceBound) {
        ctx->textureToSurface();
        ctx->surface.presented = false;
    } else if (bound_.drawsBackBufferTexture) {
        ctx->surfaceToTexture();
    }
    const GLuint fb = bound_.surfaceBound  ? ctx->surface.framebuffer
                      : bound_.framebuffer ? bound_.framebuffer
                                           : ctx->emptyFramebuffer();
    const bool flip = bound_.surfaceBound && ctx->surface.flipped;
    // Set before prepareDraw reaches applyViewports, since viewport and scissor boxes are placed
    // relative to the flip. The height is taken from the back buffer and is 0 when nothing is
    // flipped.
    ctx->setFlipY(flip, flip ? static_cast<int>(ctx->surface.backBuffer->height) : 0);
    if (s.drawFramebuffer != fb) {
        // GL_FRAMEBUFFER binds for reading as well as drawing, so the read binding changes along
        // with it.
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        s.drawFramebuffer = fb;
    }
    // Nothing to write: primitives stop after stream output.
    const bool discard = !bound_.hasAttachments;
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

void setEnabled(GLenum cap, bool on)
{
    if (on) {
        glEnable(cap);
    } else {
        glDisable(cap);
    }
}

} // namespace

void GLDevice::applyRenderState()
{
    Shadow& s = ctx->shadow;
    const bool hasPixelShader = bound_.stages[kPixelStage].shader != nullptr;

    const BlendGL& b = bound_.blendState ? bound_.blendState->gl : kDefaultBlend;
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
            // Bits 0 to 3 are red, green, blue and alpha: a mask of 5 writes red and blue. The
            // shadow keeps the mask after the pixel shader test, so binding or removing a pixel
            // shader is noticed even when the blend state stays the same.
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
    if (!std::equal(bound_.blendFactor, bound_.blendFactor + 4, s.blendColor)) {
        glBlendColor(bound_.blendFactor[0], bound_.blendFactor[1], bound_.blendFactor[2], bound_.blendFactor[3]);
        std::copy(bound_.blendFactor, bound_.blendFactor + 4, s.blendColor);
    }
    if (bound_.sampleMask != s.sampleMask) {
        // With all bits set no sample is masked out, so the test is switched off. Another value, 0
        // included, switches it on; 0 drops every sample.
        setEnabled(GL_SAMPLE_MASK, bound_.sampleMask != 0xFFFFFFFFu);
        glSampleMaski(0, bound_.sampleMask);
        s.sampleMask = bound_.sampleMask;
    }

    const DepthStencilGL& d = bound_.depthStencilState ? bound_.depthStencilState->gl : kDefaultDepthStencil;
    DepthStencilGL& sd = s.depth;
    // No depth-stencil view is bound with the window's framebuffer: whatever depth
    // buffer the window may have is not tested.
    const bool depthTest = d.depthTest && !bound_.surfaceBound, stencilTest = d.stencilTest && !bound_.surfaceBound;
    if (depthTest != sd.depthTest) {
        setEnabled(GL_DEPTH_TEST, depthTest);
        sd.depthTest = depthTest;
    }
    // The write flag is not adjusted for the window's framebuffer: GL writes no depth while the
    // depth test is disabled.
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
    // The reference is cut to 8 bits before it is compared, so 0x101 and 1 count as the same value
    // and cause no GL call.
    const GLint ref = static_cast<GLint>(bound_.stencilRef & 0xFF);
    const GLenum faces[2] = {GL_FRONT, GL_BACK};
    for (int f = 0; f < 2; ++f) {
        // Read mask and reference are shared by both faces, so their shadows are updated after the
        // loop. Updating them here would make the back face look current once the front face was
        // done, and its call would be skipped.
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

    // Points are sized by the last stage before the rasterizer when it writes a size,
    // else one pixel.
    const GLShaderData* lastStage =
        bound_.stages[kGeometryStage].shader ? bound_.stages[kGeometryStage].shader : bound_.stages[kVertexStage].shader;
    const bool pointSize = lastStage && lastStage->writesPointSize;
    if (pointSize != s.programPointSize) {
        setEnabled(GL_PROGRAM_POINT_SIZE, pointSize);
        s.programPointSize = pointSize;
    }

    const RasterGL& r = bound_.rasterizerState ? bound_.rasterizerState->gl : kDefaultRaster;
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
    // The three values go to GL in one call, so a change in one sends them together. The clamp
    // alone does not switch the offset on: with units and slope at 0 there is nothing to clamp. GL
    // has a separate switch for filled, line and point polygon modes, and setting all three makes
    // the bias independent of polygonMode.
    if (r.biasUnits != sr.biasUnits || r.biasSlope != sr.biasSlope || r.biasClamp != sr.biasClamp) {
        const bool on = r.biasUnits != 0 || r.biasSlope != 0;
        setEnabled(GL_POLYGON_OFFSET_FILL, on);
        setEnabled(GL_POLYGON_OFFSET_LINE, on);
        setEnabled(GL_POLYGON_OFFSET_POINT, on);
        if (ctx->hasPolygonOffsetClamp) {
            // GL takes the slope factor first and the constant units second. Without the clamp
            // entry point the clamp is dropped, but still stored in the shadow so that the
            // comparison settles.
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

void GLDevice::applyTextures()
{
    Shadow& s = ctx->shadow;
    for (int stage = 0; stage < 3; ++stage) {
        const Stage& st = bound_.stages[stage];
        // A capture of the vertex stage samples through the vertex shader's units.
        if (!st.shader || st.shader->capturesVertexStage)
            continue;
        // GL units carry a texture and a sampler together, while the API binds them apart. Each
        // entry names one such pair: a texture slot, a sampler slot, which may be negative for
        // none, and the unit that receives both.
        for (const GLShaderData::Sampler& cs : st.shader->samplers) {
            ID3D10ShaderResourceView* view = st.resources[cs.textureSlot].get();
            // Safe to cast without a check because setShaderResources admits just this class to
            // the resource slots; setSamplers does the same for the sampler cast below.
            auto* glView = static_cast<GLShaderResourceView*>(view);
            const GLuint texture = glView ? glView->texture : 0;
            if (glView && glView->res == ctx->surface.backBuffer)
                ctx->surfaceToTexture();
            // Integer textures go without a sampler object, since GL treats them as incomplete
            // under linear filtering. Sampler 0 makes the texture's own parameters apply.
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

// Attribute formats live in the layout's vertex array; this fills in the buffers. As GL keeps
// buffer bindings inside the vertex array, what was last set is remembered in the layout and not
// in the context's shadow, and switching between layouts loses nothing.
void GLDevice::applyVertexInput(bool indexed)
{
    Shadow& s = ctx->shadow;
    GLInputLayout* layout = bound_.inputLayout.get();
    const GLuint vao = layout ? layout->vertexArray : ctx->emptyVertexArray();
    if (s.vertexArray != vao) {
        glBindVertexArray(vao);
        s.vertexArray = vao;
    }
    if (layout) {
        for (const GLInputLayout::Attribute& a : layout->attributes) {
            const VertexBuffer& vb = bound_.vertexBuffers[a.slot];
            GLResourceData* buffer = vb.buffer ? AsGL(vb.buffer.get()) : nullptr;
            GLInputLayout::Binding& bound = layout->bound[a.location];
            if (!buffer) {
                // An attribute without a buffer reads the constant (0, 0, 0, 1).
                if (bound.enabled)
                    glDisableVertexArrayAttrib(vao, a.location);
                bound.enabled = false;
                continue;
            }
            if (!bound.enabled)
                glEnableVertexArrayAttrib(vao, a.location);
            bound.enabled = true;
            // Each attribute has a binding point of its own, numbered by its location, so the
            // attribute's offset is added to the buffer's: a slot offset of 64 and an attribute
            // offset of 12 bind at 76. Two attributes from one slot thus bind the same buffer at
            // different offsets.
            const GLintptr offset = static_cast<GLintptr>(vb.offset) + a.offset;
            const GLsizei stride = static_cast<GLsizei>(vb.stride);
            // Compared by serial and not by GL name, because GL can hand out the name of a deleted
            // buffer again; the vertex array would then wrongly seem up to date.
            if (bound.buffer != buffer->serial || bound.offset != offset || bound.stride != stride) {
                glVertexArrayVertexBuffer(vao, a.location, buffer->name, offset, stride);
                bound.buffer = buffer->serial, bound.offset = offset, bound.stride = stride;
            }
        }
    }
    if (indexed) {
        GLResourceData* ib = AsGL(bound_.indexBuffer.get());
        const GLuint elements = ib ? ib->name : 0;
        const uint64_t serial = ib ? ib->serial : 0;
        if (layout) {
            if (layout->boundElements != serial) {
                glVertexArrayElementBuffer(vao, elements);
                layout->boundElements = serial;
            }
        } else {
            // The empty vertex array has no layout to remember its index buffer, so the buffer is
            // set for each indexed draw.
            glVertexArrayElementBuffer(vao, elements);
        }
    }
}

void GLDevice::applyConstantBuffers()
{
    // Constant-buffer slots own distinct GL bindings.
    Shadow& s = ctx->shadow;
    for (int stage = 0; stage < 3; ++stage) {
        for (uint32_t slot = 0; slot < kConstantBufferSlots; ++slot) {
            // Stage 1, slot 2 becomes binding kConstantBufferSlots + 2, so stages do not overlap.
            // The slots are walked whether or not the stage has a shader, which also unbinds
            // buffers that were removed.
            const GLuint binding = stage * kConstantBufferSlots + slot;
            const GLuint name = nameOf(bound_.stages[stage].constantBuffers[slot].get());
            if (s.uniformBuffers[binding] != name) {
                glBindBufferBase(GL_UNIFORM_BUFFER, binding, name);
                s.uniformBuffers[binding] = name;
            }
        }
    }
}

void GLDevice::applyViewports()
{
    Shadow& s = ctx->shadow;
    for (GLuint i = 0; i < kViewportSlots; ++i) {
        const ViewportGL& want = bound_.viewports[i];
        ViewportGL& v = s.viewports[i];
        // Both comparisons need the old shadow, so they come before it is overwritten. The shadow
        // is then stored ahead of issueViewport, which is given just the index; the scissor below
        // keeps the same order.
        const bool moved = v.x != want.x || v.y != want.y || v.w != want.w || v.h != want.h;
        if (v.minDepth != want.minDepth || v.maxDepth != want.maxDepth)
            glDepthRangeIndexed(i, want.minDepth, want.maxDepth);
        v = want;
        if (moved)
            ctx->issueViewport(i);
        const ScissorGL& r = bound_.scissors[i];
        ScissorGL& c = s.scissors[i];
        if (c.x != r.x || c.y != r.y || c.w != r.w || c.h != r.h) {
            c = r;
            ctx->issueScissor(i);
        }
    }
}

// Maps the recorded topology to GL. prepareDraw must reject kNoDrawMode before the result reaches
// a draw call, as it is no valid GL mode.
GLenum GLDevice::drawMode() const
{
    switch (bound_.topology) {
    case D3D10_PRIMITIVE_TOPOLOGY_POINTLIST:
        return GL_POINTS;
    case D3D10_PRIMITIVE_TOPOLOGY_LINELIST:
        return GL_LINES;
    case D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP:
        return GL_LINE_STRIP;
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
        return GL_TRIANGLES;
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ:
        return GL_LINES_ADJACENCY;
    case D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ:
        return GL_LINE_STRIP_ADJACENCY;
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ:
        return GL_TRIANGLES_ADJACENCY;
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ:
        return GL_TRIANGLE_STRIP_ADJACENCY;
    default:
        return kNoDrawMode;
    }
}

// Brings GL up to date; false when the draw cannot do anything (no vertex shader,
// no topology, or an indexed draw without an index buffer).
bool GLDevice::prepareDraw(bool indexed)
{
    // Comes first, even for a draw that is then refused, because the steps below, ending a session
    // among them, issue GL calls.
    ctx->makeCurrent();
    if (!bound_.stages[kVertexStage].shader || drawMode() == kNoDrawMode)
        return false;
    if (indexed && !bound_.indexBuffer)
        return false;
    GLShaderData* vs = bound_.stages[kVertexStage].shader;
    GLShaderData* gs = bound_.stages[kGeometryStage].shader;
    // A capture of the vertex stage runs in place of the vertex shader it was made from
    // (the same code with the capture linked in): with any other vertex shader nothing
    // would pass its outputs on, so the draw does nothing.
    const bool vertexCapture = gs && gs->capturesVertexStage;
    if (vertexCapture && vs->container.glsl != gs->container.glsl)
        return false;
    // Must agree with streamingDraw, which draw asks after this method returns; otherwise a
    // session could be resumed without the check that follows. A draw that does not stream leaves
    // a session paused, to be continued by a later one.
    const bool streaming = gs && gs->streamOut && bound_.streamTargets[0].buffer;
    // A running session continues only with the program and primitives that began it.
    if (feedbackActive_ && streaming && (feedbackShader_ != gs || feedbackMode_ != feedbackModeFor(gs)))
        endStreamOutput();
    Shadow& s = ctx->shadow;
    static const GLbitfield bits[3] = {GL_VERTEX_SHADER_BIT, GL_GEOMETRY_SHADER_BIT, GL_FRAGMENT_SHADER_BIT};
    // The order matches bits and s.programs. A capture of the vertex stage takes the vertex place
    // and leaves the geometry place empty; a stage without a shader gets program 0, which removes
    // it from the pipeline.
    const GLShaderData* stages[3] = {vertexCapture ? gs : vs, vertexCapture ? nullptr : gs,
                                     bound_.stages[kPixelStage].shader};
    for (int i = 0; i < 3; ++i) {
        const GLuint program = stages[i] ? stages[i]->program : 0;
        if (s.programs[i] != program) {
            glUseProgramStages(ctx->pipeline(), bits[i], program);
            s.programs[i] = program;
        }
    }
    if (ctx->pendingClears.empty()) {
        applyFramebuffer();
    } else {
        std::vector<std::pair<PendingClear, GLint>> into;
        takePendingClears(into);
        // Follows takePendingClears because clears carried out on their own may bind other
        // framebuffers. The clears in into need the draw's framebuffer in place, and come before
        // the draw so that its output lands on top of them.
        applyFramebuffer();
        for (const auto& [clear, slot] : into)
            IssueClear(*ctx, clear, bound_.framebuffer, slot);
    }
    applyViewports();
    applyRenderState();
    applyConstantBuffers();
    applyTextures();
    applyVertexInput(indexed);
    return true;
}

// The held-back clears a draw settles: those of exactly its targets go into its
// framebuffer (into, with the draw buffer slot), once it is bound; those of a texture
// it reads, or draws into through another view, are carried out on their own first,
// with every other clear of that texture. The others keep waiting.
void GLDevice::takePendingClears(std::vector<std::pair<PendingClear, GLint>>& into)
{
    std::vector<const GLResourceData*> now;
    auto mustGoNow = [&](const GLResourceData* res) { return std::find(now.begin(), now.end(), res) != now.end(); };
    auto sameAttachment = [](const GLViewData& a, const GLViewData& b) {
        return a.texture == b.texture && a.level == b.level && a.layer == b.layer;
    };
    // Where a clear would go in the draw's framebuffer: its slot, -1 when the texture
    // is not a target, -2 when it is one through another view.
    auto slotOf = [&](const PendingClear& p) {
        const GLResourceData* res = p.view->res;
        int slot = -1;
        for (uint32_t i = 0; i < kRenderTargetSlots; ++i) {
            const GLViewData* t = bound_.renderTargets[i] ? AsGL(bound_.renderTargets[i].get()) : nullptr;
            if (t && t->res == res)
                slot = !p.depthStencil && slot == -1 && sameAttachment(*t, *p.view) ? static_cast<int>(i) : -2;
        }
        const GLViewData* ds = bound_.depthStencil ? AsGL(bound_.depthStencil.get()) : nullptr;
        if (ds && ds->res == res)
            slot = p.depthStencil && slot == -1 && sameAttachment(*ds, *p.view) ? 0 : -2;
        // With the window's framebuffer bound, bound_.framebuffer is 0 and there is no attachment
        // to clear through, so the clear is carried out alone.
        if (slot >= 0 && bound_.surfaceBound)
            slot = -2;
        return slot;
    };
    for (const PendingClear& p : ctx->pendingClears) {
        const GLResourceData* res = p.view->res;
        bool reads = false;
        for (int stage = 0; stage < 3 && !reads; ++stage) {
            const Stage& st = bound_.stages[stage];
            if (!st.shader)
                continue;
            for (const GLShaderData::Sampler& cs : st.shader->samplers) {
                const auto* view = static_cast<GLShaderResourceView*>(st.resources[cs.textureSlot].get());
                reads = reads || (view && view->res == res);
            }
        }
        // Collected in a pass of its own, since a clear later in the list can force out an earlier
        // one of the same texture. Deciding both in one pass would leave the earlier clear waiting
        // and run the two out of order.
        if ((reads || slotOf(p) == -2) && !mustGoNow(res))
            now.push_back(res);
    }
    std::vector<PendingClear> pending, kept;
    // The list is emptied before clears are carried out, so it is not walked while IssueClearAlone
    // runs. The entries that no target or read concerns return at the end in their old order.
    pending.swap(ctx->pendingClears);
    for (PendingClear& p : pending) {
        const int slot = mustGoNow(p.view->res) ? -2 : slotOf(p);
        if (slot == -2) {
            IssueClearAlone(*ctx, p);
        } else if (slot >= 0) {
            into.emplace_back(std::move(p), slot);
        } else {
            kept.push_back(std::move(p));
        }
    }
    ctx->pendingClears.swap(kept);
}

// Between draws the session stays paused, since GL refuses to change the programs of the current
// pipeline while feedback is running. The flag must be beginStreamOutput's result: pausing without
// a running session is a GL error.
void GLDevice::finishDraw(bool streaming)
{
    if (streaming)
        glPauseTransformFeedback();
}

namespace {

bool streamingDraw(GLShaderData* gs, bool targetBound)
{
    return gs && gs->streamOut && targetBound;
}

} // namespace

void GLDevice::draw(const DrawArgs& a)
{
    const bool indexed = a.kind == DrawKind::Indexed || a.kind == DrawKind::IndexedInstanced;
    const bool instanced = a.kind == DrawKind::Instanced || a.kind == DrawKind::IndexedInstanced;
    // An empty draw is dropped before prepareDraw, so it costs no state changes and leaves pending
    // clears waiting.
    if (!a.count || (instanced && !a.instances) || !prepareDraw(indexed))
        return;
    bool streaming = streamingDraw(bound_.stages[kGeometryStage].shader, bool(bound_.streamTargets[0].buffer));
    if (streaming)
        streaming = beginStreamOutput();
    const GLenum mode = drawMode();
    const GLsizei count = static_cast<GLsizei>(a.count), instances = static_cast<GLsizei>(a.instances);
    if (!indexed) {
        if (instanced) {
            glDrawArraysInstancedBaseInstance(mode, static_cast<GLint>(a.start), count, instances, a.startInstance);
        } else {
            glDrawArrays(mode, static_cast<GLint>(a.start), count);
        }
    } else {
        const bool wide = bound_.indexFormat == DXGI_FORMAT_R32_UINT;
        const GLenum type = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        // GL wants a byte position in the bound index buffer, passed as a pointer. An index offset
        // of 16 and start 6 with 16-bit indices give 16 + 6 * 2 = 28.
        const auto* offset =
            reinterpret_cast<const void*>(bound_.indexOffset + static_cast<uintptr_t>(a.start) * (wide ? 4 : 2));
        if (instanced) {
            glDrawElementsInstancedBaseVertexBaseInstance(mode, count, type, offset, instances, a.baseVertex,
                                                          a.startInstance);
        } else {
            glDrawElementsBaseVertex(mode, count, type, offset, a.baseVertex);
        }
    }
    finishDraw(streaming);
}

// Copies the complete bindings, so changes made after this call do not affect the queued draw.
// Needs batch_ to be set, which the Draw methods check.
void GLDevice::queueDraw(const DrawArgs& a)
{
    Command c;
    c.bindings.reset(new Bindings(bound_));
    c.args = a;
    batch_->commands.push_back(std::move(c));
}

// The four draw entry points fill in DrawArgs and either queue it or run it at once, so both
// routes end in the same description of the draw. Here kind keeps its default value.
void GLDevice::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    DrawArgs a;
    a.count = vertexCount;
    a.start = startVertex;
    batch_ ? queueDraw(a) : draw(a);
}

// startInstance shifts which element per-instance attributes are read from; GL does not add it to
// gl_InstanceID.
void GLDevice::DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex, uint32_t startInstance)
{
    DrawArgs a;
    a.kind = DrawKind::Instanced;
    a.count = vertexCount;
    a.instances = instanceCount;
    a.start = startVertex;
    a.startInstance = startInstance;
    batch_ ? queueDraw(a) : draw(a);
}

// baseVertex is signed and added to the index after it is fetched: index 5 with baseVertex -2
// reads vertex 3.
void GLDevice::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    DrawArgs a;
    a.kind = DrawKind::Indexed;
    a.count = indexCount;
    a.start = startIndex;
    a.baseVertex = baseVertex;
    batch_ ? queueDraw(a) : draw(a);
}

void GLDevice::DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                    int32_t baseVertex, uint32_t startInstance)
{
    DrawArgs a;
    a.kind = DrawKind::IndexedInstanced;
    a.count = indexCount;
    a.instances = instanceCount;
    a.start = startIndex;
    a.baseVertex = baseVertex;
    a.startInstance = startInstance;
    batch_ ? queueDraw(a) : draw(a);
}

void GLDevice::Flush()
{
    if (batch_)
        return; // the batch is carried out as a whole
    ctx->makeCurrent();
    glFlush();
}

} // namespace NativeGL
