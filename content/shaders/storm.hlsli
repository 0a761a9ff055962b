// The storm's layout, shared by the bolt and the clouds. The effect hands both of
// them points in its seed space, the bolt's own coordinates scaled by (10, 10, -10):
// the bolt starts at (150, 150, 0) and, pulled by the field's leaning downdraught,
// zig-zags some 4300 units down and as many sideways. The storm places that space in
// the world: the lean taken out so the bolt falls straight, its height squeezed to
// 0.45, its top in the base of a wide cloud deck far behind the credits.
#ifndef NIMBRA_STORM_HLSLI
#define NIMBRA_STORM_HLSLI

static const float3 BoltSeedStart = float3(150.0, 150.0, 0.0);
static const float3 BoltTop = float3(150.0, 1500.0, 620.0);
// Sideways seed units per unit of depth along the bolt's fall.
static const float2 BoltLean = float2(0.936, -0.564);
static const float BoltSquash = 0.45;

float3 StormPlace(float3 seed)
{
    float3 d = seed - BoltSeedStart;
    d.xy -= BoltLean * d.z;
    d.z *= BoltSquash;
    return d + BoltTop;
}

// The cloud deck: its centre, half extents, the height of its base, and the towers
// that rise from it (x, y, height, radius).
static const float2 DeckCentre = float2(-100.0, 1700.0);
static const float2 DeckRadius = float2(3800.0, 3200.0);
static const float DeckBase = 430.0;
static const float4 Towers[5] = {float4(150.0, 1550.0, 1.0, 700.0), float4(-1100.0, 2300.0, 0.85, 650.0),
                                 float4(1150.0, 2250.0, 0.7, 600.0), float4(-500.0, 700.0, 0.55, 500.0),
                                 float4(900.0, 900.0, 0.45, 450.0)};

// How far the deck rises above its base at (x, y): 0 to 1.
float DeckTower(float2 xy)
{
    float t = 0.0;
    [unroll]
    for (int i = 0; i < 5; ++i) {
        float2 d = (xy - Towers[i].xy) / Towers[i].w;
        t = max(t, Towers[i].z * exp(-dot(d, d)));
    }
    return t;
}

#endif
