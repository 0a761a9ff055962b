// The light cones: every grid point becomes a beam rising from its floor fixture, an
// open frustum whose far wall glows, built in the geometry shader. The screen picture
// at the point's cell gives the beam its colour, height and width, and a slow wave
// sways the beams. The far wall is drawn as the band it covers on the screen: one
// quad along the beam's axis, turned to face the eye, as wide as the frustum at each
// height, shaded across its width as the wall behind it would be (brightest where
// the wall is seen face-on, the thick middle of the beam, fading toward the
// silhouette) and along it toward the top. Two triangles a beam where the far half
// of a polygonal frustum takes eight, for the software rasterizer's single-threaded
// set-up. The fixed light's shadow map cuts the object's shadow through the beams.
// Additive HDR into the half-float framebuffer.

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
    // x: across the band, -1 to 1 (the sine of the angle round the beam of the wall
    // point behind); y: height along the beam, 0 to 1.
    float2 Shade : SHADE;
};

// The light along a beam falls off as (1 - h) squared; the last fifth, the widest part
// of the wall, would add only a few per cent of it, so the wall ends at h = 0.8 and the
// fall-off is shifted to reach zero there.
static const float ConeWallEnd = 0.8;
static const float ConeEndLight = (1.0 - ConeWallEnd) * (1.0 - ConeWallEnd);

[maxvertexcount(4)]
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

    float3 axis = normalize(top - bottom);

    // Brightness per beam: a wide beam spreads the same light over more wall.
    float3 beam = colour * (0.12 + 0.5 * level * level);

    // The wall is lit where it is seen face-on. Its outward normal at the point behind
    // band position s is cos(a) times the direction away from the eye across the axis
    // plus s times the band's direction, so the cosine with the view is cos(a) times
    // the cosine of the view's elevation over the axis (the beam is thin, so the eye
    // sees it at nearly one angle along its length).
    float3 view = normalize(CameraPosition - (bottom + top) * 0.5);
    float along = dot(axis, view);
    beam *= saturate(1.0 - along * along);

    // The band's direction: across the axis and the view; for an eye on the axis, any.
    float3 side = cross(axis, view);
    float sideLength = length(side);
    side = sideLength > 1e-4 ? side / sideLength : normalize(cross(axis, float3(0.0, 1.0, 0.0)));

    // The wall stops short of the beam's top, where its light has faded out.
    float bottomRadius = 2.5;
    float topRadius = lerp(6.0, 19.0, level);
    float3 end = lerp(bottom, top, ConeWallEnd);
    float endRadius = lerp(bottomRadius, topRadius, ConeWallEnd);

    [unroll] for (int k = 0; k < 4; ++k) {
        float across = (k & 2) ? 1.0 : -1.0;
        bool atEnd = (k & 1) == 0;
        float4 p = float4(atEnd ? end + side * (across * endRadius) : bottom + side * (across * bottomRadius), 1.0);
        GSOutput o;
        o.Position = mul(p, WVP);
        o.Light = mul(p, SMM);
        o.Colour = beam;
        o.Shade = float2(across, atEnd ? ConeWallEnd : 0.0);
        stream.Append(o);
    }
    stream.RestartStrip();
}

float4 PSMain(GSOutput i) : SV_Target0
{
    // The squared cosine of the wall behind: 1 - s^2.
    float s2 = i.Shade.x * i.Shade.x;
    float body = saturate(1.0 - s2);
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
