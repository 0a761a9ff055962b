// Shared vertex stage and surface set-up of the loaded text and logo models (the
// production logo, the info text, the makers' logo, the credits), which are all drawn
// with "World", "ViewProj" and the sky cube map "EnvMap".
#ifndef NIMBRA_MODEL_HLSLI
#define NIMBRA_MODEL_HLSLI

#include "common.hlsli"

cbuffer ModelParams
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
    float Face : FACE;
};

// World is a rotation, translation and uniform scale for every model, so its 3x3
// carries normals. Face is left for the caller.
VSOutput ModelVertex(float3 position, float3 normal)
{
    VSOutput o;
    float4 wp = mul(float4(position, 1.0), World);
    o.Position = mul(wp, ViewProj);
    o.WorldPosition = wp.xyz;
    o.Normal = mul(normal, (float3x3)World);
    o.Face = 0.0;
    return o;
}

// The shading normal n, the direction to the eye v and their cosine ndv. Faces seen
// from behind (thin walls at the silhouette) shade as if turned to the eye.
void ModelSurface(VSOutput i, out float3 n, out float3 v, out float ndv)
{
    n = normalize(i.Normal);
    // The eye from the camera's matrix here rather than handed down from every corner:
    // each value a triangle carries costs the rasterizer's one-threaded set-up.
    v = normalize(EyeFromViewProj(ViewProj) - i.WorldPosition);
    ndv = dot(n, v);
    if (ndv < 0.0) {
        n = normalize(n - 2.0 * ndv * v);
        ndv = -ndv;
    }
}

#endif
