#pragma once
// The resource kinds shared by every device object, and the enumerations of
// buffer and texture creation.

#include "quor/object.h"
#include "rastel/forward.h"

namespace Rastel {

enum ResourceType : int {
    ResourceTypeBuffer = 1,
    ResourceTypeInputLayout = 2,
    ResourceTypeOutputLayout = 3,
    ResourceTypeShader = 4, // every shader stage
    ResourceTypeProgram = 5,
    ResourceTypeDrawable = 6,
    ResourceTypeTexture1D = 7,
    ResourceTypeTexture2D = 8,
    ResourceTypeTexture3D = 9,
    ResourceTypeTextureCube = 10,
};

// A bit set; the values are the native bind flags. Only the seven low bits reach
// a native description, higher bits are masked off.
enum BindFlags : int {
    BindNone = 0,
    BindVertexBuffer = 1,
    BindIndexBuffer = 2,
    BindConstantBuffer = 4,
    BindShaderResource = 8,
    BindStreamOutput = 16,
    BindRenderTarget = 32,
    BindDepthStencil = 64,
};

inline BindFlags operator|(BindFlags a, BindFlags b)
{
    return static_cast<BindFlags>(int(a) | int(b));
}

// Buffers only; textures are always of default usage.
enum Usage : int {
    UsageDefault = 1,
    UsageImmutable = 2,
    UsageDynamic = 3,
    UsageStaging = 4,
};

class Resource : public Quor::Object {
public:
    virtual ResourceType GetType() = 0;
    // Copies the source's contents into this resource. Only 2D textures support it;
    // every other resource raises "CopyFrom() not supported for this resource type".
    virtual void CopyFrom(Resource* source);
};

} // namespace Rastel
