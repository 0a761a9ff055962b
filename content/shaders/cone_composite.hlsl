// The cones' light ("ConeLight", the resolved light layer, see cone_light.hlsl) added
// onto the pixels of the output that show the sky. The quad lies at depth 1, for a
// depth test (less or equal, no writes) that passes only where neither the floor nor
// the object was drawn: those add the light in their own pass.

#include "cone_common.hlsli"

cbuffer ConeCompositeParams
{
    float4 LightMap;
};

float4 VSMain(float2 position : POSITION) : SV_Position
{
    return float4(position, 1.0, 1.0);
}

float4 PSMain(float4 position : SV_Position) : SV_Target0
{
    return float4(ConeLightAt(LightMap, position.xy), 0.0);
}
