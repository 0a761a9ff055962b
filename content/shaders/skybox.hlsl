// The sky: the box around a rotation-only camera, coloured by the "Background" cube
// map in the direction of each point of the box. "Sub" lifts the sky's exposure a
// little on the music's low pulses.

#include "common.hlsli"

cbuffer SkyParams
{
    row_major float4x4 ViewProj;
    float Sub;
};

TextureCube Background;
SamplerState BackgroundSampler;

struct VSOutput
{
    float4 Position : SV_Position;
    float3 Direction : DIRECTION;
};

VSOutput VSMain(float3 position : POSITION)
{
    VSOutput o;
    o.Position = mul(float4(position, 1.0), ViewProj);
    o.Direction = position;
    return o;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 dir = normalize(i.Direction);
    float3 c = Background.Sample(BackgroundSampler, SkyDirection(dir)).rgb;
    float pulse = saturate(Sub);
    c *= 1.0 + 0.3 * pulse;
    c += pulse * 0.04 * float3(1.0, 0.75, 0.5) * saturate(1.0 - abs(dir.z) * 3.0);
    return float4(c, 1.0);
}
