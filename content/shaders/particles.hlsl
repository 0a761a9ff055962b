// The particles as spheres into the geometry buffer (see spheregbuffer.hlsli), one
// point a particle: the vertex shader sizes it to the square around its sphere's
// picture. Spheres reaching the near plane are left out rather than cut open;
// spheres whose square would be larger than a point can be are left to
// "particles_large.hlsl".

#include "spheregbuffer.hlsli"

struct VSOutput
{
    SphereVarying Sphere;
    [[vk::builtin("PointSize")]] float Size : PSIZE;
};

VSOutput VSMain(float3 position : POSITION, float3 velocity : VELOCITY, uint id : SV_VertexID)
{
    float3 c = mul(float4(position, 1.0), View).xyz;
    float r = ParticleRadius(id);
    float2 centre;
    float side;
    bool inView = SphereFootprint(c, r, Proj, ViewportSize, centre, side);
    VSOutput o;
    o.Sphere = SphereOf(position, c, r, id);
    o.Size = PointSide(side);
    if (c.z >= r + 1.0 && inView && o.Size <= MaxPointSize) {
        o.Sphere.Position = float4(centre * c.z, 0.5 * c.z, c.z);
    } else if (ClipDropped < 0.5) {
        // Not clipped away: a single clipped vertex sends the whole draw through the
        // device's clipping stage, which about doubles the drawing thread's time.
        // Instead one pixel, spread over the screen, whose ray misses a sphere at
        // the eye's distance 1 (b = 0, w = 1): it writes the far plane's depth, which
        // fails.
        o.Sphere.Position = float4(frac(float(id) * float2(0.61803399, 0.75487767)) * 2.0 - 1.0, 1.0, 1.0);
        o.Sphere.Sphere = float4(0.0, 0.0, 0.0, 1.0);
        o.Size = 1.0;
    }
    return o;
}
