// Blur half pass of 30 filtered taps (see blurtaps.hlsli).
#define BLUR_TAPS 30
#include "blurtaps.hlsli"

VSOutput VSMain(float2 position : POSITION)
{
    return BlurTapsVertex(position);
}

float4 PSMain(VSOutput i) : SV_Target0
{
    return BlurTaps(i);
}
