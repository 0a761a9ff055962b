#pragma once
// Textures over native textures. Each texture owns one reference on its native
// texture and releases it when destroyed; default views are made on first request.
// Wrapped native textures (the back buffer, the device's depth buffer) report the
// size, level and sample counts of their native description and have no format.

#include "platform/d3d10/d3d10.h"
#include "rastel/texture.h"

namespace Rastel {

class DX10Device;

class DX10Texture1D : public Texture1D {
public:
    // levels may be null: the texture is created empty. Raises "Unable to create Texture1D".
    DX10Texture1D(DX10Device* device, BindFlags bindFlags, Quor::Format format, int width, int levelCount,
                  const Surface1D* levels);
    ~DX10Texture1D() override;

    ShaderResourceView* CreateShaderResourceView(int mostDetailedMip, int mipLevels, Quor::Format format) override;
    Quor::Format GetFormat() override { return mFormat; }

    NativeGL::ID3D10Texture1D* GetNativeTexture() const { return mTexture; }
    NativeGL::DXGI_FORMAT GetNativeFormat() const { return mNativeFormat; }
    int GetWidth() const { return mWidth; }
    int GetLevelCount() const { return mLevelCount; }
    BindFlags GetBindFlags() const { return mBindFlags; }

private:
    DX10Device* mDevice;
    NativeGL::ID3D10Texture1D* mTexture;
    Quor::Format mFormat;
    NativeGL::DXGI_FORMAT mNativeFormat;
    int mWidth;
    int mLevelCount;
    BindFlags mBindFlags;
};

class DX10Texture2D : public Texture2D {
public:
    // levels may be null: the texture is created empty. multiSamples is 1 for
    // textures with levels; quality is recorded and reported, the native texture
    // is made with quality 0. Raises "Unable to create Texture2D".
    DX10Texture2D(DX10Device* device, BindFlags bindFlags, Quor::Format format, int width, int height, int levelCount,
                  const Quor::Surface* levels, int multiSamples = 1, int quality = 0);
    // Wraps an existing native texture, adding a native reference of its own.
    DX10Texture2D(DX10Device* device, NativeGL::ID3D10Texture2D* texture);
    ~DX10Texture2D() override;

    void CopyFrom(Resource* source) override;
    ShaderResourceView* CreateShaderResourceView(int mostDetailedMip, int mipLevels, Quor::Format format) override;
    int GetMultiSamples() override { return mMultiSamples; }
    int GetMultiSampleQuality() override { return mMultiSampleQuality; }
    RenderTargetView* CreateRenderTargetView(int mipSlice, Quor::Format format) override;
    DepthStencilView* CreateDepthStencilView(int mipSlice, Quor::Format format) override;
    void Update(int subresource, const void* data, int pitch) override;
    void Update(int subresource, int left, int top, int right, int bottom, const void* data, int pitch) override;
    int GetWidth() override { return mWidth; }
    int GetHeight() override { return mHeight; }
    Quor::Format GetFormat() override;

    NativeGL::ID3D10Texture2D* GetNativeTexture() const { return mTexture; }
    NativeGL::DXGI_FORMAT GetNativeFormat() const { return mNativeFormat; }
    int GetLevelCount() const { return mLevelCount; }
    BindFlags GetBindFlags() const { return mBindFlags; }
    bool IsWrapper() const { return mWrapper; }

    // The native view descriptions of the view operations (format 0: own format).
    // Raise the format translation's message for unsupported formats.
    NativeGL::D3D10_RENDER_TARGET_VIEW_DESC RenderTargetViewDesc(int mipSlice, Quor::Format format) const;
    NativeGL::D3D10_DEPTH_STENCIL_VIEW_DESC DepthStencilViewDesc(int mipSlice, Quor::Format format) const;

private:
    DX10Device* mDevice;
    NativeGL::ID3D10Texture2D* mTexture;
    Quor::Format mFormat;
    NativeGL::DXGI_FORMAT mNativeFormat;
    int mMultiSamples;
    int mMultiSampleQuality;
    int mWidth;
    int mHeight;
    int mLevelCount;
    BindFlags mBindFlags;
    bool mWrapper;
};

class DX10Texture3D : public Texture3D {
public:
    // levels may be null: the texture is created empty. Raises "Unable to create Texture3D".
    DX10Texture3D(DX10Device* device, BindFlags bindFlags, Quor::Format format, int width, int height, int depth,
                  int levelCount, const Surface3D* levels);
    ~DX10Texture3D() override;

    ShaderResourceView* CreateShaderResourceView(int mostDetailedMip, int mipLevels, Quor::Format format) override;
    RenderTargetView* CreateRenderTargetView(int mipSlice, Quor::Format format) override;
    DepthStencilView* CreateDepthStencilView(int mipSlice, Quor::Format format) override;
    Quor::Format GetFormat() override { return mFormat; }

    NativeGL::ID3D10Texture3D* GetNativeTexture() const { return mTexture; }
    NativeGL::DXGI_FORMAT GetNativeFormat() const { return mNativeFormat; }
    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    int GetDepth() const { return mDepth; }
    int GetLevelCount() const { return mLevelCount; }
    BindFlags GetBindFlags() const { return mBindFlags; }

private:
    DX10Device* mDevice;
    NativeGL::ID3D10Texture3D* mTexture;
    Quor::Format mFormat;
    NativeGL::DXGI_FORMAT mNativeFormat;
    int mWidth;
    int mHeight;
    int mDepth;
    int mLevelCount;
    BindFlags mBindFlags;
};

class DX10TextureCube : public TextureCube {
public:
    // levels may be null: the texture is created empty with faces of size x size.
    // With levels, the face size is the width of face 0 of the first level, and
    // every face of the first level must have that width and height ("cubemap
    // faces must have the same size"). Raises "Unable to create TextureCube".
    DX10TextureCube(DX10Device* device, BindFlags bindFlags, Quor::Format format, int size, int levelCount,
                    const CubeSurface* levels);
    ~DX10TextureCube() override;

    ShaderResourceView* CreateShaderResourceView(int mostDetailedMip, int mipLevels, Quor::Format format) override;
    RenderTargetView* CreateRenderTargetView(int mipSlice, Quor::Format format) override;
    DepthStencilView* CreateDepthStencilView(int mipSlice, Quor::Format format) override;
    Quor::Format GetFormat() override { return mFormat; }

    NativeGL::ID3D10Texture2D* GetNativeTexture() const { return mTexture; }
    NativeGL::DXGI_FORMAT GetNativeFormat() const { return mNativeFormat; }
    int GetFaceSize() override { return mSize; }
    int GetSize() const { return mSize; }
    int GetLevelCount() const { return mLevelCount; }
    BindFlags GetBindFlags() const { return mBindFlags; }

private:
    DX10Device* mDevice;
    NativeGL::ID3D10Texture2D* mTexture;
    Quor::Format mFormat;
    NativeGL::DXGI_FORMAT mNativeFormat;
    int mSize;
    int mLevelCount;
    BindFlags mBindFlags;
};

} // namespace Rastel
