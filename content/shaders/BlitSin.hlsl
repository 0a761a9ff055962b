// The storm's glow: the blurred scene, to be added onto the target. Each colour is
// raised to "Gamma", so midtones fall away and only bright light (the strikes, the lit
// credits) glows, then eased through a quarter sine so the brightest areas bloom
// softly instead of clipping. A gamma of 0 or below (no value authored) is taken as
// 1. Drawn upright without a "Flip" parameter, at the blurred picture's own size (one
// pixel per texel); the engine magnifies the result onto the target, which costs a
// fraction of shading every pixel of the target and looks the same, as the blurred
// picture changes little from one texel to the next.
//
// The scene's alpha falls below 1 where clouds are dense (their alpha blending works
// on the alpha channel too), and the alpha blit that laid the scene onto the target
// darkened those areas by as much; the share it took away is put back here from the
// blurred copy, so the clouds keep their own colour.
//
// That alpha also tells where the cloud is, which makes this the pass that lights the
// clouds from inside on a strike. The storm holds "Gamma" at StormGamma and raises it
// on each strike, so the rise is the strike's strength: the clouds then glow cold
// white, most where the bolt's light, gathered from a wide ring of the blurred
// picture around each point, is strongest.

// The storm's glow exponent, and how far "Gamma" rises above it on the strongest
// strike.
static const float StormGamma = 1.8;
static const float StrikeRise = 1.0;

cbuffer BlitSinParams
{
    float Gamma;
    // 1 - the part of "Source" the scene covers when it was drawn smaller (0: all).
    float SceneCrop;
};

Texture2D Source;
SamplerState SourceSampler;

#include "fullscreen.hlsli"

// The bolt's own light in a blurred colour: its blue excess. The clouds are barely
// blue and the silver credits not at all, so neither lights the clouds (nor leaves
// ghost copies of itself in them).
float boltLight(float3 c)
{
    return max(c.b - c.r * 1.3 - 0.04, 0.0);
}

float4 PSMain(VSOutput i) : SV_Target0
{
    // Kept half a texel inside the source so the magnified edges never wrap around.
    float width, height;
    Source.GetDimensions(width, height);
    float2 lo = 0.5 / float2(width, height);
    float2 hi = 1.0 - SceneCrop - lo;
    float2 uv = clamp(i.UV * (1.0 - SceneCrop), lo, hi);
    float4 s = Source.Sample(SourceSampler, uv);
    float3 c = max(s.rgb, 0.0);
    float g = Gamma > 0.0 ? min(Gamma, StormGamma) : 1.0;
    float3 glow = sin(saturate(pow(c, g)) * 1.5707963);
    float cover = saturate(1.0 - s.a);
    float3 restored = c * cover;

    float strike = saturate((Gamma - StormGamma) / StrikeRise);
    float3 inside = 0.0;
    if (strike > 0.0) {
        // The bolt's light around this point: twelve taps on two rings, the blur
        // widened by hand (rings of the same size in the picture, and within it,
        // when the scene was drawn smaller).
        float near = 0.0;
        [unroll]
        for (int k = 0; k < 12; ++k) {
            float a = k * 0.5235988 + (k & 1) * 0.26;
            float radius = (k & 1) ? 0.16 : 0.07;
            float2 o = float2(cos(a) * 0.5625, sin(a)) * radius;
            float3 t = Source.SampleLevel(SourceSampler, clamp(uv + o * (1.0 - SceneCrop), lo, hi), 0.0).rgb;
            near += boltLight(t);
        }
        float here = boltLight(c);
        float light = saturate(0.25 + near * 1.5 + here * 5.0);
        inside = float3(0.5, 0.58, 0.8) * strike * cover * light * 1.6;
    }
    return float4(glow * 0.85 + restored + inside, 0.0);
}
