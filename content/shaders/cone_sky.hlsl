// The arena's sky: the production's sky (skybox.hlsli) with the cones' light
// ("ConeLight", the resolved light layer, see cone_light.hlsl) added, drawn behind
// the floor and the object, which add the light in their own pass, so every pixel
// gets it once without a pass of its own over the sky.

#include "skybox.hlsli"
#include "cone_common.hlsli"

cbuffer ConeSkyParams
{
    float4 LightMap;
};

float4 PSMain(VSOutput i) : SV_Target0
{
    return float4(SkyColour(i.Direction) + ConeLightAt(LightMap, i.Position.xy), 1.0);
}
