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
    float4 sum = 0.0;
    [unroll] for (int k = 0; k < BLUR_TAPS; ++k)
        sum += Taps[k].z * Source.SampleLevel(SourceSampler, i.UV + Taps[k].xy, 0.0);
    return sum;
}

#endif
