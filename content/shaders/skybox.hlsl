// The sky: the box around a rotation-only camera, coloured by the "Background" cube
// map in the direction of each point of the box, in each part's light (skybox.hlsli).

#include "skybox.hlsli"

float4 PSMain(VSOutput i) : SV_Target0
{
    return float4(SkyColour(i.Direction), 1.0);
}
