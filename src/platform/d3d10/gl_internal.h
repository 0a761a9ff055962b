// Internal classes of the OpenGL implementation of the native graphics interface.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d10/d3d10.h"
#include "platform/d3d10/gl_formats.h"
#include "platform/d3d10/gl_headers.h"
#include "platform/d3d10/shader_container.h"

struct SDL_Window;

namespace NativeGL {

// Binding room of the native interface (d3d10.h), the one definition every part of
// this layer uses.
constexpr uint32_t kConstantBufferSlots = D3D10_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
constexpr uint32_t kSamplerSlots = D3D10_COMMONSHADER_SAMPLER_SLOT_COUNT;
constexpr uint32_t kResourceSlots = D3D10_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT;
constexpr uint32_t kVertexBufferSlots = D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT;
constexpr uint32_t kVertexInputSlots = D3D10_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT;
constexpr uint32_t kRenderTargetSlots = D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT;
constexpr uint32_t kStreamOutputSlots = D3D10_SO_BUFFER_SLOT_COUNT;
constexpr uint32_t kViewportSlots = D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;

// ---------------------------------------------------------------------------------
// Reference counting

template <class I> class RefCounted : public I {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override
    {
        uint32_t r = --refs_;
        if (r == 0)
            delete this;
        return r;
    }

protected:
    ~RefCounted() override = default;

private:
    uint32_t refs_ = 1;
};

// Holds one reference on an interface object.
template <class T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* p, bool addRef = true) : p_(p)
    {
        if (p_ && addRef)
            p_->AddRef();
    }
    Ref(const Ref& o) : p_(o.p_)
    {
        if (p_)
            p_->AddRef();
    }
    Ref& operator=(const Ref& o)
    {
        reset(o.p_);
        return *this;
    }
    ~Ref()
    {
        if (p_)
            p_->Release();
    }
    void reset(T* p = nullptr)
    {
        if (p == p_)
            return;
        if (p)
            p->AddRef();
        T* old = p_;
        p_ = p;
        if (old)
            old->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// ---------------------------------------------------------------------------------
// The GL context and what belongs to it

// Attachments of one framebuffer: colour 0-7 and depth-stencil, each a texture name,
// level and layer (-1: the whole level, layered when the texture has layers).
struct Attachment {
    GLuint texture = 0;
    GLint level = 0;
    GLint layer = -1;
    bool operator<(const Attachment& o) const
    {
        if (texture != o.texture)
            return texture < o.texture;
        if (level != o.level)
            return level < o.level;
        return layer < o.layer;
    }
    bool operator==(const Attachment& o) const { return texture == o.texture && level == o.level && layer == o.layer; }
};

struct FramebufferKey {
    std::array<Attachment, kRenderTargetSlots> color{};
    Attachment depth{};
    bool depthHasStencil = false;
    bool operator<(const FramebufferKey& o) const
    {
        for (uint32_t i = 0; i < kRenderTargetSlots; ++i) {
            if (!(color[i] == o.color[i]))
                return color[i] < o.color[i];
        }
        if (!(depth == o.depth))
            return depth < o.depth;
        return depthHasStencil < o.depthHasStencil;
    }
};

// The GL state this layer changes, as last set on the context.
struct BlendGL {
    bool enable[kRenderTargetSlots] = {};
    GLenum srcRGB = GL_ONE, dstRGB = GL_ZERO, srcA = GL_ONE, dstA = GL_ZERO;
    GLenum opRGB = GL_FUNC_ADD, opA = GL_FUNC_ADD;
    uint8_t mask[kRenderTargetSlots] = {15, 15, 15, 15, 15, 15, 15, 15};
    bool alphaToCoverage = false;
};

struct DepthStencilGL {
    bool depthTest = true;
    bool depthWrite = true;
    GLenum depthFunc = GL_LESS;
    bool stencilTest = false;
    GLuint readMask = 0xFF, writeMask = 0xFF;
    GLenum func[2] = {GL_ALWAYS, GL_ALWAYS}; // front, back
    GLenum sfail[2] = {GL_KEEP, GL_KEEP};
    GLenum dfail[2] = {GL_KEEP, GL_KEEP};
    GLenum pass[2] = {GL_KEEP, GL_KEEP};
};

struct RasterGL {
    GLenum polygonMode = GL_FILL;
    bool cull = true;
    GLenum cullFace = GL_BACK;
    GLenum frontFace = GL_CW;
    float biasUnits = 0, biasSlope = 0, biasClamp = 0;
    bool depthClamp = false;
    bool scissor = false;
    bool multisample = false;
    bool lineSmooth = false;
};

struct ViewportGL {
    float x = 0, y = 0, w = 0, h = 0;
    double minDepth = 0, maxDepth = 1;
};

struct ScissorGL {
    GLint x = 0, y = 0;
    GLsizei w = 0, h = 0;
};

struct Shadow {
    BlendGL blend;
    uint8_t colorMask[kRenderTargetSlots] = {15, 15, 15, 15,
                                             15, 15, 15, 15}; // as set in GL (blend mask, or 0 without a pixel shader)
    float blendColor[4] = {0, 0, 0, 0};
    uint32_t sampleMask = 0xFFFFFFFFu;
    DepthStencilGL depth;
    GLint stencilRef = 0;
    RasterGL raster;
    bool rasterizerDiscard = false;
    bool programPointSize = false;
    ViewportGL viewports[kViewportSlots]; // as given (top-left origin)
    ScissorGL scissors[kViewportSlots];
    // Viewports and scissors issued mirrored (bottom-left origin, this height) with the
    // clip origin at the lower left: while the window's own framebuffer is bound.
    bool flipY = false;
    int flipHeight = 0;
    GLuint drawFramebuffer = 0;
    GLuint programs[3] = {0, 0, 0}; // vertex, geometry, fragment stages of the pipeline
    GLuint vertexArray = 0;
    GLuint uniformBuffers[42] = {};
    GLuint unitTexture[96] = {};
    GLuint unitSampler[96] = {};
};

enum class ContextKind { Headless, Window };

class GLResourceData;

// In a window, the swap chain's back buffer lives in two places: its texture and the
// window's own framebuffer. A pass that writes the back buffer alone (one colour
// target, no depth) draws straight into the window's framebuffer, so Present only
// swaps; any other use of the texture (a draw together with other targets or a
// depth buffer, a shader read, a copy, a read-back) first brings the texture up to
// date. Only one of them holds the latest picture at a time; copying between them
// flips it vertically (memory row 0 of the texture is the top, the window's row 0 is
// its bottom). Used only while the window's framebuffer has the back buffer's size
// and the back buffer has one sample.
struct WindowSurface {
    GLResourceData* backBuffer = nullptr; // the swap chain's (not owned)
    bool usable = false;
    bool current = false; // the window's framebuffer holds the latest picture
    // Nothing was drawn into the window's framebuffer since it was presented: what it
    // holds is undefined, as a back buffer's picture is after presenting.
    bool presented = false;
    GLuint textureFramebuffer = 0;
    // Where the surface is: the window's own framebuffer (0, rows from the bottom), or a
    // texture's framebuffer of the pipelined presentation (rows from the top).
    GLuint framebuffer = 0;
    bool flipped = true;
};

class GLDevice;
class GLViewData;

// A clear of a texture target held back until the first draw into that target, where
// it goes into the draw's own framebuffer: the software rasterizer then starts that
// pass from the cleared value instead of running the clear as a pass of its own
// (each framebuffer change ends the driver's pass). Carried out on its own before
// anything else touches the texture (FlushPendingClears).
struct PendingClear {
    Ref<IUnknown> keep; // the view
    GLViewData* view = nullptr;
    bool depthStencil = false;
    float color[4] = {0, 0, 0, 0};
    bool clearDepth = false, clearStencil = false;
    float depth = 1.0f;
    uint8_t stencil = 0;
    GLint x = 0, y = 0; // the part cleared, when not the whole level
    GLsizei w = 0, h = 0;
    bool full = true;
};

class Context {
public:
    // Null on failure, with the reason in *error.
    static std::shared_ptr<Context> CreateHeadless(bool debug, std::string* error);
    static std::shared_ptr<Context> CreateForWindow(SDL_Window* window, bool debug, std::string* error);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void makeCurrent()
    {
        if (current_ != this)
            bind();
    }
    ContextKind kind() const { return kind_; }
    SDL_Window* window() const { return window_; }
    // A window context's second context sharing its objects, for another thread
    // (SDL_GL_MakeCurrent there); null on failure. This context stays current here.
    void* createSharedContext();

    // Deleting GL objects of this context (made current first). Deleting a texture
    // also drops every cached framebuffer that uses it.
    void deleteTexture(GLuint name);
    void deleteBuffer(GLuint name);
    void deleteFramebuffer(GLuint name);
    void deleteProgram(GLuint name);
    void deleteSampler(GLuint name);
    void deleteVertexArray(GLuint name);

    // The framebuffer with exactly these attachments (cached).
    GLuint framebufferFor(const FramebufferKey& key);
    // A framebuffer without attachments, for draws that write no target.
    GLuint emptyFramebuffer() const { return emptyFramebuffer_; }
    GLuint emptyVertexArray() const { return emptyVertexArray_; }
    GLuint pipeline() const { return pipeline_; }
    GLuint transformFeedback() const { return transformFeedback_; }

    // Moves pending GL errors aside so that a creating call can see its own; PollError
    // returns them later.
    void stashErrors();
    // True (and the error consumed) when the calls since stashErrors failed.
    bool failedSinceStash();
    GLenum pollError();

    void setDebugCallback(std::function<void(const DebugMessage&)> callback);

    // Whether the resource is the back buffer that the window's framebuffer stands in for.
    bool isSurface(const GLResourceData* res) const { return surface.usable && res && res == surface.backBuffer; }
    // Copies the window's framebuffer into the back-buffer texture when it holds the
    // latest picture (before the texture is read or drawn into with other targets).
    void surfaceToTexture();
    // The other way: before a draw into the window's framebuffer onto what the texture holds.
    void textureToSurface();
    // Issues viewport and scissor i from the shadow, mirrored while flipY is set.
    void issueViewport(GLuint i);
    void issueScissor(GLuint i);
    // Switches between drawing into textures and into the window's framebuffer
    // (clip origin, mirrored viewports and scissors).
    void setFlipY(bool flip, int height);

    Shadow shadow;
    WindowSurface surface;
    bool hasPolygonOffsetClamp = false;
    void(APIENTRY* polygonOffsetClamp)(GLfloat factor, GLfloat units, GLfloat clamp) = nullptr;
    GLint maxSamples = 1;
    GLint maxTextureSize = 0, max3DTextureSize = 0, maxCubeSize = 0, maxArrayLayers = 0;
    float maxAnisotropy = 1;
    // The device whose calls are being queued for a warm-up batch (gl_warmup.cpp), if any.
    GLDevice* batchingDevice = nullptr;
    // Clears held back, in the order they were made.
    std::vector<PendingClear> pendingClears;

private:
    Context() = default;
    void bind();
    void release();
    bool initGL(std::string* error);
    static void APIENTRY debugThunk(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                    const GLchar* message, const void* user);

    static thread_local Context* current_;
    ContextKind kind_ = ContextKind::Headless;
    void* eglDisplay_ = nullptr;
    void* eglContext_ = nullptr;
    SDL_Window* window_ = nullptr;
    void* sdlContext_ = nullptr;
    GLuint emptyFramebuffer_ = 0;
    GLuint emptyVertexArray_ = 0;
    GLuint pipeline_ = 0;
    GLuint transformFeedback_ = 0;
    std::map<FramebufferKey, GLuint> framebuffers_;
    GLenum stashedError_ = GL_NO_ERROR;
    std::function<void(const DebugMessage&)> debugCallback_;
};

using ContextPtr = std::shared_ptr<Context>;

// ---------------------------------------------------------------------------------
// Resources

class GLResourceData {
public:
    GLResourceData();
    virtual ~GLResourceData();

    ContextPtr ctx;
    // Unique for the life of the process: GL names are reused, so caches of what a
    // vertex array refers to compare serials.
    const uint64_t serial;
    D3D10_RESOURCE_DIMENSION dimension = D3D10_RESOURCE_DIMENSION_UNKNOWN;
    GLuint name = 0;
    GLenum target = 0;  // texture target (GL_TEXTURE_2D, ...); 0 for buffers
    GLenum storage = 0; // GL internal format of a texture
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    uint32_t width = 1, height = 1, depth = 1; // depth: of a 3D texture
    uint32_t layers = 1;                       // array size (6 per cube)
    uint32_t levels = 1;
    uint32_t samples = 1;
    D3D10_USAGE usage = D3D10_USAGE_DEFAULT;
    uint32_t bindFlags = 0, cpuAccess = 0, miscFlags = 0;
    uint32_t byteWidth = 0;    // buffers
    uint64_t streamFilled = 0; // bytes up to the end of what stream output last wrote

    uint32_t levelWidth(uint32_t level) const { return width >> level ? width >> level : 1; }
    uint32_t levelHeight(uint32_t level) const { return height >> level ? height >> level : 1; }
    uint32_t levelDepth(uint32_t level) const { return depth >> level ? depth >> level : 1; }
    bool isTexture() const { return dimension != D3D10_RESOURCE_DIMENSION_BUFFER; }
    bool compressed() const;
};

GLResourceData* AsGL(ID3D10Resource* resource);

template <class I> struct DescOf;
template <> struct DescOf<ID3D10Buffer> {
    using type = D3D10_BUFFER_DESC;
};
template <> struct DescOf<ID3D10Texture1D> {
    using type = D3D10_TEXTURE1D_DESC;
};
template <> struct DescOf<ID3D10Texture2D> {
    using type = D3D10_TEXTURE2D_DESC;
};
template <> struct DescOf<ID3D10Texture3D> {
    using type = D3D10_TEXTURE3D_DESC;
};

template <class I> class GLResource final : public RefCounted<I>, public GLResourceData {
public:
    void GetType(D3D10_RESOURCE_DIMENSION* d) override { *d = dimension; }
    void GetDesc(typename DescOf<I>::type* desc) override;
};

template <> void GLResource<ID3D10Buffer>::GetDesc(D3D10_BUFFER_DESC* desc);
template <> void GLResource<ID3D10Texture1D>::GetDesc(D3D10_TEXTURE1D_DESC* desc);
template <> void GLResource<ID3D10Texture2D>::GetDesc(D3D10_TEXTURE2D_DESC* desc);
template <> void GLResource<ID3D10Texture3D>::GetDesc(D3D10_TEXTURE3D_DESC* desc);

// ---------------------------------------------------------------------------------
// Views

class GLViewData {
public:
    virtual ~GLViewData();
    ContextPtr ctx;
    Ref<ID3D10Resource> resource;
    GLResourceData* res = nullptr;
    GLuint texture = 0; // what is bound or attached: the resource's texture or a view of it
    bool ownsTexture = false;
    GLenum format = 0; // GL internal format read or written through
    GLint level = 0;   // render-target and depth-stencil views
    GLint layer = -1;  // one layer, or -1 for the whole level
    GLuint clearFramebuffer = 0;
};

GLViewData* AsGL(ID3D10View* view);

class GLShaderResourceView final : public RefCounted<ID3D10ShaderResourceView>, public GLViewData {
public:
    void GetResource(ID3D10Resource** r) override;
    void GetDesc(D3D10_SHADER_RESOURCE_VIEW_DESC* d) override { *d = desc; }
    D3D10_SHADER_RESOURCE_VIEW_DESC desc{};
    bool integer = false; // integer texels: read without a sampler object
};

class GLRenderTargetView final : public RefCounted<ID3D10RenderTargetView>, public GLViewData {
public:
    void GetResource(ID3D10Resource** r) override;
    void GetDesc(D3D10_RENDER_TARGET_VIEW_DESC* d) override { *d = desc; }
    D3D10_RENDER_TARGET_VIEW_DESC desc{};
};

class GLDepthStencilView final : public RefCounted<ID3D10DepthStencilView>, public GLViewData {
public:
    void GetResource(ID3D10Resource** r) override;
    void GetDesc(D3D10_DEPTH_STENCIL_VIEW_DESC* d) override { *d = desc; }
    D3D10_DEPTH_STENCIL_VIEW_DESC desc{};
    bool hasStencil = false;
};

// ---------------------------------------------------------------------------------
// Shaders

enum StageIndex { kVertexStage = 0, kGeometryStage = 1, kPixelStage = 2 };

constexpr uint32_t kUnitsPerStage = 32;

class GLShaderData {
public:
    virtual ~GLShaderData();
    ContextPtr ctx;
    StageIndex stage = kVertexStage;
    ShaderContainer container;
    GLuint program = 0;
    struct Sampler {
        GLuint unit;
        uint32_t textureSlot;
        int32_t samplerSlot;
    };
    std::vector<Sampler> samplers;
    // The stage sets each point's size (an output of the semantic PSIZE marked as the
    // point-size built-in): the draw lets shaders size their points.
    bool writesPointSize = false;
    // Stream output (geometry shaders created with it)
    bool streamOut = false;
    // Made from a vertex shader's code: bound as the geometry shader, its program runs
    // in the vertex stage's place (when it is the bound vertex shader's code) with no
    // geometry stage, reads the vertex stage's bindings and captures the vertex
    // outputs in primitives of the draw's topology (feedbackMode is then unused).
    bool capturesVertexStage = false;
    GLenum feedbackMode = GL_POINTS;
    uint32_t bufferCount = 0;
    uint32_t bufferStrides[kStreamOutputSlots] = {};
    // The stream-output declaration it was created with (semantic names held in
    // soSemantics; entries without a name stand for gaps), so that a copy can be made.
    std::vector<D3D10_SO_DECLARATION_ENTRY> soEntries;
    std::vector<std::string> soSemantics;
    uint32_t soStride = 0;
};

template <class I> class GLShader final : public RefCounted<I>, public GLShaderData {};

// ---------------------------------------------------------------------------------
// Input layouts and state objects

class GLInputLayout final : public RefCounted<ID3D10InputLayout> {
public:
    ~GLInputLayout() override;
    ContextPtr ctx;
    GLuint vertexArray = 0;
    struct Attribute {
        GLuint location;
        uint32_t slot;
        uint32_t offset;
    };
    std::vector<Attribute> attributes;
    // What the vertex array has now, per attribute binding (= location).
    struct Binding {
        uint64_t buffer = 0; // serial of the buffer
        GLintptr offset = 0;
        GLsizei stride = 0;
        bool enabled = false;
    };
    Binding bound[kVertexInputSlots];
    uint64_t boundElements = 0; // serial of the index buffer
    // What it was created from, so that a copy can be made: the elements (semantic
    // names held in semantics) and the vertex shader's container.
    std::vector<D3D10_INPUT_ELEMENT_DESC> elements;
    std::vector<std::string> semantics;
    std::vector<uint8_t> shaderBytecode;
};

class GLBlendState final : public RefCounted<ID3D10BlendState> {
public:
    void GetDesc(D3D10_BLEND_DESC* d) override { *d = desc; }
    D3D10_BLEND_DESC desc{};
    BlendGL gl;
};

class GLDepthStencilState final : public RefCounted<ID3D10DepthStencilState> {
public:
    void GetDesc(D3D10_DEPTH_STENCIL_DESC* d) override { *d = desc; }
    D3D10_DEPTH_STENCIL_DESC desc{};
    DepthStencilGL gl;
};

class GLRasterizerState final : public RefCounted<ID3D10RasterizerState> {
public:
    void GetDesc(D3D10_RASTERIZER_DESC* d) override { *d = desc; }
    D3D10_RASTERIZER_DESC desc{};
    RasterGL gl;
};

class GLSamplerState final : public RefCounted<ID3D10SamplerState> {
public:
    ~GLSamplerState() override;
    void GetDesc(D3D10_SAMPLER_DESC* d) override { *d = desc; }
    ContextPtr ctx;
    D3D10_SAMPLER_DESC desc{};
    GLuint sampler = 0;
};

// ---------------------------------------------------------------------------------
// The device

class GLDevice;
HRESULT CreateGLDevice(const ContextPtr& ctx, uint32_t flags, GLDevice** device);
ContextPtr ContextOf(ID3D10Device* device);

// Shared with the swap chain: creating the back buffer.
HRESULT CreateTexture2DOn(GLDevice* device, const D3D10_TEXTURE2D_DESC& desc, ID3D10Texture2D** out);

// Remembers the last shader compile or link log of this thread.
void SetLastShaderLog(std::string log);

// Carries out the calls queued on the context's batching device, if any, in order and
// on this thread (gl_warmup.cpp): before anything reads what they write or presents.
void DrainBatch(Context& ctx);
// Carries out the held-back clears on their own, in order (gl_device_data.cpp). Called
// by DrainBatch, so everything that drains a batch first also sees the clears.
// With only, just the clears of that resource (the others keep waiting).
void FlushPendingClears(Context& ctx, const GLResourceData* only = nullptr);
// One clear into fb: into its colour draw buffer slot, or its depth-stencil.
void IssueClear(Context& ctx, const PendingClear& clear, GLuint fb, GLint slot);
// The same through the view's own framebuffer.
void IssueClearAlone(Context& ctx, const PendingClear& clear);
// For tests: while false, warm-up batches can make no worker context, as on a driver
// without headless contexts.
void SetWorkerContextsAllowed(bool allowed);

// ---------------------------------------------------------------------------------
// Helpers shared by the device's source files (defined in gl_device.cpp)

// Whether a and b are the same text, ignoring case (semantic names).
bool sameText(const char* a, const std::string& b);
// Writes a region of one subresource. Positions and sizes are in texels; for arrays
// and cubes `layer` is the slice, for 3D textures z / d address depth slices.
void uploadRegion(const GLResourceData& t, uint32_t level, uint32_t layer, uint32_t x, uint32_t y, uint32_t z,
                  uint32_t w, uint32_t h, uint32_t d, const uint8_t* data, uint32_t rowPitch, uint32_t slicePitch);
// The bytes uploadRegion reads from its source for a region of w x h x d texels.
size_t UploadSourceBytes(const GLResourceData& t, uint32_t w, uint32_t h, uint32_t d, uint32_t rowPitch,
                         uint32_t slicePitch);
// Integer textures are complete only with nearest filtering; their reads go through
// the texture's own filters (no sampler object is bound with them).
void nearestOnly(GLuint texture);
// Says on standard error that a call without a result did nothing, and why: one line
// the first time each call refuses for each reason (detail is that time's particulars).
void ReportRefused(const char* call, const char* reason, const std::string& detail);

} // namespace NativeGL
