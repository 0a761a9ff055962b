// The light cones: every grid point becomes a beam rising from its floor fixture, a
// twelve-sided open frustum built in the geometry shader. The screen picture at the
// point's cell gives the beam its colour, height and width, and a slow wave sways the
// beams. Drawn with front faces culled, so each beam adds only its far wall, once;
// the wall glows most where it is seen face-on (the thick middle of the beam) and
// fades toward the silhouette and the top. The fixed light's shadow map cuts the
// object's shadow through the beams. Additive HDR into the half-float framebuffer.

#include "cone_common.hlsli"

cbuffer GeneratorParams
{
    row_major float4x4 WVP;
    row_major float4x4 SMM;
    float3 CameraPosition;
    float Time;
};

Texture2D Screen;
Texture2D SM;
SamplerState ScreenSampler;

struct VSOutput
{
    float2 Cell : CELL;
};

VSOutput VSMain(int2 coord : COORD)
{
    VSOutput o;
    o.Cell = float2(coord);
    return o;
}

struct GSOutput
{
    float4 Position : SV_Position;
    float3 Colour : COLOR;
    // The light's clip position: linear in the world position, so it interpolates
    // exactly and saves the pixel shader a matrix product.
    float4 Light : LIGHTPOS;
    // x: how face-on the wall is to the eye; y: height along the beam, 0 to 1.
    float2 Shade : SHADE;
};

static const int ConeSides = 8;
// The light along a beam falls off as (1 - h) squared; the last fifth, the widest part
// of the wall, would add only a few per cent of it, so the wall ends at h = 0.8 and the
// fall-off is shifted to reach zero there.
static const float ConeWallEnd = 0.8;
static const float ConeEndLight = (1.0 - ConeWallEnd) * (1.0 - ConeWallEnd);

[maxvertexcount(18)]
void GSMain(point VSOutput input[1], inout TriangleStream<GSOutput> stream)
{
    float2 cell = input[0].Cell;
    float3 colour = ConeCellColour(Screen, ScreenSampler, cell);
    float lum = ConeLuminance(colour);
    if (lum < 0.04)
        return;

    float level = sqrt(saturate(lum));
    float height = lerp(80.0, 520.0, level);
    // One slow wave rolls diagonally across the field, tilting neighbours alike.
    float wave = sin(Time * 0.9 - (cell.x + cell.y) * 0.13);
    float2 sway = float2(0.7, 0.7) * wave * (0.07 * height) +
                  float2(sin(Time * 0.37 + cell.y * 0.05), cos(Time * 0.31 + cell.x * 0.05)) * (0.03 * height);
    float3 bottom = float3(ConeCellWorld(cell), ConeFloorHeight + 4.0);
    float3 top = bottom + float3(sway, height);
    float bottomRadius = 2.5;
    float topRadius = lerp(6.0, 19.0, level);

    float3 axis = normalize(top - bottom);
    float3 u = normalize(cross(axis, float3(0.0, 1.0, 0.0)));
    float3 v = cross(axis, u);
    // The outward normal of the frustum's wall leans back along the axis by its taper.
    float lean = (topRadius - bottomRadius) / length(top - bottom);

    // Brightness per beam: a wide beam spreads the same light over more wall.
    float3 beam = colour * (0.12 + 0.5 * level * level);

    // The wall is lit where it is seen face-on: the cosine between its normal and the
    // view direction, taken per vertex (the beam is thin, so the eye sees each side
    // at nearly one angle along its length).
    float3 view = normalize(CameraPosition - (bottom + top) * 0.5);

    // The wall stops short of the beam's top, where its light has faded out.
    float3 end = lerp(bottom, top, ConeWallEnd);
    float endRadius = lerp(bottomRadius, topRadius, ConeWallEnd);

    // Top before bottom for each side: the outside of the wall faces front.
    [unroll] for (int k = 0; k <= ConeSides; ++k) {
        float a = 6.2831853 * k / ConeSides;
        float3 dir = cos(a) * u + sin(a) * v;
        float3 normal = normalize(dir - axis * lean);

        GSOutput o;
        o.Colour = beam;
        const float facing = abs(dot(normal, view));

        float4 p = float4(end + dir * endRadius, 1.0);
        o.Position = mul(p, WVP);
        o.Light = mul(p, SMM);
        o.Shade = float2(facing, ConeWallEnd);
        stream.Append(o);

        p = float4(bottom + dir * bottomRadius, 1.0);
        o.Position = mul(p, WVP);
        o.Light = mul(p, SMM);
        o.Shade = float2(facing, 0.0);
        stream.Append(o);
    }
    stream.RestartStrip();
}

float4 PSMain(GSOutput i) : SV_Target0
{
    float body = i.Shade.x * i.Shade.x;
    float t = 1.0 - saturate(i.Shade.y);
    float falloff = saturate((t * t - ConeEndLight) / (1.0 - ConeEndLight));
    // A hot core just above the fixture: (1 - h) to the twelfth, about exp(-12 h).
    float t2 = t * t;
    float t4 = t2 * t2;
    float core = t4 * t4 * t4 * 1.2;
    float lit = ConeShadowPoint(SM, ConeLightSpaceOfClip(i.Light), 2e-4);
    float3 c = i.Colour * (body * falloff * 0.55 + core * body) * lerp(0.18, 1.0, lit);
    return float4(c, 0.0);
}
