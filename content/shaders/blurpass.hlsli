// The eight-tap half pass shared by the two blur programs (see blur7x7.hlsl).
#ifndef NIMBRA_BLURPASS_HLSLI
#define NIMBRA_BLURPASS_HLSLI

cbuffer BlurParams
{
    float Weights[8];
    float2 Delta;
    // 1 - the part of "Source" the scene covers when it was drawn smaller (0: all).
    float SceneCrop;
};

Texture2D Source;
SamplerState SourceSampler;

struct VSOutput
{
    float4 Position : SV_Position;
    float2 UV : TEXCOORD;
};

VSOutput BlurVertex(float2 position)
{
    VSOutput o;
    o.Position = float4(position, 0.0, 1.0);
    o.UV = float2(0.5 + 0.5 * position.x, 0.5 - 0.5 * position.y);
    return o;
}

float4 BlurPass(VSOutput i)
{
    float width, height;
    Source.GetDimensions(width, height);
    float2 lo = 0.5 / float2(width, height);
    float2 hi = 1.0 - SceneCrop - lo;
    float2 at = i.UV * (1.0 - SceneCrop);
    float4 sum = 0.0;
    [unroll] for (int k = 1; k < 7; ++k) {
        float2 uv = clamp(at + (k - 3.5) * Delta, lo, hi);
        sum += Weights[k] * Source.Sample(SourceSampler, uv);
    }
    // The outer taps weigh nothing up to a radius of 3.5 (the engine's usual one);
    // they are sampled only when they count. The condition is the same for every
    // pixel, so the block can be skipped as a whole.
    [branch] if (Weights[0] != 0.0 || Weights[7] != 0.0) {
        sum += Weights[0] * Source.Sample(SourceSampler, clamp(at - 3.5 * Delta, lo, hi));
        sum += Weights[7] * Source.Sample(SourceSampler, clamp(at + 3.5 * Delta, lo, hi));
    }
    return sum;
}

#endif
