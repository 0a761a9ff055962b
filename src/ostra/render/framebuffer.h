#pragma once
// Off-screen render-target sets and their pool. A Framebuffer describes the set it
// wants; Lock takes a free set of that description from the process-wide pool (or
// creates one), Unlock gives it back. Sets are never destroyed, so after the first
// frame of each part no textures are created.

#include <cstdint>

#include "quor/format.h"
#include "quor/hashmap.h"

namespace Rastel {
class Texture2D;
class DepthStencilView;
class ShaderResourceView;
class DrawOutput;
} // namespace Rastel

namespace Ostra {

// Nine 32-bit fields; their order is the order of hashing and comparison.
struct FramebufferDesc {
    FramebufferDesc()
        : Width(0), Height(0), ColorFormats{Quor::FormatUnspecified, Quor::FormatUnspecified, Quor::FormatUnspecified,
                                            Quor::FormatUnspecified},
          DepthFormat(Quor::FormatUnspecified), DepthShaderResourceFormat(Quor::FormatUnspecified),
          DepthViewFormat(Quor::FormatUnspecified)
    {}

    int Width;
    int Height;
    // FormatUnspecified: the target is absent.
    Quor::Format ColorFormats[4];
    // FormatUnspecified: no depth buffer.
    Quor::Format DepthFormat;
    // When given, the depth texture is also readable by shaders through a view of this format.
    Quor::Format DepthShaderResourceFormat;
    // Format of the depth-stencil view; FormatUnspecified for the texture's default view.
    Quor::Format DepthViewFormat;

    // One 8-bit RGBA target and a 32-bit float depth buffer of the given size: the
    // screen-size pair most passes draw into.
    static FramebufferDesc ColorAndDepth(int width, int height)
    {
        FramebufferDesc d;
        d.Width = width;
        d.Height = height;
        d.ColorFormats[0] = Quor::FormatRGBA_8_8_8_8_UInt_Normalize;
        d.DepthFormat = Quor::FormatD_32_Float;
        d.DepthViewFormat = Quor::FormatD_32_Float;
        return d;
    }

    // Exclusive-or of the nine fields.
    uint32_t Hash() const;
    bool operator==(const FramebufferDesc& o) const;
    bool operator!=(const FramebufferDesc& o) const { return !(*this == o); }
};

// One set of targets, made by the pool and kept for the whole run.
struct SharedFramebuffer {
    // Null where the description has no target.
    Rastel::Texture2D* ColorTextures[4];
    Rastel::Texture2D* DepthTexture;
    Rastel::DepthStencilView* DepthStencilView;
    Rastel::ShaderResourceView* DepthShaderResourceView;
    Rastel::DrawOutput* Output;
};

class Framebuffer {
public:
    Framebuffer() : mLocked(nullptr) {}
    explicit Framebuffer(const FramebufferDesc& desc) : Desc(desc), mLocked(nullptr) {}
    // Unlocks when locked.
    ~Framebuffer();

    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    // Takes a set for Desc: the free one released longest ago, else a new one.
    void Lock();
    // Gives the set back to the pool.
    void Unlock();
    bool IsLocked() const { return mLocked != nullptr; }

    // The operations below require the framebuffer to be locked.
    Rastel::DrawOutput* GetOutput();
    // Colour texture 0 of the set (null when the description has no target 0).
    Rastel::Texture2D* GetColorBuffer();
    // The locked set itself.
    SharedFramebuffer* GetShared();
    // Clears colour target 0, when present.
    void ClearColorBuffer(float r, float g, float b, float a);
    // Clears the depth-stencil view to depth and stencil 0; a set without depth buffer is left alone.
    void ClearDepthBuffer(float depth);
    // Clears every present colour target, then the depth-stencil view.
    void Clear(float r, float g, float b, float a, float depth);

    // Filled in by the owner before the first Lock; not changed while locked.
    FramebufferDesc Desc;

private:
    SharedFramebuffer* mLocked;
};

} // namespace Ostra

namespace Quor {
template <class V> struct HashMapDefaultTraits<Ostra::FramebufferDesc, V> {
    static uint32_t Hash(const Ostra::FramebufferDesc& key) { return key.Hash(); }
    static bool Equals(const Ostra::FramebufferDesc& a, const Ostra::FramebufferDesc& b) { return a == b; }
};
} // namespace Quor
