/*
 * Captures a set of targets and rectangles once and applies them to the native device on each
 * Bind. Construction takes references on the native views, converts the rectangles and decides
 * whether the output follows the scene scale. That decision is fixed from then on, while the scale
 * itself is read anew at each Bind. The stored rectangles stay unscaled, so a changed scale takes
 * effect at the next Bind and rounding errors do not add up.
 */
#include "rastel/dx10/output.h"

#include <cmath>

#include "rastel/dx10/device.h"
#include "rastel/dx10/view.h"

using namespace NativeGL;

namespace Rastel {

DX10DrawOutput::DX10DrawOutput(DX10Device* device, DepthStencilView* depthStencil, int renderTargetCount,
                               RenderTargetView* const* targets, int rectCount, const Quor::Recti* viewports,
                               const Quor::Recti* scissorRects)
    : mDevice(device), mDepthStencil(nullptr), mFollowsScene(false)
{
    // Starts true only if there is something to draw to. One target without a texture or of a size
    // that does not follow turns it false, and nothing turns it back.
    bool follows = depthStencil || renderTargetCount > 0;
    auto follow = [&](Texture2D* texture) {
        follows = follows && texture && device->FollowsSceneScale(texture->GetWidth(), texture->GetHeight());
    };
    if (depthStencil)
        follow(depthStencil->GetTexture());
    for (int i = 0; i < renderTargetCount; ++i) {
        if (!targets || !targets[i])
            continue;
        follow(targets[i]->GetTexture());
        // The back buffer rules out scaling even when its size would qualify.
        if (targets[i] == device->GetBackbufferRenderTargetView())
            follows = false;
    }
    mFollowsScene = follows;
    if (depthStencil) {
        mDepthStencil = static_cast<DX10DepthStencilView*>(depthStencil)->GetNativeView();
        if (mDepthStencil)
            mDepthStencil->AddRef();
    }
    for (int i = 0; i < renderTargetCount; ++i) {
        ID3D10RenderTargetView* view =
            targets && targets[i] ? static_cast<DX10RenderTargetView*>(targets[i])->GetNativeView() : nullptr;
        if (view)
            view->AddRef();
        // Null entries are stored too, so that each target keeps its slot number: with a null in
        // slot 0, the second target is still bound to slot 1.
        mTargets.Add(view);
    }
    for (int i = 0; i < rectCount; ++i) {
        // Viewports and scissor rectangles are tested separately, so one array can be given
        // without the other and the two counts can differ.
        if (viewports) {
            const Quor::Recti& r = viewports[i];
            D3D10_VIEWPORT v;
            v.TopLeftX = r.Left;
            v.TopLeftY = r.Top;
            v.Width = static_cast<uint32_t>(r.Right - r.Left);
            v.Height = static_cast<uint32_t>(r.Bottom - r.Top);
            v.MinDepth = 0.0f;
            v.MaxDepth = 1.0f;
            mViewports.Add(v);
        }
        if (scissorRects) {
            const Quor::Recti& r = scissorRects[i];
            D3D10_RECT s;
            s.left = r.Left;
            s.top = r.Top;
            s.right = r.Right;
            s.bottom = r.Bottom;
            mScissorRects.Add(s);
        }
    }
}

DX10DrawOutput::~DX10DrawOutput()
{
    // The device may still have this output recorded as bound; the record has to go before the
    // object does.
    mDevice->GetBoundState().ClearIfBound(this);
    for (int i = 0; i < mTargets.Count(); ++i)
        if (mTargets[i])
            mTargets[i]->Release();
    if (mDepthStencil)
        mDepthStencil->Release();
}

namespace {

int scaled(int v, float scale)
{
    // Halves round away from zero: 3 at scale 0.5 gives 1.5 and becomes 2.
    return static_cast<int>(std::lround(v * scale));
}

} // namespace

void DX10DrawOutput::Bind()
{
    ID3D10Device* native = mDevice->GetNativeDevice();
    // Slots beyond the given count are unbound by this call, so targets of an earlier output do
    // not linger.
    native->OMSetRenderTargets(static_cast<uint32_t>(mTargets.Count()), mTargets.GetData(), mDepthStencil);
    const float scale = mDevice->GetSceneScale();
    if (!mFollowsScene || scale == 1.0f) {
        native->RSSetViewports(static_cast<uint32_t>(mViewports.Count()), mViewports.GetData());
        native->RSSetScissorRects(static_cast<uint32_t>(mScissorRects.Count()), mScissorRects.GetData());
        return;
    }
    // The top-left part of the targets: each rectangle's edges scaled and rounded.
    Quor::Array<D3D10_VIEWPORT, 1> viewports;
    for (int i = 0; i < mViewports.Count(); ++i) {
        D3D10_VIEWPORT v = mViewports[i];
        const int x0 = scaled(v.TopLeftX, scale), y0 = scaled(v.TopLeftY, scale);
        // The far edges are scaled, not the sizes, so rectangles that touch still touch
        // afterwards. At 0.5, left 1 and width 3 give edges 1 and 2, thus width 1, and a neighbour
        // starting at 4 begins at 2. Rounding the width itself would give 2 and overlap it. Both
        // far edges must be computed before the position is overwritten below.
        const int x1 = scaled(v.TopLeftX + static_cast<int>(v.Width), scale);
        const int y1 = scaled(v.TopLeftY + static_cast<int>(v.Height), scale);
        v.TopLeftX = x0;
        v.TopLeftY = y0;
        v.Width = static_cast<uint32_t>(x1 - x0);
        v.Height = static_cast<uint32_t>(y1 - y0);
        viewports.Add(v);
    }
    Quor::Array<D3D10_RECT, 1> rects;
    for (int i = 0; i < mScissorRects.Count(); ++i) {
        D3D10_RECT r = mScissorRects[i];
        // Scissor rectangles already hold edges, so each is scaled directly and lands on the same
        // pixels as a matching viewport edge.
        r.left = scaled(r.left, scale);
        r.top = scaled(r.top, scale);
        r.right = scaled(r.right, scale);
        r.bottom = scaled(r.bottom, scale);
        rects.Add(r);
    }
    native->RSSetViewports(static_cast<uint32_t>(viewports.Count()), viewports.GetData());
    native->RSSetScissorRects(static_cast<uint32_t>(rects.Count()), rects.GetData());
}

DrawOutput* DX10Device::CreateDrawOutput(DepthStencilView* depthStencil, int renderTargetCount,
                                         RenderTargetView* const* targets, int rectCount,
                                         const Quor::Recti* viewports, const Quor::Recti* scissorRects)
{
    return new DX10DrawOutput(this, depthStencil, renderTargetCount, targets, rectCount, viewports, scissorRects);
}

} // namespace Rastel
