/*
 * Makes default views lazily: the first request stores the derived class's new view in a managed
 * member, and later requests return that same view.
 */
#include "rastel/texture.h"

namespace Rastel {

ShaderResourceView* Texture::GetShaderResourceView()
{
    // If creation raises, the member stays null and the next request tries again.
    if (mShaderResourceView.IsNull())
        mShaderResourceView = CreateShaderResourceView(0, -1, Quor::FormatUnspecified);
    return mShaderResourceView.GetPointer();
}

RenderTargetView* Texture2D::GetRenderTargetView()
{
    if (mRenderTargetView.IsNull())
        mRenderTargetView = CreateRenderTargetView(0, Quor::FormatUnspecified);
    return mRenderTargetView.GetPointer();
}

DepthStencilView* Texture2D::GetDepthStencilView()
{
    if (mDepthStencilView.IsNull())
        mDepthStencilView = CreateDepthStencilView(0, Quor::FormatUnspecified);
    return mDepthStencilView.GetPointer();
}

} // namespace Rastel
