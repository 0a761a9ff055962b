// GL contexts: EGL surfaceless (headless) or SDL2 on a window, and the state every
// context starts with so that the interface's conventions hold.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include <cstring>

#include "platform/d3d10/gl_internal.h"

namespace NativeGL {

// Names the context that is current on this thread. GL keeps currency per thread, so this must be
// thread-local too. bind() sets it and release() clears it; null means no Context is known to be
// current here.
thread_local Context* Context::current_ = nullptr;

namespace {

EGLDisplay openSurfacelessDisplay()
{
    // The call is an EGL extension, so its address has to be looked up at run time. A null result
    // ends in EGL_NO_DISPLAY, like the failures further down.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        return EGL_NO_DISPLAY;
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor))
        return EGL_NO_DISPLAY;
    return d;
}

// Opened once, by whichever thread asks first.
EGLDisplay surfacelessDisplay(std::string* error)
{
    // The static is initialised once even when several threads arrive together. A failure is kept
    // as well: later calls do not retry, they only write the error again.
    static const EGLDisplay display = openSurfacelessDisplay();
    if (display == EGL_NO_DISPLAY)
        *error = "no EGL surfaceless display";
    return display;
}

} // namespace

// Returns null on failure. The context has no surface at all, so drawing always goes to
// framebuffer objects. `error` is written through unchecked and must not be null.
std::shared_ptr<Context> Context::CreateHeadless(bool debug, std::string* error)
{
    EGLDisplay display = surfacelessDisplay(error);
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    // The bound API is per-thread EGL state that starts as OpenGL ES, so it is set on every
    // creation and not once along with the display.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = "EGL cannot bind OpenGL";
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_CONTEXT_OPENGL_DEBUG,
                                 debug ? EGL_TRUE : EGL_FALSE,
                                 EGL_NONE};
    // With no surface to match, the context needs no EGL config.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        *error = "EGL cannot create an OpenGL 4.5 core context";
        return nullptr;
    }
    // From here on the handle belongs to the Context, so the early return below frees it through
    // the destructor.
    std::shared_ptr<Context> ctx(new Context());
    ctx->kind_ = ContextKind::Headless;
    ctx->eglDisplay_ = display;
    ctx->eglContext_ = context;
    ctx->bind();
    // bind() returns nothing; success shows only in current_ pointing at this object. initGL()
    // needs that, because its GL calls act on whichever context is current.
    if (current_ != ctx.get() || !ctx->initGL(error))
        return nullptr;
    return ctx;
}

std::shared_ptr<Context> Context::CreateForWindow(SDL_Window* window, bool debug, std::string* error)
{
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        *error = "the window was not created for OpenGL";
        return nullptr;
    }
    // SDL makes the new context current by itself, without going through bind(). Releasing first
    // keeps current_ from naming a context that GL has already left, also when creation fails.
    if (current_)
        current_->release();
    // SDL attributes are global and are read when a context is created, so they all have to be set
    // before SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Passes drawn straight into the window's framebuffer have no depth-stencil view bound.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        *error = std::string("cannot create an OpenGL 4.5 core context: ") + SDL_GetError();
        return nullptr;
    }
    std::shared_ptr<Context> ctx(new Context());
    ctx->kind_ = ContextKind::Window;
    ctx->window_ = window;
    ctx->sdlContext_ = context;
    ctx->bind();
    if (current_ != ctx.get() || !ctx->initGL(error))
        return nullptr;
    return ctx;
}

// Makes a second context on the same window that shares objects such as textures and buffers with
// this one. The handle is not stored here, so the caller has to delete it. Null is returned for a
// headless context or when SDL fails.
void* Context::createSharedContext()
{
    if (kind_ != ContextKind::Window)
        return nullptr;
    // SDL shares with whatever context is current, so this one must be current before the
    // attribute takes effect.
    makeCurrent();
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext shared = SDL_GL_CreateContext(window_);
    // The attribute is global: left at 1, the next window context would share objects as well.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // Creating it made it current on this thread.
    SDL_GL_MakeCurrent(window_, sdlContext_);
    return shared;
}

// Makes this context current on the calling thread. Failure is reported only by current_ being
// null afterwards.
void Context::bind()
{
    // EGL and SDL each track their own current context. When the kind changes, the old one is let
    // go through its own API first; within one kind the call below simply replaces it.
    if (current_ && current_->kind_ != kind_)
        current_->release();
    bool ok = false;
    // The two APIs report success differently: EGL returns EGL_TRUE, SDL returns 0.
    if (kind_ == ContextKind::Headless) {
        ok = eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext_) == EGL_TRUE;
    } else {
        ok = SDL_GL_MakeCurrent(window_, sdlContext_) == 0;
    }
    current_ = ok ? this : nullptr;
}

// Call this on the context that is current: the unbinding is unconditional, while current_ is
// cleared only if it names this object.
void Context::release()
{
    if (kind_ == ContextKind::Headless) {
        eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    } else {
        SDL_GL_MakeCurrent(window_, nullptr);
    }
    if (current_ == this)
        current_ = nullptr;
}

// GL objects can be deleted only while their context is current, so that is arranged first and the
// context itself is destroyed last, after release(). If it cannot be made current, the individual
// deletions are skipped. The window is not destroyed here.
Context::~Context()
{
    if (eglContext_ || sdlContext_) {
        makeCurrent();
        if (current_ == this) {
            // Stops debug messages first, since the callback's user pointer is this object, which
            // is going away.
            glDisable(GL_DEBUG_OUTPUT);
            for (auto& f : framebuffers_)
                glDeleteFramebuffers(1, &f.second);
            glDeleteFramebuffers(1, &emptyFramebuffer_);
            if (surface.textureFramebuffer)
                glDeleteFramebuffers(1, &surface.textureFramebuffer);
            glDeleteVertexArrays(1, &emptyVertexArray_);
            glDeleteProgramPipelines(1, &pipeline_);
            glDeleteTransformFeedbacks(1, &transformFeedback_);
            release();
        }
    }
    if (eglContext_)
        eglDestroyContext(eglDisplay_, eglContext_);
    if (sdlContext_)
        SDL_GL_DeleteContext(sdlContext_);
}

// Reads limits and optional features, then puts GL into the state that `shadow` describes. The
// context must already be current. On false, `error` is set and the caller drops the context.
bool Context::initGL(std::string* error)
{
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // 4.5 and 5.0 pass; 4.4 and 3.3 do not.
    if (major < 4 || (major == 4 && minor < 5)) {
        *error = "OpenGL 4.5 is not available";
        return false;
    }
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    // A core profile has no single extension string, so the names are fetched one by one.
    for (GLint i = 0; i < extensions; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (!e)
            continue;
        if (!std::strcmp(e, "GL_ARB_polygon_offset_clamp"))
            hasPolygonOffsetClamp = true;
        // Both extensions use the same query value. With neither present, maxAnisotropy keeps its
        // initial value.
        if (!std::strcmp(e, "GL_ARB_texture_filter_anisotropic") ||
            !std::strcmp(e, "GL_EXT_texture_filter_anisotropic"))
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAnisotropy);
    }
    if (hasPolygonOffsetClamp) {
        // Newer than what libOpenGL exports: looked up through the context's own loader.
        using Fn = void(APIENTRY*)(GLfloat, GLfloat, GLfloat);
        // The first name that resolves wins, because the second is taken only while the pointer is
        // still null.
        for (const char* name : {"glPolygonOffsetClamp", "glPolygonOffsetClampEXT"}) {
            void* f = kind_ == ContextKind::Headless ? reinterpret_cast<void*>(eglGetProcAddress(name))
                                                     : SDL_GL_GetProcAddress(name);
            if (f && !polygonOffsetClamp)
                polygonOffsetClamp = reinterpret_cast<Fn>(f);
        }
        // The extension being listed is not enough: the flag stays true only if there is a
        // function to call.
        hasPolygonOffsetClamp = polygonOffsetClamp != nullptr;
    }
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3DTextureSize);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxCubeSize);
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &maxArrayLayers);

    // Conventions: memory row 0 is the top (clip y = +1), depth 0..1, first-vertex
    // flat shading, seamless cube filtering, strips cut at the all-ones index.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    // Rows are taken as tightly packed. With GL's default alignment of 4, a 5-byte row would be
    // stepped over as 8 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    // These empty objects are what gets bound when nothing else is. A framebuffer without
    // attachments needs a default size to be complete, hence 1x1, and a core profile cannot draw
    // without a vertex array.
    glCreateFramebuffers(1, &emptyFramebuffer_);
    glNamedFramebufferParameteri(emptyFramebuffer_, GL_FRAMEBUFFER_DEFAULT_WIDTH, 1);
    glNamedFramebufferParameteri(emptyFramebuffer_, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 1);
    glCreateVertexArrays(1, &emptyVertexArray_);
    glCreateProgramPipelines(1, &pipeline_);
    glCreateTransformFeedbacks(1, &transformFeedback_);
    glBindProgramPipeline(pipeline_);
    glBindVertexArray(emptyVertexArray_);
    glBindFramebuffer(GL_FRAMEBUFFER, emptyFramebuffer_);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, transformFeedback_);
    // The shadow must match what was just bound: the delete methods compare against it to decide
    // whether to rebind.
    shadow.vertexArray = emptyVertexArray_;
    shadow.drawFramebuffer = emptyFramebuffer_;

    // Bring GL to the shadow's starting values (the interface's default states).
    const Shadow& s = shadow;
    // The literals from here on have to agree with the initial values in Shadow. If they differ,
    // code that skips a call because the shadow already holds the value would leave GL in the
    // wrong state.
    for (GLuint i = 0; i < 8; ++i) {
        glDisablei(GL_BLEND, i);
        glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    glBlendFuncSeparate(s.blend.srcRGB, s.blend.dstRGB, s.blend.srcA, s.blend.dstA);
    glBlendEquationSeparate(s.blend.opRGB, s.blend.opA);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glBlendColor(0, 0, 0, 0);
    glDisable(GL_SAMPLE_MASK);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_STENCIL_TEST);
    glStencilFuncSeparate(GL_FRONT, GL_ALWAYS, 0, 0xFF);
    glStencilFuncSeparate(GL_BACK, GL_ALWAYS, 0, 0xFF);
    glStencilMask(0xFF);
    glStencilOpSeparate(GL_FRONT_AND_BACK, GL_KEEP, GL_KEEP, GL_KEEP);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glDisable(GL_POLYGON_OFFSET_POINT);
    glPolygonOffset(0, 0);
    glDisable(GL_DEPTH_CLAMP);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_RASTERIZER_DISCARD);
    // A window context starts with its first viewport at the window's size, so every slot is set
    // explicitly to make both kinds of context start alike.
    for (GLuint i = 0; i < kViewportSlots; ++i) {
        glViewportIndexedf(i, 0, 0, 0, 0);
        glDepthRangeIndexed(i, 0, 1);
        glScissorIndexed(i, 0, 0, 0, 0);
    }
    // GL holds an error until it is read, so one check covers all the calls above.
    GLenum e = glGetError();
    if (e != GL_NO_ERROR) {
        *error = "OpenGL state set-up failed";
        return false;
    }
    return true;
}

// Deletes a texture along with every cached framebuffer that has it attached. GL may hand the same
// name out again, and framebufferFor() would then find an old entry under a key that now means
// another texture.
void Context::deleteTexture(GLuint name)
{
    if (!name)
        return;
    makeCurrent();
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        bool uses = it->first.depth.texture == name;
        for (const Attachment& a : it->first.color)
            uses = uses || a.texture == name;
        if (uses) {
            // Deleting the bound framebuffer would make GL fall back to framebuffer 0, so the
            // empty one is bound first and the shadow kept in step.
            if (shadow.drawFramebuffer == it->second) {
                glBindFramebuffer(GL_FRAMEBUFFER, emptyFramebuffer_);
                shadow.drawFramebuffer = emptyFramebuffer_;
            }
            glDeleteFramebuffers(1, &it->second);
            // erase() returns the next entry, so the iterator advances here or in the else branch,
            // not both.
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
    // GL unbinds a deleted texture from the current context's units. The shadow follows, or a new
    // texture given the same name would seem to be bound already.
    for (GLuint& t : shadow.unitTexture) {
        if (t == name)
            t = 0;
    }
    glDeleteTextures(1, &name);
}

void Context::deleteBuffer(GLuint name)
{
    if (!name)
        return;
    makeCurrent();
    // Clears the recorded bindings for the same reason as in deleteTexture(): a reused name must
    // not look bound.
    for (GLuint& b : shadow.uniformBuffers) {
        if (b == name)
            b = 0;
    }
    glDeleteBuffers(1, &name);
}

// Meant for framebuffers made outside framebufferFor(). The cache is not searched, so a name from
// there would stay behind as a dead entry.
void Context::deleteFramebuffer(GLuint name)
{
    if (!name)
        return;
    makeCurrent();
    if (shadow.drawFramebuffer == name) {
        glBindFramebuffer(GL_FRAMEBUFFER, emptyFramebuffer_);
        shadow.drawFramebuffer = emptyFramebuffer_;
    }
    glDeleteFramebuffers(1, &name);
}

void Context::deleteProgram(GLuint name)
{
    if (!name)
        return;
    makeCurrent();
    // A program still in the pipeline would stay in use there after its deletion.
    static const GLbitfield bits[3] = {GL_VERTEX_SHADER_BIT, GL_GEOMETRY_SHADER_BIT, GL_FRAGMENT_SHADER_BIT};
    // The order of `bits` matches shadow.programs: 0 vertex, 1 geometry, 2 fragment. One name may
    // sit in several stages, so all three are checked.
    for (int i = 0; i < 3; ++i) {
        if (shadow.programs[i] == name) {
            glUseProgramStages(pipeline_, bits[i], 0);
            shadow.programs[i] = 0;
        }
    }
    glDeleteProgram(name);
}

void Context::deleteSampler(GLuint name)
{
    if (!name)
        return;
    makeCurrent();
    // One sampler can be bound to several units, so every matching entry is cleared.
    for (GLuint& s : shadow.unitSampler) {
        if (s == name)
            s = 0;
    }
    glDeleteSamplers(1, &name);
}

void Context::deleteVertexArray(GLuint name)
{
    if (!name)
        return;
    makeCurrent();
    // Rebinding first keeps some vertex array bound, as core-profile drawing requires.
    if (shadow.vertexArray == name) {
        glBindVertexArray(emptyVertexArray_);
        shadow.vertexArray = emptyVertexArray_;
    }
    glDeleteVertexArrays(1, &name);
}

namespace {

// Copies between the back-buffer texture and the surface, with one vertical flip for
// the window's framebuffer; the blit is subject to the scissor test, which is switched off.
void surfaceBlit(Shadow& s, GLuint from, GLuint to, GLint w, GLint h, bool flip)
{
    // The shadow records the change, so later code can see that scissoring is off; it is not
    // switched back on here.
    if (s.raster.scissor) {
        glDisable(GL_SCISSOR_TEST);
        s.raster.scissor = false;
    }
    // Swapping the destination's y bounds mirrors the picture. With h = 600 the destination runs
    // from 600 to 0, so source row 0 lands in row 599. Sizes are equal, so nothing is scaled.
    glBlitNamedFramebuffer(from, to, 0, 0, w, h, 0, flip ? h : 0, w, flip ? 0 : h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// The framebuffer over the back-buffer texture, the other side of those copies; made on
// first use.
GLuint textureFramebuffer(WindowSurface& s)
{
    // Once made, it stays tied to the texture name backBuffer had at that time. It must be deleted
    // and zeroed if that texture is replaced.
    if (!s.textureFramebuffer) {
        glCreateFramebuffers(1, &s.textureFramebuffer);
        glNamedFramebufferTexture(s.textureFramebuffer, GL_COLOR_ATTACHMENT0, s.backBuffer->name, 0);
        glNamedFramebufferReadBuffer(s.textureFramebuffer, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferDrawBuffer(s.textureFramebuffer, GL_COLOR_ATTACHMENT0);
    }
    return s.textureFramebuffer;
}

} // namespace

// Brings the back-buffer texture up to date. surface.current is true while the window's
// framebuffer holds the newer picture; this method and textureToSurface() each copy only when the
// other side is ahead, so repeated calls do nothing.
void Context::surfaceToTexture()
{
    if (!surface.usable || !surface.current)
        return;
    makeCurrent();
    GLResourceData* bb = surface.backBuffer;
    surfaceBlit(shadow, surface.framebuffer, textureFramebuffer(surface), static_cast<GLint>(bb->width),
                static_cast<GLint>(bb->height), surface.flipped);
    surface.current = false;
}

void Context::textureToSurface()
{
    if (!surface.usable || surface.current)
        return;
    makeCurrent();
    GLResourceData* bb = surface.backBuffer;
    surfaceBlit(shadow, textureFramebuffer(surface), surface.framebuffer, static_cast<GLint>(bb->width),
                static_cast<GLint>(bb->height), surface.flipped);
    surface.current = true;
    // The surface has just received a picture that has not been shown yet.
    surface.presented = false;
}

void Context::issueViewport(GLuint i)
{
    const ViewportGL& v = shadow.viewports[i];
    // Shadow viewports count y from the top; a flipped target counts from the bottom. With
    // flipHeight 600, y = 100 and h = 200, GL gets 600 - 100 - 200 = 300.
    glViewportIndexedf(i, v.x, shadow.flipY ? static_cast<float>(shadow.flipHeight) - v.y - v.h : v.y, v.w, v.h);
}

void Context::issueScissor(GLuint i)
{
    const ScissorGL& r = shadow.scissors[i];
    // The same conversion in whole pixels: height 600, y = 10 and h = 50 give 540.
    glScissorIndexed(i, r.x, shadow.flipY ? shadow.flipHeight - r.y - r.h : r.y, r.w, r.h);
}

void Context::setFlipY(bool flip, int height)
{
    // The height matters only while flipping. Going from (true, 600) to (true, 480) continues, but
    // a new height with flip still off returns here.
    if (shadow.flipY == flip && (!flip || shadow.flipHeight == height))
        return;
    shadow.flipY = flip;
    shadow.flipHeight = height;
    // With the origin at the lower left, clip y = +1 is the window's top row.
    glClipControl(flip ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // The stored rectangles stay unflipped, but what GL was given depends on the flip and height,
    // so every slot is sent again.
    for (GLuint i = 0; i < kViewportSlots; ++i) {
        issueViewport(i);
        issueScissor(i);
    }
}

// Returns the framebuffer for a set of attachments, building it on first use. The context owns it:
// callers must not delete it, and it lives until one of its textures goes through deleteTexture()
// or the context is destroyed.
GLuint Context::framebufferFor(const FramebufferKey& key)
{
    auto it = framebuffers_.find(key);
    if (it != framebuffers_.end())
        return it->second;
    GLuint fb = 0;
    glCreateFramebuffers(1, &fb);
    GLenum drawBuffers[kRenderTargetSlots];
    GLsizei count = 0;
    // Empty slots become GL_NONE so that shader output i still reaches slot i. With slots 0 and 2
    // filled, the list is colour 0, none, colour 2 and count is 3.
    for (uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        const Attachment& a = key.color[i];
        if (a.texture) {
            GLenum point = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
            // A layer of 0 or more attaches that single slice. A negative one attaches the whole
            // level, which for array, cube and 3D textures gives a layered framebuffer.
            if (a.layer >= 0) {
                glNamedFramebufferTextureLayer(fb, point, a.texture, a.level, a.layer);
            } else {
                glNamedFramebufferTexture(fb, point, a.texture, a.level);
            }
            drawBuffers[i] = point;
            count = i + 1;
        } else {
            drawBuffers[i] = GL_NONE;
        }
    }
    if (key.depth.texture) {
        GLenum point = key.depthHasStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        if (key.depth.layer >= 0) {
            glNamedFramebufferTextureLayer(fb, point, key.depth.texture, key.depth.level, key.depth.layer);
        } else {
            glNamedFramebufferTexture(fb, point, key.depth.texture, key.depth.level);
        }
    }
    // With depth only, or nothing attached, colour output is switched off explicitly.
    if (count > 0) {
        glNamedFramebufferDrawBuffers(fb, count, drawBuffers);
    } else {
        glNamedFramebufferDrawBuffer(fb, GL_NONE);
    }
    glNamedFramebufferReadBuffer(fb, count > 0 ? GL_COLOR_ATTACHMENT0 : GL_NONE);
    framebuffers_.emplace(key, fb);
    return fb;
}

// Sets earlier errors aside so that a following failedSinceStash() sees only those raised in
// between. The first error is kept for pollError(). Neither method makes the context current, so
// it must be already.
void Context::stashErrors()
{
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
        if (stashedError_ == GL_NO_ERROR)
            stashedError_ = e;
    }
}

// Consumes the errors it finds, so they never show up in pollError(). The loop empties the queue,
// as GL can hold more than one.
bool Context::failedSinceStash()
{
    bool failed = false;
    while (glGetError() != GL_NO_ERROR)
        failed = true;
    return failed;
}

// Returns the oldest known error and clears the rest: a stashed one comes before anything still
// held by GL.
GLenum Context::pollError()
{
    makeCurrent();
    GLenum e = stashedError_;
    stashedError_ = GL_NO_ERROR;
    for (GLenum g = glGetError(); g != GL_NO_ERROR; g = glGetError()) {
        if (e == GL_NO_ERROR)
            e = g;
    }
    return e;
}

// GL accepts only a plain function, so the Context travels in the user pointer that
// setDebugCallback() registers.
void APIENTRY Context::debugThunk(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                  const GLchar* message, const void* user)
{
    const Context* ctx = static_cast<const Context*>(user);
    if (!ctx || !ctx->debugCallback_)
        return;
    DebugMessage m;
    m.source = source;
    m.type = type;
    m.id = id;
    m.severity = severity;
    // Shader compiler errors are still delivered, but not marked as errors.
    m.isError = type == GL_DEBUG_TYPE_ERROR && source != GL_DEBUG_SOURCE_SHADER_COMPILER;
    // The text is copied because GL's buffer is valid only during this call. A negative length is
    // taken to mean a null-terminated string.
    m.text = length >= 0 ? std::string(message, static_cast<size_t>(length)) : std::string(message);
    ctx->debugCallback_(m);
}

// An empty callback turns debug output off. GL keeps a bare pointer to this object, so the
// destructor disables output before anything else.
void Context::setDebugCallback(std::function<void(const DebugMessage&)> callback)
{
    makeCurrent();
    debugCallback_ = std::move(callback);
    if (debugCallback_) {
        glDebugMessageCallback(&Context::debugThunk, this);
        glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
        glEnable(GL_DEBUG_OUTPUT);
        // Makes messages arrive on the calling thread, inside the GL call that caused them;
        // otherwise the driver may deliver them later or from another thread.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    } else {
        glDisable(GL_DEBUG_OUTPUT);
        glDebugMessageCallback(nullptr, nullptr);
    }
}

} // namespace NativeGL
