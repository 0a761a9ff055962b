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
    if (c.z >= r + 1.0 && inView && o.Size <= MaxPointSize)
        o.Sphere.Position = float4(centre * c.z, 0.5 * c.z, c.z);
    return o;
}
