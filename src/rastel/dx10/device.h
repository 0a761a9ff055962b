#pragma once
// The graphics device over the native interface: construction of the device,
// swap chain, back buffer and depth buffer, and the record of what is bound.

#include <cstdint>

#include "platform/d3d10/d3d10.h"
#include "rastel/device.h"

namespace Rastel {

class DX10Texture2D;
class DX10RenderTargetView;
class DX10DepthStencilView;

// What is currently bound on the native device, so that drawing issues a native
// bind call only when the object differs from the bound one. Every entry starts
// empty (null, topology 0). The entries are not references: an object that is
// destroyed while recorded here should clear its entry (ClearIfBound).
struct BoundState {
    static const int VertexSlotCount = 16;

    DrawOutput* CurrentDrawOutput;
    StreamOutput* CurrentStreamOutput;
    NativeGL::ID3D10BlendState* BlendState;
    NativeGL::ID3D10DepthStencilState* DepthStencilState;
    NativeGL::ID3D10RasterizerState* RasterizerState;
    NativeGL::D3D10_PRIMITIVE_TOPOLOGY Topology;
    NativeGL::ID3D10Buffer* IndexBuffer;
    NativeGL::ID3D10Buffer* VertexBuffers[VertexSlotCount];
    NativeGL::ID3D10InputLayout* InputLayout;

    BoundState() { Clear(); }
    // Empties every entry.
    void Clear();
    // Empties the entries naming this object (a destroyed output or native object).
    void ClearIfBound(const void* object);
};

class DX10Device : public GraphicsDevice {
public:
    // nativeWindow: the SDL_Window* to present to (made for OpenGL), or null for a
    // headless device whose back buffer is a readable render target. width and
    // height are the window's client size. Raises the construction messages named
    // after "Rastel::DX10Device::DX10Device".
    DX10Device(void* nativeWindow, int width, int height, bool fullscreen, int refreshRate, int multiSamples,
               int multiSampleQuality);
    ~DX10Device() override;

    RenderTargetView* GetBackbufferRenderTargetView() override;
    DepthStencilView* GetBackbufferDepthStencilView() override;
    DrawOutput* GetBackbufferOutput() override;
    int Present(bool vsync) override;
    void SetSceneScale(float scale) override;
    float GetSceneScale() const override { return mSceneScale; }
    bool FollowsSceneScale(int width, int height) const override;

    Buffer* CreateBuffer(BindFlags bindFlags, Usage usage, int sizeInBytes, const void* data) override;

    using GraphicsDevice::CreateTexture1D;
    using GraphicsDevice::CreateTexture2D;
    using GraphicsDevice::CreateTexture3D;
    using GraphicsDevice::CreateTextureCube;
    Texture1D* CreateTexture1D(BindFlags bindFlags, Quor::Format format, int levelCount,
                               const Surface1D* levels) override;
    Texture1D* CreateTexture1D(BindFlags bindFlags, Quor::Format format, int width, int levelCount) override;
    Texture2D* CreateTexture2D(BindFlags bindFlags, Quor::Format format, int levelCount,
                               const Quor::Surface* levels) override;
    Texture2D* CreateTexture2D(BindFlags bindFlags, Quor::Format format, int width, int height,
                               int levelCount) override;
    Texture2D* CreateTexture2DMultisample(BindFlags bindFlags, Quor::Format format, int width, int height,
                                          int multiSamples, int quality) override;
    int GetMultisampleQualityLevels(Quor::Format format, int multiSamples) override;
    Texture3D* CreateTexture3D(BindFlags bindFlags, Quor::Format format, int levelCount,
                               const Surface3D* levels) override;
    Texture3D* CreateTexture3D(BindFlags bindFlags, Quor::Format format, int width, int height, int depth,
                               int levelCount) override;
    TextureCube* CreateTextureCube(BindFlags bindFlags, Quor::Format format, int levelCount,
                                   const CubeSurface* levels) override;
    TextureCube* CreateTextureCube(BindFlags bindFlags, Quor::Format format, int size, int levelCount) override;

    // The factories below are defined beside the classes they create
    // (dx10/parameter*, dx10/output*, dx10/streamoutput*, dx10/layout*,
    // dx10/drawable*, dx10/drawcall*).
    ParameterBlock* CreateParameterBlock(Shader* shader, Quor::Selector constantBufferName) override;
    DrawOutput* CreateDrawOutput(DepthStencilView* depthStencil, int renderTargetCount,
                                 RenderTargetView* const* targets, int rectCount, const Quor::Recti* viewports,
                                 const Quor::Recti* scissorRects) override;
    StreamOutput* CreateStreamOutput(int count, Buffer* const* buffers, const uint32_t* offsets) override;
    InputLayout* CreateInputLayout() override;
    OutputLayout* CreateOutputLayout() override;
    Drawable* CreateDrawable(InputLayout* inputLayout, PrimitiveType primitiveType) override;
    DrawCall* CreateDrawCall(Drawable* drawable, Program* program) override;

    // Views of a 2D texture, as the texture's own operations of the same names make
    // them; failures name these functions.
    RenderTargetView* CreateRenderTargetView(Texture2D* texture, int mipSlice, Quor::Format format);
    DepthStencilView* CreateDepthStencilView(Texture2D* texture, int mipSlice, Quor::Format format);

    NativeGL::ID3D10Device* GetNativeDevice() const { return mDevice; }
    NativeGL::IDXGISwapChain* GetSwapChain() const { return mSwapChain; }
    BoundState& GetBoundState() { return mBound; }
    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    // The native window handle presented to (null when headless).
    void* GetNativeWindow() const { return mWindow; }

private:
    void releaseAll();

    NativeGL::ID3D10Device* mDevice;
    NativeGL::IDXGISwapChain* mSwapChain;
    NativeGL::ID3D10Texture2D* mBackBuffer;               // no own reference: the view keeps it
    NativeGL::ID3D10RenderTargetView* mBackBufferView;    // owned by mBackbufferRenderTargetView
    NativeGL::ID3D10Texture2D* mDepthTexture;             // owned by mDepthStencilTexture
    NativeGL::ID3D10DepthStencilView* mDepthStencilView;  // owned by mBackbufferDepthStencilView
    void* mWindow;
    int mWidth;
    int mHeight;
    float mSceneScale = 1.0f;

    Quor::Managed<DX10Texture2D> mBackBufferTexture;
    Quor::Managed<DX10Texture2D> mDepthStencilTexture;
    Quor::Managed<DX10RenderTargetView> mBackbufferRenderTargetView;
    Quor::Managed<DX10DepthStencilView> mBackbufferDepthStencilView;
    Quor::Managed<DrawOutput> mBackbufferOutput;
    BoundState mBound;
};

} // namespace Rastel
