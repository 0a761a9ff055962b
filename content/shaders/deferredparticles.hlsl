// Deferred lighting of the particle spheres over the sky. Pixels without a particle
// are discarded, so the sky drawn before shows through. Each sphere is a glossy
// pearl: a warm key from "LightPosition", a cool fill from below, the sky as soft
// ambient light and as a Fresnel reflection from "EnvMap", a faint iridescent sheen
// that drifts with "Time", the accumulated occlusion darkening the gaps, and a
// little depth haze toward the background colour.

#include "common.hlsli"

cbuffer DeferredParams
{
    float3 LightPosition;
    float3 CameraPosition;
    row_major float4x4 View;
    float Time;
};

Texture2D PositionBuffer;
Texture2D NormalBuffer;
Texture2D AoBuffer;
Texture2D ColorBuffer;
TextureCube EnvMap;
SamplerState EnvMapSampler;

static const float3 KeyColor = float3(1.0, 0.9, 0.75);
static const float3 FillColor = float3(0.32, 0.52, 0.62);
static const float3 FillDirection = float3(-0.35, 0.45, -0.82);
static const float3 Haze = float3(0.013, 0.043, 0.01);

float4 VSMain(float2 position : POSITION) : SV_Position
{
    return float4(position, 0.0, 1.0);
}

// Pearl bodies: mostly ivory, some smoky teal, a few amber.
float3 BodyColor(float key)
{
    if (key < 0.68)
        return lerp(float3(0.86, 0.82, 0.74), float3(0.93, 0.9, 0.86), key / 0.68);
    if (key < 0.9)
        return lerp(float3(0.06, 0.12, 0.13), float3(0.1, 0.17, 0.17), (key - 0.68) / 0.22);
    return lerp(float3(0.85, 0.5, 0.18), float3(0.95, 0.66, 0.3), (key - 0.9) / 0.1);
}

float4 PSMain(float4 screen : SV_Position) : SV_Target0
{
    int3 texel = int3(screen.xy, 0);
    float4 p = PositionBuffer.Load(texel);
    if (p.w < 0.5)
        discard;
    float3 n = normalize(NormalBuffer.Load(texel).xyz * 2.0 - 1.0);
    float occlusion = AoBuffer.Load(texel).r;
    float key = ColorBuffer.Load(texel).r;

    float3 v = normalize(CameraPosition - p.xyz);
    float3 l = normalize(LightPosition - p.xyz);
    float3 h = normalize(l + v);
    float ndv = saturate(dot(n, v));
    float ndl = dot(n, l);
    float open = saturate(1.0 - 1.15 * occlusion);

    float3 body = BodyColor(key);
    float3 fillDir = normalize(FillDirection);

    // Wrapped diffuse keeps the terminator soft, as on a translucent pearl.
    float key1 = saturate((ndl + 0.25) / 1.25);
    float fill = saturate(dot(n, fillDir) * 0.5 + 0.5);
    float3 ambient = EnvMap.SampleLevel(EnvMapSampler, SkyDirection(n), 6.0).rgb;

    float3 c = body * (KeyColor * key1 * (0.55 + 0.45 * open) + FillColor * fill * 0.35 * open
                       + ambient * 0.6 * open);

    // Reflections: the sky, strongest at grazing angles, and a tight warm highlight.
    float3 r = reflect(-v, n);
    float3 sky = EnvMap.SampleLevel(EnvMapSampler, SkyDirection(r), 1.5).rgb;
    float fres = Fresnel(0.05, ndv);
    float3 sheen = 0.5 + 0.5 * cos(6.2831853 * (ndv * 1.3 + key * 0.7 + Time * 0.04 + float3(0.0, 0.33, 0.67)));
    c += sky * (fres * (0.65 + 0.35 * open)) * lerp(float3(1.0, 1.0, 1.0), sheen, 0.35);
    float spec = pow(saturate(dot(n, h)), 160.0) * 2.4 + pow(saturate(dot(n, h)), 24.0) * 0.12;
    c += KeyColor * spec * saturate(ndl * 4.0) * (0.4 + 0.6 * open);
    // A cool rim against the dark background.
    c += FillColor * pow(1.0 - ndv, 4.0) * 0.25 * open;

    float depth = mul(float4(p.xyz, 1.0), View).z;
    c = lerp(c, Haze, saturate((depth - 90.0) / 260.0) * 0.6);
    return float4(c, 1.0);
}
