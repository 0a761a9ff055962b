// Storm clouds: each particle becomes a soft puff facing the camera, built in world
// space from the camera's right and up ("ViewInv"), its shape one of the eight cells
// of the "Tex" atlas (the puff's brightness is its opacity). Every puff is lit as a
// soft ball: dusk light from the low sun toward +x on the side facing it, the teal
// sky from above, dark undersides. Puffs close to the eye fade out, so the camera
// can fly through the clouds.

#include "common.hlsli"

cbuffer CloudParams
{
    row_major float4x4 View;
    row_major float4x4 ViewInv;
    row_major float4x4 Proj;
};

Texture2D Tex;
SamplerState TexSampler;

// Puff size in world units before each puff's own variation.
static const float PuffSize = 24.0;

struct VSOutput
{
    float3 Position : POSITION;
};

struct GSOutput
{
    float4 Position : SV_Position;
    float2 UV : TEXCOORD;
    float2 Corner : CORNER;
    float Alpha : ALPHA;
    float3 Right : RIGHT;
    float3 Up : UP;
    float3 Back : BACK;
    float Height : HEIGHT;
};

VSOutput VSMain(float3 position : POSITION)
{
    VSOutput o;
    o.Position = position;
    return o;
}

float hash(float3 p, float3 k) { return frac(sin(dot(p, k)) * 43758.5453); }

[maxvertexcount(4)]
void GSMain(point VSOutput input[1], inout TriangleStream<GSOutput> stream)
{
    float3 p = input[0].Position;
    float4 viewCentre = mul(float4(p, 1.0), View);
    // Fade in over the first 60 units in front of the eye; nothing behind it.
    float nearFade = saturate((viewCentre.z - 20.0) / 60.0);
    if (nearFade <= 0.0)
        return;

    float3 right = ViewInv[0].xyz;
    float3 up = ViewInv[1].xyz;
    float3 forward = ViewInv[2].xyz;

    float h0 = hash(p, float3(12.9898, 78.233, 37.719));
    float h1 = hash(p, float3(39.346, 11.135, 83.155));
    float h2 = hash(p, float3(73.156, 52.235, 9.151));
    float size = PuffSize * (0.7 + 0.6 * h0);
    float turn = h1 * 6.2831853;
    float s = sin(turn), c = cos(turn);
    int cell = (int)(h2 * 8.0) & 7;
    float2 cellOrigin = float2((cell & 3) * 0.25, (cell >> 2) * 0.5);

    GSOutput o;
    o.Alpha = nearFade * (0.55 + 0.45 * h0);
    o.Right = right;
    o.Up = up;
    o.Back = -forward;
    o.Height = p.z;
    const float2 corners[4] = {float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1)};
    [unroll]
    for (int k = 0; k < 4; ++k) {
        float2 q = corners[k];
        // The atlas picture turns with the puff; the lighting ball does not.
        float2 r = float2(q.x * c - q.y * s, q.x * s + q.y * c);
        float3 world = p + (right * q.x + up * q.y) * size;
        o.Position = mul(mul(float4(world, 1.0), View), Proj);
        o.Corner = q;
        o.UV = cellOrigin + (float2(r.x, -r.y) * 0.5 + 0.5) * float2(0.25, 0.5);
        stream.Append(o);
    }
    stream.RestartStrip();
}

float4 PSMain(GSOutput i) : SV_Target0
{
    // Stay inside the puff's cell (the turned square reaches past it at the corners).
    float r2 = dot(i.Corner, i.Corner);
    float edge = saturate((1.0 - r2) * 2.0);
    float3 puff = Tex.Sample(TexSampler, i.UV).rgb;
    float density = dot(puff, float3(0.299, 0.587, 0.114)) * edge;

    // A ball normal from the corner: toward the eye in the middle, sideways at the rim.
    float2 q = i.Corner;
    float3 n = normalize(i.Right * q.x + i.Up * q.y + i.Back * sqrt(saturate(1.0 - r2 * 0.7)));

    float3 sunDir = normalize(float3(1.0, 0.15, 0.22));
    float sun = saturate(dot(n, sunDir) * 0.6 + 0.4);
    float sky = saturate(n.z * 0.5 + 0.5);
    // Higher clouds catch more of the dusk; low ones sink into the storm's dark.
    float height = saturate(i.Height / 400.0 + 0.55);

    float3 base = float3(0.16, 0.18, 0.22);
    float3 skyLight = float3(0.14, 0.22, 0.24) * sky;
    float3 sunLight = float3(0.85, 0.52, 0.30) * sun * sun * height;
    float3 colour = (base + skyLight + sunLight) * (0.7 + 0.3 * density) * (0.55 + 0.45 * height);
    return float4(colour, saturate(density * i.Alpha * 0.08));
}
