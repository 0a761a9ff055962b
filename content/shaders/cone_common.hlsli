// Shared layout of the arena (part 1): where the 48 x 48 grid of light fixtures sits
// on the floor, how the 96 x 96 screen picture maps onto it, and the shadow lookup
// through the fixed light's matrix.
#ifndef NIMBRA_CONE_COMMON_HLSLI
#define NIMBRA_CONE_COMMON_HLSLI

#include "common.hlsli"

// The grid: 48 fixtures a side, 40 units apart, centred under the object at (960, 960).
static const float ConeGridSpacing = 40.0;
static const float2 ConeGridCentre = float2(960.0, 960.0);
// The floor plane; the object (radius 130 in the world) spins about z = 0 above it.
static const float ConeFloorHeight = -330.0;
// The floor is a square stage around the grid, floating over the sky's cloud sea:
// half its side.
static const float ConeFloorHalfSize = 1600.0;

// The world position (x, y) of grid point cell (0..47 each way).
float2 ConeCellWorld(float2 cell)
{
    return ConeGridCentre + (cell - 23.5) * ConeGridSpacing;
}

// The screen-picture coordinate of a world position (x, y). The picture reads upright
// from the -x side looking along +x: its top row lies at the far (+x) end of the grid
// and its left column at -y.
float2 ConeScreenUV(float2 worldXY)
{
    float2 cell = (worldXY - ConeGridCentre) / ConeGridSpacing + 24.0;
    return float2(cell.y / 48.0, 1.0 - cell.x / 48.0);
}

// The picture's colour at a grid cell (the mean of its 2 x 2 texels), black off the grid.
float3 ConeCellColour(Texture2D screen, SamplerState s, float2 cell)
{
    float2 uv = float2((cell.y + 0.5) / 48.0, 1.0 - (cell.x + 0.5) / 48.0);
    return screen.SampleLevel(s, uv, 0).rgb;
}

float ConeLuminance(float3 c)
{
    return dot(c, float3(0.3, 0.55, 0.15));
}

// The light-space position of a point, from its clip position by the light (or from
// the world position and the light matrix): xy the shadow-map coordinate (0..1, rows
// down), z the depth the shadow pass stores. w <= 0 or xy outside 0..1 is outside the
// light's view, which counts as lit.
float4 ConeLightSpaceOfClip(float4 p)
{
    float3 ndc = p.xyz / p.w;
    return float4(0.5 + 0.5 * ndc.x, 0.5 - 0.5 * ndc.y, ndc.z, p.w);
}

float4 ConeLightSpace(row_major float4x4 smm, float3 world)
{
    return ConeLightSpaceOfClip(mul(float4(world, 1.0), smm));
}

bool ConeInsideLight(float4 ls)
{
    return ls.w > 0.0 && all(ls.xy > 0.0) && all(ls.xy < 1.0);
}

// The shadow map ("SM") stores only the middle ConeShadowRegionSize texels each way of
// the light's view mapped onto ConeShadowMapSize texels: only the object casts a
// shadow, and it lies inside them. Everything outside them is lit.
static const int ConeShadowMapSize = 1024;
static const int ConeShadowRegionSize = 256;
static const int ConeShadowRegionOrigin = (ConeShadowMapSize - ConeShadowRegionSize) / 2;

// 1 where the point is lit, 0 in shadow: one texel, depth compared with a bias (in
// light depth units; one world unit near the floor is about 2e-5).
float ConeShadowPoint(Texture2D sm, float4 ls, float bias)
{
    int2 texel = int2(ls.xy * ConeShadowMapSize) - ConeShadowRegionOrigin;
    if (!ConeInsideLight(ls) || any(texel < 0) || any(texel >= ConeShadowRegionSize))
        return 1.0;
    return sm.Load(int3(texel, 0)).r + bias >= ls.z ? 1.0 : 0.0;
}

// Softened shadow: four texels a stride apart, compared and blended bilinearly, so the
// edge spreads over about stride texels. Reads are clamped to the stored region, whose
// edge texels are lit as everything beyond it.
float ConeShadowSoft(Texture2D sm, float4 ls, float bias, float stride)
{
    if (!ConeInsideLight(ls))
        return 1.0;
    float2 p = ls.xy * ConeShadowMapSize / stride - 0.5;
    float2 f = frac(p);
    int2 b = int2(floor(p) * stride) - ConeShadowRegionOrigin;
    int s = int(stride);
    int2 b0 = clamp(b, 0, ConeShadowRegionSize - 1);
    int2 b1 = clamp(b + s, 0, ConeShadowRegionSize - 1);
    float d = ls.z - bias;
    float a00 = sm.Load(int3(b0.x, b0.y, 0)).r >= d ? 1.0 : 0.0;
    float a10 = sm.Load(int3(b1.x, b0.y, 0)).r >= d ? 1.0 : 0.0;
    float a01 = sm.Load(int3(b0.x, b1.y, 0)).r >= d ? 1.0 : 0.0;
    float a11 = sm.Load(int3(b1.x, b1.y, 0)).r >= d ? 1.0 : 0.0;
    return lerp(lerp(a00, a10, f.x), lerp(a01, a11, f.x), f.y);
}

// The cones' light, resolved at half the output's size (cone_light.hlsl), at an
// output pixel, magnified with linear filtering ("ConeLightSampler": linear, one
// level, clamped). map: xy the reciprocal of the output's size, zw the largest
// texture coordinate to read (the last texel centres drawn).
Texture2D ConeLight;
SamplerState ConeLightSampler;

float3 ConeLightAt(float4 map, float2 pixel)
{
    return ConeLight.SampleLevel(ConeLightSampler, min(pixel * map.xy, map.zw), 0.0).rgb;
}

// The same with the floor's shadow in alpha (see cone_light.hlsl).
float4 ConeLightAndFloorShadowAt(float4 map, float2 pixel)
{
    return ConeLight.SampleLevel(ConeLightSampler, min(pixel * map.xy, map.zw), 0.0);
}

#endif
