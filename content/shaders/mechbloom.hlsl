// Bloom of the mechanical objects: the sharp frame "TEX01" and its blurred copy
// "TEX02" (a quarter of the size), with the half-size cloud layer laid over both.
// "ALPHA" is how much of the sharp frame is kept (the rest is the soft copy, a slight
// haze over the whole picture); "BLOOMALPHA" scales the light that spills from the
// bright parts. Upright copy: texture row 0 at the top. The result is graded toward
// the machine's cool steel.
//
// The cloud layer "Layer" holds the sprites' colour weighted by their alpha and, as
// alpha, their cover: over a colour c it gives Layer.rgb + c (1 - Layer.a). A pixel
// reads it bilinearly where the four layer pixels around it lie at its own depth
// ("LayerDepth", the nearest depth each layer pixel covers, against the frame's
// "Depth"); along the outline of the egg or a cube, where they do not, it takes the
// one nearest in depth alone, so the clouds behind an object do not bleed over it,
// nor those in front of it onto the sky. The soft copy, blurred without the clouds,
// takes the same read: the puffs are soft already.

cbuffer MechBloomParams
{
    float ALPHA;
    float BLOOMALPHA;
    // 1 - the part of both textures the scene covers when it was drawn smaller (0: all).
    float SceneCrop;
    // The frame's size in pixels ("TEX01", "Depth").
    float2 FrameSize;
    // The layer's size in pixels, and the texture coordinates of the centres of its
    // first and last drawn pixels (the scene's part of it when drawn smaller).
    float2 LayerSize;
    float2 LayerFirst;
    float2 LayerLast;
};

Texture2D TEX01;
Texture2D TEX02;
Texture2D Layer;
Texture2D LayerDepth;
Texture2D Depth;
SamplerState LinearSampler;
SamplerState DepthSampler;

#include "fullscreen.hlsli"

float2 inside(Texture2D t, float2 uv)
{
    float width, height;
    t.GetDimensions(width, height);
    float2 lo = 0.5 / float2(width, height);
    return clamp(uv * (1.0 - SceneCrop), lo, 1.0 - SceneCrop - lo);
}

float4 clouds(VSOutput i, int3 pixel)
{
    float2 uv = clamp(i.UV * (LayerLast - LayerFirst + 1.0 / LayerSize), LayerFirst, LayerLast);
    // 1 - depth falls with distance as 1 / distance (the far plane far away): two
    // depths differ by a tenth of the distance where these differ by a tenth of the
    // smaller.
    float q = 1.0 - Depth.Load(pixel).r;
    // The four layer pixels of the bilinear read: x (0, 1), y (1, 1), z (1, 0), w (0, 0)
    // from the upper left one.
    float4 r = 1.0 - LayerDepth.GatherRed(DepthSampler, uv);
    float4 gap = abs(r - q);
    bool4 apart = gap > 0.1 * min(r, q);
    float nearest = min(min(gap.x, gap.y), min(gap.z, gap.w));
    float2 corner = gap.w == nearest ? float2(0.0, 0.0)
                  : gap.z == nearest ? float2(1.0, 0.0)
                  : gap.x == nearest ? float2(0.0, 1.0) : float2(1.0, 1.0);
    float2 single = (floor(uv * LayerSize - 0.5) + corner + 0.5) / LayerSize;
    return Layer.SampleLevel(LinearSampler, any(apart) ? single : uv, 0.0);
}

float4 PSMain(VSOutput i) : SV_Target0
{
    // The frame's pixel under this one (the output may be of another size).
    int3 pixel = int3(int2(i.UV * (1.0 - SceneCrop) * FrameSize), 0);
    float4 cloud = clouds(i, pixel);
    float3 sharp = TEX01.Load(pixel).rgb * (1.0 - cloud.a) + cloud.rgb;
    float3 soft = TEX02.Sample(LinearSampler, inside(TEX02, i.UV)).rgb * (1.0 - cloud.a) + cloud.rgb;
    float3 base = lerp(soft, sharp, ALPHA);
    // Only what is brighter than the mid-tones spills over.
    float3 spill = max(soft - 0.45, 0.0);
    spill = spill * spill * 3.0 + spill * 0.6;
    float3 c = base + BLOOMALPHA * spill;
    // The machine's own light: cool steel. A fifth of the colour gives way to a
    // blue-grey of the same brightness, the shadows cooled a little more; strongly
    // coloured light (the gold logo, the glowing glaze) keeps its colour.
    float l = dot(c, float3(0.2126, 0.7152, 0.0722));
    float hi = max(c.r, max(c.g, c.b)), lo = min(c.r, min(c.g, c.b));
    float saturation = (hi - lo) / max(hi, 1e-3);
    float3 steel = l * float3(0.9, 0.98, 1.1);
    c = lerp(c, steel, (0.2 + 0.12 * saturate(1.0 - l * 3.0)) * saturate(1.0 - saturation * 1.6));
    return float4(c, 1.0);
}
