/*
 * Translates DXGI formats into their OpenGL counterparts, using one constant table with a row per
 * supported format. GetFormatInfo reaches a row by the DXGI value through an index built on first
 * use, and StorageFormat and ViewFormat start from that row or override it for depth. The path at
 * creation is StorageFormat, which settles what a texture holds; its result is then the storage
 * argument of ViewFormat for each view, and the key PixelTransferFor uses to find the upload
 * layout. The predicates take GL formats rather than DXGI ones. Failure is reported as null, 0 or
 * false, and the only shared state is read-only once built.
 */
#include "platform/d3d10/gl_formats.h"

namespace NativeGL {
namespace {

using K = FormatKind;

// format, storage, upload format, upload type, bytes, components, kind, compressed,
// attribute type, normalized, integer
const FormatInfo kFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_TYPELESS, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 4, K::Typeless, false, GL_FLOAT, false,
     false},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 4, K::Float, false, GL_FLOAT, false, false},
    {DXGI_FORMAT_R32G32B32A32_UINT, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16, 4, K::UInt, false,
     GL_UNSIGNED_INT, false, true},
    {DXGI_FORMAT_R32G32B32A32_SINT, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 16, 4, K::SInt, false, GL_INT, false, true},
    {DXGI_FORMAT_R32G32B32_TYPELESS, GL_RGB32F, GL_RGB, GL_FLOAT, 12, 3, K::Typeless, false, GL_FLOAT, false, false},
    {DXGI_FORMAT_R32G32B32_FLOAT, GL_RGB32F, GL_RGB, GL_FLOAT, 12, 3, K::Float, false, GL_FLOAT, false, false},
    {DXGI_FORMAT_R32G32B32_UINT, GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, 12, 3, K::UInt, false, GL_UNSIGNED_INT,
     false, true},
    {DXGI_FORMAT_R32G32B32_SINT, GL_RGB32I, GL_RGB_INTEGER, GL_INT, 12, 3, K::SInt, false, GL_INT, false, true},
    {DXGI_FORMAT_R16G16B16A16_TYPELESS, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, 4, K::Typeless, false,
     GL_UNSIGNED_SHORT, true, false},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, 4, K::Float, false, GL_HALF_FLOAT, false,
     false},
    {DXGI_FORMAT_R16G16B16A16_UNORM, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, 4, K::UNorm, false, GL_UNSIGNED_SHORT,
     true, false},
    {DXGI_FORMAT_R16G16B16A16_UINT, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 8, 4, K::UInt, false,
     GL_UNSIGNED_SHORT, false, true},
    {DXGI_FORMAT_R16G16B16A16_SNORM, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, 8, 4, K::SNorm, false, GL_SHORT, true, false},
    {DXGI_FORMAT_R16G16B16A16_SINT, GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, 8, 4, K::SInt, false, GL_SHORT, false, true},
    {DXGI_FORMAT_R32G32_TYPELESS, GL_RG32F, GL_RG, GL_FLOAT, 8, 2, K::Typeless, false, GL_FLOAT, false, false},
    {DXGI_FORMAT_R32G32_FLOAT, GL_RG32F, GL_RG, GL_FLOAT, 8, 2, K::Float, false, GL_FLOAT, false, false},
    {DXGI_FORMAT_R32G32_UINT, GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 8, 2, K::UInt, false, GL_UNSIGNED_INT, false,
     true},
    {DXGI_FORMAT_R32G32_SINT, GL_RG32I, GL_RG_INTEGER, GL_INT, 8, 2, K::SInt, false, GL_INT, false, true},
    {DXGI_FORMAT_R32G8X24_TYPELESS, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, 2,
     K::Typeless, false, 0, false, false},
    {DXGI_FORMAT_D32_FLOAT_S8X24_UINT, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, 2,
     K::DepthStencil, false, 0, false, false},
    {DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8,
     1, K::Float, false, 0, false, false},
    {DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8,
     1, K::UInt, false, 0, false, false},
    {DXGI_FORMAT_R10G10B10A2_TYPELESS, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 4, K::Typeless, false,
     GL_UNSIGNED_INT_2_10_10_10_REV, true, false},
    {DXGI_FORMAT_R10G10B10A2_UNORM, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 4, K::UNorm, false,
     GL_UNSIGNED_INT_2_10_10_10_REV, true, false},
    {DXGI_FORMAT_R10G10B10A2_UINT, GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 4, K::UInt, false,
     0, false, false},
    {DXGI_FORMAT_R11G11B10_FLOAT, GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4, 3, K::Float, false,
     GL_UNSIGNED_INT_10F_11F_11F_REV, false, false},
    {DXGI_FORMAT_R8G8B8A8_TYPELESS, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, K::Typeless, false, GL_UNSIGNED_BYTE,
     true, false},
    {DXGI_FORMAT_R8G8B8A8_UNORM, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, K::UNorm, false, GL_UNSIGNED_BYTE, true,
     false},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, K::UNorm, false, 0, false,
     false},
    {DXGI_FORMAT_R8G8B8A8_UINT, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, 4, K::UInt, false, GL_UNSIGNED_BYTE,
     false, true},
    {DXGI_FORMAT_R8G8B8A8_SNORM, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4, 4, K::SNorm, false, GL_BYTE, true, false},
    {DXGI_FORMAT_R8G8B8A8_SINT, GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, 4, 4, K::SInt, false, GL_BYTE, false, true},
    {DXGI_FORMAT_R16G16_TYPELESS, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, 2, K::Typeless, false, GL_UNSIGNED_SHORT, true,
     false},
    {DXGI_FORMAT_R16G16_FLOAT, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, 2, K::Float, false, GL_HALF_FLOAT, false, false},
    {DXGI_FORMAT_R16G16_UNORM, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, 2, K::UNorm, false, GL_UNSIGNED_SHORT, true,
     false},
    {DXGI_FORMAT_R16G16_UINT, GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, 4, 2, K::UInt, false, GL_UNSIGNED_SHORT,
     false, true},
    {DXGI_FORMAT_R16G16_SNORM, GL_RG16_SNORM, GL_RG, GL_SHORT, 4, 2, K::SNorm, false, GL_SHORT, true, false},
    {DXGI_FORMAT_R16G16_SINT, GL_RG16I, GL_RG_INTEGER, GL_SHORT, 4, 2, K::SInt, false, GL_SHORT, false, true},
    {DXGI_FORMAT_R32_TYPELESS, GL_R32F, GL_RED, GL_FLOAT, 4, 1, K::Typeless, false, GL_FLOAT, false, false},
    {DXGI_FORMAT_D32_FLOAT, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, 1, K::Depth, false, 0, false,
     false},
    {DXGI_FORMAT_R32_FLOAT, GL_R32F, GL_RED, GL_FLOAT, 4, 1, K::Float, false, GL_FLOAT, false, false},
    {DXGI_FORMAT_R32_UINT, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, 1, K::UInt, false, GL_UNSIGNED_INT, false,
     true},
    {DXGI_FORMAT_R32_SINT, GL_R32I, GL_RED_INTEGER, GL_INT, 4, 1, K::SInt, false, GL_INT, false, true},
    {DXGI_FORMAT_R24G8_TYPELESS, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 2, K::Typeless, false,
     0, false, false},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 2, K::DepthStencil,
     false, 0, false, false},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 1, K::UNorm,
     false, 0, false, false},
    {DXGI_FORMAT_X24_TYPELESS_G8_UINT, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 1, K::UInt,
     false, 0, false, false},
    {DXGI_FORMAT_R8G8_TYPELESS, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 2, K::Typeless, false, GL_UNSIGNED_BYTE, true,
     false},
    {DXGI_FORMAT_R8G8_UNORM, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 2, K::UNorm, false, GL_UNSIGNED_BYTE, true, false},
    {DXGI_FORMAT_R8G8_UINT, GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE, 2, 2, K::UInt, false, GL_UNSIGNED_BYTE, false,
     true},
    {DXGI_FORMAT_R8G8_SNORM, GL_RG8_SNORM, GL_RG, GL_BYTE, 2, 2, K::SNorm, false, GL_BYTE, true, false},
    {DXGI_FORMAT_R8G8_SINT, GL_RG8I, GL_RG_INTEGER, GL_BYTE, 2, 2, K::SInt, false, GL_BYTE, false, true},
    {DXGI_FORMAT_R16_TYPELESS, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, 1, K::Typeless, false, GL_UNSIGNED_SHORT, true,
     false},
    {DXGI_FORMAT_R16_FLOAT, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 1, K::Float, false, GL_HALF_FLOAT, false, false},
    {DXGI_FORMAT_D16_UNORM, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 1, K::Depth, false, 0,
     false, false},
    {DXGI_FORMAT_R16_UNORM, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, 1, K::UNorm, false, GL_UNSIGNED_SHORT, true, false},
    {DXGI_FORMAT_R16_UINT, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2, 1, K::UInt, false, GL_UNSIGNED_SHORT, false,
     true},
    {DXGI_FORMAT_R16_SNORM, GL_R16_SNORM, GL_RED, GL_SHORT, 2, 1, K::SNorm, false, GL_SHORT, true, false},
    {DXGI_FORMAT_R16_SINT, GL_R16I, GL_RED_INTEGER, GL_SHORT, 2, 1, K::SInt, false, GL_SHORT, false, true},
    {DXGI_FORMAT_R8_TYPELESS, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, K::Typeless, false, GL_UNSIGNED_BYTE, true, false},
    {DXGI_FORMAT_R8_UNORM, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, K::UNorm, false, GL_UNSIGNED_BYTE, true, false},
    {DXGI_FORMAT_R8_UINT, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 1, 1, K::UInt, false, GL_UNSIGNED_BYTE, false,
     true},
    {DXGI_FORMAT_R8_SNORM, GL_R8_SNORM, GL_RED, GL_BYTE, 1, 1, K::SNorm, false, GL_BYTE, true, false},
    {DXGI_FORMAT_R8_SINT, GL_R8I, GL_RED_INTEGER, GL_BYTE, 1, 1, K::SInt, false, GL_BYTE, false, true},
    // Alpha-only: stored in red, read back into alpha by a swizzle on the texture.
    {DXGI_FORMAT_A8_UNORM, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, K::UNorm, false, 0, false, false},
    {DXGI_FORMAT_BC1_TYPELESS, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, 4, K::Typeless, true, 0, false, false},
    {DXGI_FORMAT_BC1_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, 4, K::UNorm, true, 0, false, false},
    {DXGI_FORMAT_BC2_TYPELESS, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, 4, K::Typeless, true, 0, false, false},
    {DXGI_FORMAT_BC2_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, 4, K::UNorm, true, 0, false, false},
    {DXGI_FORMAT_BC3_TYPELESS, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, 4, K::Typeless, true, 0, false, false},
    {DXGI_FORMAT_BC3_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, 4, K::UNorm, true, 0, false, false},
    {DXGI_FORMAT_BC4_TYPELESS, GL_COMPRESSED_RED_RGTC1, 0, 0, 8, 1, K::Typeless, true, 0, false, false},
    {DXGI_FORMAT_BC4_UNORM, GL_COMPRESSED_RED_RGTC1, 0, 0, 8, 1, K::UNorm, true, 0, false, false},
    {DXGI_FORMAT_BC4_SNORM, GL_COMPRESSED_SIGNED_RED_RGTC1, 0, 0, 8, 1, K::SNorm, true, 0, false, false},
    {DXGI_FORMAT_BC5_TYPELESS, GL_COMPRESSED_RG_RGTC2, 0, 0, 16, 2, K::Typeless, true, 0, false, false},
    {DXGI_FORMAT_BC5_UNORM, GL_COMPRESSED_RG_RGTC2, 0, 0, 16, 2, K::UNorm, true, 0, false, false},
    {DXGI_FORMAT_BC5_SNORM, GL_COMPRESSED_SIGNED_RG_RGTC2, 0, 0, 16, 2, K::SNorm, true, 0, false, false},
    // Stored as RGBA; uploads and readbacks reorder the bytes.
    {DXGI_FORMAT_B8G8R8A8_UNORM, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 4, K::UNorm, false, 0, false, false},
};

// Exclusive upper bound on the DXGI values that can be looked up, and the size of the index. A row
// added to kFormats must have a format value below this, because the Table constructor writes to
// the index without checking.
constexpr uint32_t kMaxFormat = 128;

// Index from DXGI value to row, so that a lookup is one array read instead of a scan. It stores
// pointers into kFormats, which lives as long as the program, so nobody frees them.
struct Table {
    // Slots without a row stay null, which is how an unsupported format is told apart from a
    // supported one.
    const FormatInfo* byFormat[kMaxFormat] = {};
    Table()
    {
        // The loop variable has to be a reference: the address of a by-value copy would dangle
        // after each step. If two rows named the same format, the later one would win here.
        for (const FormatInfo& f : kFormats)
            byFormat[f.format] = &f;
    }
};

// The index is built on the first call rather than at program start, so a lookup made during
// another file's static initialisation still finds it filled.
const Table& table()
{
    // C++ runs this initialisation once even when several threads arrive together, and the object
    // is const afterwards, so readers need no lock.
    static const Table t;
    return t;
}

} // namespace

// The returned row belongs to the table: callers neither free it nor need to copy it.
const FormatInfo* GetFormatInfo(DXGI_FORMAT format)
{
    // The cast to unsigned also turns a negative value into a huge one, so this single comparison
    // covers both ends of the range.
    if (static_cast<uint32_t>(format) >= kMaxFormat)
        return nullptr;
    // May still be null for a value inside the range, for example DXGI_FORMAT_UNKNOWN (0), which
    // has no row.
    return table().byFormat[format];
}

// The same DXGI format can give different storage depending on the bind flags:
// DXGI_FORMAT_R32_TYPELESS becomes GL_DEPTH_COMPONENT32F with the depth-stencil flag and GL_R32F
// without it.
GLenum StorageFormat(DXGI_FORMAT format, uint32_t bindFlags)
{
    const FormatInfo* f = GetFormatInfo(format);
    if (!f)
        return 0;
    // Only this bit is looked at. A texture bound both as depth-stencil and as shader resource
    // therefore gets depth storage, and ViewFormat later lets its R32_FLOAT or R16_UNORM shader
    // view read that storage.
    const bool depthBind = (bindFlags & D3D10_BIND_DEPTH_STENCIL) != 0;
    if (depthBind) {
        switch (format) {
        // The table row for R32_TYPELESS says GL_R32F, and the one for R16_TYPELESS says GL_R16,
        // neither of which can be a depth attachment. This switch replaces them.
        case DXGI_FORMAT_R32_TYPELESS:
        case DXGI_FORMAT_D32_FLOAT:
            return GL_DEPTH_COMPONENT32F;
        case DXGI_FORMAT_R16_TYPELESS:
        case DXGI_FORMAT_D16_UNORM:
            return GL_DEPTH_COMPONENT16;
        // Here the table already gives the same answer, since the R24G8 and R32G8X24 layouts are
        // stored as depth-stencil with or without the flag.
        case DXGI_FORMAT_R24G8_TYPELESS:
        case DXGI_FORMAT_D24_UNORM_S8_UINT:
            return GL_DEPTH24_STENCIL8;
        case DXGI_FORMAT_R32G8X24_TYPELESS:
        case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
            return GL_DEPTH32F_STENCIL8;
        default:
            return 0; // not a depth layout
        }
    }
    // Depth-only views of a depth layout are not storage formats.
    switch (format) {
    // These four have rows in the table, so without this check they would fall through to the
    // return below and be accepted: R24_UNORM_X8_TYPELESS would yield GL_DEPTH24_STENCIL8.
    case DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS:
    case DXGI_FORMAT_X32_TYPELESS_G8X24_UINT:
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS:
    case DXGI_FORMAT_X24_TYPELESS_G8_UINT:
        return 0;
    default:
        break;
    }
    // Typeless colour formats get their default interpretation here, for example R8G8B8A8_TYPELESS
    // gives GL_RGBA8. A depth format created without the depth flag also ends here and keeps its
    // depth storage.
    return f->internalFormat;
}

// ViewFormat relies on this list to separate depth from colour, so a new depth storage format in
// the table has to be added here as well.
bool IsDepthFormat(GLenum f)
{
    return f == GL_DEPTH_COMPONENT32F || f == GL_DEPTH_COMPONENT16 || f == GL_DEPTH24_STENCIL8 ||
           f == GL_DEPTH32F_STENCIL8 || f == GL_DEPTH_COMPONENT24;
}

// Both formats listed here must also be in IsDepthFormat, as stencil exists only combined with
// depth in this layer's table.
bool HasStencil(GLenum f)
{
    return f == GL_DEPTH24_STENCIL8 || f == GL_DEPTH32F_STENCIL8;
}

// Judges the GL format, not the FormatKind of a row. The list has to grow with any signed integer
// storage added to the table.
bool IsSignedIntegerFormat(GLenum f)
{
    switch (f) {
    case GL_R8I:
    case GL_RG8I:
    case GL_RGBA8I:
    case GL_R16I:
    case GL_RG16I:
    case GL_RGBA16I:
    case GL_R32I:
    case GL_RG32I:
    case GL_RGB32I:
    case GL_RGBA32I:
        return true;
    default:
        return false;
    }
}

// True for signed and unsigned alike. Depth-stencil storage gives false even though the table
// marks its stencil view, X24_TYPELESS_G8_UINT, as UInt. Normalized formats such as GL_RGBA8 are
// false too, since shaders read them as floats.
bool IsIntegerFormat(GLenum f)
{
    if (IsSignedIntegerFormat(f))
        return true;
    switch (f) {
    case GL_R8UI:
    case GL_RG8UI:
    case GL_RGBA8UI:
    case GL_R16UI:
    case GL_RG16UI:
    case GL_RGBA16UI:
    case GL_R32UI:
    case GL_RG32UI:
    case GL_RGB32UI:
    case GL_RGBA32UI:
    case GL_RGB10_A2UI:
        return true;
    default:
        return false;
    }
}

// The storage argument picks the branch: depth storage accepts only view formats of its own layout
// and returns itself, while for colour storage the answer comes from the view format's row alone.
GLenum ViewFormat(DXGI_FORMAT viewFormat, GLenum storage)
{
    if (IsDepthFormat(storage)) {
        // Depth storage is read and written in its own format whatever the view says,
        // as long as the view names a format of the same layout.
        switch (viewFormat) {
        // R32_FLOAT over GL_DEPTH_COMPONENT32F returns the depth format, but over
        // GL_DEPTH_COMPONENT16 it returns 0. Over GL_R32F this switch is never entered and the
        // table answers GL_R32F.
        case DXGI_FORMAT_R32_FLOAT:
        case DXGI_FORMAT_D32_FLOAT:
        case DXGI_FORMAT_R32_TYPELESS:
            return storage == GL_DEPTH_COMPONENT32F ? storage : 0;
        case DXGI_FORMAT_R16_UNORM:
        case DXGI_FORMAT_D16_UNORM:
        case DXGI_FORMAT_R16_TYPELESS:
            return storage == GL_DEPTH_COMPONENT16 ? storage : 0;
        // The depth view and the stencil view of this layout return the same value, so a caller
        // that must know which part is read has to look at the view format itself.
        case DXGI_FORMAT_R24_UNORM_X8_TYPELESS:
        case DXGI_FORMAT_X24_TYPELESS_G8_UINT:
        case DXGI_FORMAT_D24_UNORM_S8_UINT:
        case DXGI_FORMAT_R24G8_TYPELESS:
            return storage == GL_DEPTH24_STENCIL8 ? storage : 0;
        case DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS:
        case DXGI_FORMAT_X32_TYPELESS_G8X24_UINT:
        case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
        case DXGI_FORMAT_R32G8X24_TYPELESS:
            return storage == GL_DEPTH32F_STENCIL8 ? storage : 0;
        default:
            return 0;
        }
    }
    const FormatInfo* f = GetFormatInfo(viewFormat);
    // Reached with colour storage only, so a view format whose row is a depth format is refused:
    // D32_FLOAT over GL_R32F gives 0.
    if (!f || IsDepthFormat(f->internalFormat))
        return 0;
    // May differ from the storage: a R8G8B8A8_UNORM_SRGB view of GL_RGBA8 storage gives
    // GL_SRGB8_ALPHA8.
    return f->internalFormat;
}

// Searches the table backwards, from GL format to row, so it scans instead of using the index. All
// three pointers must be valid, and they are written only when the result is true.
bool PixelTransferFor(GLenum internalFormat, GLenum* pixelFormat, GLenum* pixelType, uint32_t* bytes)
{
    // Several rows can share one storage format and the first match wins. That works because the
    // rows that can match agree on layout: GL_R8 is shared by the R8_TYPELESS, R8_UNORM and
    // A8_UNORM rows, all GL_RED, GL_UNSIGNED_BYTE and 1 byte.
    for (const FormatInfo& f : kFormats) {
        // Compressed rows have no pixel format or type to return. The B8G8R8A8 row shares GL_RGBA8
        // but transfers as GL_BGRA, so skipping it keeps the answer for GL_RGBA8 at GL_RGBA
        // whatever the row order; code that needs the BGRA order must take it from the DXGI row.
        if (f.internalFormat == internalFormat && !f.compressed && f.format != DXGI_FORMAT_B8G8R8A8_UNORM) {
            *pixelFormat = f.pixelFormat;
            *pixelType = f.pixelType;
            *bytes = f.bytes;
            return true;
        }
    }
    // Also the result for a GL format that no row stores, such as GL_DEPTH_COMPONENT24, although
    // IsDepthFormat recognises it.
    return false;
}

} // namespace NativeGL
