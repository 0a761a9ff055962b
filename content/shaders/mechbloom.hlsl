// Bloom of the mechanical objects: the sharp frame "TEX01" and its blurred copy
// "TEX02" (a quarter of the size). "ALPHA" is how much of the sharp frame is kept
// (the rest is the soft copy, a slight haze over the whole picture); "BLOOMALPHA"
// scales the light that spills from the bright parts. Upright copy: texture row 0
// at the top. The result is graded toward the machine's cool steel.

cbuffer MechBloomParams
{
    float ALPHA;
    float BLOOMALPHA;
    // 1 - the part of both textures the scene covers when it was drawn smaller (0: all).
    float SceneCrop;
};

Texture2D TEX01;
Texture2D TEX02;
SamplerState LinearSampler;

struct VSOutput
{
    float4 Position : SV_Position;
    float2 UV : TEXCOORD;
};

VSOutput VSMain(float2 position : POSITION)
{
    VSOutput o;
    o.Position = float4(position, 0.0, 1.0);
    o.UV = float2(0.5 + 0.5 * position.x, 0.5 - 0.5 * position.y);
    return o;
}

float2 inside(Texture2D t, float2 uv)
{
    float width, height;
    t.GetDimensions(width, height);
    float2 lo = 0.5 / float2(width, height);
    return clamp(uv * (1.0 - SceneCrop), lo, 1.0 - SceneCrop - lo);
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 sharp = TEX01.Sample(LinearSampler, inside(TEX01, i.UV)).rgb;
    float3 soft = TEX02.Sample(LinearSampler, inside(TEX02, i.UV)).rgb;
    float3 base = lerp(soft, sharp, ALPHA);
    // Only what is brighter than the mid-tones spills over.
    float3 spill = max(soft - 0.45, 0.0);
    spill = spill * spill * 3.0 + spill * 0.6;
    float3 c = base + BLOOMALPHA * spill;
    // The machine's own light: cool steel. A quarter of the colour gives way to a
    // blue-grey of the same brightness, the shadows cooled a little more.
    float l = dot(c, float3(0.2126, 0.7152, 0.0722));
    float3 steel = l * float3(0.9, 0.98, 1.1);
    c = lerp(c, steel, 0.25 + 0.15 * saturate(1.0 - l * 3.0));
    return float4(c, 1.0);
}
