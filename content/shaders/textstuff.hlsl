// Text and logo models: dark enamel under a polished chrome clear coat. The sky cube
// map "EnvMap" is reflected with a Fresnel rise toward grazing angles, and a warm
// key light from above gives tight highlights on the bevels.

#include "common.hlsli"

cbuffer TextParams
{
    row_major float4x4 World;
    row_major float4x4 ViewProj;
};

TextureCube EnvMap;
SamplerState EnvMapSampler;

struct VSOutput
{
    float4 Position : SV_Position;
    float3 WorldPosition : WORLDPOS;
    float3 Normal : NORMAL;
    float3 Eye : EYE;
};

VSOutput VSMain(float3 position : POSITION, float3 normal : NORMAL)
{
    VSOutput o;
    float4 wp = mul(float4(position, 1.0), World);
    o.Position = mul(wp, ViewProj);
    o.WorldPosition = wp.xyz;
    // World is a rotation, translation and uniform scale here, so its 3x3 carries normals.
    o.Normal = mul(normal, (float3x3)World);
    o.Eye = EyeFromViewProj(ViewProj);
    return o;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 n = normalize(i.Normal);
    float3 v = normalize(i.Eye - i.WorldPosition);
    float ndv = dot(n, v);
    // Faces seen from behind (thin walls at the silhouette) shade as if turned to the eye.
    if (ndv < 0.0) {
        n = normalize(n - 2.0 * ndv * v);
        ndv = -ndv;
    }
    float3 r = reflect(-v, n);

    float3 env = EnvMap.Sample(EnvMapSampler, SkyDirection(r)).rgb;
    float3 envSoft = EnvMap.SampleLevel(EnvMapSampler, SkyDirection(n), 5.0).rgb;

    // Warm key from above and slightly behind the viewer, a cool rim from below.
    float3 keyDir = normalize(float3(-0.35, 0.25, 0.9));
    float3 warm = float3(1.0, 0.9, 0.75);
    float spec = pow(saturate(dot(r, keyDir)), 90.0) * 2.2 + pow(saturate(dot(r, keyDir)), 12.0) * 0.18;
    float diffuse = saturate(dot(n, keyDir)) * 0.8 + 0.2;

    float3 enamel = float3(0.035, 0.05, 0.06);
    float fres = Fresnel(0.45, ndv);
    float3 chrome = env * lerp(float3(0.85, 0.8, 0.74), float3(1.0, 1.0, 1.0), fres);

    float3 c = enamel * (diffuse + envSoft * 2.0);
    c = lerp(c, chrome, 0.35 + 0.6 * fres);
    c += spec * warm;
    return float4(c, 1.0);
}
