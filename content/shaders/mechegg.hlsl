// The egg's shell pieces: dark crackled ceramic under a glossy glaze ("TEX01" colour,
// "TEX02" tangent-space normal map, tiled 16 x 8 by "UV"), able to turn into black
// chrome ("BLACKCOL_*", by "MIX1"). Light runs through the glaze cracks: "MIX2" lets
// them smoulder, and "SHOCKWAVE" (0 to 1) sends a ring of light across the shell from
// where the cube stream strikes it. Both glows take their colours from the ramp
// "TEX04". The sky cube map "TEX03" is mirrored in the glaze. The inside of the shell,
// seen once the pieces part, is unglazed and lit warm from within.
//
// The variants are programs of their own (a software renderer runs both sides of a
// branch, also of one on a constant), each shading less than this whole program:
// the shell's outside or its inside alone (EGG_OUTSIDE, EGG_INSIDE), the ceramic or
// the black chrome alone (EGG_CERAMIC, EGG_CHROME; with both, "MIX1" blends them),
// and without the flat glaze of the poles (EGG_POLAR 0) for the cells where it has
// no part. The files mechegg_*.hlsl define these first.
#ifndef EGG_OUTSIDE
#define EGG_OUTSIDE 1
#endif
#ifndef EGG_INSIDE
#define EGG_INSIDE 1
#endif
#ifndef EGG_CERAMIC
#define EGG_CERAMIC 1
#endif
#ifndef EGG_CHROME
#define EGG_CHROME 1
#endif
#ifndef EGG_POLAR
#define EGG_POLAR 1
#endif

#include "common.hlsli"

cbuffer MechEggParams
{
    row_major float4x4 W;
    row_major float4x4 WVP;
    row_major float4x4 WV;
    float3 CAMPOS;
    float3 LIGHTPOS;
    float4 AMBIENT;
    float4 DIFFUSE;
    float4 SPECULAR;
    float4 REFLECTIVE;
    float SPECULARCOEFF;
    float4 BLACKCOL_AMBIENT;
    float4 BLACKCOL_DIFFUSE;
    float4 BLACKCOL_SPECULAR;
    float4 BLACKCOL_REFLECTIVE;
    float BLACKCOL_SPECULARCOEFF;
    float SHOCKWAVE;
    float MIX1;
    float MIX2;
};

Texture2D TEX01;
Texture2D TEX02;
TextureCube TEX03;
Texture2D TEX04;
SamplerState LinearSampler;

// The shell's half-axes.
static const float3 EggAxes = float3(14.0, 10.0, 10.0);
// Where the cube stream meets the shell, as a direction in the unit-sphere space of
// the egg (the stream ends at (20, 0, 12) before diving to the centre).
static const float3 StrikeDirection = float3(0.88, 0.0, 0.47);

struct VSInput
{
    float3 Position : POSITION;
    float3 Normal : NORMAL;
    float3 Tangent : TANGENT;
    float3 Binormal : BINORMAL;
    float2 UV : UV;
};

struct VSOutput
{
    float4 Position : SV_Position;
    float3 WorldPosition : WORLDPOS;
    float3 Local : LOCALPOS;
    float2 UV : TEXCOORD;
    // How far round the shell from the strike point, 0 to 1 (see PSMain).
    float Away : AWAY;
};

VSOutput VSMain(VSInput i)
{
    VSOutput o;
    o.Position = mul(float4(i.Position, 1.0), WVP);
    o.WorldPosition = mul(float4(i.Position, 1.0), W).xyz;
    o.Local = i.Position;
    o.UV = i.UV;
    // The angle changes smoothly over the shell: per vertex, the facets far smaller
    // than the shockwave's ring, instead of an arc cosine per pixel.
    o.Away = acos(clamp(dot(normalize(i.Position / EggAxes), StrikeDirection), -1.0, 1.0)) / 3.1415927;
    return o;
}

float3 ramp(float x)
{
    return TEX04.SampleLevel(LinearSampler, float2(clamp(x, 0.002, 0.998), 0.5), 0.0).rgb;
}

// The outside: the ceramic glaze, the black chrome or the blend of both by "MIX1".
float3 glaze(float3 ng, float3 n, float3 v, float3 l, float3 h, float3 albedo, float crack)
{
    float3 c = float3(0.0, 0.0, 0.0);
#if EGG_CERAMIC
    // Glaze: the bumped surface scatters, the clear coat over it mirrors (half
    // following the bumps, so the cracks show in the reflection too).
    float3 nc = normalize(lerp(ng, n, 0.45));
    float ndv = saturate(dot(nc, v));
    float3 env = TEX03.Sample(LinearSampler, SkyDirection(reflect(-v, nc))).rgb;
    float fres = Fresnel(0.05, ndv);
    float diffuse = saturate(dot(n, l));

    // The sky lights the glaze softly from every side (its blurred cube map), the
    // key light from "LIGHTPOS".
    float3 sky = TEX03.SampleLevel(LinearSampler, SkyDirection(n), 6.0).rgb;
    float3 ceramic = AMBIENT.rgb + DIFFUSE.rgb * albedo * (6.0 * diffuse + 6.0 * sky);
    ceramic += SPECULAR.rgb * pow(saturate(dot(n, h)), SPECULARCOEFF) * 0.35;
    ceramic += SPECULAR.rgb * pow(saturate(dot(nc, h)), SPECULARCOEFF * 12.0) * 1.4;
    ceramic += REFLECTIVE.rgb * env * (0.3 + 0.7 * fres) * (1.0 - 0.6 * crack);
    c = ceramic;
#endif
#if EGG_CHROME
    float mix1 = saturate(MIX1);
#if EGG_CERAMIC
    if (mix1 > 0.0)
#endif
    {
        // Black chrome: the bumps only ripple it a little.
        float3 nm = normalize(lerp(ng, n, 0.25));
        float ndvm = saturate(dot(nm, v));
        float3 envm = TEX03.Sample(LinearSampler, SkyDirection(reflect(-v, nm))).rgb;
        float3 chrome = BLACKCOL_AMBIENT.rgb + BLACKCOL_DIFFUSE.rgb * saturate(dot(nm, l));
        chrome += BLACKCOL_SPECULAR.rgb * pow(saturate(dot(nm, h)), BLACKCOL_SPECULARCOEFF) * 1.5;
        chrome += BLACKCOL_REFLECTIVE.rgb * envm * (0.25 + 0.75 * Fresnel(0.2, ndvm));
#if EGG_CERAMIC
        c = lerp(ceramic, chrome, mix1);
#else
        c = chrome;
#endif
    }
#endif
    return c;
}

// The inside: rough unglazed clay, warm light from the heart of the egg.
float3 clay(float3 p, float3 n, float3 albedo, float crack)
{
    float3 ni = -n;
    float depth = saturate(length(p / EggAxes));
    float3 warm = ramp(0.6) * (0.06 + 0.1 * saturate(dot(ni, normalize(-p))));
    return albedo * 0.4 + warm * (1.0 - 0.5 * crack) + BLACKCOL_AMBIENT.rgb * depth;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    // Frame of the surface at this point, from the ellipsoid itself: the true normal,
    // and the directions of growing u (around the long axis) and v (pole to pole), as
    // the textures are laid out. The pieces only move, so local directions are world
    // directions.
    float3 p = i.Local;
    float3 ng = normalize(p / (EggAxes * EggAxes));
    float3 du = float3(-p.y * (EggAxes.x / EggAxes.y), p.x * (EggAxes.y / EggAxes.x), 0.0);
    float3 t = du - ng * dot(du, ng);
    t = dot(t, t) > 1e-8 ? normalize(t) : float3(0.0, 1.0, 0.0);
    float3 b = cross(ng, t); // toward growing v (down the shell, texture rows growing)

    // Near the poles the u, v layout pinches; there the same glaze is laid flat from
    // above instead, blended in smoothly.
    float polar = smoothstep(0.86, 0.97, abs(ng.z));
    float3 albedo = TEX01.Sample(LinearSampler, i.UV).rgb;
    float3 tn = TEX02.Sample(LinearSampler, i.UV).rgb * 2.0 - 1.0;
    float3 n = normalize(tn.x * t + tn.y * b + tn.z * ng);
    float tz = tn.z;
#if EGG_POLAR
    if (polar > 0.0) {
        float2 uvPolar = p.xy * 0.115;
        float3 tp = TEX02.Sample(LinearSampler, uvPolar).rgb * 2.0 - 1.0;
        float3 bumpPolar = normalize(tp.x * float3(1.0, 0.0, 0.0) + tp.y * float3(0.0, -sign(ng.z), 0.0) + tp.z * ng);
        albedo = lerp(albedo, TEX01.Sample(LinearSampler, uvPolar).rgb, polar);
        n = normalize(lerp(n, bumpPolar, polar));
        tz = lerp(tz, tp.z, polar);
    }
#endif
    // How deep in a crack: the more the map's normal leans, the deeper.
    float crack = saturate((1.0 - tz) * 5.0);

    float3 v = normalize(CAMPOS - i.WorldPosition);
    float3 l = normalize(LIGHTPOS - i.WorldPosition);
    float3 h = normalize(l + v);
#if EGG_OUTSIDE && EGG_INSIDE
    bool inside = dot(ng, v) < 0.0;
    float3 c = inside ? clay(p, n, albedo, crack) : glaze(ng, n, v, l, h, albedo, crack);
#elif EGG_OUTSIDE
    const bool inside = false;
    float3 c = glaze(ng, n, v, l, h, albedo, crack);
#else
    const bool inside = true;
    float3 c = clay(p, n, albedo, crack);
#endif

    // Light in the cracks: a steady smoulder with "MIX2", and the ring of the shockwave
    // travelling from the strike point to the far side of the shell.
    float away = i.Away;
    float wave = saturate(SHOCKWAVE);
    float front = (away - wave) / 0.05;
    float ring = exp(-front * front) * (1.0 - wave * 0.7) * step(0.0001, SHOCKWAVE) * step(SHOCKWAVE, 1.0);
    float wake = saturate(1.0 - (wave - away) / 0.25) * step(away, wave) * (1.0 - wave) * 0.35;
    float energy = ring + wake + saturate(MIX2) * 0.45;
    if (energy > 0.002) {
        float3 seam = ramp(saturate(energy * (0.55 + 0.45 * crack))) * crack * energy * 2.2;
        float3 sheen = ramp(0.5 + 0.4 * ring) * ring * 0.25;
        c += inside ? seam * 0.5 : seam + sheen;
    }
    return float4(c, 1.0);
}
