// Deferred lighting of the particle spheres over the sky. Pixels without a particle
// are discarded, so the sky drawn before shows through. Each sphere is a glossy
// pearl: a warm key from "LightPosition", a cool fill from below, the sky as soft
// ambient light and as a Fresnel reflection from "EnvMap", a faint iridescent sheen
// that drifts with "Time", the accumulated occlusion darkening the gaps, and a
// little depth haze toward the background colour. The key light's tight highlight is
// widened (and dimmed by as much) where the pearl's normal turns quickly from pixel
// to pixel, so a distant pearl's highlight covers a few pixels instead of sparkling
// on one.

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
TextureCube EnvMap;
SamplerState EnvMapSampler;

static const float3 KeyColor = float3(1.0, 0.9, 0.75);
static const float3 FillColor = float3(0.32, 0.52, 0.62);
static const float3 FillDirection = float3(-0.35, 0.45, -0.82);
static const float3 Haze = float3(0.013, 0.043, 0.01);

// At depth 1, for a depth test (greater, no writes) that passes only over the
// spheres.
float4 VSMain(float2 position : POSITION) : SV_Position
{
    return float4(position, 1.0, 1.0);
}

struct Pearl
{
    float3 Color;
    float F0;    // reflectance at normal incidence
    float Blur;  // cube-map level of the reflection: the nacre's softness
};

// Mostly ivory pearls with a soft sheen, some glossy black ones that are nearly all
// reflection, a few of warm gold.
Pearl Body(float key)
{
    Pearl p;
    if (key < 0.74) {
        p.Color = lerp(float3(0.72, 0.69, 0.64), float3(0.84, 0.8, 0.74), key / 0.74);
        p.F0 = 0.06;
        p.Blur = 4.6;
    } else if (key < 0.9) {
        p.Color = lerp(float3(0.018, 0.028, 0.03), float3(0.035, 0.05, 0.05), (key - 0.74) / 0.16);
        p.F0 = 0.1;
        p.Blur = 1.2;
    } else {
        p.Color = lerp(float3(0.62, 0.42, 0.2), float3(0.78, 0.56, 0.3), (key - 0.9) / 0.1);
        p.F0 = 0.3;
        p.Blur = 3.0;
    }
    return p;
}

// The tight highlight's exponent and its strength for a normal that turns by
// normalTurn (radians) from one pixel to the next: the lobe keeps at least two
// pixels across, and its peak falls as it widens, so its light stays about the same.
float2 HighlightLobe(float normalTurn)
{
    const float sharpest = 90.0;
    // cos^e(a) falls to a half at a = sqrt(1.386 / e); the half-vector turns half as
    // fast as the normal.
    float widest = 1.386 / max(normalTurn * normalTurn, 1e-6);
    float e = clamp(widest, 6.0, sharpest);
    return float2(e, e / sharpest);
}

float3 Shade(int3 texel, float3 position, float2 lobe)
{
    float4 p = float4(position, 1.0);
    // The normal, biased to 0..1, with the tint key as its alpha.
    float4 normalKey = NormalBuffer.Load(texel);
    float3 n = normalize(normalKey.xyz * 2.0 - 1.0);
    float occlusion = AoBuffer.Load(texel).r;
    float key = normalKey.a;

    float3 v = normalize(CameraPosition - p.xyz);
    float3 l = normalize(LightPosition - p.xyz);
    float3 h = normalize(l + v);
    float ndv = saturate(dot(n, v));
    float ndl = dot(n, l);
    float open = saturate(1.0 - 1.3 * occlusion);

    Pearl body = Body(key);
    float3 fillDir = normalize(FillDirection);

    // Wrapped diffuse keeps the terminator soft, as on a translucent pearl.
    float wrapped = saturate((ndl + 0.3) / 1.3);
    float fill = saturate(dot(n, fillDir) * 0.5 + 0.5);
    float3 ambient = EnvMap.SampleLevel(EnvMapSampler, SkyDirection(n), 7.5).rgb;
    float3 c = body.Color * (KeyColor * wrapped * (0.45 + 0.55 * open) + FillColor * fill * 0.3 * open
                           + ambient * 0.55 * open);

    // Reflections: the sky with a Fresnel rise and a faint drifting iridescence,
    // then the key light's highlight, broad and tight.
    float3 r = reflect(-v, n);
    float3 sky = EnvMap.SampleLevel(EnvMapSampler, SkyDirection(r), body.Blur).rgb;
    float fres = Fresnel(body.F0, ndv);
    float3 sheen = 0.5 + 0.5 * cos(6.2831853 * (ndv * 1.1 + key * 0.7 + Time * 0.04 + float3(0.0, 0.33, 0.67)));
    float3 tint = lerp(float3(1.0, 1.0, 1.0), sheen, 0.3);
    c = lerp(c, sky * tint * 1.25, fres * (0.55 + 0.45 * open));
    float nh = saturate(dot(n, h));
    float spec = pow(nh, lobe.x) * 1.6 * lobe.y + pow(nh, 14.0) * 0.14;
    c += KeyColor * spec * saturate(ndl * 4.0) * (0.35 + 0.65 * open);
    // A cool rim against the dark background.
    c += FillColor * pow(1.0 - ndv, 4.0) * 0.2 * open;

    float depth = mul(float4(p.xyz, 1.0), View).z;
    c = lerp(c, Haze, saturate((depth - 90.0) / 260.0) * 0.6);
    return c;
}

float4 PSMain(float4 screen : SV_Position) : SV_Target0
{
    int3 texel = int3(screen.xy, 0);
    float4 p = PositionBuffer.Load(texel);
    // Most of the screen has no particle. The shading sits in a loop that runs once
    // where there is one and not at all elsewhere: the rasterizer leaves a loop that
    // no pixel of a block enters, while it runs a plain branch, or the code after a
    // discard, for the whole block.
    // How fast the normal turns across the pixel, from its neighbours in the 2 x 2
    // block (taken here, where every pixel of the block still runs).
    float3 n = NormalBuffer.Load(texel).xyz * 2.0 - 1.0;
    float turn = min(length(ddx(n)) + length(ddy(n)), 1.0);
    float2 lobe = HighlightLobe(turn);
    float3 c = float3(0.0, 0.0, 0.0);
    int passes = p.w < 0.5 ? 0 : 1;
    [loop] for (int k = 0; k < passes; ++k)
        c = Shade(texel, p.xyz, lobe);
    if (p.w < 0.5)
        discard;
    return float4(c, 1.0);
}
