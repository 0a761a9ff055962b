#pragma once
// The three kinds of views through which textures are bound. A view does not hold
// the texture it was made from: the texture must outlive its views.

#include <cstdint>

#include "quor/object.h"
#include "quor/vector.h"
#include "rastel/forward.h"

namespace Rastel {

class ResourceView : public Quor::Object {};

class RenderTargetView : public ResourceView {
public:
    virtual Texture2D* GetTexture() = 0;
    // Fills the whole view with the colour (r, g, b, a).
    virtual void Clear(const Quor::Vector4& color) = 0;
};

class DepthStencilView : public ResourceView {
public:
    virtual Texture2D* GetTexture() = 0;
    virtual void Clear(float depth, uint8_t stencil) = 0;
    virtual void ClearDepth(float depth) = 0;
    virtual void ClearStencil(uint8_t stencil) = 0;
};

class ShaderResourceView : public ResourceView {
public:
    virtual Texture* GetTexture() = 0;
};

} // namespace Rastel
