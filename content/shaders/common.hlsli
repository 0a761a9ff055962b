// Shared helpers for the production's shaders.
#ifndef NIMBRA_COMMON_HLSLI
#define NIMBRA_COMMON_HLSLI

// The sky cube map is stored y-up while the world is z-up: its lookup direction for
// a world direction is a cyclic permutation of the axes (nothing is mirrored). World
// up (+z) reads the +Y face, the yaw-0 view direction (+x) the +Z face.
float3 SkyDirection(float3 world)
{
    return world.yzx;
}

// The eye position of a perspective view-projection matrix (row vectors, p * M): the
// one point whose clip x, y and w are all zero, the meeting point of three planes.
float3 EyeFromViewProj(float4x4 m)
{
    float3 n0 = float3(m[0][0], m[1][0], m[2][0]);
    float3 n1 = float3(m[0][1], m[1][1], m[2][1]);
    float3 n3 = float3(m[0][3], m[1][3], m[2][3]);
    float d0 = m[3][0], d1 = m[3][1], d3 = m[3][3];
    float3 c13 = cross(n1, n3);
    float det = dot(n0, c13);
    return -(d0 * c13 + d1 * cross(n3, n0) + d3 * cross(n0, n1)) / det;
}

// Schlick's approximation of the Fresnel reflectance for a base reflectance f0.
float Fresnel(float f0, float cosTheta)
{
    float k = 1.0 - saturate(cosTheta);
    float k2 = k * k;
    return f0 + (1.0 - f0) * k2 * k2 * k;
}

// "Sub" carries two things: which part's light is on (its whole part, halved) and
// the music's pulse (what is left, 0 to 1): Sub = 2 * light + pulse. Lights: 0 the
// dusk of the genesis, 1 the cool steel of the machine, 2 the arena's warm stage,
// 3 the dark storm.
float SubLight(float sub)
{
    return clamp(floor(max(sub, 0.0) * 0.5), 0.0, 3.0);
}

float SubPulse(float sub)
{
    return saturate(max(sub, 0.0) - 2.0 * SubLight(sub));
}

#endif
