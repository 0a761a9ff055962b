// The spheres too large on the screen for a point of "particles.hlsl", into the
// geometry buffer (see spheregbuffer.hlsli): one triangle a particle facing the eye
// around the sphere's silhouette, every other particle's triangle left out before
// set-up. The particle buffer is read with a stride of a third of a particle, so
// that the three corners of triangle t all find particle t: the buffer holds the
// particles from byte 16 on, and vertex 3t + k reads the 32 bytes from 24 t + 8 k,
// in which particle t's position starts 16 - 8 k bytes in.

#include "spheregbuffer.hlsli"

static const float2 Corners[3] = {
    float2(0.0, 2.0),
    float2(-1.7320508, -1.0),
    float2(1.7320508, -1.0),
};

SphereVarying VSMain(float4 low : WINDOW0, float4 high : WINDOW1, uint vertex : SV_VertexID)
{
    uint id = vertex / 3u;
    uint k = vertex - id * 3u;
    float3 position = k == 0u ? high.xyz : k == 1u ? float3(low.zw, high.x) : low.xyz;
    float3 c = mul(float4(position, 1.0), View).xyz;
    float r = ParticleRadius(id);
    float2 centre;
    float side;
    bool inView = SphereFootprint(c, r, Proj, ViewportSize, centre, side);
    SphereVarying o = SphereOf(position, c, r, id);
    // Also the spheres just below the limit, so that none falls between the two
    // programs' roundings (drawn twice, the second draw fails the depth test).
    if (c.z >= r + 1.0 && inView && PointSide(side) > MaxPointSize * 0.99) {
        // A triangle of circumradius 2 around the circle in which the plane through
        // the centre perpendicular to the eye ray cuts the cone of rays touching
        // the sphere (radius r d / sqrt(d^2 - r^2)).
        float d2 = dot(c, c);
        float h = r * sqrt(d2 / max(d2 - r * r, 1e-4)) * 1.01;
        float3 n = normalize(c);
        float3 u = normalize(cross(float3(0.0, 1.0, 0.0), n));
        float3 v = cross(n, u);
        float2 corner = Corners[k];
        o.Position = mul(float4(c + (u * corner.x + v * corner.y) * h, 1.0), Proj);
    }
    return o;
}
