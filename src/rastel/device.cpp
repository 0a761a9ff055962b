/*
 * Holds the parts of the device that need no native calls: the array forms of texture creation
 * unpack their argument for the pointer forms, and the crop is derived from the scene scale.
 */
#include "rastel/device.h"

namespace Rastel {

Texture1D* GraphicsDevice::CreateTexture1D(BindFlags bindFlags, Quor::Format format,
                                           const Quor::Array<Surface1D>& levels)
{
    // Count and pointer select the pure virtual overload, so the concrete device does the work; an
    // empty array arrives there as a count of 0.
    return CreateTexture1D(bindFlags, format, levels.Count(), levels.GetData());
}

Texture2D* GraphicsDevice::CreateTexture2D(BindFlags bindFlags, Quor::Format format,
                                           const Quor::Array<Quor::Surface>& levels)
{
    return CreateTexture2D(bindFlags, format, levels.Count(), levels.GetData());
}

Texture3D* GraphicsDevice::CreateTexture3D(BindFlags bindFlags, Quor::Format format,
                                           const Quor::Array<Surface3D>& levels)
{
    return CreateTexture3D(bindFlags, format, levels.Count(), levels.GetData());
}

TextureCube* GraphicsDevice::CreateTextureCube(BindFlags bindFlags, Quor::Format format,
                                               const Quor::Array<CubeSurface>& levels)
{
    return CreateTextureCube(bindFlags, format, levels.Count(), levels.GetData());
}

float GraphicsDevice::SceneCropOf(Texture2D* texture) const
{
    // A null texture counts as one that does not follow the scale.
    if (!texture || !FollowsSceneScale(texture->GetWidth(), texture->GetHeight()))
        return 0.0f;
    // A scale of 0.75 gives a crop of 0.25.
    return 1.0f - GetSceneScale();
}

} // namespace Rastel
