// The arena floor: a square stage around the grid (the unit square scaled here),
// floating over the sky's cloud sea; dark metal panels ("Tex") with a painted
// technical grid ("Pattern") and a warm trim along its edge. Lit by the fixed key
// light straight above the object, with the object's soft shadow (resolved with the
// cones' light into the alpha of "ConeLight", see cone_light.hlsl), by a pool of
// light around every fixture in its picture colour, and by a wash of the picture
// spread over the whole grid. Faint rings of the grid markings run outward over
// time. The cones' light ("ConeLight") is added on top.

#include "cone_common.hlsli"

cbuffer FloorParams
{
    row_major float4x4 WVP;
    float3 CameraPosition;
    float Time;
    float4 LightMap;
};

Texture2D Screen;
Texture2D Pattern;
Texture2D Tex;
SamplerState ScreenSampler;
SamplerState FloorSampler;

struct VSOutput
{
    float4 Position : SV_Position;
    float3 World : WORLDPOS;
};

VSOutput VSMain(int2 corner : CORNER)
{
    VSOutput o;
    o.World = float3(ConeGridCentre + float2(corner) * ConeFloorHalfSize, ConeFloorHeight);
    o.Position = mul(float4(o.World, 1.0), WVP);
    return o;
}

static const float3 KeyColour = float3(1.0, 0.9, 0.75);
static const float3 VoidColour = float3(0.013, 0.043, 0.01);

float4 PSMain(VSOutput i) : SV_Target0
{
    float2 xy = i.World.xy;
    float3 albedo = Tex.Sample(FloorSampler, xy / 320.0).rgb * 1.7;
    float marks = Pattern.Sample(FloorSampler, xy / 640.0).r;

    // The picture: the nearest fixture's colour for its pool, a smooth wash for the rest.
    float2 cellPos = (xy - ConeGridCentre) / ConeGridSpacing + 24.0;
    float2 cell = floor(cellPos);
    float onGrid = all(cell >= 0.0) && all(cell <= 47.0) ? 1.0 : 0.0;
    float3 fixture = ConeCellColour(Screen, ScreenSampler, cell) * onGrid;
    float2 uv = ConeScreenUV(xy);
    float onWall = all(uv > 0.0) && all(uv < 1.0) ? 1.0 : 0.0;
    float3 wash = Screen.SampleLevel(ScreenSampler, uv, 0).rgb * onWall;
    float2 f = (frac(cellPos) - 0.5) * ConeGridSpacing;
    float pool = exp(-dot(f, f) / (2.0 * 10.0 * 10.0));

    // The key light: a wide soft spot under the light, shadowed by the object.
    float d = length(xy - ConeGridCentre);
    float spot = smoothstep(1250.0, 380.0, d);
    float4 cones = ConeLightAndFloorShadowAt(LightMap, i.Position.xy);
    float lit = cones.a;
    float3 light = KeyColour * (0.07 + 1.15 * spot * lit);
    light += fixture * pool * 1.6 + wash * 0.35;

    float3 c = albedo * light;

    // Painted markings catch the picture's light; rings of them pulse outward.
    float ring = saturate(1.0 - abs(frac(d / 700.0 - Time * 0.12) - 0.5) * 6.0);
    ring *= ring;
    c += marks * (wash * 0.22 + fixture * pool * 0.35 + float3(1.0, 0.6, 0.25) * ring * 0.05 * spot * lit);

    // A sheen of the picture at grazing angles.
    float3 v = normalize(CameraPosition - i.World);
    float grazing = Fresnel(0.04, v.z);
    c += wash * grazing * 0.5 * albedo.g * 4.0;

    // The stage's rim: darker toward the edge, then a thin warm trim.
    float2 e = ConeFloorHalfSize - abs(xy - ConeGridCentre);
    float edge = min(e.x, e.y);
    c *= lerp(0.35, 1.0, saturate(edge / 500.0));
    c += float3(1.0, 0.55, 0.18) * (exp(-abs(edge - 14.0) / 3.0) * 0.9 + exp(-edge / 40.0) * 0.08);

    // Haze with distance from the eye.
    float dist = length(i.World - CameraPosition);
    c = lerp(VoidColour, c, exp(-dist / 7000.0));
    return float4(c + cones.rgb, 1.0);
}
