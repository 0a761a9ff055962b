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

// The sphere passes draw one point a particle, a square on the screen around the
// sphere's picture (or its zone's), sized by the vertex shader; the rasterizer
// draws points up to this side in pixels.
static const float MaxPointSize = 255.0;

// The square around what the screen shows of a sphere at view-space centre c with
// radius r (c.z > r): the centre of the picture's bounding box cut to the viewport,
// in normalised device coordinates, and the box's larger side in pixels of a
// viewport viewportPixels in size; false when the picture lies outside the
// viewport. (The rasterizer drops a point whose centre lies outside, so a sphere
// across the edge is drawn around its part inside.) The planes through the eye and
// the y axis that touch the sphere are x = t z with (cx - t cz)^2 = r^2 (1 + t^2);
// likewise in y.
bool SphereFootprint(float3 c, float r, float4x4 proj, float2 viewportPixels, out float2 centre, out float side)
{
    float k = c.z * c.z - r * r;
    float2 s = r * sqrt(c.xy * c.xy + k);
    float2 scale = float2(proj[0][0], proj[1][1]);
    float2 lo = max((c.xy * c.z - s) / k * scale, -1.0);
    float2 hi = min((c.xy * c.z + s) / k * scale, 1.0);
    centre = (lo + hi) * 0.5;
    float2 pixels = (hi - lo) * 0.5 * viewportPixels;
    side = max(pixels.x, pixels.y);
    return all(lo <= hi);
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

// An octagon around a circle of radius 1 on those axes (corners at 1 / cos 22.5
// degrees, in triangle-strip order).
static const float2 OctagonCorners[8] = {
    float2(1.0, 0.41421), float2(0.41421, 1.0), float2(1.0, -0.41421), float2(-0.41421, 1.0),
    float2(0.41421, -1.0), float2(-1.0, 0.41421), float2(-0.41421, -1.0), float2(-1.0, -0.41421),
};

// A clip-space position outside the near plane: the point is not drawn.
static const float4 Dropped = float4(0.0, 0.0, -1.0, 1.0);

#endif
