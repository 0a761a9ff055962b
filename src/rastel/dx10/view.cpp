#include "rastel/dx10/view.h"

#include <cmath>

#include "rastel/dx10/device.h"

namespace Rastel {

using namespace NativeGL;

DX10RenderTargetView::DX10RenderTargetView(DX10Device* device, ID3D10RenderTargetView* view, Texture2D* texture)
    : mDevice(device), mView(view), mTexture(texture)
{}

DX10RenderTargetView::~DX10RenderTargetView()
{
    if (mView)
        mView->Release();
}

namespace {

// While the scene is drawn smaller, a target that follows the scene scale is used in
// its top-left part only (see GraphicsDevice::SetSceneScale): a clear of that part is
// all that is needed, and costs the fraction of the pixels. Rounded as the draw
// outputs round their viewports.
bool sceneRegion(DX10Device* device, Texture2D* texture, D3D10_RECT& rect)
{
    const float scale = device->GetSceneScale();
    if (scale >= 1.0f || !texture || !device->FollowsSceneScale(texture->GetWidth(), texture->GetHeight()))
        return false;
    rect.left = 0;
    rect.top = 0;
    rect.right = static_cast<int32_t>(std::lround(texture->GetWidth() * scale));
    rect.bottom = static_cast<int32_t>(std::lround(texture->GetHeight() * scale));
    return true;
}

} // namespace

void DX10RenderTargetView::Clear(const Quor::Vector4& color)
{
    const float rgba[4] = {color.x, color.y, color.z, color.w};
    D3D10_RECT rect;
    if (this != mDevice->GetBackbufferRenderTargetView() && sceneRegion(mDevice, mTexture, rect))
        mDevice->GetNativeDevice()->ClearRenderTargetViewRect(mView, rgba, rect);
    else
        mDevice->GetNativeDevice()->ClearRenderTargetView(mView, rgba);
}

DX10DepthStencilView::DX10DepthStencilView(DX10Device* device, ID3D10DepthStencilView* view, Texture2D* texture)
    : mDevice(device), mView(view), mTexture(texture)
{}

DX10DepthStencilView::~DX10DepthStencilView()
{
    if (mView)
        mView->Release();
}

void DX10DepthStencilView::clear(uint32_t flags, float depth, uint8_t stencil)
{
    D3D10_RECT rect;
    if (sceneRegion(mDevice, mTexture, rect))
        mDevice->GetNativeDevice()->ClearDepthStencilViewRect(mView, flags, depth, stencil, rect);
    else
        mDevice->GetNativeDevice()->ClearDepthStencilView(mView, flags, depth, stencil);
}

void DX10DepthStencilView::Clear(float depth, uint8_t stencil)
{
    clear(D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL, depth, stencil);
}

void DX10DepthStencilView::ClearDepth(float depth)
{
    clear(D3D10_CLEAR_DEPTH, depth, 0);
}

void DX10DepthStencilView::ClearStencil(uint8_t stencil)
{
    clear(D3D10_CLEAR_STENCIL, 0.0f, stencil);
}

DX10ShaderResourceView::DX10ShaderResourceView(DX10Device* device, ID3D10ShaderResourceView* view, Texture* texture)
    : mDevice(device), mView(view), mTexture(texture)
{}

DX10ShaderResourceView::~DX10ShaderResourceView()
{
    if (mView)
        mView->Release();
}

} // namespace Rastel
