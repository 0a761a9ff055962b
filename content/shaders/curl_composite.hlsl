// Genesis onto the demo framebuffer in one pass: the scene ("Source", the same size
// as the target, read texel for texel), weighted by its alpha for a (One,
// InvSrcAlpha) blend, as the alpha blit would lay it, plus its glow: the blurred
// copy "Glow" (a quarter of the size, magnified with linear filtering and clamped
// addressing) raised to "Gamma" (0 or below: 1), as the additive gamma blit adds it.

cbuffer CurlCompositeParams
{
    float Gamma;
    // 1 - the part of "Glow" the scene covers when it was drawn smaller (0: all).
    float SceneCrop;
};

Texture2D Source;
Texture2D Glow;
SamplerState GlowSampler;

#include "fullscreen.hlsli"

float4 PSMain(VSOutput i) : SV_Target0
{
    float4 s = Source.Load(int3(int2(i.Position.xy), 0));
    // Drawn smaller, the glow covers the top-left part of its target: read within its
    // texel centres there.
    float width, height;
    Glow.GetDimensions(width, height);
    float2 lo = 0.5 / float2(width, height);
    float2 uv = clamp(i.UV * (1.0 - SceneCrop), lo, 1.0 - SceneCrop - lo);
    float3 glow = Glow.SampleLevel(GlowSampler, uv, 0.0).rgb;
    float g = Gamma > 0.0 ? Gamma : 1.0;
    // pow of 0 stays 0 for a positive exponent; max keeps pow away from negatives.
    return float4(s.rgb * s.a + pow(max(glow, 0.0), g), s.a);
}
