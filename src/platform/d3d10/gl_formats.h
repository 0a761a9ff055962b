// How each native format is stored, uploaded, read and fed to vertex attributes in GL.
#pragma once

#include <cstdint>

#include "platform/d3d10/d3d10.h"
#include "platform/d3d10/gl_headers.h"

namespace NativeGL {

enum class FormatKind : uint8_t { Float, UNorm, SNorm, UInt, SInt, Depth, DepthStencil, Typeless };

struct FormatInfo {
    DXGI_FORMAT format;
    GLenum internalFormat; // storage; for typeless formats the default interpretation
    GLenum pixelFormat;    // upload / readback format (GL_RGBA, GL_RED_INTEGER, ...)
    GLenum pixelType;      // upload / readback type
    uint32_t bytes;        // per texel, or per 4x4 block when compressed
    uint8_t components;
    FormatKind kind;
    bool compressed;
    // Vertex attribute form: components of componentType each; 0 when not usable.
    GLenum attribType;
    bool attribNormalized;
    bool attribInteger; // integer data that a shader may read as int/uint
};

// Null for formats the layer does not know.
const FormatInfo* GetFormatInfo(DXGI_FORMAT format);

// The GL storage format of a texture created with this format and these bind flags:
// typeless formats take a concrete format (depth when bound as depth-stencil).
// 0 when the combination cannot be stored.
GLenum StorageFormat(DXGI_FORMAT format, uint32_t bindFlags);

// The concrete format a view of a given storage format reads or writes through.
// Depth storage keeps its own format for shader views (sampling reads depth as red).
// 0 when the view format cannot alias the storage.
GLenum ViewFormat(DXGI_FORMAT viewFormat, GLenum storageFormat);

bool IsDepthFormat(GLenum internalFormat);
bool HasStencil(GLenum internalFormat);
bool IsIntegerFormat(GLenum internalFormat);
bool IsSignedIntegerFormat(GLenum internalFormat);

// Upload / readback form for a GL storage format (pixelFormat, pixelType, bytes per
// texel); false for compressed formats.
bool PixelTransferFor(GLenum internalFormat, GLenum* pixelFormat, GLenum* pixelType, uint32_t* bytes);

} // namespace NativeGL
