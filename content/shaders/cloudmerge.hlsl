// The storm's cloud layer from its four quarters. The puffs are drawn in four runs of
// the particle buffer, each into its own quarter of a target twice the layer's size
// in each direction (so the densest parts of the picture are spread over four times
// the rasterizer's tiles): every quarter holds its run's light over black weighted as
// the scene would weigh it ("PuffLayer" rgb), the alpha the runs' blending leaves
// from 0 ("PuffLayer" a) and the share of what lies behind that shows through
// ("PuffCover" red). Laid one over the other in the order they were drawn, they give
// what one run of every puff gives: the layer's colour, and its cover (the share that
// shows through, red; the scene's alpha after the clouds from 1, green).

Texture2D PuffLayer;
Texture2D PuffCover;

cbuffer CloudMergeParams
{
    // The texel offsets of the second and third quarters (xy, zw) and of the fourth
    // (xy) from the first, at the scene's scale.
    float4 Offsets12;
    float4 Offsets3;
};

#include "fullscreen.hlsli"

struct PSOutput
{
    float4 Colour : SV_Target0;
    float4 Cover : SV_Target1;
};

PSOutput PSMain(VSOutput i)
{
    int2 p = int2(i.Position.xy);
    int2 offsets[4] = {int2(0, 0), int2(Offsets12.xy), int2(Offsets12.zw), int2(Offsets3.xy)};
    float3 colour = 0.0;
    float alpha = 0.0;
    float through = 1.0;
    [unroll]
    for (int k = 0; k < 4; ++k) {
        float4 c = PuffLayer.Load(int3(p + offsets[k], 0));
        float r = PuffCover.Load(int3(p + offsets[k], 0)).r;
        colour = c.rgb + r * colour;
        alpha = c.a + r * alpha;
        through *= r;
    }
    PSOutput o;
    o.Colour = float4(colour, alpha);
    o.Cover = float4(through, alpha + through, 0.0, 0.0);
    return o;
}
