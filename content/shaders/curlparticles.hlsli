// What the particle part's sphere passes share: each particle's radius and tint key,
// fixed per particle by its index in the buffer.
#ifndef NIMBRA_CURLPARTICLES_HLSLI
#define NIMBRA_CURLPARTICLES_HLSLI

// A well-mixed hash of the particle index to [0, 1).
float ParticleHash(uint index, uint salt)
{
    uint h = index * 747796405u + 2891336453u + salt * 277803737u;
    h = ((h >> ((h >> 28u) + 4u)) ^ h) * 277803737u;
    h = (h >> 22u) ^ h;
    return float(h & 0xFFFFFFu) / 16777216.0;
}

// Sphere radius in world units: mostly small pearls, a few larger ones.
float ParticleRadius(uint index)
{
    float r = ParticleHash(index, 1u);
    return 0.45 + 0.6 * r * r;
}

// The tint key written to the colour buffer and read by the lighting pass.
float ParticleTint(uint index)
{
    return ParticleHash(index, 2u);
}

// Two unit axes spanning the plane through the view-space point c perpendicular to
// the eye ray to c. That plane cuts the cone of rays touching a sphere at c in a
// circle of radius r * d / sqrt(d^2 - r^2), so a shape around that circle on these
// axes covers the sphere's silhouette wherever it is on screen.
void FacingAxes(float3 c, out float3 u, out float3 v)
{
    float3 n = normalize(c);
    u = normalize(cross(float3(0.0, 1.0, 0.0), n));
    v = cross(n, u);
}

// The shape drawn around a circle of radius 1 on those axes. Small on screen, one
// triangle (circumradius 2): the device's work per triangle is what these passes
// spend most on. Large on screen, where the pixels dominate instead, an octagon
// (corners at 1 / cos 22.5 degrees, in triangle-strip order), two thirds the area.
static const float2 TriangleCorners[3] = {
    float2(0.0, 2.0),
    float2(-1.7320508, -1.0),
    float2(1.7320508, -1.0),
};
static const float2 OctagonCorners[8] = {
    float2(1.0, 0.41421), float2(0.41421, 1.0), float2(1.0, -0.41421), float2(-0.41421, 1.0),
    float2(0.41421, -1.0), float2(-1.0, 0.41421), float2(-0.41421, -1.0), float2(-1.0, -0.41421),
};
// The half-size on screen (in clip-space units of height) from which the octagon is used.
static const float LargeOnScreen = 0.045;

bool IsLargeOnScreen(float halfSize, float depth, float4x4 proj)
{
    return halfSize * proj[1][1] > LargeOnScreen * depth;
}

int FootprintCorners(bool large)
{
    return large ? 8 : 3;
}

float2 FootprintCorner(int k, bool large)
{
    return large ? OctagonCorners[k] : TriangleCorners[min(k, 2)];
}

#endif
