#pragma once
// A draw output over native views: render targets, an optional depth-stencil
// target, viewports and scissor rectangles. It holds a native reference on each
// native view it names, so the views stay valid while it exists.

#include "platform/d3d10/d3d10.h"
#include "quor/array.h"
#include "quor/rect.h"
#include "rastel/output.h"
#include "rastel/view.h"

namespace Rastel {

class DX10Device;

class DX10DrawOutput : public DrawOutput {
public:
    // depthStencil may be null, and so may entries of targets. Each viewport
    // rectangle (left, top, right, bottom) becomes a viewport at (left, top) of
    // (right - left) x (bottom - top) with depth range 0 to 1; scissor rectangles
    // are kept as they are. Either rectangle array may be null when rectCount is 0.
    DX10DrawOutput(DX10Device* device, DepthStencilView* depthStencil, int renderTargetCount,
                   RenderTargetView* const* targets, int rectCount, const Quor::Recti* viewports,
                   const Quor::Recti* scissorRects);
    ~DX10DrawOutput() override;

    // Binds the render targets and depth-stencil target, the viewports and the
    // scissor rectangles on the native device (scaled by the device's scene scale
    // when the output follows it).
    void Bind();
    // Every target is of a size that follows the scene scale, and none is the back buffer.
    bool FollowsSceneScale() const { return mFollowsScene; }

    int GetRenderTargetCount() const { return mTargets.Count(); }
    NativeGL::ID3D10RenderTargetView* GetRenderTarget(int i) const { return mTargets.Get(i); }
    NativeGL::ID3D10DepthStencilView* GetDepthStencil() const { return mDepthStencil; }
    int GetViewportCount() const { return mViewports.Count(); }
    const NativeGL::D3D10_VIEWPORT& GetViewport(int i) const { return mViewports.Get(i); }
    const NativeGL::D3D10_RECT& GetScissorRect(int i) const { return mScissorRects.Get(i); }

private:
    DX10Device* mDevice;
    NativeGL::ID3D10DepthStencilView* mDepthStencil;
    Quor::Array<NativeGL::ID3D10RenderTargetView*, 8> mTargets;
    Quor::Array<NativeGL::D3D10_VIEWPORT, 1> mViewports;
    Quor::Array<NativeGL::D3D10_RECT, 1> mScissorRects;
    bool mFollowsScene;
};

} // namespace Rastel
