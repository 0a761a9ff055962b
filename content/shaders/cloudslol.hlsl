// Storm clouds: each particle becomes a soft puff facing the camera, built in world
// space from the camera's right and up ("ViewInv"), its shape one of the eight cells
// of the "Tex" atlas (the puff's brightness is its opacity). The particles arrive
// scattered along the bolt; each one's own hash places it in the storm's cloud deck
// instead (storm.hlsli): a wide, dark layer whose base hangs just above the bolt's
// top, rising into towers, with ragged scud hanging below the base round the bolt.
// Each puff is lit as a soft ball at its corners: slate tops under the dark sky,
// dark undersides, a cold rim toward the horizon's band of light. Puffs close
// to the eye, or so close that they would fill much of the picture, fade out, so the
// camera can fly through the clouds without a wall of fog (and without its cost).

#include "storm.hlsli"

cbuffer CloudParams
{
    row_major float4x4 View;
    row_major float4x4 ViewInv;
    row_major float4x4 Proj;
};

Texture2D Tex;
SamplerState TexSampler;

// Puff size (half the edge) in world units before each puff's own variation.
static const float PuffSize = 150.0;
// Opacity of a puff where its picture is brightest.
static const float PuffOpacity = 0.3;
// Screen radius (in units of half the picture height) from which puffs fade out,
// and where they are gone.
static const float FadeRadius = 0.22;
static const float GoneRadius = 0.4;

struct VSOutput
{
    float4 Position : SV_Position;
    float2 UV : TEXCOORD;
    float4 Colour : COLOR;
};

float hash(float3 p, float3 k) { return frac(sin(dot(p, k)) * 43758.5453); }

// The light on a puff's ball normal n, seen along forward, at a height in the deck
// (0 at its base, 1 at the top of its tower).
float3 cloudLight(float3 n, float3 forward, float height)
{
    float sky = saturate(n.z * 0.5 + 0.5);
    float3 under = float3(0.055, 0.06, 0.078);
    float3 top = float3(0.34, 0.36, 0.42);
    float lit = saturate(height * 0.8 + 0.2) * (0.35 + 0.65 * sky);
    float3 c = lerp(under, top, lit * lit);
    // Toward the horizon's band the thin edges of a puff catch a cold light.
    float level = 1.0 - abs(forward.z);
    float rim = level * level * saturate(1.0 - abs(dot(n, forward)) * 1.3);
    return c + float3(0.05, 0.058, 0.075) * rim;
}

// Where a particle goes in the deck, from three hashes in [0, 1): a point of the
// deck's ellipse, its height within the tower there, and how much of the tower's
// light it gets. Scud (every seventh puff) hangs below the base near the bolt.
float3 deckPosition(float3 seed, float h1, float h2, float h3, out float height)
{
    float turn = h1 * 6.2831853;
    // Densest over the storm's heart, thinning out toward a ragged edge.
    float r = pow(h2, 0.7);
    float2 xy = DeckCentre + DeckRadius * r * float2(cos(turn), sin(turn));
    float tower = DeckTower(xy);
    float edge = 1.0 - smoothstep(0.65, 1.0, r);
    float thickness = (160.0 + 1050.0 * tower) * (0.35 + 0.65 * edge);
    float base = DeckBase + 50.0 * sin(xy.x * 0.0031) * cos(xy.y * 0.0027);
    height = pow(h3, 0.85);
    float3 p = float3(xy, base + thickness * height);
    if (frac(h3 * 7.0 + h1 * 3.0) < 0.14) {
        // Scud: low ragged cloud round the top of the bolt, below the base.
        float3 bolt = StormPlace(seed);
        float2 around = BoltTop.xy + (bolt.xy - BoltTop.xy) * 0.6 + (float2(h1, h2) - 0.5) * 900.0;
        p = float3(around, DeckBase - 40.0 - 220.0 * h3 * h3);
        height = 0.0;
    }
    return p;
}

// Each puff arrives as four vertices in a row of the buffer, all with the particle's
// seed; the vertex's index picks its corner of the square around the puff (the index
// buffer joins the four into two triangles). Every corner works out the puff's place,
// size and fade from the seed alike, so the four agree; a puff that has faded out puts
// all its corners beyond the right edge of the picture, where its triangles are
// dropped before set-up.
VSOutput VSMain(float3 seed : POSITION, uint id : SV_VertexID)
{
    float h0 = hash(seed * 0.1, float3(12.9898, 78.233, 37.719));
    float h3 = hash(seed * 0.1, float3(27.619, 57.583, 91.417));
    float h4 = hash(seed * 0.1, float3(61.731, 19.913, 44.129));
    float h5 = hash(seed * 0.1, float3(83.117, 33.773, 12.557));
    float height;
    float3 p = deckPosition(seed, h3, h4, h5, height);
    float4 viewCentre = mul(float4(p, 1.0), View);
    // Bigger, rounder puffs billow at the tops of the towers.
    float size = PuffSize * (0.6 + 0.7 * h0 * h0) * (0.8 + 0.5 * height);

    // Fade in over the first 60 units in front of the eye, and out when the puff
    // would cover too much of the picture.
    float nearFade = saturate((viewCentre.z - 60.0) / 200.0);
    float screenRadius = size * Proj[1][1] / max(viewCentre.z, 1e-3);
    float sizeFade = saturate((GoneRadius - screenRadius) / (GoneRadius - FadeRadius));
    float fade = nearFade * sizeFade;

    float3 right = ViewInv[0].xyz;
    float3 up = ViewInv[1].xyz;
    float3 forward = ViewInv[2].xyz;

    float h1 = hash(p, float3(39.346, 11.135, 83.155));
    float h2 = hash(p, float3(73.156, 52.235, 9.151));
    float turn = h1 * 6.2831853;
    float s = sin(turn), c = cos(turn);
    int cell = (int)(h2 * 8.0) & 7;
    float2 cellOrigin = float2((cell & 3) * 0.25, (cell >> 2) * 0.5);
    float alpha = fade * (0.55 + 0.45 * h0) * PuffOpacity;

    // A square around the puff in the atlas cell, turned with the picture: its sides
    // touch 0.8 of the cell's half width, beyond which the atlas pictures have next
    // to nothing left (and the soft disc is nearly gone), and its corners stay inside
    // the cell. Corners t in the order (-a, a), (a, a), (-a, -a), (a, -a); the screen
    // offset q is t turned back, so the picture stands as it would on any other
    // shape around the puff. Two triangles and four corners a puff: the rasterizer's
    // set-up of each triangle and the lighting of each corner cost more here than
    // the few more pixels.
    uint k = id % 4u;
    float2 t = float2((k & 1u) != 0u ? 0.8 : -0.8, k < 2u ? 0.8 : -0.8);
    float2 q = float2(t.x * c + t.y * s, t.y * c - t.x * s);
    float3 world = p + (right * q.x + up * q.y) * size;

    VSOutput o;
    o.Position = fade > 0.0 ? mul(mul(float4(world, 1.0), View), Proj) : float4(2.0, 0.0, 0.0, 1.0);
    o.UV = cellOrigin + (float2(t.x, -t.y) * 0.5 + 0.5) * float2(0.25, 0.5);
    float3 n = normalize((right * q.x + up * q.y) * 0.7 - forward * 0.5);
    o.Colour = float4(cloudLight(n, forward, height), alpha);
    return o;
}

// Target 0 is the cloud layer's colour, target 1 its cover (see stormclouds.cpp):
// both are blended with the puff's alpha, so target 1, cleared to 1, ends as the
// share of the scene behind that shows through (red) and the scene's alpha after
// the clouds (green; the storm's layer works it out from the colour's alpha instead).
struct PSOutput
{
    float4 Colour : SV_Target0;
    float4 Cover : SV_Target1;
};

PSOutput cloudOutput(float4 colour)
{
    PSOutput o;
    o.Colour = colour;
    o.Cover = float4(0.0, colour.a, 0.0, colour.a);
    return o;
}

PSOutput PSMain(VSOutput i)
{
    // A soft disc of radius 0.9 keeps the puff inside its cell however it is turned.
    // The distance from the cell's centre does not change with the turn, so it comes
    // from the atlas coordinates (the square stays inside its cell).
    float2 local = frac(i.UV * float2(4.0, 2.0)) * 2.0 - 1.0;
    float edge = saturate((0.81 - dot(local, local)) * 2.5);
    // The atlas is grey, so its green channel is its brightness.
    float density = Tex.Sample(TexSampler, i.UV).g * edge;
    float a = density * i.Colour.a;
    if (a < 1.0 / 512.0)
        discard;
    return cloudOutput(float4(i.Colour.rgb * (0.75 + 0.25 * density), a));
}
