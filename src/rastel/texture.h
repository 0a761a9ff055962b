#pragma once
// Textures of the four kinds and the level records they are created from.

#include <cstdint>

#include "quor/format.h"
#include "quor/object.h"
#include "quor/surface.h"
#include "rastel/resource.h"
#include "rastel/view.h"

namespace Rastel {

// The largest width or height of a 2D texture or a cube face (Direct3D 10).
const int MaxTextureSize = 8192;

// One level of a 1D texture: Width in texels, Pitch in bytes.
struct Surface1D {
    int Width;
    int Pitch;
    const void* Data;
};

// One level of a 3D texture: RowPitch bytes from row to row, SlicePitch from one
// depth slice to the next.
struct Surface3D {
    int Width;
    int Height;
    int Depth;
    int RowPitch;
    int SlicePitch;
    const void* Data;
};

// Cube-face order (the native array-slice order).
enum CubeFace : int {
    CubeFacePositiveX = 0,
    CubeFaceNegativeX = 1,
    CubeFacePositiveY = 2,
    CubeFaceNegativeY = 3,
    CubeFacePositiveZ = 4,
    CubeFaceNegativeZ = 5,
};

// One level of a cube texture: the six faces in CubeFace order.
struct CubeSurface {
    Quor::Surface Faces[6];
};

class Texture : public Resource {
public:
    // The texture's default view (most detailed level 0, all levels, its own
    // format), created on first request and held by the texture.
    virtual ShaderResourceView* GetShaderResourceView();
    // A new view owned by the caller; mipLevels -1 stands for every level, format
    // 0 (FormatUnspecified) for the texture's own format.
    virtual ShaderResourceView* CreateShaderResourceView(int mostDetailedMip, int mipLevels, Quor::Format format) = 0;

protected:
    Quor::Managed<ShaderResourceView> mShaderResourceView;
};

class Texture1D : public Texture {
public:
    ResourceType GetType() override { return ResourceTypeTexture1D; }
    virtual Quor::Format GetFormat() = 0;
};

class Texture2D : public Texture {
public:
    ResourceType GetType() override { return ResourceTypeTexture2D; }
    virtual int GetMultiSamples() = 0;
    virtual int GetMultiSampleQuality() = 0;
    // New views owned by the caller; format 0 is the texture's own format.
    virtual RenderTargetView* CreateRenderTargetView(int mipSlice, Quor::Format format) = 0;
    virtual DepthStencilView* CreateDepthStencilView(int mipSlice, Quor::Format format) = 0;
    // Replaces a whole subresource; pitch is the bytes from one row of data to the next.
    virtual void Update(int subresource, const void* data, int pitch) = 0;
    // Replaces the region left <= x < right, top <= y < bottom of a subresource.
    virtual void Update(int subresource, int left, int top, int right, int bottom, const void* data, int pitch) = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // Raises "This texture does not have a format" for a wrapped native texture.
    virtual Quor::Format GetFormat() = 0;

    // Default views (mip slice 0, own format), created on first request and held
    // by the texture.
    RenderTargetView* GetRenderTargetView();
    DepthStencilView* GetDepthStencilView();

protected:
    Quor::Managed<RenderTargetView> mRenderTargetView;
    Quor::Managed<DepthStencilView> mDepthStencilView;
};

class Texture3D : public Texture {
public:
    ResourceType GetType() override { return ResourceTypeTexture3D; }
    // Both raise "Not implemented".
    virtual RenderTargetView* CreateRenderTargetView(int mipSlice, Quor::Format format) = 0;
    virtual DepthStencilView* CreateDepthStencilView(int mipSlice, Quor::Format format) = 0;
    virtual Quor::Format GetFormat() = 0;
};

class TextureCube : public Texture {
public:
    ResourceType GetType() override { return ResourceTypeTextureCube; }
    // The width (and height) of each face of the largest level.
    virtual int GetFaceSize() = 0;
    // Both raise "Not implemented".
    virtual RenderTargetView* CreateRenderTargetView(int mipSlice, Quor::Format format) = 0;
    virtual DepthStencilView* CreateDepthStencilView(int mipSlice, Quor::Format format) = 0;
    virtual Quor::Format GetFormat() = 0;
};

} // namespace Rastel
