// The spheres too large on the screen for a point of "particles.hlsl", into the
// geometry buffer (see spheregbuffer.hlsli): the geometry shader passes over every
// particle and makes a shape facing the eye around the silhouette of each such
// sphere only (an octagon, see FacingAxes). The effect draws it only while the camera
// is near enough to the swarm for a sphere to be that large.

#include "spheregbuffer.hlsli"

struct Particle
{
    float3 World : WORLDPOS;
    float3 Center : CENTER;
    float Radius : RADIUS;
    uint Id : PARTICLE;
};

Particle VSMain(float3 position : POSITION, float3 velocity : VELOCITY, uint id : SV_VertexID)
{
    Particle o;
    o.World = position;
    o.Center = mul(float4(position, 1.0), View).xyz;
    o.Radius = ParticleRadius(id);
    o.Id = id;
    return o;
}

[maxvertexcount(8)]
void GSMain(point Particle i[1], inout TriangleStream<SphereVarying> stream)
{
    float3 c = i[0].Center;
    float r = i[0].Radius;
    float2 centre;
    float side;
    bool inView = SphereFootprint(c, r, Proj, ViewportSize, centre, side);
    // Also the spheres just below the limit, so that none falls between the two
    // programs' roundings (drawn twice, the second draw fails the depth test).
    if (c.z < r + 1.0 || !inView || PointSide(side) <= MaxPointSize * 0.99)
        return;
    float d2 = dot(c, c);
    float h = r * sqrt(d2 / max(d2 - r * r, 1e-4)) * 1.01;
    float3 u, v;
    FacingAxes(c, u, v);
    SphereVarying o = SphereOf(i[0].World, c, r, i[0].Id);
    [unroll]
    for (int k = 0; k < 8; ++k) {
        float2 corner = OctagonCorners[k];
        o.Position = mul(float4(c + (u * corner.x + v * corner.y) * h, 1.0), Proj);
        stream.Append(o);
    }
}
