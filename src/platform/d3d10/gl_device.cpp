// The OpenGL device: its resource and view objects, and the helpers its source
// files share. The device's calls are in gl_device_*.cpp, one file per kind.
#include "platform/d3d10/gl_device.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

namespace NativeGL {

// Holds the GL object side of a Direct3D 10 device: region uploads into texture storage, sizing of
// the source memory such an upload reads, and the lifetime of resources, views, shaders, layouts
// and samplers. Uploads take the block-compressed path or the pixel path by the texture's format,
// and the size helper uses the same format lookups and pitch defaults, so the two must change
// together. Wrappers hand their GL names back through the context they hold when they are
// destroyed. Views also give out counted references to the resource they look at.
bool sameText(const char* a, const std::string& b)
{
    // A null name matches nothing, not even an empty string.
    if (!a)
        return false;
    size_t n = std::strlen(a);
    if (n != b.size())
        return false;
    for (size_t i = 0; i < n; ++i) {
        // toupper is undefined for negative values, so the characters go through unsigned char
        // first.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

namespace {

// Pixel transfer of a texture's storage (uploads and readbacks).
bool transferOf(const GLResourceData& t, GLenum* fmt, GLenum* type, uint32_t* bytes)
{
    // The lookup below goes by GL storage format, and desktop GL has no BGRA8 storage of its own,
    // so the channel order has to come from the DXGI format.
    if (t.format == DXGI_FORMAT_B8G8R8A8_UNORM) {
        *fmt = GL_BGRA;
        *type = GL_UNSIGNED_BYTE;
        *bytes = 4;
        return true;
    }
    return PixelTransferFor(t.storage, fmt, type, bytes);
}

} // namespace

// Writes a region of one subresource. Positions and sizes are in texels; for arrays
// and cubes `layer` is the slice, for 3D textures z / d address depth slices.
void uploadRegion(const GLResourceData& t, uint32_t level, uint32_t layer, uint32_t x, uint32_t y, uint32_t z,
                  uint32_t w, uint32_t h, uint32_t d, const uint8_t* data, uint32_t rowPitch, uint32_t slicePitch)
{
    if (!data || !w || !h || !d)
        return;
    const FormatInfo* info = GetFormatInfo(t.format);
    if (info && info->compressed) {
        // Partial blocks at the edge count as whole ones: a 10x6 region is 3 by 2 blocks, and with
        // 8-byte blocks a tight row is 24 bytes.
        const uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
        const uint32_t tight = bw * info->bytes;
        if (!rowPitch)
            rowPitch = tight;
        for (uint32_t r = 0; r < bh; ++r) {
            // Padded rows can't go in one call here, because the size passed to GL covers tightly
            // packed blocks. They go one block row at a time instead.
            if (rowPitch == tight && r == 0) {
                // One call for the whole region.
                if (t.target == GL_TEXTURE_2D) {
                    glCompressedTextureSubImage2D(t.name, level, x, y, w, h, t.storage, tight * bh, data);
                } else {
                    glCompressedTextureSubImage3D(t.name, level, x, y, layer, w, h, 1, t.storage, tight * bh, data);
                }
                return;
            }
            // The last block row may cover fewer than 4 texel rows: with h = 6 the calls cover 4
            // and then 2.
            const uint32_t rows = std::min<uint32_t>(4, h - r * 4);
            const uint8_t* src = data + static_cast<size_t>(r) * rowPitch;
            if (t.target == GL_TEXTURE_2D) {
                glCompressedTextureSubImage2D(t.name, level, x, y + r * 4, w, rows, t.storage, tight, src);
            } else {
                glCompressedTextureSubImage3D(t.name, level, x, y + r * 4, layer, w, rows, 1, t.storage, tight, src);
            }
        }
        return;
    }
    GLenum fmt = 0, type = 0;
    uint32_t bpp = 0;
    if (!transferOf(t, &fmt, &type, &bpp))
        return;
    if (!rowPitch)
        rowPitch = w * bpp;
    if (!slicePitch)
        slicePitch = rowPitch * h;
    // GL counts the row length in pixels, so a pitch can be expressed only as a multiple of the
    // pixel size. With 8-byte pixels, a pitch of 48 becomes 6, while 44 doesn't divide and each
    // row gets its own call.
    const bool rowsFit = rowPitch % bpp == 0;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowsFit ? static_cast<GLint>(rowPitch / bpp) : 0);
    for (uint32_t s = 0; s < d; ++s) {
        const uint8_t* slice = data + static_cast<size_t>(s) * slicePitch;
        const uint32_t rowsPerCall = rowsFit ? h : 1;
        for (uint32_t r = 0; r < h; r += rowsPerCall) {
            const uint8_t* src = slice + static_cast<size_t>(r) * rowPitch;
            const uint32_t yy = y + r;
            switch (t.target) {
            case GL_TEXTURE_1D:
                glTextureSubImage1D(t.name, level, x, w, fmt, type, src);
                break;
            case GL_TEXTURE_1D_ARRAY:
                // A 1D array keeps its slices along GL's y axis, so the layer takes the place of
                // y.
                glTextureSubImage2D(t.name, level, x, layer, w, 1, fmt, type, src);
                break;
            case GL_TEXTURE_2D:
                glTextureSubImage2D(t.name, level, x, yy, w, rowsPerCall, fmt, type, src);
                break;
            case GL_TEXTURE_3D:
                glTextureSubImage3D(t.name, level, x, yy, z + s, w, rowsPerCall, 1, fmt, type, src);
                break;
            default:
                // Arrays and cubes take the layer as the z offset; for a cube that is the face
                // index.
                glTextureSubImage3D(t.name, level, x, yy, layer, w, rowsPerCall, 1, fmt, type, src);
                break;
            }
        }
    }
    // The row length is context state and would skew later uploads if it stayed set.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Counts up to the last byte read, not whole pitches, since the source may end without padding
// after its last row. For 4-byte pixels, a 10x4 region with pitch 64 needs 3 * 64 + 40 = 232
// bytes. An empty region or a format with no pixel transfer gives 0.
size_t UploadSourceBytes(const GLResourceData& t, uint32_t w, uint32_t h, uint32_t d, uint32_t rowPitch,
                         uint32_t slicePitch)
{
    if (!w || !h || !d)
        return 0;
    const FormatInfo* info = GetFormatInfo(t.format);
    if (info && info->compressed) {
        const size_t tight = static_cast<size_t>((w + 3) / 4) * info->bytes;
        const size_t pitch = rowPitch ? rowPitch : tight;
        // Rows here are block rows: 10x6 texels in 8-byte blocks with pitch 32 need 32 + 24 = 56
        // bytes.
        return (static_cast<size_t>((h + 3) / 4) - 1) * pitch + tight;
    }
    GLenum fmt = 0, type = 0;
    uint32_t bpp = 0;
    if (!transferOf(t, &fmt, &type, &bpp))
        return 0;
    const size_t row = rowPitch ? rowPitch : static_cast<size_t>(w) * bpp;
    const size_t slice = slicePitch ? slicePitch : row * h;
    return (d - 1) * slice + (h - 1) * row + static_cast<size_t>(w) * bpp;
}

// Integer textures are complete only with nearest filtering; their reads go through
// the texture's own filters (no sampler object is bound with them).
void nearestOnly(GLuint texture)
{
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// ---------------------------------------------------------------------------------
// Resource and view objects

namespace {
// Atomic, so objects created on different threads still get distinct serials. Counting starts at
// 1.
std::atomic<uint64_t> gNextSerial{1};
} // namespace

// The serial tells two objects apart even when GL reuses a deleted name or the allocator reuses an
// address.
GLResourceData::GLResourceData() : serial(gNextSerial++) {}

GLResourceData::~GLResourceData()
{
    if (!ctx || !name)
        return;
    // Buffers and textures have separate name spaces in GL, so the dimension must pick the
    // matching delete.
    if (dimension == D3D10_RESOURCE_DIMENSION_BUFFER) {
        ctx->deleteBuffer(name);
    } else {
        ctx->deleteTexture(name);
    }
}

bool GLResourceData::compressed() const
{
    const FormatInfo* f = GetFormatInfo(format);
    return f && f->compressed;
}

// Gives null for a null pointer and for an object that has no GLResourceData part, so callers can
// test the result.
GLResourceData* AsGL(ID3D10Resource* resource)
{
    return dynamic_cast<GLResourceData*>(resource);
}
GLViewData* AsGL(ID3D10View* view)
{
    return dynamic_cast<GLViewData*>(view);
}

// The descriptions are filled by position, so the values must stay in the order of the D3D10
// structure's members.
template <> void GLResource<ID3D10Buffer>::GetDesc(D3D10_BUFFER_DESC* d)
{
    *d = D3D10_BUFFER_DESC{byteWidth, usage, bindFlags, cpuAccess, miscFlags};
}
template <> void GLResource<ID3D10Texture1D>::GetDesc(D3D10_TEXTURE1D_DESC* d)
{
    *d = D3D10_TEXTURE1D_DESC{width, levels, layers, format, usage, bindFlags, cpuAccess, miscFlags};
}
// The nested pair is the sample count and quality; quality is reported as 0.
template <> void GLResource<ID3D10Texture2D>::GetDesc(D3D10_TEXTURE2D_DESC* d)
{
    *d = D3D10_TEXTURE2D_DESC{width,        height, levels,    layers,    format,
                              {samples, 0}, usage,  bindFlags, cpuAccess, miscFlags};
}
template <> void GLResource<ID3D10Texture3D>::GetDesc(D3D10_TEXTURE3D_DESC* d)
{
    *d = D3D10_TEXTURE3D_DESC{width, height, depth, levels, format, usage, bindFlags, cpuAccess, miscFlags};
}

GLViewData::~GLViewData()
{
    if (!ctx)
        return;
    if (clearFramebuffer)
        ctx->deleteFramebuffer(clearFramebuffer);
    // The texture may belong to the resource instead, and deleting it here would take it away from
    // its owner.
    if (ownsTexture)
        ctx->deleteTexture(texture);
}

// The caller receives its own reference and must release it. With no resource the result is null
// and nothing is counted.
void GLShaderResourceView::GetResource(ID3D10Resource** r)
{
    *r = resource.get();
    if (*r)
        (*r)->AddRef();
}
void GLRenderTargetView::GetResource(ID3D10Resource** r)
{
    *r = resource.get();
    if (*r)
        (*r)->AddRef();
}
void GLDepthStencilView::GetResource(ID3D10Resource** r)
{
    *r = resource.get();
    if (*r)
        (*r)->AddRef();
}

GLShaderData::~GLShaderData()
{
    if (ctx)
        ctx->deleteProgram(program);
}

GLInputLayout::~GLInputLayout()
{
    if (ctx)
        ctx->deleteVertexArray(vertexArray);
}

GLSamplerState::~GLSamplerState()
{
    if (ctx)
        ctx->deleteSampler(sampler);
}

} // namespace NativeGL
