// The cones' light, resolved at the size of their layer: the beams accumulated in
// the half-float layer ("Source", the same size as the target, read texel for
// texel), rolled off softly so bright overlapping beams saturate to colour, not
// clip, plus their glow: the light kept to 0..1 and raised to "Gamma" (0 or below:
// 1). Passes at the output's size add this layer magnified with linear filtering,
// which spreads it as widely as the glow's blur of radius 3.5 spread the light at
// the full size.
//
// Alpha holds the floor's shadow where the eye's ray through the texel meets the
// floor plane: 1 lit, 0 in the object's shadow, the shadow map ("SM") read softly
// with a stride of 3 texels against the floor's depth in the light's view (the light
// looks straight down, so that is one depth for the whole floor). The floor reads it
// magnified with the light, so it needs no shadow map of its own in its pass.

#include "cone_common.hlsli"

cbuffer ConeLightParams
{
    float Gamma;
    // The layer's normalised device coordinates to world points on the far plane
    // (homogeneous), and the eye.
    row_major float4x4 InvViewProj;
    row_major float4x4 SMM;
    float3 CameraPosition;
};

Texture2D Source;
Texture2D SM;

#include "fullscreen.hlsli"

// The floor's shadow at the floor point seen through the layer's texel centre.
float FloorLit(float2 uv)
{
    float4 far = mul(float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 1.0, 1.0), InvViewProj);
    float3 ray = far.xyz / far.w - CameraPosition;
    // Rays that do not come down to the floor see none of it.
    if (!(ray.z < 0.0) || CameraPosition.z <= ConeFloorHeight)
        return 1.0;
    float3 floorPoint = CameraPosition + ray * ((ConeFloorHeight - CameraPosition.z) / ray.z);
    return ConeShadowSoft(SM, ConeLightSpace(SMM, floorPoint), 1e-3, 3.0);
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 c = max(Source.Load(int3(int2(i.Position.xy), 0)).rgb, 0.0);
    float g = Gamma > 0.0 ? Gamma : 1.0;
    // pow of 0 stays 0 for a positive exponent.
    float3 glow = pow(saturate(c), g);
    return float4(c / (1.0 + 0.5 * c) + glow, FloorLit(i.UV));
}
