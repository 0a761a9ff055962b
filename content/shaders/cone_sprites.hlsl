// The fixtures' lenses: one camera-facing glint per grid point, just above the floor
// at the foot of its light cone, coloured by the screen picture at its cell and sized
// by its brightness, twinkling a little. Each is one triangle round its unit circle
// (corner: the position in units of its size), outside which it adds nothing.
// Additive, drawn after the object and before the floor and sky (which add
// themselves on top), at depth 1: the depth test hides them where the object is, and
// nowhere else.

#include "cone_common.hlsli"

cbuffer SpriteParams
{
    float Time;
    row_major float4x4 View;
    row_major float4x4 Proj;
    float3 CameraPosition;
    float3 CameraDir;
};

Texture2D Screen;
SamplerState ScreenSampler;

struct VSOutput
{
    float4 Position : SV_Position;
    float3 Colour : COLOR;
    float2 Corner : TEXCOORD;
};

VSOutput VSMain(uint2 coord : COORD, float2 corner : CORNER)
{
    VSOutput o;
    float2 cell = float2(coord);
    float3 colour = ConeCellColour(Screen, ScreenSampler, cell);
    float level = sqrt(saturate(ConeLuminance(colour)));

    float3 world = float3(ConeCellWorld(cell), ConeFloorHeight + 7.0);
    float twinkle = 1.0 + 0.2 * sin(Time * 4.3 + cell.x * 1.7 + cell.y * 2.9);
    float size = lerp(5.0, 19.0, level) * twinkle;

    // Fade in past the camera and out with distance; dark cells vanish.
    float depth = dot(world - CameraPosition, CameraDir);
    float fade = saturate(depth / 80.0) * exp(-depth / 5000.0);
    fade *= smoothstep(0.02, 0.08, level);

    // A sprite that adds nothing collapses to a point, which the rasterizer skips.
    float4 p = mul(float4(world, 1.0), View);
    p.xy += corner * (fade > 0.0 ? size : 0.0);
    o.Position = mul(p, Proj);
    o.Position.z = o.Position.w;
    o.Colour = colour * (0.35 + 0.9 * level) * fade;
    o.Corner = corner;
    return o;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float2 q = i.Corner;
    float r2 = dot(q, q);
    float core = exp(-r2 * 22.0);
    float halo = exp(-r2 * 5.0) * 0.3;
    // A faint four-point star.
    float star = (exp(-abs(q.x) * 30.0) + exp(-abs(q.y) * 30.0)) * exp(-r2 * 3.0) * 0.25;
    float edge = saturate(1.0 - r2);
    float3 c = i.Colour * (core * 1.3 + halo + star) * edge + core * 0.25 * i.Colour;
    return float4(c, 0.0);
}
