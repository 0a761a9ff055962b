// The storm onto the demo framebuffer in one pass: the scene ("Source") weighted by
// its alpha, as the alpha blit lays it, plus its glow ("Glow", the curve of
// "BlitSin.hlsl" drawn at the blurred picture's size), magnified with linear
// filtering as the additive blit adds it. The colour is blended (One, InvSrcAlpha)
// and the alpha (SrcAlpha, InvSrcAlpha), which gives the target what the alpha blit
// followed by the additive one gave it.

cbuffer StormCompositeParams
{
    // 1 - the part of each source the scene covers when it was drawn smaller (0: all).
    float SceneCrop;
    float GlowCrop;
};

Texture2D Source;
Texture2D Glow;
SamplerState SourceSampler;
SamplerState GlowSampler;

#include "fullscreen.hlsli"

// uv scaled into the part of a texture of that size the scene covers, kept half a
// texel inside it so a magnified picture's edges never reach past it.
float2 within(float2 uv, float crop, float2 size)
{
    float2 lo = 0.5 / size;
    return clamp(uv * (1.0 - crop), lo, 1.0 - crop - lo);
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float2 sourceSize, glowSize;
    Source.GetDimensions(sourceSize.x, sourceSize.y);
    Glow.GetDimensions(glowSize.x, glowSize.y);
    float4 s = Source.SampleLevel(SourceSampler, within(i.UV, SceneCrop, sourceSize), 0.0);
    float3 glow = Glow.SampleLevel(GlowSampler, within(i.UV, GlowCrop, glowSize), 0.0).rgb;
    return float4(s.rgb * s.a + glow, s.a);
}
