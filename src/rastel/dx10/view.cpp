#include "rastel/dx10/view.h"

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

void DX10RenderTargetView::Clear(const Quor::Vector4& color)
{
    const float rgba[4] = {color.x, color.y, color.z, color.w};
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

void DX10DepthStencilView::Clear(float depth, uint8_t stencil)
{
    mDevice->GetNativeDevice()->ClearDepthStencilView(mView, D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL, depth, stencil);
}

void DX10DepthStencilView::ClearDepth(float depth)
{
    mDevice->GetNativeDevice()->ClearDepthStencilView(mView, D3D10_CLEAR_DEPTH, depth, 0);
}

void DX10DepthStencilView::ClearStencil(uint8_t stencil)
{
    mDevice->GetNativeDevice()->ClearDepthStencilView(mView, D3D10_CLEAR_STENCIL, 0.0f, stencil);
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
