// The cones' light, resolved at the size of their layer: the beams accumulated in
// the half-float layer ("Source", the same size as the target, read texel for
// texel), rolled off softly so bright overlapping beams saturate to colour, not
// clip, plus their glow: the light kept to 0..1 and raised to "Gamma" (0 or below:
// 1). Passes at the output's size add this layer magnified with linear filtering,
// which spreads it as widely as the glow's blur of radius 3.5 spread the light at
// the full size.

cbuffer ConeLightParams
{
    float Gamma;
};

Texture2D Source;

#include "fullscreen.hlsli"

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 c = max(Source.Load(int3(int2(i.Position.xy), 0)).rgb, 0.0);
    float g = Gamma > 0.0 ? Gamma : 1.0;
    // pow of 0 stays 0 for a positive exponent.
    float3 glow = pow(saturate(c), g);
    return float4(c / (1.0 + 0.5 * c) + glow, 0.0);
}
