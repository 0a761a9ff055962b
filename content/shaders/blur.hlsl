// The general blur program: the same eight-tap half pass as blur7x7.hlsl, drawn
// with "SourceSampler" set to linear filtering and clamped addressing. Eight taps
// along "Delta" at offsets -3.5 to 3.5 steps, weighted by "Weights"; upright mapping.

#include "blurpass.hlsli"

VSOutput VSMain(float2 position : POSITION)
{
    return BlurVertex(position);
}

float4 PSMain(VSOutput i) : SV_Target0
{
    return BlurPass(i);
}
