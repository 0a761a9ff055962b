// What the two sphere programs of the geometry buffer share ("particles.hlsl", one
// point a particle; "particles_large.hlsl", an octagon from a geometry shader for
// each sphere too large for a point): their constants, what the vertex shader passes on, and
// the pixel shader. Every pixel traces its eye ray against the sphere, leaves the
// misses to the depth test and writes the exact hit: world position (target 0, alpha 1 marks a
// particle), and world normal (biased to 0..1) with the particle's tint key as its
// alpha (target 1), with the hit's own depth so spheres cut through each other and
// through the text. The key shares the normal's target: each target costs the
// rasterizer a load, conversion and store for every block of pixels it shades, and
// most of the spheres' blocks are only partly covered.
#ifndef NIMBRA_SPHEREGBUFFER_HLSLI
#define NIMBRA_SPHEREGBUFFER_HLSLI

#include "curlparticles.hlsli"

cbuffer SphereParams
{
    row_major float4x4 View;
    row_major float4x4 Proj;
    // The viewport's width and height in pixels.
    float2 ViewportSize;
    // The view-space eye ray through the pixel centre p is (p * xy + zw, 1).
    float4 PixelToRay;
    // Above 0.5: the spheres not drawn are clipped away (for comparison; see
    // "particles.hlsl").
    float ClipDropped;
};

struct SphereVarying
{
    float4 Position : SV_Position;
    // View-space centre and |centre|^2 - radius^2; world centre and 1 / radius.
    nointerpolation float4 Sphere : SPHERE;
    nointerpolation float4 World : WORLDPOS;
    // The tint key; 1 / (|centre|^2 - radius^2).
    nointerpolation float2 Tint : TINT;
};

SphereVarying SphereOf(float3 world, float3 c, float r, uint id)
{
    SphereVarying o;
    o.Position = Dropped;
    o.Sphere = float4(c, dot(c, c) - r * r);
    o.World = float4(world, 1.0 / r);
    o.Tint = float2(ParticleTint(id), 1.0 / o.Sphere.w);
    return o;
}

// The point's side in pixels for a sphere's picture: a little wider, so that no
// pixel along its edge is left out.
float PointSide(float pictureSide)
{
    return pictureSide * 1.01 + 1.0;
}

struct PSOutput
{
    float4 Position : SV_Target0;
    float4 Normal : SV_Target1;
    float Depth : SV_Depth;
};

PSOutput PSMain(SphereVarying i)
{
    // The ray p = t dir, dir at depth 1, meets the sphere where
    // (dir.dir) t^2 - 2 (dir.c) t + w = 0 with w = |c|^2 - r^2: the nearer root is
    // t = w / (b + s), b = dir.c, s = sqrt(b^2 - (dir.dir) w), and 1 / t = (b + s) / w.
    float3 dir = float3(i.Position.xy * PixelToRay.xy + PixelToRay.zw, 1.0);
    float a = dot(dir, dir);
    float b = dot(dir, i.Sphere.xyz);
    float disc = b * b - a * i.Sphere.w;
    // A ray that misses writes the far plane's depth, which fails the depth test (less)
    // like a discard would; the rasterizer runs a discard's masking for every block.
    bool miss = disc < 0.0;
    float q = b + sqrt(max(disc, 0.0));
    float3 hit = dir * (i.Sphere.w / q);

    // View to world: the view's 3x3 is a rotation, so its transpose takes it back.
    float3 offset = mul((float3x3)View, hit - i.Sphere.xyz);

    PSOutput o;
    o.Position = float4(i.World.xyz + offset, 1.0);
    o.Normal = float4(offset * (0.5 * i.World.w) + 0.5, i.Tint.x);
    // The projection's depth of a view-space point: P22 + P32 / z.
    o.Depth = miss ? 1.0 : Proj[2][2] + Proj[3][2] * (q * i.Tint.y);
    return o;
}

#endif
