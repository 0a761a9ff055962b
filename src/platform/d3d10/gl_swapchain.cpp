// Start-up (factory, adapter, device and swap chain), presentation and the tools
// beyond the device interface.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/d3d10/backend.h"
#include "platform/d3d10/gl_device.h"

namespace NativeGL {

namespace {

thread_local std::string gLastDeviceError;

class GLAdapter final : public RefCounted<IDXGIAdapter> {};

// Set while a shared-memory segment is being attached: the X server refuses it, for
// example, when it runs on another machine.
bool gShmRefused = false;
int noteShmRefusal(Display*, XErrorEvent*)
{
    gShmRefused = true;
    return 0;
}

// Puts pictures into an X11 window through two shared-memory images, on a connection
// of its own: a put is one short request, the server copies the pixels while the
// program goes on, and an image is reused only once the server is done with it.
class ShmWindow {
public:
    // Null, with the reason, when the window is not on X11, the server has no shared
    // memory or the window's pixels are not 32-bit BGRX.
    static std::unique_ptr<ShmWindow> Create(SDL_Window* window, int width, int height, std::string* why)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
            *why = "the window is not an X11 window";
            return nullptr;
        }
        std::unique_ptr<ShmWindow> w(new ShmWindow());
        w->width_ = width;
        w->height_ = height;
        w->window_ = info.info.x11.window;
        w->display_ = XOpenDisplay(DisplayString(info.info.x11.display));
        if (!w->display_) {
            *why = "cannot open a second connection to the X server";
            return nullptr;
        }
        int major = 0, minor = 0;
        Bool pixmaps = False;
        if (!XShmQueryVersion(w->display_, &major, &minor, &pixmaps)) {
            *why = "the X server has no shared-memory extension";
            return nullptr;
        }
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(w->display_, w->window_, &attributes) || !attributes.visual ||
            attributes.visual->red_mask != 0xFF0000 || attributes.visual->green_mask != 0xFF00 ||
            attributes.visual->blue_mask != 0xFF) {
            *why = "the window's pixels are not 8-bit BGR";
            return nullptr;
        }
        for (int i = 0; i < 2; ++i) {
            XShmSegmentInfo& s = w->segments_[i];
            s.shmid = -1;
            XImage* image =
                XShmCreateImage(w->display_, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                                nullptr, &s, static_cast<unsigned>(width), static_cast<unsigned>(height));
            w->images_[i] = image;
            if (!image || image->bits_per_pixel != 32 || image->bytes_per_line != width * 4 ||
                image->byte_order != LSBFirst) {
                *why = "the window's pixels are not 32-bit words";
                return nullptr;
            }
            s.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
            if (s.shmid < 0) {
                *why = "no shared-memory segment";
                return nullptr;
            }
            s.shmaddr = image->data = static_cast<char*>(shmat(s.shmid, nullptr, 0));
            if (s.shmaddr == reinterpret_cast<char*>(-1)) {
                s.shmaddr = image->data = nullptr;
                *why = "the shared-memory segment cannot be mapped";
                return nullptr;
            }
            s.readOnly = True;
            XSync(w->display_, False);
            gShmRefused = false;
            auto previous = XSetErrorHandler(noteShmRefusal);
            const Status attached = XShmAttach(w->display_, &s);
            XSync(w->display_, False);
            XSetErrorHandler(previous);
            // Gone as soon as both sides let go of it.
            shmctl(s.shmid, IPC_RMID, nullptr);
            if (!attached || gShmRefused) {
                *why = "the X server cannot attach shared memory";
                return nullptr;
            }
            w->attached_[i] = true;
        }
        w->gc_ = XCreateGC(w->display_, w->window_, 0, nullptr);
        return w;
    }

    ~ShmWindow()
    {
        if (!display_)
            return;
        XSync(display_, False);
        for (int i = 0; i < 2; ++i) {
            if (attached_[i])
                XShmDetach(display_, &segments_[i]);
            if (images_[i]) {
                images_[i]->data = nullptr;
                XDestroyImage(images_[i]);
            }
            if (segments_[i].shmaddr)
                shmdt(segments_[i].shmaddr);
        }
        if (gc_)
            XFreeGC(display_, gc_);
        XCloseDisplay(display_);
    }

    // Image i's pixels (BGRX, rows top first), once the server is done with its last put.
    uint8_t* pixels(int i)
    {
        if (busy_[i]) {
            XSync(display_, False);
            busy_[0] = busy_[1] = false;
        }
        return reinterpret_cast<uint8_t*>(images_[i]->data);
    }

    void put(int i)
    {
        XShmPutImage(display_, window_, gc_, images_[i], 0, 0, 0, 0, static_cast<unsigned>(width_),
                     static_cast<unsigned>(height_), False);
        XFlush(display_);
        busy_[i] = true;
    }

    size_t bytes() const { return static_cast<size_t>(width_) * height_ * 4; }

private:
    ShmWindow() = default;
    Display* display_ = nullptr;
    ::Window window_ = 0;
    GC gc_ = nullptr;
    int width_ = 0, height_ = 0;
    XShmSegmentInfo segments_[2] = {};
    XImage* images_[2] = {nullptr, nullptr};
    bool attached_[2] = {false, false};
    bool busy_[2] = {false, false};
};

// The pipelined presentation: the frames are drawn in turn into two textures that take
// the window framebuffer's place. Present ends frame N with a fence and hands it to a
// thread of its own with a second context sharing the textures: it waits for that
// fence alone, reads the picture into a shared-memory image and puts it into the
// window. Meanwhile the program issues frame N + 1 into the other texture, once the
// thread is done reading frame N - 1 from it. (A read-back on the drawing context
// would wait for all of its queued work, frame N + 1's passes included.)
class Pipeline {
public:
    // Null, with the reason, when the window cannot be presented to this way.
    static std::unique_ptr<Pipeline> Create(Context& ctx, int width, int height, std::string* why)
    {
        std::unique_ptr<Pipeline> p(new Pipeline());
        p->window_ = ShmWindow::Create(ctx.window(), width, height, why);
        if (!p->window_)
            return nullptr;
        p->sdlWindow_ = ctx.window();
        p->shared_ = ctx.createSharedContext();
        if (!p->shared_) {
            *why = std::string("no second context: ") + SDL_GetError();
            return nullptr;
        }
        glCreateTextures(GL_TEXTURE_2D, 2, p->textures);
        glCreateFramebuffers(2, p->framebuffers);
        for (int i = 0; i < 2; ++i) {
            glTextureStorage2D(p->textures[i], 1, GL_RGBA8, width, height);
            glNamedFramebufferTexture(p->framebuffers[i], GL_COLOR_ATTACHMENT0, p->textures[i], 0);
            glNamedFramebufferReadBuffer(p->framebuffers[i], GL_COLOR_ATTACHMENT0);
            glNamedFramebufferDrawBuffer(p->framebuffers[i], GL_COLOR_ATTACHMENT0);
        }
        // The textures exist for the other context once this one has sent its calls.
        glFinish();
        p->thread_ = std::thread([raw = p.get()] { raw->run(); });
        return p;
    }

    // Joins the thread once it has shown what it was given; the GL objects are the
    // caller's to delete (on the drawing context).
    ~Pipeline()
    {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stop_ = true;
            }
            wake_.notify_all();
            thread_.join();
        }
        if (shared_)
            SDL_GL_DeleteContext(static_cast<SDL_GLContext>(shared_));
    }

    // Hands over the frame drawn into texture i with its fence (flushed), once the
    // thread is done with the frame before, in the other texture, which the next frame
    // draws into.
    void submit(int i, GLsync fence)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return job_ < 0; });
        job_ = i;
        fence_ = fence;
        ++submitted_;
        wake_.notify_all();
    }

    // Waits until everything handed over is in the window.
    void drain()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return shown_ == submitted_; });
    }

    GLuint textures[2] = {0, 0}, framebuffers[2] = {0, 0};
    int current = 0; // the texture the frame draws into

private:
    Pipeline() = default;

    void run()
    {
        SDL_GL_MakeCurrent(sdlWindow_, static_cast<SDL_GLContext>(shared_));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || job_ >= 0; });
            if (job_ < 0)
                break;
            const int i = job_;
            GLsync fence = fence_;
            lock.unlock();
            while (glClientWaitSync(fence, 0, 1000000000) == GL_TIMEOUT_EXPIRED) {
            }
            glDeleteSync(fence);
            uint8_t* pixels = window_->pixels(i);
            glGetTextureImage(textures[i], 0, GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(window_->bytes()),
                              pixels);
            window_->put(i);
            lock.lock();
            job_ = -1;
            ++shown_;
            idle_.notify_all();
        }
        lock.unlock();
        SDL_GL_MakeCurrent(sdlWindow_, nullptr);
    }

    std::unique_ptr<ShmWindow> window_;
    SDL_Window* sdlWindow_ = nullptr;
    void* shared_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    int job_ = -1; // the texture handed over and not yet read
    GLsync fence_ = nullptr;
    bool stop_ = false;
    uint64_t submitted_ = 0, shown_ = 0;
};

class GLFactory final : public RefCounted<IDXGIFactory> {
public:
    HRESULT EnumAdapters(uint32_t index, IDXGIAdapter** adapter) override
    {
        if (!adapter)
            return E_INVALIDARG;
        *adapter = nullptr;
        if (index > 0)
            return DXGI_ERROR_NOT_FOUND;
        *adapter = new GLAdapter();
        return S_OK;
    }
};

class GLSwapChain final : public RefCounted<IDXGISwapChain> {
public:
    ~GLSwapChain() override
    {
        ctx->makeCurrent();
        stopPipeline();
        if (ctx->surface.backBuffer == AsGL(backBuffer.get())) {
            ctx->deleteFramebuffer(ctx->surface.textureFramebuffer);
            ctx->surface = WindowSurface();
        }
        ctx->deleteFramebuffer(readFramebuffer);
        ctx->deleteFramebuffer(resolveFramebuffer);
        ctx->deleteTexture(resolveTexture);
    }

    HRESULT GetBuffer(uint32_t index, ID3D10Texture2D** buffer) override
    {
        if (!buffer)
            return E_INVALIDARG;
        *buffer = nullptr;
        if (index != 0)
            return DXGI_ERROR_INVALID_CALL;
        backBuffer->AddRef();
        *buffer = backBuffer.get();
        return S_OK;
    }

    HRESULT Present(uint32_t syncInterval, uint32_t flags) override
    {
        DrainBatch(*ctx);
        ctx->makeCurrent();
        if (ctx->kind() == ContextKind::Headless) {
            glFlush();
            return S_OK;
        }
        WindowSurface& surface = ctx->surface;
        if (pipeline) {
            if (presentPipelined())
                return S_OK;
            // The window changed size: the swap from now on.
            stopPipeline();
        }
        if (!surface.usable || !surface.current) {
            // The blit is subject to the scissor test; switch it off (the next draw restores it).
            Shadow& s = ctx->shadow;
            if (s.raster.scissor) {
                glDisable(GL_SCISSOR_TEST);
                s.raster.scissor = false;
            }
            blitToWindow();
        }
        const int interval = syncInterval > 0 ? 1 : 0;
        if (interval != swapInterval) {
            SDL_GL_SetSwapInterval(interval);
            swapInterval = interval;
        }
        SDL_GL_SwapWindow(ctx->window());
        // What the window's framebuffer holds after a swap is undefined, as a back buffer's
        // picture is after presenting; the next frame draws it anew.
        updateSurface();
        surface.current = surface.usable;
        surface.presented = surface.usable;
        return S_OK;
    }

    bool presentPipelined()
    {
        WindowSurface& surface = ctx->surface;
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(ctx->window(), &dw, &dh);
        GLResourceData* bb = AsGL(backBuffer.get());
        if (dw != static_cast<int>(bb->width) || dh != static_cast<int>(bb->height))
            return false;
        Pipeline& p = *pipeline;
        // The frame's picture into its texture, when it was drawn into the back buffer's.
        if (!surface.current)
            ctx->textureToSurface();
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        p.submit(p.current, fence);
        p.current = 1 - p.current;
        surface.framebuffer = p.framebuffers[p.current];
        // What the surface holds is undefined, as after a swap; the next frame draws anew.
        surface.current = true;
        surface.presented = true;
        return true;
    }

public:
    // Switches to the pipelined presentation; false (and the swap stays) when it is not
    // to be had: a headless or multisampled back buffer, a window of another size than
    // the back buffer, a renderer that is not the CPU's, or an X server without shared
    // memory.
    bool startPipeline(std::string* why)
    {
        std::string reason;
        why = why ? why : &reason;
        if (pipeline)
            return true;
        if (ctx->kind() != ContextKind::Window) {
            *why = "no window";
            return false;
        }
        DrainBatch(*ctx);
        ctx->makeCurrent();
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        if (!renderer || (!std::strstr(renderer, "llvmpipe") && !std::strstr(renderer, "softpipe"))) {
            *why = "the renderer is not a software one";
            return false;
        }
        updateSurface();
        WindowSurface& surface = ctx->surface;
        if (!surface.usable) {
            *why = "the window is not the back buffer's size, or the back buffer is multisampled";
            return false;
        }
        GLResourceData* bb = AsGL(backBuffer.get());
        const int w = static_cast<int>(bb->width), h = static_cast<int>(bb->height);
        // The picture so far into the back buffer's texture, from where it goes on.
        ctx->surfaceToTexture();
        pipeline = Pipeline::Create(*ctx, w, h, why);
        if (!pipeline)
            return false;
        surface.framebuffer = pipeline->framebuffers[0];
        surface.flipped = false;
        surface.current = false;
        return true;
    }

    // Back to the swap: the frame waiting is shown first.
    void stopPipeline()
    {
        if (!pipeline)
            return;
        ctx->makeCurrent();
        WindowSurface& surface = ctx->surface;
        pipeline->drain();
        ctx->surfaceToTexture();
        const std::unique_ptr<Pipeline> p = std::move(pipeline);
        for (int i = 0; i < 2; ++i) {
            ctx->deleteFramebuffer(p->framebuffers[i]);
            ctx->deleteTexture(p->textures[i]);
        }
        surface.framebuffer = 0;
        surface.flipped = true;
        surface.current = false;
    }

    bool pipelined() const { return pipeline != nullptr; }
    // The texture holding the latest picture while pipelined.
    GLuint pipelineTexture() const { return pipeline ? pipeline->textures[pipeline->current] : 0; }

private:
    std::unique_ptr<Pipeline> pipeline;

public:
    // Draws straight into the window's framebuffer only while it is the back buffer's
    // size (in a window of another size, or full screen, Present scales) and the back
    // buffer has one sample.
    void updateSurface()
    {
        GLResourceData* bb = AsGL(backBuffer.get());
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(ctx->window(), &dw, &dh);
        WindowSurface& surface = ctx->surface;
        const bool usable = bb->samples == 1 && dw == static_cast<int>(bb->width) && dh == static_cast<int>(bb->height);
        if (surface.usable && !usable)
            ctx->surfaceToTexture();
        surface.backBuffer = bb;
        surface.usable = usable;
    }

    // Draws the back buffer into the window's framebuffer: one vertical flip (memory row
    // 0 of the back buffer is its top, the window's row 0 its bottom), scaled to fit.
    void blitToWindow()
    {
        GLResourceData* bb = AsGL(backBuffer.get());
        const GLint w = static_cast<GLint>(bb->width), h = static_cast<GLint>(bb->height);
        if (!readFramebuffer) {
            glCreateFramebuffers(1, &readFramebuffer);
            glNamedFramebufferTexture(readFramebuffer, GL_COLOR_ATTACHMENT0, bb->name, 0);
            glNamedFramebufferReadBuffer(readFramebuffer, GL_COLOR_ATTACHMENT0);
        }
        GLuint source = readFramebuffer;
        if (bb->samples > 1) {
            if (!resolveFramebuffer) {
                glCreateTextures(GL_TEXTURE_2D, 1, &resolveTexture);
                glTextureStorage2D(resolveTexture, 1, bb->storage, w, h);
                glCreateFramebuffers(1, &resolveFramebuffer);
                glNamedFramebufferTexture(resolveFramebuffer, GL_COLOR_ATTACHMENT0, resolveTexture, 0);
                glNamedFramebufferReadBuffer(resolveFramebuffer, GL_COLOR_ATTACHMENT0);
                glNamedFramebufferDrawBuffer(resolveFramebuffer, GL_COLOR_ATTACHMENT0);
            }
            glBlitNamedFramebuffer(readFramebuffer, resolveFramebuffer, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                                   GL_NEAREST);
            source = resolveFramebuffer;
        }
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(ctx->window(), &dw, &dh);
        glBlitNamedFramebuffer(source, 0, 0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                               (dw == w && dh == h) ? GL_NEAREST : GL_LINEAR);
    }

    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* d) override
    {
        if (!d)
            return E_INVALIDARG;
        *d = desc;
        return S_OK;
    }

    ContextPtr ctx;
    DXGI_SWAP_CHAIN_DESC desc{};
    Ref<ID3D10Texture2D> backBuffer;
    GLuint readFramebuffer = 0, resolveFramebuffer = 0, resolveTexture = 0;
    int swapInterval = -1;
};

HRESULT fail(HRESULT hr, const std::string& why)
{
    gLastDeviceError = why;
    return hr;
}

} // namespace

void SetLastDeviceError(std::string error)
{
    gLastDeviceError = std::move(error);
}
std::string GetLastDeviceError()
{
    return gLastDeviceError;
}

HRESULT CreateDXGIFactory(IDXGIFactory** factory)
{
    if (Recorder* r = GetRecordingBackend())
        return RecordingCreateDXGIFactory(*r, factory);
    if (!factory)
        return E_INVALIDARG;
    *factory = new GLFactory();
    return S_OK;
}

HRESULT D3D10CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType, void* software,
                                      uint32_t flags, uint32_t sdkVersion, DXGI_SWAP_CHAIN_DESC* desc,
                                      IDXGISwapChain** swapChain, ID3D10Device** device)
{
    if (Recorder* r = GetRecordingBackend())
        return RecordingCreateDeviceAndSwapChain(*r, adapter, driverType, flags, sdkVersion, desc, swapChain, device);
    if (swapChain)
        *swapChain = nullptr;
    if (device)
        *device = nullptr;
    gLastDeviceError.clear();
    if (!desc || !swapChain || !device)
        return fail(E_INVALIDARG, "missing description or result pointer");
    if (sdkVersion != D3D10_SDK_VERSION)
        return fail(E_INVALIDARG, "unexpected SDK version");
    if (adapter && !dynamic_cast<GLAdapter*>(adapter))
        return fail(E_INVALIDARG, "adapter of another backend");
    if (desc->SampleDesc.Count < 1)
        return fail(E_INVALIDARG, "sample count below 1");
    SDL_Window* window = static_cast<SDL_Window*>(desc->OutputWindow);
    DXGI_SWAP_CHAIN_DESC d = *desc;
    if (window && (d.BufferDesc.Width == 0 || d.BufferDesc.Height == 0)) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        d.BufferDesc.Width = static_cast<uint32_t>(std::max(w, 1));
        d.BufferDesc.Height = static_cast<uint32_t>(std::max(h, 1));
    }
    if (d.BufferDesc.Width == 0 || d.BufferDesc.Height == 0)
        return fail(E_INVALIDARG, "empty back buffer");

    std::string error;
    const bool debug = (flags & D3D10_CREATE_DEVICE_DEBUG) != 0;
    ContextPtr ctx = window ? Context::CreateForWindow(window, debug, &error) : Context::CreateHeadless(debug, &error);
    if (!ctx)
        return fail(E_FAIL, error);

    auto* dev = new GLDevice(ctx);
    dev->creationFlags = flags;
    D3D10_TEXTURE2D_DESC bd{};
    bd.Width = d.BufferDesc.Width;
    bd.Height = d.BufferDesc.Height;
    bd.MipLevels = 1;
    bd.ArraySize = 1;
    bd.Format = d.BufferDesc.Format;
    bd.SampleDesc = {d.SampleDesc.Count, 0};
    bd.Usage = D3D10_USAGE_DEFAULT;
    bd.BindFlags = D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE;
    ID3D10Texture2D* backBuffer = nullptr;
    HRESULT hr = dev->CreateTexture2D(&bd, nullptr, &backBuffer);
    if (FAILED(hr)) {
        dev->Release();
        return fail(hr, "the back buffer's format or size cannot be rendered to");
    }
    auto* chain = new GLSwapChain();
    chain->ctx = ctx;
    chain->desc = d;
    chain->backBuffer.reset(backBuffer);
    backBuffer->Release();
    if (window && !d.Windowed)
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (window) {
        chain->updateSurface();
        // The texture holds the back buffer's (empty) picture until the first pass into it.
        ctx->surface.current = false;
    }
    *swapChain = chain;
    *device = dev;
    return S_OK;
}

ContextPtr ContextOf(ID3D10Device* device)
{
    auto* d = dynamic_cast<GLDevice*>(device);
    return d ? d->ctx : nullptr;
}

HRESULT ReadSubresource(ID3D10Device* device, ID3D10Resource* resource, uint32_t subresource,
                        std::vector<uint8_t>& data, SubresourceLayout* layout)
{
    ContextPtr ctx = ContextOf(device);
    if (!ctx)
        return RecordingReadSubresource(device, resource, subresource, data, layout);
    GLResourceData* res = AsGL(resource);
    if (!res || res->ctx != ctx)
        return E_INVALIDARG;
    DrainBatch(*ctx);
    ctx->makeCurrent();
    if (res == ctx->surface.backBuffer)
        ctx->surfaceToTexture();
    SubresourceLayout l;
    if (!res->isTexture()) {
        if (subresource != 0)
            return E_INVALIDARG;
        data.resize(res->byteWidth);
        glGetNamedBufferSubData(res->name, 0, res->byteWidth, data.data());
        l = {res->byteWidth, 1, 1, res->byteWidth, res->byteWidth};
        if (layout)
            *layout = l;
        return S_OK;
    }
    if (res->samples > 1)
        return E_INVALIDARG;
    const uint32_t level = subresource % res->levels, layer = subresource / res->levels;
    if (layer >= (res->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D ? 1u : res->layers))
        return E_INVALIDARG;
    const uint32_t w = res->levelWidth(level);
    const uint32_t h = res->target == GL_TEXTURE_1D_ARRAY || res->target == GL_TEXTURE_1D ? 1 : res->levelHeight(level);
    const uint32_t d = res->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D ? res->levelDepth(level) : 1;
    const GLint yoff = res->target == GL_TEXTURE_1D_ARRAY ? static_cast<GLint>(layer) : 0;
    const GLint zoff = (res->target == GL_TEXTURE_1D_ARRAY || res->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D)
                           ? 0
                           : static_cast<GLint>(layer);
    const FormatInfo* info = GetFormatInfo(res->format);
    ctx->stashErrors();
    if (info && info->compressed) {
        const uint32_t row = ((w + 3) / 4) * info->bytes, rows = (h + 3) / 4;
        data.resize(static_cast<size_t>(row) * rows);
        glGetCompressedTextureSubImage(res->name, level, 0, 0, zoff, static_cast<GLsizei>((w + 3) & ~3u),
                                       static_cast<GLsizei>((h + 3) & ~3u), 1, static_cast<GLsizei>(data.size()),
                                       data.data());
        l = {w, h, 1, row, row * rows};
    } else {
        GLenum fmt = 0, type = 0;
        uint32_t bpp = 0;
        if (IsDepthFormat(res->storage)) {
            fmt = GL_DEPTH_COMPONENT, type = GL_FLOAT, bpp = 4;
        } else if (res->format == DXGI_FORMAT_B8G8R8A8_UNORM) {
            fmt = GL_BGRA, type = GL_UNSIGNED_BYTE, bpp = 4;
        } else if (!PixelTransferFor(res->storage, &fmt, &type, &bpp)) {
            return E_INVALIDARG;
        }
        data.resize(static_cast<size_t>(w) * h * d * bpp);
        glGetTextureSubImage(res->name, level, 0, yoff, zoff, w, h, d, fmt, type, static_cast<GLsizei>(data.size()),
                             data.data());
        l = {w, h, d, w * bpp, w * h * bpp};
    }
    if (ctx->failedSinceStash())
        return E_FAIL;
    if (layout)
        *layout = l;
    return S_OK;
}

bool PipelinePresentation(IDXGISwapChain* swapChain, std::string* why)
{
    auto* chain = dynamic_cast<GLSwapChain*>(swapChain);
    if (!chain) {
        if (why)
            *why = "not a swap chain of the OpenGL layer";
        return false;
    }
    return chain->startPipeline(why);
}

HRESULT ReadWindowPixels(IDXGISwapChain* swapChain, std::vector<uint8_t>& rgba, uint32_t* width, uint32_t* height)
{
    auto* chain = dynamic_cast<GLSwapChain*>(swapChain);
    if (!chain || chain->ctx->kind() != ContextKind::Window)
        return E_INVALIDARG;
    Context& ctx = *chain->ctx;
    DrainBatch(ctx);
    ctx.makeCurrent();
    if (chain->pipelined()) {
        // The latest picture, in the texture the surface is (rows top first).
        if (!ctx.surface.current)
            ctx.textureToSurface();
        const GLResourceData* bb = ctx.surface.backBuffer;
        rgba.resize(static_cast<size_t>(bb->width) * bb->height * 4);
        glGetTextureImage(chain->pipelineTexture(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(rgba.size()),
                          rgba.data());
        if (width)
            *width = bb->width;
        if (height)
            *height = bb->height;
        return S_OK;
    }
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(ctx.window(), &w, &h);
    if (w <= 0 || h <= 0)
        return E_FAIL;
    Shadow& s = ctx.shadow;
    // Drawn straight into the window: its framebuffer holds the picture (after a swap,
    // as the swap left it: Mesa's software drivers keep it).
    const bool direct = ctx.surface.usable && ctx.surface.current;
    if (!direct) {
        if (s.raster.scissor) {
            glDisable(GL_SCISSOR_TEST);
            s.raster.scissor = false;
        }
        chain->blitToWindow();
    }
    std::vector<uint8_t> raw(static_cast<size_t>(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    glReadBuffer(GL_BACK); // what copies out of the window's framebuffer read
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.drawFramebuffer);
    // GL reads the bottom row first.
    rgba.resize(raw.size());
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(&rgba[static_cast<size_t>(y) * row], &raw[static_cast<size_t>(h - 1 - y) * row], row);
    if (width)
        *width = static_cast<uint32_t>(w);
    if (height)
        *height = static_cast<uint32_t>(h);
    return S_OK;
}

void SetDebugCallback(ID3D10Device* device, std::function<void(const DebugMessage&)> callback)
{
    if (ContextPtr ctx = ContextOf(device))
        ctx->setDebugCallback(std::move(callback));
}

uint32_t PollGLError(ID3D10Device* device)
{
    ContextPtr ctx = ContextOf(device);
    if (ctx)
        DrainBatch(*ctx);
    return ctx ? ctx->pollError() : 0;
}

void MakeCurrent(ID3D10Device* device)
{
    if (ContextPtr ctx = ContextOf(device)) {
        DrainBatch(*ctx);
        ctx->makeCurrent();
    }
}

void Finish(ID3D10Device* device)
{
    if (ContextPtr ctx = ContextOf(device)) {
        DrainBatch(*ctx);
        ctx->makeCurrent();
        glFinish();
    }
}

} // namespace NativeGL
