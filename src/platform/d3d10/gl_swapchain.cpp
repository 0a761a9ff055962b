// Start-up (factory, adapter, device and swap chain), presentation and the tools
// beyond the device interface.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/d3d10/backend.h"
#include "platform/d3d10/gl_device.h"

namespace NativeGL {

namespace {

thread_local std::string gLastDeviceError;

class GLAdapter final : public RefCounted<IDXGIAdapter> {};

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

HRESULT ReadWindowPixels(IDXGISwapChain* swapChain, std::vector<uint8_t>& rgba, uint32_t* width, uint32_t* height)
{
    auto* chain = dynamic_cast<GLSwapChain*>(swapChain);
    if (!chain || chain->ctx->kind() != ContextKind::Window)
        return E_INVALIDARG;
    Context& ctx = *chain->ctx;
    DrainBatch(ctx);
    ctx.makeCurrent();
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
