#include "rastel/dx10/output.h"

#include "rastel/dx10/device.h"
#include "rastel/dx10/view.h"

using namespace NativeGL;

namespace Rastel {

DX10DrawOutput::DX10DrawOutput(DX10Device* device, DepthStencilView* depthStencil, int renderTargetCount,
                               RenderTargetView* const* targets, int rectCount, const Quor::Recti* viewports,
                               const Quor::Recti* scissorRects)
    : mDevice(device), mDepthStencil(nullptr)
{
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
        mTargets.Add(view);
    }
    for (int i = 0; i < rectCount; ++i) {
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
    mDevice->GetBoundState().ClearIfBound(this);
    for (int i = 0; i < mTargets.Count(); ++i)
        if (mTargets[i])
            mTargets[i]->Release();
    if (mDepthStencil)
        mDepthStencil->Release();
}

void DX10DrawOutput::Bind()
{
    ID3D10Device* native = mDevice->GetNativeDevice();
    native->OMSetRenderTargets(static_cast<uint32_t>(mTargets.Count()), mTargets.GetData(), mDepthStencil);
    native->RSSetViewports(static_cast<uint32_t>(mViewports.Count()), mViewports.GetData());
    native->RSSetScissorRects(static_cast<uint32_t>(mScissorRects.Count()), mScissorRects.GetData());
}

DrawOutput* DX10Device::CreateDrawOutput(DepthStencilView* depthStencil, int renderTargetCount,
                                         RenderTargetView* const* targets, int rectCount,
                                         const Quor::Recti* viewports, const Quor::Recti* scissorRects)
{
    return new DX10DrawOutput(this, depthStencil, renderTargetCount, targets, rectCount, viewports, scissorRects);
}

} // namespace Rastel
