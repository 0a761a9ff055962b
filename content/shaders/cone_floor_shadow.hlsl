// The floor's shadow map, drawn after the shadow pass: texel k holds 1 where
// shadow-map texel (First + k) * 3 ("SM", one in every three each way, the stride of
// the floor's soft shadow) lies at or below the floor's depth in the light's view
// ("FloorDepth", less the floor's bias), or outside the map's stored region, else 0.
// The light looks straight down, so the whole floor lies at that one depth, and the
// floor's linear read of this map blends the same four comparisons by the same
// weights as a soft lookup of stride 3 into the shadow map.

#include "cone_common.hlsli"

cbuffer FloorShadowParams
{
    float FloorDepth;
    // The shadow-map texel of this map's texel 0, less the stored region's origin.
    float First;
};

Texture2D SM;

#include "fullscreen.hlsli"

float4 PSMain(VSOutput i) : SV_Target0
{
    int2 texel = int2(i.Position.xy) * 3 + int(First);
    bool inside = all(texel >= 0) && all(texel < ConeShadowRegionSize);
    float lit = !inside || SM.Load(int3(texel, 0)).r >= FloorDepth ? 1.0 : 0.0;
    return float4(lit, lit, lit, 1.0);
}
