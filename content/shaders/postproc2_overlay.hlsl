// The overlay picture "Source" resampled once to a target of another size, for the
// final pass (postproc2.hlsl) to read texel for texel: bilinear, kept half a texel
// inside the picture, alpha included. "Flip" -1 gives an upright copy.

cbuffer OverlayParams
{
    float Flip;
};

Texture2D Source;
SamplerState SourceSampler;

struct VSOutput
{
    float4 Position : SV_Position;
    float2 UV : TEXCOORD;
};

VSOutput VSMain(float2 position : POSITION)
{
    VSOutput o;
    o.Position = float4(position, 0.0, 1.0);
    o.UV = float2(0.5 + 0.5 * position.x, 0.5 + 0.5 * Flip * position.y);
    return o;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float width, height;
    Source.GetDimensions(width, height);
    float2 lo = 0.5 / float2(width, height);
    return Source.SampleLevel(SourceSampler, clamp(i.UV, lo, 1.0 - lo), 0);
}
