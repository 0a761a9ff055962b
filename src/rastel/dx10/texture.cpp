/*
 * Creates Direct3D 10 textures of four shapes (1D, 2D, 3D and cube), wraps an existing native 2D
 * texture, and makes views on them. The creating constructors follow one path: take the size from
 * the first level when data is given, fill a native description, gather the initial data, check
 * the arguments, create, then read the real level count back. The view methods rely on that count
 * and on the native format stored at construction. A texture object holds one native reference,
 * which its destructor releases. Failed creation, of a texture or a view, is raised as a
 * Quor::Exception.
 */
#include "rastel/dx10/texture.h"

#include <vector>

#include "quor/exception.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/formats.h"
#include "rastel/dx10/view.h"

namespace Rastel {

using namespace NativeGL;

namespace {

// Mip levels of a view: -1 stands for every level from the most detailed one on.
uint32_t viewMipLevels(int mostDetailedMip, int mipLevels, int levelCount)
{
    // With 8 levels and a most detailed level of 2, -1 yields 8 - 2 = 6. Any other count passes
    // through as given, which leaves its range to the native call.
    if (mipLevels == -1)
        return static_cast<uint32_t>(levelCount - mostDetailedMip);
    return static_cast<uint32_t>(mipLevels);
}

// The view format: 0 is the texture's own native format.
DXGI_FORMAT viewFormat(Quor::Format format, DXGI_FORMAT own)
{
    // The translation runs only for an explicit format. A wrapped texture has no Quor format of
    // its own, yet still gets views through its native one.
    return format == Quor::FormatUnspecified ? own : QuorFormatToDXGI_FORMAT(format);
}

uint32_t nativeBindFlags(BindFlags bindFlags)
{
    // The value is passed on bit for bit, so BindFlags has to number its bits as Direct3D 10 does.
    // The mask keeps the low seven bits, where the native bind flags lie (0x1 to 0x40), and drops
    // anything above them.
    return static_cast<uint32_t>(bindFlags) & 0x7F;
}

// The initial data of each level of a one- or two-dimensional texture (none without levels).
template <class S> std::vector<D3D10_SUBRESOURCE_DATA> levelData(const S* levels, int levelCount)
{
    // The entries point at the caller's pixels without copying them, so the levels must stay valid
    // until the native create call returns. The slice pitch can be 0 because Direct3D uses it for
    // 3D textures alone.
    std::vector<D3D10_SUBRESOURCE_DATA> data;
    if (levels) {
        for (int i = 0; i < levelCount; ++i)
            data.push_back({levels[i].Data, static_cast<uint32_t>(levels[i].Pitch), 0});
    }
    return data;
}

// The level count the native texture was made with (a request of 0 gets the full chain).
template <class T, class Desc> int createdLevelCount(T* texture, Desc created)
{
    // The incoming value of created is not used: the argument supplies the description type and
    // GetDesc overwrites it. A 256 by 256 texture requested with 0 levels reports 9 here, for the
    // sizes 256 down to 1.
    texture->GetDesc(&created);
    return static_cast<int>(created.MipLevels);
}

// Last step shared by the CreateShaderResourceView methods of the four texture classes. The caller
// fills desc completely, and function is the name the exception reports, so a failure points at
// the calling class rather than at this helper.
ShaderResourceView* makeShaderResourceView(DX10Device* device, ID3D10Resource* resource,
                                           const D3D10_SHADER_RESOURCE_VIEW_DESC& desc, Texture* texture,
                                           const char* function)
{
    ID3D10ShaderResourceView* view = nullptr;
    HRESULT hr = device->GetNativeDevice()->CreateShaderResourceView(resource, &desc, &view);
    if (FAILED(hr) || !view)
        QUOR_THROW_IN(function, Quor::Exception, "Unable to create resource view");
    return new DX10ShaderResourceView(device, view, texture);
}

} // namespace

// ---------------------------------------------------------------------------------
// Texture1D

DX10Texture1D::DX10Texture1D(DX10Device* device, BindFlags bindFlags, Quor::Format format, int width, int levelCount,
                             const Surface1D* levels)
    : mDevice(device), mTexture(nullptr), mFormat(format), mNativeFormat(QuorFormatToDXGI_FORMAT(format)),
      mWidth(levels && levelCount > 0 ? levels[0].Width : width), mLevelCount(levelCount), mBindFlags(bindFlags)
{
    D3D10_TEXTURE1D_DESC desc = {};
    // When levels are given, mWidth was taken from levels[0] and the width argument had no effect.
    desc.Width = static_cast<uint32_t>(mWidth);
    desc.MipLevels = static_cast<uint32_t>(levelCount);
    desc.ArraySize = 1;
    desc.Format = mNativeFormat;
    desc.Usage = D3D10_USAGE_DEFAULT;
    desc.BindFlags = nativeBindFlags(bindFlags);

    const std::vector<D3D10_SUBRESOURCE_DATA> data = levelData(levels, levelCount);
    // Starting from a failure code lets refused arguments and a failed native call end in the same
    // throw below.
    HRESULT hr = E_INVALIDARG;
    // With initial data at least one level is needed, since the native call reads one data entry
    // per level. Without data 0 is allowed and asks for the full chain; negative counts are
    // refused in both cases.
    if (mWidth > 0 && levelCount >= (levels ? 1 : 0))
        hr = mDevice->GetNativeDevice()->CreateTexture1D(&desc, levels ? data.data() : nullptr, &mTexture);
    // A throwing constructor never runs the destructor, so the unconditional Release there does
    // not meet the null pointer left by this failure.
    if (FAILED(hr) || !mTexture)
        QUOR_THROW_IN("Rastel::DX10Texture1D::DX10Texture1D", Quor::Exception, "Unable to create Texture1D");
    // Replaces the requested count, which may be 0. viewMipLevels subtracts from this member, so a
    // 0 left here would give a wrong length for views that ask for all levels.
    mLevelCount = createdLevelCount(mTexture, D3D10_TEXTURE1D_DESC{});
}

DX10Texture1D::~DX10Texture1D()
{
    mTexture->Release();
}

ShaderResourceView* DX10Texture1D::CreateShaderResourceView(int mostDetailedMip, int mipLevels, Quor::Format format)
{
    D3D10_SHADER_RESOURCE_VIEW_DESC desc = {};
    desc.Format = viewFormat(format, mNativeFormat);
    desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE1D;
    desc.Texture1D.MostDetailedMip = static_cast<uint32_t>(mostDetailedMip);
    desc.Texture1D.MipLevels = viewMipLevels(mostDetailedMip, mipLevels, mLevelCount);
    return makeShaderResourceView(mDevice, mTexture, desc, this, "Rastel::DX10Texture1D::CreateShaderResourceView");
}

// ---------------------------------------------------------------------------------
// Texture2D

DX10Texture2D::DX10Texture2D(DX10Device* device, BindFlags bindFlags, Quor::Format format, int width, int height,
                             int levelCount, const Quor::Surface* levels, int multiSamples, int quality)
    : mDevice(device), mTexture(nullptr), mFormat(format), mNativeFormat(QuorFormatToDXGI_FORMAT(format)),
      mMultiSamples(multiSamples), mMultiSampleQuality(quality),
      mWidth(levels && levelCount > 0 ? levels[0].Width : width),
      mHeight(levels && levelCount > 0 ? levels[0].Height : height), mLevelCount(levelCount), mBindFlags(bindFlags),
      mWrapper(false)
{
    D3D10_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<uint32_t>(mWidth);
    desc.Height = static_cast<uint32_t>(mHeight);
    desc.MipLevels = static_cast<uint32_t>(levelCount);
    desc.ArraySize = 1;
    desc.Format = mNativeFormat;
    desc.SampleDesc.Count = static_cast<uint32_t>(multiSamples);
    desc.SampleDesc.Quality = 0;
    desc.Usage = D3D10_USAGE_DEFAULT;
    desc.BindFlags = nativeBindFlags(bindFlags);

    const std::vector<D3D10_SUBRESOURCE_DATA> data = levelData(levels, levelCount);
    HRESULT hr = E_INVALIDARG;
    // Same level rule as in DX10Texture1D. A sample count of 1 is Direct3D's value for no
    // multisampling, so 0 is refused here as well.
    if (mWidth > 0 && mHeight > 0 && levelCount >= (levels ? 1 : 0) && multiSamples >= 1)
        hr = mDevice->GetNativeDevice()->CreateTexture2D(&desc, levels ? data.data() : nullptr, &mTexture);
    if (FAILED(hr) || !mTexture)
        QUOR_THROW_IN("Rastel::DX10Texture2D::DX10Texture2D", Quor::Exception, "Unable to create Texture2D");
    mLevelCount = createdLevelCount(mTexture, D3D10_TEXTURE2D_DESC{});
}

// Wraps a native texture made elsewhere, which must not be null since it is used at once. Size,
// levels, samples and native format come from its description, but mFormat stays unspecified:
// views work, while GetFormat throws.
DX10Texture2D::DX10Texture2D(DX10Device* device, ID3D10Texture2D* texture)
    : mDevice(device), mTexture(texture), mFormat(Quor::FormatUnspecified), mNativeFormat(DXGI_FORMAT_UNKNOWN),
      mMultiSamples(1), mMultiSampleQuality(0), mWidth(0), mHeight(0), mLevelCount(0), mBindFlags(BindNone),
      mWrapper(true)
{
    // The wrapper takes a reference of its own to balance the Release in the destructor; the
    // caller's reference is left untouched.
    mTexture->AddRef();
    D3D10_TEXTURE2D_DESC desc = {};
    mTexture->GetDesc(&desc);
    mNativeFormat = desc.Format;
    mWidth = static_cast<int>(desc.Width);
    mHeight = static_cast<int>(desc.Height);
    mLevelCount = static_cast<int>(desc.MipLevels);
    mMultiSamples = static_cast<int>(desc.SampleDesc.Count);
    mMultiSampleQuality = static_cast<int>(desc.SampleDesc.Quality);
    // The cast is the counterpart of nativeBindFlags and rests on the same shared bit values.
    mBindFlags = static_cast<BindFlags>(desc.BindFlags);
}

DX10Texture2D::~DX10Texture2D()
{
    // The default views go first: they were made from this texture.
    mShaderResourceView = nullptr;
    mRenderTargetView = nullptr;
    mDepthStencilView = nullptr;
    mTexture->Release();
}

void DX10Texture2D::CopyFrom(Resource* source)
{
    // The type check is what makes the static_cast below valid; null is refused along with the
    // other resource types.
    if (!source || source->GetType() != ResourceTypeTexture2D)
        QUOR_THROW_IN("Rastel::DX10Texture2D::CopyFrom", Quor::Exception,
                      "Texture::CopyFrom(): Unsupported source resource type");
    // CopyResource copies all subresources and needs equal dimensions and compatible formats. It
    // returns no result code, so a mismatch raises no exception here; the caller has to pass a
    // matching source.
    mDevice->GetNativeDevice()->CopyResource(mTexture, static_cast<DX10Texture2D*>(source)->GetNativeTexture());
}

ShaderResourceView* DX10Texture2D::CreateShaderResourceView(int mostDetailedMip, int mipLevels, Quor::Format format)
{
    D3D10_SHADER_RESOURCE_VIEW_DESC desc = {};
    desc.Format = viewFormat(format, mNativeFormat);
    // A multisampled texture needs its own view dimension, which has no mip fields. In that case
    // mostDetailedMip and mipLevels are ignored.
    if (mMultiSamples == 1) {
        desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MostDetailedMip = static_cast<uint32_t>(mostDetailedMip);
        desc.Texture2D.MipLevels = viewMipLevels(mostDetailedMip, mipLevels, mLevelCount);
    } else {
        desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2DMS;
    }
    return makeShaderResourceView(mDevice, mTexture, desc, this, "Rastel::DX10Texture2D::CreateShaderResourceView");
}

// Builds the description without creating anything; CreateRenderTargetView passes it on. A view
// covers a single mip level, and for a multisampled texture mipSlice is ignored because that
// dimension has no such field.
D3D10_RENDER_TARGET_VIEW_DESC DX10Texture2D::RenderTargetViewDesc(int mipSlice, Quor::Format format) const
{
    D3D10_RENDER_TARGET_VIEW_DESC desc = {};
    desc.Format = viewFormat(format, mNativeFormat);
    if (mMultiSamples == 1) {
        desc.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MipSlice = static_cast<uint32_t>(mipSlice);
    } else {
        desc.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2DMS;
    }
    return desc;
}

// Depth-stencil counterpart of RenderTargetViewDesc, with the same treatment of format and
// samples. Flags do not exist in the Direct3D 10 form of this description, so nothing else needs
// setting.
D3D10_DEPTH_STENCIL_VIEW_DESC DX10Texture2D::DepthStencilViewDesc(int mipSlice, Quor::Format format) const
{
    D3D10_DEPTH_STENCIL_VIEW_DESC desc = {};
    desc.Format = viewFormat(format, mNativeFormat);
    if (mMultiSamples == 1) {
        desc.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MipSlice = static_cast<uint32_t>(mipSlice);
    } else {
        desc.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2DMS;
    }
    return desc;
}

RenderTargetView* DX10Texture2D::CreateRenderTargetView(int mipSlice, Quor::Format format)
{
    D3D10_RENDER_TARGET_VIEW_DESC desc = RenderTargetViewDesc(mipSlice, format);
    ID3D10RenderTargetView* view = nullptr;
    HRESULT hr = mDevice->GetNativeDevice()->CreateRenderTargetView(mTexture, &desc, &view);
    // A texture created without the render-target bind flag ends up here, because the native call
    // refuses it.
    if (FAILED(hr) || !view)
        QUOR_THROW_IN("Rastel::DX10Texture2D::CreateRenderTargetView", Quor::Exception,
                      "CreateRenderTargetView() failed");
    return new DX10RenderTargetView(mDevice, view, this);
}

DepthStencilView* DX10Texture2D::CreateDepthStencilView(int mipSlice, Quor::Format format)
{
    D3D10_DEPTH_STENCIL_VIEW_DESC desc = DepthStencilViewDesc(mipSlice, format);
    ID3D10DepthStencilView* view = nullptr;
    HRESULT hr = mDevice->GetNativeDevice()->CreateDepthStencilView(mTexture, &desc, &view);
    // Likewise, a texture without the depth-stencil bind flag or with a format unfit for depth
    // fails at this check.
    if (FAILED(hr) || !view)
        QUOR_THROW_IN("Rastel::DX10Texture2D::CreateDepthStencilView", Quor::Exception,
                      "CreateDepthStencilView() failed");
    return new DX10DepthStencilView(mDevice, view, this);
}

void DX10Texture2D::Update(int subresource, const void* data, int pitch)
{
    // The null box means the whole subresource. Textures created by this class have one array
    // slice, so their subresource number is simply the mip level. The last argument, the depth
    // pitch, has no meaning in 2D.
    mDevice->GetNativeDevice()->UpdateSubresource(mTexture, static_cast<uint32_t>(subresource), nullptr, data,
                                                  static_cast<uint32_t>(pitch), 0);
}

// Replaces a rectangle of one subresource. right and bottom are exclusive: left 4 and right 12
// cover the 8 texels 4 to 11. data points at the first texel of the rectangle, not of the texture,
// and pitch is the byte distance between its rows. The caller keeps the rectangle inside the
// subresource.
void DX10Texture2D::Update(int subresource, int left, int top, int right, int bottom, const void* data, int pitch)
{
    D3D10_BOX box = {};
    box.left = static_cast<uint32_t>(left);
    box.top = static_cast<uint32_t>(top);
    box.right = static_cast<uint32_t>(right);
    box.bottom = static_cast<uint32_t>(bottom);
    box.front = 0;
    // back is exclusive too, so a 2D box needs depth 1; with back equal to front the box would be
    // empty and the call would do nothing.
    box.back = 1;
    mDevice->GetNativeDevice()->UpdateSubresource(mTexture, static_cast<uint32_t>(subresource), &box, data,
                                                  static_cast<uint32_t>(pitch), 0);
}

Quor::Format DX10Texture2D::GetFormat()
{
    // This is the state a wrapped texture is in, since its native format is not translated back.
    if (mFormat == Quor::FormatUnspecified)
        QUOR_THROW_IN("Rastel::DX10Texture2D::GetFormat", Quor::Exception, "This texture does not have a format");
    return mFormat;
}

// ---------------------------------------------------------------------------------
// Texture3D

DX10Texture3D::DX10Texture3D(DX10Device* device, BindFlags bindFlags, Quor::Format format, int width, int height,
                             int depth, int levelCount, const Surface3D* levels)
    : mDevice(device), mTexture(nullptr), mFormat(format), mNativeFormat(QuorFormatToDXGI_FORMAT(format)),
      mWidth(levels && levelCount > 0 ? levels[0].Width : width),
      mHeight(levels && levelCount > 0 ? levels[0].Height : height),
      mDepth(levels && levelCount > 0 ? levels[0].Depth : depth), mLevelCount(levelCount), mBindFlags(bindFlags)
{
    D3D10_TEXTURE3D_DESC desc = {};
    desc.Width = static_cast<uint32_t>(mWidth);
    desc.Height = static_cast<uint32_t>(mHeight);
    desc.Depth = static_cast<uint32_t>(mDepth);
    desc.MipLevels = static_cast<uint32_t>(levelCount);
    desc.Format = mNativeFormat;
    desc.Usage = D3D10_USAGE_DEFAULT;
    desc.BindFlags = nativeBindFlags(bindFlags);

    std::vector<D3D10_SUBRESOURCE_DATA> data;
    // levelData is not used here because a volume also needs the byte distance between its depth
    // slices.
    if (levels) {
        for (int i = 0; i < levelCount; ++i)
            data.push_back({levels[i].Data, static_cast<uint32_t>(levels[i].RowPitch),
                            static_cast<uint32_t>(levels[i].SlicePitch)});
    }
    HRESULT hr = E_INVALIDARG;
    // Each of the three dimensions must be positive; the level rule is that of the other textures,
    // with 0 allowed only without data.
    if (mWidth > 0 && mHeight > 0 && mDepth > 0 && levelCount >= (levels ? 1 : 0))
        hr = mDevice->GetNativeDevice()->CreateTexture3D(&desc, levels ? data.data() : nullptr, &mTexture);
    if (FAILED(hr) || !mTexture)
        QUOR_THROW_IN("Rastel::DX10Texture3D::DX10Texture3D", Quor::Exception, "Unable to create Texture3D");
    mLevelCount = createdLevelCount(mTexture, D3D10_TEXTURE3D_DESC{});
}

DX10Texture3D::~DX10Texture3D()
{
    // The default view was made from this texture, so it is dropped before the texture's own
    // reference.
    mShaderResourceView = nullptr;
    mTexture->Release();
}

ShaderResourceView* DX10Texture3D::CreateShaderResourceView(int mostDetailedMip, int mipLevels, Quor::Format format)
{
    D3D10_SHADER_RESOURCE_VIEW_DESC desc = {};
    desc.Format = viewFormat(format, mNativeFormat);
    desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE3D;
    desc.Texture3D.MostDetailedMip = static_cast<uint32_t>(mostDetailedMip);
    desc.Texture3D.MipLevels = viewMipLevels(mostDetailedMip, mipLevels, mLevelCount);
    return makeShaderResourceView(mDevice, mTexture, desc, this, "Rastel::DX10Texture3D::CreateShaderResourceView");
}

RenderTargetView* DX10Texture3D::CreateRenderTargetView(int, Quor::Format)
{
    QUOR_THROW_IN("Rastel::DX10Texture3D::CreateRenderTargetView", Quor::Exception, "Not implemented");
}

DepthStencilView* DX10Texture3D::CreateDepthStencilView(int, Quor::Format)
{
    QUOR_THROW_IN("Rastel::DX10Texture3D::CreateDepthStencilView", Quor::Exception, "Not implemented");
}

// ---------------------------------------------------------------------------------
// TextureCube

DX10TextureCube::DX10TextureCube(DX10Device* device, BindFlags bindFlags, Quor::Format format, int size, int levelCount,
                                 const CubeSurface* levels)
    : mDevice(device), mTexture(nullptr), mFormat(format), mNativeFormat(QuorFormatToDXGI_FORMAT(format)),
      mSize(levels && levelCount > 0 ? levels[0].Faces[0].Width : size), mLevelCount(levelCount), mBindFlags(bindFlags)
{
    // Compares faces 1 to 5 with face 0 at the top level; smaller levels are not compared.
    // Throwing at this point leaves nothing to release, as no native object exists yet.
    if (levels && levelCount > 0) {
        const Quor::Surface& first = levels[0].Faces[0];
        for (int face = 1; face < 6; ++face) {
            if (levels[0].Faces[face].Width != first.Width || levels[0].Faces[face].Height != first.Height)
                QUOR_THROW_IN("Rastel::DX10TextureCube::DX10TextureCube", Quor::Exception,
                              "cubemap faces must have the same size");
        }
    }

    D3D10_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<uint32_t>(mSize);
    desc.Height = static_cast<uint32_t>(mSize);
    desc.MipLevels = static_cast<uint32_t>(levelCount);
    // A cube is a 2D texture array in Direct3D 10, with Faces[0] to Faces[5] as slices 0 to 5.
    desc.ArraySize = 6;
    desc.Format = mNativeFormat;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = D3D10_USAGE_DEFAULT;
    desc.BindFlags = nativeBindFlags(bindFlags);
    // Without this flag the resource would be a plain array and the native call would refuse a
    // cube view of it.
    desc.MiscFlags = D3D10_RESOURCE_MISC_TEXTURECUBE;

    // Face-major: subresource face * levelCount + level.
    std::vector<D3D10_SUBRESOURCE_DATA> data;
    if (levels) {
        // The input is grouped by level but the native order is by face, hence the face loop
        // outside. With 3 levels, face 2 at level 1 lands at 2 * 3 + 1 = 7.
        for (int face = 0; face < 6; ++face)
            for (int level = 0; level < levelCount; ++level) {
                const Quor::Surface& s = levels[level].Faces[face];
                data.push_back({s.Data, static_cast<uint32_t>(s.Pitch), 0});
            }
    }
    HRESULT hr = E_INVALIDARG;
    // If levels is given with a count of 0, the face check and the data loop did nothing, and this
    // test keeps the empty array from reaching the native call.
    if (mSize > 0 && levelCount >= (levels ? 1 : 0))
        hr = mDevice->GetNativeDevice()->CreateTexture2D(&desc, levels ? data.data() : nullptr, &mTexture);
    if (FAILED(hr) || !mTexture)
        QUOR_THROW_IN("Rastel::DX10TextureCube::DX10TextureCube", Quor::Exception, "Unable to create TextureCube");
    mLevelCount = createdLevelCount(mTexture, D3D10_TEXTURE2D_DESC{});
}

DX10TextureCube::~DX10TextureCube()
{
    mShaderResourceView = nullptr;
    mTexture->Release();
}

ShaderResourceView* DX10TextureCube::CreateShaderResourceView(int mostDetailedMip, int mipLevels, Quor::Format format)
{
    D3D10_SHADER_RESOURCE_VIEW_DESC desc = {};
    desc.Format = viewFormat(format, mNativeFormat);
    // The cube dimension covers all six faces, so a shader samples by direction; the mip range
    // applies to each face alike.
    desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURECUBE;
    desc.TextureCube.MostDetailedMip = static_cast<uint32_t>(mostDetailedMip);
    desc.TextureCube.MipLevels = viewMipLevels(mostDetailedMip, mipLevels, mLevelCount);
    return makeShaderResourceView(mDevice, mTexture, desc, this, "Rastel::DX10TextureCube::CreateShaderResourceView");
}

RenderTargetView* DX10TextureCube::CreateRenderTargetView(int, Quor::Format)
{
    // Cube faces cannot be rendered to through this class: the call throws whatever the arguments,
    // as does the depth-stencil version below.
    QUOR_THROW_IN("Rastel::DX10TextureCube::CreateRenderTargetView", Quor::Exception, "Not implemented");
}

DepthStencilView* DX10TextureCube::CreateDepthStencilView(int, Quor::Format)
{
    QUOR_THROW_IN("Rastel::DX10TextureCube::CreateDepthStencilView", Quor::Exception, "Not implemented");
}

} // namespace Rastel
