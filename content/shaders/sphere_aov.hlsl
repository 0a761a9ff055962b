// Ambient occlusion of the particle spheres, accumulated additively: each sphere
// covers the screen footprint of its zone of influence (three radii), reads the
// visible surface point under each pixel from "PositionBuffer" and adds the part of
// that point's sky the sphere hides: (r / d)^2, fading out toward the edge of the
// zone, weighted toward spheres that lie between the point and the eye (the visible
// surface faces the eye, so spheres behind it hide little of its sky). A sphere
// does not occlude its own surface.

#include "curlparticles.hlsli"

cbuffer OcclusionParams
{
    row_major float4x4 View;
    row_major float4x4 Proj;
};

Texture2D PositionBuffer;
SamplerState SourceSampler;

static const float Reach = 3.0;
static const float Strength = 0.85;

struct VSOutput
{
    float3 World : WORLDPOS;
    float3 Center : CENTER;
    float Radius : RADIUS;
};

struct GSOutput
{
    float4 Position : SV_Position;
    nointerpolation float3 World : WORLDPOS;
    nointerpolation float Radius : RADIUS;
};

VSOutput VSMain(float3 position : POSITION, float3 velocity : VELOCITY, uint id : SV_VertexID)
{
    VSOutput o;
    o.World = position;
    o.Center = mul(float4(position, 1.0), View).xyz;
    o.Radius = ParticleRadius(id);
    return o;
}

[maxvertexcount(4)]
void GSMain(point VSOutput i[1], inout TriangleStream<GSOutput> stream)
{
    float3 c = i[0].Center;
    float reach = i[0].Radius * Reach;
    if (c.z < reach + 1.0)
        return;
    float d2 = dot(c, c);
    float h = reach * sqrt(d2 / max(d2 - reach * reach, 1e-4));
    GSOutput o;
    o.World = i[0].World;
    o.Radius = i[0].Radius;
    [unroll]
    for (int k = 0; k < 4; ++k) {
        float2 corner = float2((k & 1) ? 1.0 : -1.0, (k & 2) ? 1.0 : -1.0);
        o.Position = mul(float4(c + float3(corner * h, 0.0), 1.0), Proj);
        stream.Append(o);
    }
}

float4 PSMain(GSOutput i) : SV_Target0
{
    float w, h;
    PositionBuffer.GetDimensions(w, h);
    float4 p = PositionBuffer.SampleLevel(SourceSampler, i.Position.xy / float2(w, h), 0.0);
    if (p.w < 0.5)
        discard;
    float3 toSphere = i.World - p.xyz;
    float dist = length(toSphere);
    float r = i.Radius;
    float reach = r * Reach;
    if (dist < r * 1.04 || dist > reach)
        discard;

    float3x3 rotation = (float3x3)View;
    float3 eye = mul(rotation, -float3(View[3][0], View[3][1], View[3][2]));
    float facing = dot(toSphere / dist, normalize(eye - p.xyz));
    float weight = saturate(0.55 + 0.45 * facing);
    float fade = 1.0 - smoothstep(0.55 * reach, reach, dist);
    float occlusion = Strength * (r * r) / (dist * dist) * fade * weight;
    return float4(occlusion, occlusion, occlusion, occlusion);
}
