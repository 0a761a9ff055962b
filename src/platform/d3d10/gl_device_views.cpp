// The OpenGL device's calls that create shader-resource, render-target and
// depth-stencil views.
#include "platform/d3d10/gl_device.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace NativeGL {

namespace {

// Creates views of textures for sampling, colour output and depth-stencil output. Each creation
// call fills in a default description when none is given, settles the format, reduces the
// dimension-specific fields to a level and layer range, and checks that range against the
// resource. Shader-resource and render-target views use the resource's own texture where they can
// and otherwise get a GL texture view from makeTextureView; depth-stencil views always use the
// resource's texture. Each view records its resource and the description as settled here. The
// checks come before any GL work, so a null output pointer only validates.
bool isTypeless(DXGI_FORMAT f)
{
    const FormatInfo* info = GetFormatInfo(f);
    return info && info->kind == FormatKind::Typeless;
}

// Picks the view's layer range and whether it needs a GL texture view of its own.
struct ViewRange {
    // May differ from the resource's own target, for example a 2D view of one layer of an array.
    GLenum target;
    // Both ranges are absolute within the resource. The layer counts cube faces singly, so a cube
    // has 6.
    uint32_t minLevel, numLevels, minLayer, numLayers;
};

// Expects the context to be current and the range to be checked already. It leaves *out at 0 on
// failure; on success the caller owns the new texture name.
HRESULT makeTextureView(GLResourceData& res, const ViewRange& r, GLenum format, GLuint* out)
{
    *out = 0;
    res.ctx->stashErrors();
    GLuint v = 0;
    // glTextureView needs a name that has not been given a target yet, so glCreateTextures would
    // not do here.
    glGenTextures(1, &v);
    glTextureView(v, r.target, res.name, format, r.minLevel, r.numLevels, r.minLayer, r.numLayers);
    // The alpha-only format is held in the red channel, so the view returns red as alpha and zero
    // for the colours. Swizzle is state of each texture, so the new view has to set it for itself.
    if (res.format == DXGI_FORMAT_A8_UNORM) {
        const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTextureParameteriv(v, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    // GL treats an integer texture with linear filtering as incomplete. Multisample textures are
    // left out because they have no filter state, and setting it would raise an error.
    if (IsIntegerFormat(format) && r.target != GL_TEXTURE_2D_MULTISAMPLE && r.target != GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
        nearestOnly(v);
    // An incompatible format is noticed by GL itself, so an error here is reported as a bad
    // argument.
    if (res.ctx->failedSinceStash()) {
        glDeleteTextures(1, &v);
        return E_INVALIDARG;
    }
    *out = v;
    return S_OK;
}

// The all-ones count means everything from first to the end: with first 2 and total 5 it gives 3.
// If first is already past the end it gives 0, which the callers refuse. Any other count is
// returned as it is, so callers must still check the range.
uint32_t resolveCount(uint32_t requested, uint32_t first, uint32_t total)
{
    return requested == 0xFFFFFFFFu ? (first < total ? total - first : 0) : requested;
}

} // namespace

// ---------------------------------------------------------------------------------
// Device: views

HRESULT GLDevice::CreateShaderResourceView(ID3D10Resource* resource, const D3D10_SHADER_RESOURCE_VIEW_DESC* desc,
                                           ID3D10ShaderResourceView** out)
{
    if (out)
        *out = nullptr;
    GLResourceData* res = AsGL(resource);
    // Buffers are refused here; the code below deals with textures only.
    if (!res || !res->isTexture() || !(res->bindFlags & D3D10_BIND_SHADER_RESOURCE))
        return E_INVALIDARG;
    const bool cube = (res->miscFlags & D3D10_RESOURCE_MISC_TEXTURECUBE) != 0;
    D3D10_SHADER_RESOURCE_VIEW_DESC d{};
    if (desc) {
        d = *desc;
    } else {
        // The default view covers all levels and layers in the resource's own format.
        d.Format = res->format;
        switch (res->dimension) {
        case D3D10_RESOURCE_DIMENSION_TEXTURE1D:
            if (res->layers > 1) {
                d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE1DARRAY;
                d.Texture1DArray = {0, res->levels, 0, res->layers};
            } else {
                d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE1D;
                d.Texture1D = {0, res->levels};
            }
            break;
        case D3D10_RESOURCE_DIMENSION_TEXTURE2D:
            // Only a single cube gets a cube view by default. A cube resource with more layers,
            // such as 12, falls through to a 2D array of its faces.
            if (cube && res->layers == 6) {
                d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURECUBE;
                d.TextureCube = {0, res->levels};
            } else if (res->samples > 1) {
                d.ViewDimension =
                    res->layers > 1 ? D3D10_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D10_SRV_DIMENSION_TEXTURE2DMS;
                if (res->layers > 1)
                    d.Texture2DMSArray = {0, res->layers};
            } else if (res->layers > 1) {
                d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2DARRAY;
                d.Texture2DArray = {0, res->levels, 0, res->layers};
            } else {
                d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
                d.Texture2D = {0, res->levels};
            }
            break;
        default:
            d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE3D;
            d.Texture3D = {0, res->levels};
            break;
        }
    }
    // An unknown format in the description means the resource's own, as with no description at
    // all.
    if (d.Format == DXGI_FORMAT_UNKNOWN)
        d.Format = res->format;
    // A typeless resource therefore needs a description that names a typed format.
    if (isTypeless(d.Format))
        return E_INVALIDARG;
    // ViewFormat gives zero if the storage cannot be read in the requested format.
    const GLenum format = ViewFormat(d.Format, res->storage);
    if (!format)
        return E_INVALIDARG;

    ViewRange r{};
    const bool ms = res->samples > 1;
    switch (d.ViewDimension) {
    case D3D10_SRV_DIMENSION_TEXTURE1D:
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE1D)
            return E_INVALIDARG;
        r = {GL_TEXTURE_1D, d.Texture1D.MostDetailedMip,
             resolveCount(d.Texture1D.MipLevels, d.Texture1D.MostDetailedMip, res->levels), 0, 1};
        // The settled count replaces the all-ones value, so the stored description names real
        // levels. The other cases with mip levels do the same.
        d.Texture1D.MipLevels = r.numLevels;
        break;
    case D3D10_SRV_DIMENSION_TEXTURE1DARRAY:
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE1D)
            return E_INVALIDARG;
        r = {GL_TEXTURE_1D_ARRAY, d.Texture1DArray.MostDetailedMip,
             resolveCount(d.Texture1DArray.MipLevels, d.Texture1DArray.MostDetailedMip, res->levels),
             d.Texture1DArray.FirstArraySlice, d.Texture1DArray.ArraySize};
        d.Texture1DArray.MipLevels = r.numLevels;
        break;
    case D3D10_SRV_DIMENSION_TEXTURE2D:
        // Multisampled textures must use the two multisample dimensions, which in turn refuse
        // single-sampled ones.
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || ms)
            return E_INVALIDARG;
        r = {GL_TEXTURE_2D, d.Texture2D.MostDetailedMip,
             resolveCount(d.Texture2D.MipLevels, d.Texture2D.MostDetailedMip, res->levels), 0, 1};
        d.Texture2D.MipLevels = r.numLevels;
        break;
    case D3D10_SRV_DIMENSION_TEXTURE2DARRAY:
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || ms)
            return E_INVALIDARG;
        r = {GL_TEXTURE_2D_ARRAY, d.Texture2DArray.MostDetailedMip,
             resolveCount(d.Texture2DArray.MipLevels, d.Texture2DArray.MostDetailedMip, res->levels),
             d.Texture2DArray.FirstArraySlice, d.Texture2DArray.ArraySize};
        d.Texture2DArray.MipLevels = r.numLevels;
        break;
    case D3D10_SRV_DIMENSION_TEXTURE2DMS:
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || !ms)
            return E_INVALIDARG;
        // Multisampled textures have a single level, so the description carries no mip fields.
        r = {GL_TEXTURE_2D_MULTISAMPLE, 0, 1, 0, 1};
        break;
    case D3D10_SRV_DIMENSION_TEXTURE2DMSARRAY:
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || !ms)
            return E_INVALIDARG;
        r = {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 0, 1, d.Texture2DMSArray.FirstArraySlice, d.Texture2DMSArray.ArraySize};
        break;
    case D3D10_SRV_DIMENSION_TEXTURE3D:
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE3D)
            return E_INVALIDARG;
        // The depth slices of a 3D texture are not layers in GL, so the layer range is fixed at 0
        // and 1.
        r = {GL_TEXTURE_3D, d.Texture3D.MostDetailedMip,
             resolveCount(d.Texture3D.MipLevels, d.Texture3D.MostDetailedMip, res->levels), 0, 1};
        d.Texture3D.MipLevels = r.numLevels;
        break;
    case D3D10_SRV_DIMENSION_TEXTURECUBE:
        if (!cube)
            return E_INVALIDARG;
        // The range is always the first six layers, so on a resource with several cubes this shows
        // the first one.
        r = {GL_TEXTURE_CUBE_MAP, d.TextureCube.MostDetailedMip,
             resolveCount(d.TextureCube.MipLevels, d.TextureCube.MostDetailedMip, res->levels), 0, 6};
        d.TextureCube.MipLevels = r.numLevels;
        break;
    default:
        return E_INVALIDARG;
    }
    // Also catches a first level past the end, for which resolveCount returned 0.
    if (r.numLevels == 0 || r.numLayers == 0 || r.minLevel + r.numLevels > res->levels ||
        r.minLayer + r.numLayers > res->layers)
        return E_INVALIDARG;
    if (!out)
        return S_FALSE;

    ctx->makeCurrent();
    // These two formats select the stencil part of a combined depth-stencil texture.
    const bool stencilRead =
        d.Format == DXGI_FORMAT_X24_TYPELESS_G8_UINT || d.Format == DXGI_FORMAT_X32_TYPELESS_G8X24_UINT;
    // The resource's own texture can be used only if the view matches it in every respect. A 2D
    // array view of a cube texture has the same layers but another target, so it needs a texture
    // view. Reading stencil needs one too, because the mode set below is state of the texture and
    // would otherwise change what depth views of it return.
    const bool whole = r.target == res->target && r.minLevel == 0 && r.numLevels == res->levels && r.minLayer == 0 &&
                       r.numLayers == res->layers && format == res->storage && !stencilRead;
    GLuint texture = res->name;
    if (!whole) {
        HRESULT hr = makeTextureView(*res, r, format, &texture);
        if (FAILED(hr))
            return hr;
        if (stencilRead) {
            glTextureParameteri(texture, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
            // The storage format is a depth format, so makeTextureView does not see it as integer,
            // yet stencil values are integers and need nearest filtering all the same.
            nearestOnly(texture);
        }
    }
    auto* v = new GLShaderResourceView();
    v->ctx = ctx;
    // The view holds on to the resource because res, and the texture name when it is shared,
    // belong to it.
    v->resource.reset(resource);
    v->res = res;
    v->texture = texture;
    // Only a name made by makeTextureView is the view's to delete; the shared one is the
    // resource's.
    v->ownsTexture = !whole;
    v->format = format;
    v->integer = IsIntegerFormat(format) || stencilRead;
    v->desc = d;
    *out = v;
    return S_OK;
}

HRESULT GLDevice::CreateRenderTargetView(ID3D10Resource* resource, const D3D10_RENDER_TARGET_VIEW_DESC* desc,
                                         ID3D10RenderTargetView** out)
{
    if (out)
        *out = nullptr;
    GLResourceData* res = AsGL(resource);
    if (!res || !res->isTexture() || !(res->bindFlags & D3D10_BIND_RENDER_TARGET))
        return E_INVALIDARG;
    D3D10_RENDER_TARGET_VIEW_DESC d{};
    if (desc) {
        d = *desc;
    } else {
        d.Format = res->format;
        switch (res->dimension) {
        case D3D10_RESOURCE_DIMENSION_TEXTURE1D:
            if (res->layers > 1) {
                d.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE1DARRAY;
                d.Texture1DArray = {0, 0, res->layers};
            } else {
                d.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE1D;
            }
            break;
        case D3D10_RESOURCE_DIMENSION_TEXTURE2D:
            // Cubes get no case of their own: their faces are rendered to as a 2D array.
            if (res->samples > 1) {
                d.ViewDimension =
                    res->layers > 1 ? D3D10_RTV_DIMENSION_TEXTURE2DMSARRAY : D3D10_RTV_DIMENSION_TEXTURE2DMS;
                if (res->layers > 1)
                    d.Texture2DMSArray = {0, res->layers};
            } else if (res->layers > 1) {
                d.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2DARRAY;
                d.Texture2DArray = {0, 0, res->layers};
            } else {
                d.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2D;
            }
            break;
        default:
            d.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE3D;
            // Covers all slices of level 0.
            d.Texture3D = {0, 0, res->depth};
            break;
        }
    }
    if (d.Format == DXGI_FORMAT_UNKNOWN)
        d.Format = res->format;
    if (isTypeless(d.Format))
        return E_INVALIDARG;
    const GLenum format = ViewFormat(d.Format, res->storage);
    // Depth formats cannot be colour attachments; CreateDepthStencilView takes those.
    if (!format || IsDepthFormat(format))
        return E_INVALIDARG;

    // These defaults serve the cases that set no level or layers. The plain 1D and 2D views thus
    // mean layer 0 even on an array.
    uint32_t level = 0, firstLayer = 0, layerCount = 1, totalLayers = res->layers;
    const bool ms = res->samples > 1;
    switch (d.ViewDimension) {
    case D3D10_RTV_DIMENSION_TEXTURE1D:
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE1D)
            return E_INVALIDARG;
        level = d.Texture1D.MipSlice;
        break;
    case D3D10_RTV_DIMENSION_TEXTURE1DARRAY:
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE1D)
            return E_INVALIDARG;
        level = d.Texture1DArray.MipSlice;
        firstLayer = d.Texture1DArray.FirstArraySlice;
        layerCount = resolveCount(d.Texture1DArray.ArraySize, firstLayer, res->layers);
        break;
    case D3D10_RTV_DIMENSION_TEXTURE2D:
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || ms)
            return E_INVALIDARG;
        level = d.Texture2D.MipSlice;
        break;
    case D3D10_RTV_DIMENSION_TEXTURE2DARRAY:
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || ms)
            return E_INVALIDARG;
        level = d.Texture2DArray.MipSlice;
        firstLayer = d.Texture2DArray.FirstArraySlice;
        layerCount = resolveCount(d.Texture2DArray.ArraySize, firstLayer, res->layers);
        break;
    case D3D10_RTV_DIMENSION_TEXTURE2DMS:
        // The sample count is not checked, so a single-sampled texture is accepted as a view of
        // its level 0.
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D)
            return E_INVALIDARG;
        break;
    case D3D10_RTV_DIMENSION_TEXTURE2DMSARRAY:
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D || !ms)
            return E_INVALIDARG;
        firstLayer = d.Texture2DMSArray.FirstArraySlice;
        layerCount = resolveCount(d.Texture2DMSArray.ArraySize, firstLayer, res->layers);
        break;
    case D3D10_RTV_DIMENSION_TEXTURE3D:
        if (res->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE3D)
            return E_INVALIDARG;
        level = d.Texture3D.MipSlice;
        // The slices take the place of layers, and their number shrinks with the level: a texture
        // 16 deep has 4 slices at level 2. The range is therefore checked against the level's
        // depth rather than res->layers.
        totalLayers = res->levelDepth(level);
        firstLayer = d.Texture3D.FirstWSlice;
        layerCount = resolveCount(d.Texture3D.WSize, firstLayer, totalLayers);
        break;
    default:
        return E_INVALIDARG;
    }
    if (level >= res->levels || layerCount == 0 || firstLayer + layerCount > totalLayers)
        return E_INVALIDARG;
    // One layer is attached as a layer; all layers as a layered attachment; anything
    // else, or another format, goes through a texture view.
    const bool allLayers = firstLayer == 0 && layerCount == totalLayers;
    // On a texture with 6 layers in its own format, layer 2 alone or all of 0 to 5 can be attached
    // directly, but layers 2 and 3 together need a view.
    const bool needsView = format != res->storage || (!allLayers && layerCount > 1);
    // GL cannot make a view of some slices of a 3D texture, so those ranges are refused, as are
    // all multisampled cases that would need a view.
    if (needsView && (res->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D || ms))
        return E_INVALIDARG;
    if (!out)
        return S_FALSE;

    ctx->makeCurrent();
    GLuint texture = res->name;
    // A layer of -1 means that the texture is attached whole. That includes a texture with a
    // single layer, for which allLayers holds.
    GLint attachLevel = static_cast<GLint>(level), attachLayer = -1;
    if (needsView) {
        // 3D textures were refused above, so whatever is not 1D is 2D here.
        GLenum target = res->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE1D
                            ? (layerCount > 1 ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D)
                            : (layerCount > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D);
        HRESULT hr = makeTextureView(*res, ViewRange{target, level, 1, firstLayer, layerCount}, format, &texture);
        if (FAILED(hr))
            return hr;
        // The texture view begins at the chosen level and layer, so within it the level is 0 and
        // the whole view is attached. Keeping the old level would apply the offset twice.
        attachLevel = 0;
    } else if (!allLayers) {
        attachLayer = static_cast<GLint>(firstLayer);
    }
    auto* v = new GLRenderTargetView();
    v->ctx = ctx;
    v->resource.reset(resource);
    v->res = res;
    v->texture = texture;
    v->ownsTexture = needsView;
    v->format = format;
    v->level = attachLevel;
    v->layer = attachLayer;
    v->desc = d;
    *out = v;
    return S_OK;
}

HRESULT GLDevice::CreateDepthStencilView(ID3D10Resource* resource, const D3D10_DEPTH_STENCIL_VIEW_DESC* desc,
                                         ID3D10DepthStencilView** out)
{
    if (out)
        *out = nullptr;
    GLResourceData* res = AsGL(resource);
    if (!res || !res->isTexture() || !(res->bindFlags & D3D10_BIND_DEPTH_STENCIL))
        return E_INVALIDARG;
    // GL and Direct3D 10 have no 3D depth textures, so the dimension switch below only has to tell
    // 1D from 2D.
    if (res->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D)
        return E_INVALIDARG;
    D3D10_DEPTH_STENCIL_VIEW_DESC d{};
    if (desc) {
        d = *desc;
    } else {
        // The default is level 0 with all layers, the level coming from the zeroed description. A
        // typeless resource fails further down, as it needs an explicit depth format.
        d.Format = res->format;
        if (res->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE1D) {
            d.ViewDimension = res->layers > 1 ? D3D10_DSV_DIMENSION_TEXTURE1DARRAY : D3D10_DSV_DIMENSION_TEXTURE1D;
            if (res->layers > 1)
                d.Texture1DArray = {0, 0, res->layers};
        } else if (res->samples > 1) {
            d.ViewDimension = res->layers > 1 ? D3D10_DSV_DIMENSION_TEXTURE2DMSARRAY : D3D10_DSV_DIMENSION_TEXTURE2DMS;
            if (res->layers > 1)
                d.Texture2DMSArray = {0, res->layers};
        } else {
            d.ViewDimension = res->layers > 1 ? D3D10_DSV_DIMENSION_TEXTURE2DARRAY : D3D10_DSV_DIMENSION_TEXTURE2D;
            if (res->layers > 1)
                d.Texture2DArray = {0, 0, res->layers};
        }
    }
    if (d.Format == DXGI_FORMAT_UNKNOWN)
        d.Format = res->format;
    if (isTypeless(d.Format))
        return E_INVALIDARG;
    const GLenum format = ViewFormat(d.Format, res->storage);
    // The reverse of the render-target check: only depth formats are let through.
    if (!format || !IsDepthFormat(format))
        return E_INVALIDARG;
    // The multisample cases leave the level at 0, and the cases that are not arrays keep to layer
    // 0.
    uint32_t level = 0, firstLayer = 0, layerCount = 1;
    const bool is1D = res->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE1D;
    switch (d.ViewDimension) {
    case D3D10_DSV_DIMENSION_TEXTURE1D:
        if (!is1D)
            return E_INVALIDARG;
        level = d.Texture1D.MipSlice;
        break;
    case D3D10_DSV_DIMENSION_TEXTURE1DARRAY:
        if (!is1D)
            return E_INVALIDARG;
        level = d.Texture1DArray.MipSlice;
        firstLayer = d.Texture1DArray.FirstArraySlice;
        layerCount = resolveCount(d.Texture1DArray.ArraySize, firstLayer, res->layers);
        break;
    case D3D10_DSV_DIMENSION_TEXTURE2D:
        if (is1D || res->samples > 1)
            return E_INVALIDARG;
        level = d.Texture2D.MipSlice;
        break;
    case D3D10_DSV_DIMENSION_TEXTURE2DARRAY:
        if (is1D || res->samples > 1)
            return E_INVALIDARG;
        level = d.Texture2DArray.MipSlice;
        firstLayer = d.Texture2DArray.FirstArraySlice;
        layerCount = resolveCount(d.Texture2DArray.ArraySize, firstLayer, res->layers);
        break;
    case D3D10_DSV_DIMENSION_TEXTURE2DMS:
        // Also accepted on a single-sampled texture, as a view of its level 0.
        if (is1D)
            return E_INVALIDARG;
        break;
    case D3D10_DSV_DIMENSION_TEXTURE2DMSARRAY:
        if (is1D || res->samples == 1)
            return E_INVALIDARG;
        firstLayer = d.Texture2DMSArray.FirstArraySlice;
        layerCount = resolveCount(d.Texture2DMSArray.ArraySize, firstLayer, res->layers);
        break;
    default:
        return E_INVALIDARG;
    }
    // A zero count also stands for a first slice past the end, as resolveCount returns 0 for it.
    if (level >= res->levels || layerCount == 0 || firstLayer + layerCount > res->layers)
        return E_INVALIDARG;
    const bool allLayers = firstLayer == 0 && layerCount == res->layers;
    // Several layers but not all would need a texture view, which this call does not make. With 4
    // layers, layer 1 alone or all of 0 to 3 work, while 1 and 2 together are refused.
    if (!allLayers && layerCount > 1)
        return E_INVALIDARG;
    if (!out)
        return S_FALSE;
    ctx->makeCurrent();
    auto* v = new GLDepthStencilView();
    v->ctx = ctx;
    v->resource.reset(resource);
    v->res = res;
    // The name is the resource's own, so the view must keep the resource for as long as it uses
    // it.
    v->texture = res->name;
    v->format = format;
    v->level = static_cast<GLint>(level);
    // As in render-target views, -1 attaches all layers and any other value a single one.
    v->layer = allLayers ? -1 : static_cast<GLint>(firstLayer);
    // Taken from the format of the view, since not every depth format has a stencil part.
    v->hasStencil = HasStencil(format);
    v->desc = d;
    *out = v;
    return S_OK;
}

} // namespace NativeGL
