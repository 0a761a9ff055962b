#pragma once
// Views over native views. Each view owns one reference on its native view and
// releases it when destroyed; whoever keeps using the native view beyond the
// view's life (a draw output, the native device's bindings) holds its own native
// reference. Views do not hold the texture they were made from.

#include "platform/d3d10/d3d10.h"
#include "rastel/view.h"

namespace Rastel {

class DX10Device;

class DX10RenderTargetView : public RenderTargetView {
public:
    // Adopts the caller's reference on view.
    DX10RenderTargetView(DX10Device* device, NativeGL::ID3D10RenderTargetView* view, Texture2D* texture);
    ~DX10RenderTargetView() override;

    Texture2D* GetTexture() override { return mTexture; }
    void Clear(const Quor::Vector4& color) override;

    NativeGL::ID3D10RenderTargetView* GetNativeView() const { return mView; }

private:
    DX10Device* mDevice;
    NativeGL::ID3D10RenderTargetView* mView;
    Texture2D* mTexture;
};

class DX10DepthStencilView : public DepthStencilView {
public:
    // Adopts the caller's reference on view.
    DX10DepthStencilView(DX10Device* device, NativeGL::ID3D10DepthStencilView* view, Texture2D* texture);
    ~DX10DepthStencilView() override;

    Texture2D* GetTexture() override { return mTexture; }
    void Clear(float depth, uint8_t stencil) override;
    void ClearDepth(float depth) override;
    void ClearStencil(uint8_t stencil) override;

    NativeGL::ID3D10DepthStencilView* GetNativeView() const { return mView; }

private:
    void clear(uint32_t flags, float depth, uint8_t stencil);

    DX10Device* mDevice;
    NativeGL::ID3D10DepthStencilView* mView;
    Texture2D* mTexture;
};

class DX10ShaderResourceView : public ShaderResourceView {
public:
    // Adopts the caller's reference on view.
    DX10ShaderResourceView(DX10Device* device, NativeGL::ID3D10ShaderResourceView* view, Texture* texture);
    ~DX10ShaderResourceView() override;

    Texture* GetTexture() override { return mTexture; }

    NativeGL::ID3D10ShaderResourceView* GetNativeView() const { return mView; }

private:
    DX10Device* mDevice;
    NativeGL::ID3D10ShaderResourceView* mView;
    Texture* mTexture;
};

} // namespace Rastel
