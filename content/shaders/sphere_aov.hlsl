// Ambient occlusion of the particle spheres, accumulated additively: each sphere
// covers the screen footprint of its zone of influence (1.8 radii) with a triangle or octagon,
// reads the visible surface point under each pixel from "PositionBuffer" and adds
// the part of that point's sky the sphere hides, (r / d)^2 fading out to the edge of
// the zone, weighted toward spheres that lie between the point and the eye (the
// visible surface faces the eye, so spheres behind it hide little of its sky). A
// sphere does not occlude its own surface. The pixel work is kept to one texel load,
// two flat inputs and a few operations: it runs for millions of pixels a frame.

#include "curlparticles.hlsli"

cbuffer OcclusionParams
{
    row_major float4x4 View;
    row_major float4x4 Proj;
};

// Read with exact texel loads (the point-filtered, clamped "SourceSampler" the
// effect configures would read the same).
Texture2D PositionBuffer;

static const float Reach = 1.8;
static const float Strength = 0.9;

struct VSOutput
{
    float3 World : WORLDPOS;
    float3 Center : CENTER;
    float Radius : RADIUS;
};

struct GSOutput
{
    float4 Position : SV_Position;
    // World centre and squared radius; the strength of its occlusion.
    nointerpolation float4 Sphere : SPHERE;
    nointerpolation float Weight : WEIGHT;
};

VSOutput VSMain(float3 position : POSITION, float3 velocity : VELOCITY, uint id : SV_VertexID)
{
    VSOutput o;
    o.World = position;
    o.Center = mul(float4(position, 1.0), View).xyz;
    o.Radius = ParticleRadius(id);
    return o;
}

[maxvertexcount(8)]
void GSMain(point VSOutput i[1], inout TriangleStream<GSOutput> stream)
{
    float3 c = i[0].Center;
    float r = i[0].Radius;
    float reach = r * Reach;
    if (c.z < reach + 1.0)
        return;
    // Spheres right in front of the eye would cover much of the screen with their
    // zones; their occlusion fades out between 6 and 12 percent of the screen's
    // half-height in radius (they hide most of what they would darken anyway).
    float weight = 1.0 - smoothstep(0.06, 0.12, r * Proj[1][1] / c.z);
    if (weight <= 0.0)
        return;
    // A shape facing the eye around the zone's silhouette (see FacingAxes).
    float d2 = dot(c, c);
    float h = reach * sqrt(d2 / max(d2 - reach * reach, 1e-4));
    float3 u, v;
    FacingAxes(c, u, v);
    GSOutput o;
    o.Sphere = float4(i[0].World, r * r);
    o.Weight = weight;
    bool large = IsLargeOnScreen(h, c.z, Proj);
    int corners = FootprintCorners(large);
    // The shape is moved toward the eye (which keeps where it falls on the screen)
    // onto the zone's tangent plane nearest the eye: every point of the zone lies
    // behind it, so the depth test (less or equal, no writes) passes over the
    // pixels whose visible surface stands in front of the whole zone, and the
    // rasterizer leaves them before shading. In a dense swarm they are most.
    float toFront = (sqrt(d2) - reach) / sqrt(d2);
    [unroll]
    for (int k = 0; k < 8; ++k) {
        if (k >= corners)
            break;
        float2 corner = FootprintCorner(k, large);
        float3 p = c + (u * corner.x + v * corner.y) * h;
        o.Position = mul(float4(p * toFront, 1.0), Proj);
        stream.Append(o);
    }
}

float4 PSMain(GSOutput i) : SV_Target0
{
    float4 p = PositionBuffer.Load(int3(i.Position.xy, 0));
    float3 toSphere = i.Sphere.xyz - p.xyz;
    float d2 = dot(toSphere, toSphere);
    float r2 = i.Sphere.w;
    float reach2 = r2 * (Reach * Reach);
    // No particle under the pixel, the sphere's own surface, or outside the zone.
    // Positions are stored at half precision (steps of 1/32 at 32 to 64 units from
    // the origin): the own surface is recognised with that margin.
    float own = sqrt(r2) + 0.08;
    if (p.w < 0.5 || d2 < own * own || d2 > reach2)
        discard;
    // Toward the eye, taken as the view axis (the same for every pixel).
    float3 toEye = -float3(View[0][2], View[1][2], View[2][2]);
    float facing = dot(toSphere, toEye) * rsqrt(d2);
    float fade = 1.0 - d2 / reach2;
    float occlusion = Strength * i.Weight * r2 / d2 * (fade * fade) * saturate(0.55 + 0.45 * facing);
    return float4(occlusion, occlusion, occlusion, occlusion);
}
