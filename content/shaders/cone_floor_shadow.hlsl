// The floor's shadow map, drawn after the shadow pass: texel k holds 1 where
// shadow-map texel k * 3 ("SM", one in every three each way, the stride of the
// floor's soft shadow, clamped to the last texel) lies at or below the floor's depth
// in the light's view ("FloorDepth", less the floor's bias), else 0. The light looks
// straight down, so the whole floor lies at that one depth, and the floor's linear
// read of this map blends the same four comparisons by the same weights as a soft
// lookup of stride 3 into the shadow map.

cbuffer FloorShadowParams
{
    float FloorDepth;
};

Texture2D SM;

#include "fullscreen.hlsli"

float4 PSMain(VSOutput i) : SV_Target0
{
    int2 texel = min(int2(i.Position.xy) * 3, 1023);
    float lit = SM.Load(int3(texel, 0)).r >= FloorDepth ? 1.0 : 0.0;
    return float4(lit, lit, lit, 1.0);
}
