// Ambient occlusion of the particle spheres, accumulated additively: each sphere
// covers the screen footprint of its zone of influence (1.8 radii) with one point,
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
    // The viewport's width and height in pixels.
    float2 ViewportSize;
    // Above 0.5: the zones not drawn are clipped away (for comparison; see VSMain).
    float ClipDropped;
};

// Read with exact texel loads (the point-filtered, clamped "SourceSampler" the
// effect configures would read the same).
Texture2D PositionBuffer;

static const float Reach = 1.8;
static const float Strength = 0.9;

struct VSOutput
{
    float4 Position : SV_Position;
    [[vk::builtin("PointSize")]] float Size : PSIZE;
    // World centre and squared radius; the strength of its occlusion.
    nointerpolation float4 Sphere : SPHERE;
    nointerpolation float Weight : WEIGHT;
};

VSOutput VSMain(float3 position : POSITION, float3 velocity : VELOCITY, uint id : SV_VertexID)
{
    float3 c = mul(float4(position, 1.0), View).xyz;
    float r = ParticleRadius(id);
    float reach = r * Reach;
    // Spheres right in front of the eye would cover much of the screen with their
    // zones; their occlusion fades out between 6 and 12 percent of the screen's
    // half-height in radius (they hide most of what they would darken anyway).
    float weight = 1.0 - smoothstep(0.06, 0.12, r * Proj[1][1] / c.z);
    float2 centre;
    float side;
    bool inView = SphereFootprint(c, reach, Proj, ViewportSize, centre, side);
    VSOutput o;
    o.Size = side + 1.0;
    // The point lies at the depth of the zone's nearest point: every point of the
    // zone lies behind it, so the depth test (less or equal, no writes) passes over
    // the pixels whose visible surface stands in front of the whole zone, and the
    // rasterizer leaves them before shading. In a dense swarm they are most.
    float front = c.z - reach;
    bool drawn = c.z >= reach + 1.0 && inView && weight > 0.0 && o.Size <= MaxPointSize;
    // A zone not drawn becomes one pixel on the far plane instead of a point outside
    // the clip volume: a single clipped vertex sends the whole draw down the device's
    // slow path (each point through the clipping stage, about twice the drawing
    // thread's time). On the far plane it passes the depth test only where no
    // particle is, and there it adds zero. Spread over the screen, so that no tile
    // gets them all.
    float2 spread = frac(float(id) * float2(0.61803399, 0.75487767)) * 2.0 - 1.0;
    float4 far = ClipDropped > 0.5 ? Dropped : float4(spread, 1.0, 1.0);
    o.Position = drawn ? float4(centre * front, Proj[2][2] * front + Proj[3][2], front) : far;
    o.Size = drawn ? o.Size : 1.0;
    o.Sphere = float4(position, r * r);
    o.Weight = weight;
    return o;
}

float4 PSMain(VSOutput i) : SV_Target0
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
    bool outside = p.w < 0.5 || d2 < own * own || d2 > reach2;
    // Toward the eye, taken as the view axis (the same for every pixel).
    float3 toEye = -float3(View[0][2], View[1][2], View[2][2]);
    float facing = dot(toSphere, toEye) * rsqrt(d2);
    float fade = 1.0 - d2 / reach2;
    float occlusion = Strength * i.Weight * r2 / d2 * (fade * fade) * saturate(0.55 + 0.45 * facing);
    // Nothing is added outside; the blend of a zero costs less than a discard's masking.
    occlusion = outside ? 0.0 : occlusion;
    return float4(occlusion, occlusion, occlusion, occlusion);
}
