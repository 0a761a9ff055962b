// Blur pass of 15 filtered taps (see blurtaps.hlsli): the rest of a three-pass blur in one draw.
#define BLUR_TAPS 15
#include "blurtaps.hlsli"

VSOutput VSMain(float2 position : POSITION)
{
    return BlurTapsVertex(position);
}

float4 PSMain(VSOutput i) : SV_Target0
{
    return BlurTaps(i);
}
