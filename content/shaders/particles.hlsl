// The particles as spheres into the geometry buffer. Each point becomes one
// triangle facing the eye around its sphere's silhouette; every pixel of it traces
// its eye ray against the sphere, drops the misses and writes the exact hit: world
// position (target 0, alpha 1 marks a particle), and world normal (biased to 0..1)
// with the particle's tint key as its alpha (target 1), with the hit's own depth so
// spheres cut through each other and through the text. The key shares the normal's
// target: each target costs the rasterizer a load, conversion and store for every
// block of pixels it shades, and most of the spheres' blocks are only partly covered.

#include "curlparticles.hlsli"

cbuffer SphereParams
{
    row_major float4x4 View;
    row_major float4x4 Proj;
};

struct VSOutput
{
    float3 World : WORLDPOS;
    float3 Center : CENTER;
    float Radius : RADIUS;
    float Tint : TINT;
};

struct GSOutput
{
    float4 Position : SV_Position;
    float3 Ray : RAY;
    // View-space centre and |centre|^2 - radius^2; world centre and 1 / radius.
    nointerpolation float4 Sphere : SPHERE;
    nointerpolation float4 World : WORLDPOS;
    nointerpolation float Tint : TINT;
};

struct PSOutput
{
    float4 Position : SV_Target0;
    float4 Normal : SV_Target1;
    float Depth : SV_Depth;
};

VSOutput VSMain(float3 position : POSITION, float3 velocity : VELOCITY, uint id : SV_VertexID)
{
    VSOutput o;
    o.World = position;
    o.Center = mul(float4(position, 1.0), View).xyz;
    o.Radius = ParticleRadius(id);
    o.Tint = ParticleTint(id);
    return o;
}

[maxvertexcount(8)]
void GSMain(point VSOutput i[1], inout TriangleStream<GSOutput> stream)
{
    float3 c = i[0].Center;
    float r = i[0].Radius;
    // Spheres reaching the near plane are left out rather than cut open.
    if (c.z < r + 1.0)
        return;
    // A shape facing the eye around the sphere's silhouette (see FacingAxes).
    float d2 = dot(c, c);
    float h = r * sqrt(d2 / max(d2 - r * r, 1e-4)) * 1.01;
    float3 u, v;
    FacingAxes(c, u, v);
    GSOutput o;
    o.Sphere = float4(c, d2 - r * r);
    o.World = float4(i[0].World, 1.0 / r);
    o.Tint = i[0].Tint;
    bool large = IsLargeOnScreen(h, c.z, Proj);
    int corners = FootprintCorners(large);
    [unroll]
    for (int k = 0; k < 8; ++k) {
        if (k >= corners)
            break;
        float2 corner = FootprintCorner(k, large);
        float3 p = c + (u * corner.x + v * corner.y) * h;
        o.Ray = p;
        o.Position = mul(float4(p, 1.0), Proj);
        stream.Append(o);
    }
}

PSOutput PSMain(GSOutput i)
{
    float3 dir = normalize(i.Ray);
    float b = dot(dir, i.Sphere.xyz);
    float disc = b * b - i.Sphere.w;
    if (disc < 0.0)
        discard;
    float3 hit = dir * (b - sqrt(disc));

    // View to world: the view's 3x3 is a rotation, so its transpose takes it back.
    float3 nWorld = mul((float3x3)View, (hit - i.Sphere.xyz) * i.World.w);

    PSOutput o;
    o.Position = float4(i.World.xyz + nWorld / i.World.w, 1.0);
    o.Normal = float4(nWorld * 0.5 + 0.5, i.Tint);
    // The projection's depth of a view-space point: P22 + P32 / z.
    o.Depth = Proj[2][2] + Proj[3][2] / hit.z;
    return o;
}
