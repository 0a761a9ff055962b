/*
 * Builds the native device, swap chain, back buffer and depth buffer in one constructor, then
 * makes buffers, textures and views on top of them. The two CreateGraphicsDevice functions check
 * their arguments and feed that constructor, one with a window and one headless. Construction
 * failures and normal destruction share releaseAll, which therefore has to cope with a half-built
 * device. BoundState remembers bindings by bare address, so an entry has to be emptied when its
 * object dies or its binding goes stale.
 */
#include "rastel/dx10/device.h"

#include <SDL2/SDL.h>

#include <vector>

#include "quor/exception.h"
#include "quor/sdlwindow.h"
#include "rastel/dx10/buffer.h"
#include "rastel/dx10/formats.h"
#include "rastel/dx10/texture.h"
#include "rastel/dx10/view.h"
#include "rastel/output.h"

namespace Rastel {

using namespace NativeGL;

static const char* const kConstructor = "Rastel::DX10Device::DX10Device";

// ---------------------------------------------------------------------------------
// BoundState

void BoundState::Clear()
{
    CurrentDrawOutput = nullptr;
    CurrentStreamOutput = nullptr;
    BlendState = nullptr;
    DepthStencilState = nullptr;
    RasterizerState = nullptr;
    Topology = D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED;
    IndexBuffer = nullptr;
    for (int i = 0; i < VertexSlotCount; ++i)
        VertexBuffers[i] = nullptr;
    InputLayout = nullptr;
}

// Compares addresses only and never follows the pointer, so outputs and native objects can share
// this one function. Topology is a value rather than an object and stays as it was.
void BoundState::ClearIfBound(const void* object)
{
    // Null also marks an empty entry, so a null object has nothing to clear.
    if (!object)
        return;
    if (CurrentDrawOutput == object)
        CurrentDrawOutput = nullptr;
    if (CurrentStreamOutput == object)
        CurrentStreamOutput = nullptr;
    if (BlendState == object)
        BlendState = nullptr;
    if (DepthStencilState == object)
        DepthStencilState = nullptr;
    if (RasterizerState == object)
        RasterizerState = nullptr;
    if (IndexBuffer == object)
        IndexBuffer = nullptr;
    // One buffer may sit in several slots, so the search goes on after a match.
    for (int i = 0; i < VertexSlotCount; ++i)
        if (VertexBuffers[i] == object)
            VertexBuffers[i] = nullptr;
    if (InputLayout == object)
        InputLayout = nullptr;
}

// ---------------------------------------------------------------------------------
// Creation

GraphicsDevice* CreateGraphicsDevice(Quor::Window* window, bool fullscreen, int refreshRate, int multiSamples,
                                     int multiSampleQuality)
{
    // Tested before the window, so a bad sample count is the error reported even when window is
    // null too.
    if (multiSamples < 1)
        QUOR_THROW_IN("Rastel::CreateGraphicsDevice", Quor::Exception, "multiSamples must be at least 1");
    if (!window)
        QUOR_THROW_IN("Rastel::CreateGraphicsDevice", Quor::NullPointerException);
    // The cast gives null for any other kind of window. The handle inside is tested as well,
    // because the device constructor takes a null handle to mean headless.
    Quor::SDLWindow* sdlWindow = dynamic_cast<Quor::SDLWindow*>(window);
    if (!sdlWindow || !sdlWindow->GetSDLWindow())
        QUOR_THROW_IN("Rastel::CreateGraphicsDevice", Quor::Exception, "The window has no native window to present to");
    int width = 0, height = 0;
    window->GetClientSize(width, height);
    return new DX10Device(sdlWindow->GetSDLWindow(), width, height, fullscreen, refreshRate, multiSamples,
                          multiSampleQuality);
}

GraphicsDevice* CreateGraphicsDevice(int width, int height, int multiSamples, int multiSampleQuality)
{
    if (multiSamples < 1)
        QUOR_THROW_IN("Rastel::CreateGraphicsDevice", Quor::Exception, "multiSamples must be at least 1");
    // The null window selects the headless device; full screen and refresh rate have no meaning
    // there, so they go in as false and 0.
    return new DX10Device(nullptr, width, height, false, 0, multiSamples, multiSampleQuality);
}

// The steps depend on each other in order: views need their textures, and the default output needs
// both views. The native pointers start as null so that releaseAll can tell how far construction
// got.
DX10Device::DX10Device(void* nativeWindow, int width, int height, bool fullscreen, int refreshRate,
                       int multiSamples, int multiSampleQuality)
    : mDevice(nullptr), mSwapChain(nullptr), mBackBuffer(nullptr), mBackBufferView(nullptr),
      mDepthTexture(nullptr), mDepthStencilView(nullptr), mWindow(nativeWindow), mWidth(width), mHeight(height)
{
    // C++ does not run the destructor of an object whose constructor throws, so the handler below
    // has to do the releasing.
    try {
        // 1. The swap chain's description.
        DXGI_SWAP_CHAIN_DESC sd = {};
        sd.BufferDesc.Width = static_cast<uint32_t>(width);
        sd.BufferDesc.Height = static_cast<uint32_t>(height);
        // The rate is a fraction over 1, so a refreshRate of 60 becomes 60/1 Hz.
        sd.BufferDesc.RefreshRate.Numerator = static_cast<uint32_t>(refreshRate);
        sd.BufferDesc.RefreshRate.Denominator = 1;
        sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        sd.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
        sd.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
        sd.SampleDesc.Count = static_cast<uint32_t>(multiSamples);
        sd.SampleDesc.Quality = static_cast<uint32_t>(multiSampleQuality);
        sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        sd.BufferCount = 3;
        sd.OutputWindow = nativeWindow;
        sd.Windowed = fullscreen ? 0 : 1;
        // By DXGI's rules this effect allows multisampled back buffers and leaves their contents
        // undefined after a present, so a frame should not build on the previous one.
        sd.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        sd.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;

        // 2. A full-screen production shows no mouse cursor.
        if (fullscreen)
            SDL_ShowCursor(SDL_DISABLE);

        // 3. The adapters, in enumeration order.
        std::vector<IDXGIAdapter*> adapters;
        // Failing to get a factory is not fatal: the list stays empty and creation below falls
        // back to the default adapter.
        IDXGIFactory* factory = nullptr;
        if (SUCCEEDED(CreateDXGIFactory(&factory)) && factory) {
            // The loop has no upper bound. It ends on the not-found code, and also on a null
            // adapter, so that some other failure cannot keep it running.
            for (uint32_t i = 0;; ++i) {
                IDXGIAdapter* adapter = nullptr;
                if (factory->EnumAdapters(i, &adapter) == DXGI_ERROR_NOT_FOUND || !adapter)
                    break;
                adapters.push_back(adapter);
            }
        }

        // 4. Device and swap chain on the first adapter (the default one when none
        // was enumerated).
        HRESULT hr = D3D10CreateDeviceAndSwapChain(adapters.empty() ? nullptr : adapters[0],
                                                   D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &sd,
                                                   &mSwapChain, &mDevice);
        // The adapters and the factory serve only for creation. They are released before the
        // result is tested, so the throw below cannot skip them.
        for (IDXGIAdapter* adapter : adapters)
            adapter->Release();
        if (factory)
            factory->Release();
        if (FAILED(hr) || !mDevice || !mSwapChain)
            QUOR_THROW_IN(kConstructor, Quor::Exception, "RastelDX10 failed to create device and swap chain");

        // 5. The back buffer.
        hr = mSwapChain->GetBuffer(0, &mBackBuffer);
        if (FAILED(hr) || !mBackBuffer)
            QUOR_THROW_IN(kConstructor, Quor::Exception, "RastelDX10 failed to get swap chain back buffer");

        // 6. Its view; the view and the texture wrapper keep the back buffer alive.
        hr = mDevice->CreateRenderTargetView(mBackBuffer, nullptr, &mBackBufferView);
        // Assigning a raw pointer to a managed field takes over the new object's reference, which
        // is why no Retain appears here.
        mBackBufferTexture = new DX10Texture2D(this, mBackBuffer);
        // Gives up the reference that GetBuffer returned. The result of the view creation is
        // tested only afterwards, so this release happens on failure too.
        mBackBuffer->Release();
        if (FAILED(hr) || !mBackBufferView)
            QUOR_THROW_IN(kConstructor, Quor::Exception, "RastelDX10 failed to create render target view");
        // From here on the wrapper owns the native view; up to this point releaseAll would have to
        // release it directly.
        mBackbufferRenderTargetView = new DX10RenderTargetView(this, mBackBufferView, mBackBufferTexture.GetPointer());

        // 7. The depth buffer.
        D3D10_TEXTURE2D_DESC dd = {};
        dd.Width = static_cast<uint32_t>(width);
        dd.Height = static_cast<uint32_t>(height);
        dd.MipLevels = 1;
        dd.ArraySize = 1;
        dd.Format = DXGI_FORMAT_D32_FLOAT;
        // Colour and depth targets bound together must agree in size and sampling, so the depth
        // buffer copies both from the swap chain's settings.
        dd.SampleDesc = sd.SampleDesc;
        dd.Usage = D3D10_USAGE_DEFAULT;
        dd.BindFlags = D3D10_BIND_DEPTH_STENCIL;
        dd.CPUAccessFlags = 0;
        dd.MiscFlags = 0;
        hr = mDevice->CreateTexture2D(&dd, nullptr, &mDepthTexture);
        // Stricter than FAILED: a success code other than S_OK, such as S_FALSE, is refused as
        // well.
        if (hr != S_OK || !mDepthTexture)
            QUOR_THROW_IN(kConstructor, Quor::Exception, "Failed to create depth/stencil texture");
        mDepthStencilTexture = new DX10Texture2D(this, mDepthTexture);
        // The wrapper keeps the texture alive, so mDepthTexture remains usable as a plain pointer
        // when the view is made below.
        mDepthTexture->Release();

        // 8. Its view.
        D3D10_DEPTH_STENCIL_VIEW_DESC dsv = {};
        dsv.Format = DXGI_FORMAT_D32_FLOAT;
        dsv.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2DMS;
        hr = mDevice->CreateDepthStencilView(mDepthTexture, &dsv, &mDepthStencilView);
        if (hr != S_OK || !mDepthStencilView)
            QUOR_THROW_IN(kConstructor, Quor::Exception, "Failed to create depth/stencil view");
        mBackbufferDepthStencilView =
            new DX10DepthStencilView(this, mDepthStencilView, mDepthStencilTexture.GetPointer());

        // 9. The default output: the whole back buffer with the depth buffer.
        const Quor::Recti rect(0, 0, width, height);
        // CreateDrawOutput takes an array of targets; the address of this local serves as an array
        // of one. The same rectangle is passed as viewport and as scissor rectangle, so neither
        // cuts the other short.
        RenderTargetView* target = mBackbufferRenderTargetView.GetPointer();
        mBackbufferOutput = CreateDrawOutput(mBackbufferDepthStencilView.GetPointer(), 1, &target, 1, &rect, &rect);

        // 10. Nothing is bound yet.
        mBound.Clear();
    } catch (...) {
        // Managed fields would release themselves, but the raw device and swap chain pointers
        // would not. The original exception then travels on unchanged.
        releaseAll();
        throw;
    }
}

DX10Device::~DX10Device() { releaseAll(); }

// Pointers are set to null as they are dealt with, so running this again finds nothing left to
// release.
void DX10Device::releaseAll()
{
    // Objects over native objects go before the native device itself.
    mBackbufferOutput = nullptr;
    // A native view without a wrapper means construction stopped between the two, so it is
    // released here. Once the wrapper exists it owns the view, and releasing both would drop the
    // reference twice.
    if (mBackbufferRenderTargetView.IsNull() && mBackBufferView)
        mBackBufferView->Release();
    mBackbufferRenderTargetView = nullptr;
    // The same rule for the depth view: release it directly only when no wrapper took it over.
    // This test must come before the wrapper field is cleared on the next step, or it would always
    // see null.
    if (mBackbufferDepthStencilView.IsNull() && mDepthStencilView)
        mDepthStencilView->Release();
    mBackbufferDepthStencilView = nullptr;
    // The textures follow the views made on them.
    mBackBufferTexture = nullptr;
    mDepthStencilTexture = nullptr;
    mBackBuffer = nullptr;
    mBackBufferView = nullptr;
    mDepthTexture = nullptr;
    mDepthStencilView = nullptr;
    mBound.Clear();
    // The swap chain goes before the device it was created with. The device comes last because
    // destroying the wrappers above may still call into it.
    if (mSwapChain)
        mSwapChain->Release();
    mSwapChain = nullptr;
    if (mDevice)
        mDevice->Release();
    mDevice = nullptr;
}

// ---------------------------------------------------------------------------------
// Back buffer and presentation

RenderTargetView* DX10Device::GetBackbufferRenderTargetView() { return mBackbufferRenderTargetView.GetPointer(); }

DepthStencilView* DX10Device::GetBackbufferDepthStencilView() { return mBackbufferDepthStencilView.GetPointer(); }

// The pointer comes back without a Retain, so the device still owns the output; the same holds for
// the two views above.
DrawOutput* DX10Device::GetBackbufferOutput() { return mBackbufferOutput.GetPointer(); }

// The first native argument is the sync interval: 1 waits for a vertical blank, 0 does not wait. A
// failure is returned as the native result code and not thrown, so the caller has to look at it.
int DX10Device::Present(bool vsync) { return mSwapChain->Present(vsync ? 1 : 0, 0); }

void DX10Device::SetSceneScale(float scale)
{
    // Limits the scale to 0.25 through 1.0: 0.1 becomes 0.25 and 1.5 becomes 1.0. Clamping before
    // the comparison means that asking for 1.5 while the scale is already 1.0 keeps the current
    // binding.
    scale = scale < 0.25f ? 0.25f : scale > 1.0f ? 1.0f : scale;
    if (scale == mSceneScale)
        return;
    mSceneScale = scale;
    // Outputs bind their viewports when bound: the next draw binds again.
    mBound.CurrentDrawOutput = nullptr;
}

// True when width and height each equal the device's size divided by 1, 2, 4 or 8. The division
// rounds down, so a device width of 1366 accepts 341 at k = 4.
bool DX10Device::FollowsSceneScale(int width, int height) const
{
    // The two flags are kept apart, so the divisors need not agree: on a 1920 by 1080 device, 960
    // by 540 passes and so does 960 by 1080, while 1000 by 540 fails.
    bool w = false, h = false;
    for (int k = 1; k <= 8; k *= 2) {
        w = w || width == mWidth / k;
        h = h || height == mHeight / k;
    }
    return w && h;
}

int DX10Device::GetMultisampleQualityLevels(Quor::Format format, int multiSamples)
{
    // In Direct3D 10 a count of 0 means the format does not support that many samples; otherwise
    // usable quality values run from 0 to the count minus one.
    uint32_t levels = 0;
    HRESULT hr = mDevice->CheckMultisampleQualityLevels(QuorFormatToDXGI_FORMAT(format),
                                                        static_cast<uint32_t>(multiSamples), &levels);
    if (FAILED(hr))
        QUOR_THROW_IN("Rastel::DX10Device::GetMultisampleQualityLevels", Quor::Exception,
                      "Failed to check multisample quality levels");
    return static_cast<int>(levels);
}

// ---------------------------------------------------------------------------------
// Buffers and textures

Buffer* DX10Device::CreateBuffer(BindFlags bindFlags, Usage usage, int sizeInBytes, const void* data)
{
    // Either bit is enough, and further bits may accompany it; a request with neither is refused
    // before anything is allocated.
    if ((bindFlags & (BindVertexBuffer | BindIndexBuffer)) == 0)
        QUOR_THROW_IN("Rastel::DX10Device::CreateBuffer", Quor::Exception, "Unsupported bindFlags");
    return new DX10Buffer(this, bindFlags, usage, sizeInBytes, data);
}

Texture1D* DX10Device::CreateTexture1D(BindFlags bindFlags, Quor::Format format, int levelCount,
                                       const Surface1D* levels)
{
    // This form passes a width of 0 and leaves the size to the level surfaces, so a null array is
    // refused first.
    if (!levels)
        QUOR_THROW_IN("Rastel::DX10Texture1D::DX10Texture1D", Quor::Exception, "Unable to create Texture1D");
    return new DX10Texture1D(this, bindFlags, format, 0, levelCount, levels);
}

Texture1D* DX10Device::CreateTexture1D(BindFlags bindFlags, Quor::Format format, int width, int levelCount)
{
    // The opposite case: an explicit width and no initial contents.
    return new DX10Texture1D(this, bindFlags, format, width, levelCount, nullptr);
}

Texture2D* DX10Device::CreateTexture2D(BindFlags bindFlags, Quor::Format format, int levelCount,
                                       const Quor::Surface* levels)
{
    // Without surfaces there would be neither contents nor a size, as both dimensions go in as 0
    // below.
    if (!levels)
        QUOR_THROW_IN("Rastel::DX10Texture2D::DX10Texture2D", Quor::Exception, "Unable to create Texture2D");
    return new DX10Texture2D(this, bindFlags, format, 0, 0, levelCount, levels);
}

Texture2D* DX10Device::CreateTexture2D(BindFlags bindFlags, Quor::Format format, int width, int height,
                                       int levelCount)
{
    return new DX10Texture2D(this, bindFlags, format, width, height, levelCount, nullptr);
}

Texture2D* DX10Device::CreateTexture2DMultisample(BindFlags bindFlags, Quor::Format format, int width, int height,
                                                  int multiSamples, int quality)
{
    // Direct3D allows a multisampled texture neither further mip levels nor initial data, hence
    // the fixed 1 and nullptr.
    return new DX10Texture2D(this, bindFlags, format, width, height, 1, nullptr, multiSamples, quality);
}

Texture3D* DX10Device::CreateTexture3D(BindFlags bindFlags, Quor::Format format, int levelCount,
                                       const Surface3D* levels)
{
    // Null surfaces are stopped here, since width, height and depth are all passed as 0.
    if (!levels)
        QUOR_THROW_IN("Rastel::DX10Texture3D::DX10Texture3D", Quor::Exception, "Unable to create Texture3D");
    return new DX10Texture3D(this, bindFlags, format, 0, 0, 0, levelCount, levels);
}

Texture3D* DX10Device::CreateTexture3D(BindFlags bindFlags, Quor::Format format, int width, int height, int depth,
                                       int levelCount)
{
    return new DX10Texture3D(this, bindFlags, format, width, height, depth, levelCount, nullptr);
}

TextureCube* DX10Device::CreateTextureCube(BindFlags bindFlags, Quor::Format format, int levelCount,
                                           const CubeSurface* levels)
{
    if (!levels)
        QUOR_THROW_IN("Rastel::DX10TextureCube::DX10TextureCube", Quor::Exception, "Unable to create TextureCube");
    // Cube faces are square, so a single size argument covers them; it is 0 here because the
    // surfaces supply it.
    return new DX10TextureCube(this, bindFlags, format, 0, levelCount, levels);
}

TextureCube* DX10Device::CreateTextureCube(BindFlags bindFlags, Quor::Format format, int size, int levelCount)
{
    return new DX10TextureCube(this, bindFlags, format, size, levelCount, nullptr);
}

// ---------------------------------------------------------------------------------
// Views

RenderTargetView* DX10Device::CreateRenderTargetView(Texture2D* texture, int mipSlice, Quor::Format format)
{
    // Tested before the cast, because a static_cast of null stays null and the calls through it
    // would be undefined.
    if (!texture)
        QUOR_THROW_IN("Rastel::DX10Device::CreateRenderTargetView", Quor::NullPointerException);
    // The cast is not checked at run time: the texture must really be a DX10Texture2D.
    DX10Texture2D* t = static_cast<DX10Texture2D*>(texture);
    D3D10_RENDER_TARGET_VIEW_DESC desc = t->RenderTargetViewDesc(mipSlice, format);
    ID3D10RenderTargetView* view = nullptr;
    HRESULT hr = mDevice->CreateRenderTargetView(t->GetNativeTexture(), &desc, &view);
    if (FAILED(hr) || !view)
        QUOR_THROW_IN("Rastel::DX10Device::CreateRenderTargetView", Quor::Exception,
                      "CreateRenderTargetView() failed");
    // The wrapper takes over the reference held in view, so nothing is released here. It also
    // receives the texture that the view was made on.
    return new DX10RenderTargetView(this, view, texture);
}

DepthStencilView* DX10Device::CreateDepthStencilView(Texture2D* texture, int mipSlice, Quor::Format format)
{
    if (!texture)
        QUOR_THROW_IN("Rastel::DX10Device::CreateDepthStencilView", Quor::NullPointerException);
    DX10Texture2D* t = static_cast<DX10Texture2D*>(texture);
    // The texture itself turns the mip slice and format into the native description, as it does
    // for render target views.
    D3D10_DEPTH_STENCIL_VIEW_DESC desc = t->DepthStencilViewDesc(mipSlice, format);
    ID3D10DepthStencilView* view = nullptr;
    HRESULT hr = mDevice->CreateDepthStencilView(t->GetNativeTexture(), &desc, &view);
    // A success code that comes with no view is treated as a failure too, so the wrapper never
    // starts with a null view.
    if (FAILED(hr) || !view)
        QUOR_THROW_IN("Rastel::DX10Device::CreateDepthStencilView", Quor::Exception,
                      "CreateDepthStencilView() failed");
    return new DX10DepthStencilView(this, view, texture);
}

} // namespace Rastel
