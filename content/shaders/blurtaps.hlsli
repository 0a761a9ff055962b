// A weighted sum of BLUR_TAPS linearly filtered taps of "Source" (one level,
// clamped addressing): "Taps[k].xy" is the tap's offset from the pixel in texture
// coordinates, "Taps[k].z" its weight. The engine places each tap between two
// neighbouring texels so that one filtered read gives both their weights (see
// screenpass.cpp). Upright mapping: texture row 0 at the top.
#ifndef NIMBRA_BLURTAPS_HLSLI
#define NIMBRA_BLURTAPS_HLSLI

cbuffer BlurTapParams
{
    float4 Taps[BLUR_TAPS];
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

VSOutput BlurTapsVertex(float2 position)
{
    VSOutput o;
    o.Position = float4(position, 0.0, 1.0);
    o.UV = float2(0.5 + 0.5 * position.x, 0.5 - 0.5 * position.y);
    return o;
}

float4 BlurTaps(VSOutput i)
{
    // Drawn smaller, the scene covers the top-left part of the source: the taps stay
    // within its last texel centres.
    float width, height;
    Source.GetDimensions(width, height);
    float2 at = i.UV * (1.0 - SceneCrop);
    float2 hi = 1.0 - SceneCrop - 0.5 / float2(width, height);
    float4 sum = 0.0;
    [unroll] for (int k = 0; k < BLUR_TAPS; ++k)
        sum += Taps[k].z * Source.SampleLevel(SourceSampler, min(at + Taps[k].xy, hi), 0.0);
    return sum;
}

#endif
