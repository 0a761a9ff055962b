#pragma once
// The graphics device: the connection to the graphics hardware, the swap chain
// with its back buffer and a depth buffer of the same size, and the factory of
// every other graphics object. Every creating operation hands the caller a new
// object with one reference.

#include <cstdint>

#include "quor/array.h"
#include "quor/format.h"
#include "quor/object.h"
#include "quor/rect.h"
#include "quor/selector.h"
#include "quor/surface.h"
#include "rastel/buffer.h"
#include "rastel/forward.h"
#include "rastel/resource.h"
#include "rastel/shader.h"
#include "rastel/texture.h"
#include "rastel/view.h"

namespace Quor {
class Window;
}

namespace Rastel {

class GraphicsDevice : public Quor::Object {
public:
    // The back buffer's view (not retained for the caller).
    virtual RenderTargetView* GetBackbufferRenderTargetView() = 0;
    // The view of the device's depth buffer (not retained for the caller).
    virtual DepthStencilView* GetBackbufferDepthStencilView() = 0;
    // Renders to the whole back buffer with the device's depth buffer (not retained).
    virtual DrawOutput* GetBackbufferOutput() = 0;
    // Shows the back buffer, waiting for one vertical blank when vsync is true;
    // returns the native result (callers ignore it).
    virtual int Present(bool vsync) = 0;

    // The scene's internal resolution (1: the full size). While below 1, every draw
    // output whose targets are all of the back buffer's size, or a half, quarter or
    // eighth of it in either direction (never the back buffer itself), draws into the
    // top-left part of its targets: viewports and scissor rectangles scaled by this
    // in each direction. Screen passes that read such a texture by texture coordinate read
    // that part (their "SceneCrop" parameter, SceneCropOf). Clamped to 0.25..1.
    virtual void SetSceneScale(float scale) { (void)scale; }
    virtual float GetSceneScale() const { return 1.0f; }
    // Whether a texture of this size follows the scene scale (see SetSceneScale).
    virtual bool FollowsSceneScale(int width, int height) const
    {
        (void)width;
        (void)height;
        return false;
    }
    // What a screen pass crops off a texture coordinate into the texture: 1 - the
    // scene scale when the texture follows it, else 0.
    float SceneCropOf(Texture2D* texture) const;

    virtual Buffer* CreateBuffer(BindFlags bindFlags, Usage usage, int sizeInBytes, const void* data) = 0;

    // Level arrays hold one record per mip level, largest first; the texture's size
    // is taken from the first record. The data is copied; the caller keeps it.
    virtual Texture1D* CreateTexture1D(BindFlags bindFlags, Quor::Format format, const Quor::Array<Surface1D>& levels);
    virtual Texture1D* CreateTexture1D(BindFlags bindFlags, Quor::Format format, int levelCount,
                                       const Surface1D* levels) = 0;
    virtual Texture1D* CreateTexture1D(BindFlags bindFlags, Quor::Format format, int width, int levelCount) = 0;
    virtual Texture2D* CreateTexture2D(BindFlags bindFlags, Quor::Format format,
                                       const Quor::Array<Quor::Surface>& levels);
    virtual Texture2D* CreateTexture2D(BindFlags bindFlags, Quor::Format format, int levelCount,
                                       const Quor::Surface* levels) = 0;
    virtual Texture2D* CreateTexture2D(BindFlags bindFlags, Quor::Format format, int width, int height,
                                       int levelCount) = 0;
    virtual Texture2D* CreateTexture2DMultisample(BindFlags bindFlags, Quor::Format format, int width, int height,
                                                  int multiSamples, int quality) = 0;
    virtual int GetMultisampleQualityLevels(Quor::Format format, int multiSamples) = 0;
    virtual Texture3D* CreateTexture3D(BindFlags bindFlags, Quor::Format format, const Quor::Array<Surface3D>& levels);
    virtual Texture3D* CreateTexture3D(BindFlags bindFlags, Quor::Format format, int levelCount,
                                       const Surface3D* levels) = 0;
    virtual Texture3D* CreateTexture3D(BindFlags bindFlags, Quor::Format format, int width, int height, int depth,
                                       int levelCount) = 0;
    virtual TextureCube* CreateTextureCube(BindFlags bindFlags, Quor::Format format,
                                           const Quor::Array<CubeSurface>& levels);
    virtual TextureCube* CreateTextureCube(BindFlags bindFlags, Quor::Format format, int levelCount,
                                           const CubeSurface* levels) = 0;
    virtual TextureCube* CreateTextureCube(BindFlags bindFlags, Quor::Format format, int size, int levelCount) = 0;

    // A CPU copy of the shader's constant buffer of that name.
    virtual ParameterBlock* CreateParameterBlock(Shader* shader, Quor::Selector constantBufferName) = 0;
    // depthStencil may be null. Each rectangle is left, top, right, bottom; the
    // output does not hold the views, which must stay alive while it is used.
    virtual DrawOutput* CreateDrawOutput(DepthStencilView* depthStencil, int renderTargetCount,
                                         RenderTargetView* const* targets, int rectCount,
                                         const Quor::Recti* viewports, const Quor::Recti* scissorRects) = 0;
    virtual StreamOutput* CreateStreamOutput(int count, Buffer* const* buffers, const uint32_t* offsets) = 0;
    virtual InputLayout* CreateInputLayout() = 0;
    virtual OutputLayout* CreateOutputLayout() = 0;
    virtual Drawable* CreateDrawable(InputLayout* inputLayout, PrimitiveType primitiveType) = 0;
    virtual DrawCall* CreateDrawCall(Drawable* drawable, Program* program) = 0;
};

// Creates the device for the window's client area: refreshRate is the refresh
// rate in hertz (0 lets the system choose), multiSamples the samples per pixel of
// the back and depth buffers (at least 1), multiSampleQuality their quality level.
// The window must be an SDL window made for OpenGL.
GraphicsDevice* CreateGraphicsDevice(Quor::Window* window, bool fullscreen, int refreshRate, int multiSamples,
                                     int multiSampleQuality);

// Creates a device without a window (tests, offline rendering): the back buffer
// is a width x height render target that Present only flushes; it stays readable.
GraphicsDevice* CreateGraphicsDevice(int width, int height, int multiSamples = 1, int multiSampleQuality = 0);

} // namespace Rastel
