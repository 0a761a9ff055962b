// Lightning: the bolt's tubes, added onto the scene, each drawn as a band across the
// picture that shades as a round tube seen from the side. The mesh is in bolt
// coordinates; the same (10, 10, -10) scale that gives the cloud particles' seed
// points takes it to seed space, and the storm's layout (storm.hlsli) from there into
// the world, down from the base of the cloud deck.
//
// Two strikes run along the bolt: "Time" and "Time2" are the step counts their fronts
// have reached. A point ahead of a front is dark; the front itself is a hot head, and
// the channel behind it stays lit and fades. "C" adds charge: 0 is the normal look,
// higher values brighten the whole bolt (flashes). Tubes thinner than about a pixel
// and a halfWidth are widened on screen and dimmed by as much, so distant twigs shimmer
// instead of breaking up; tubes close to the eye fade out.

#include "storm.hlsli"

cbuffer LightningParams
{
    row_major float4x4 WVP;
    float C;
    float Time;
    float Time2;
};

static const float3 BoltScale = float3(10.0, 10.0, -10.0);
// Tube radius below which a tube is widened, in centre units at w = 1 (1.5 px of 720).
static const float MinRadius = 1.5 / 360.0;

// The band's halfWidth width against the tube's radius: the silhouette of a four-sided
// tube turned any way about its axis, on average.
static const float BandWidth = 0.6;

struct VSOutput
{
    float4 Position : SV_Position;
    // Across the band, -1 to 1.
    float Across : ACROSS;
    float Energy : ENERGY;
    float T : T;
};

VSOutput VSMain(float3 position : POSITION, float3 axis : AXIS, float t : T, float width : WIDTH,
                float side : SIDE)
{
    float3 c = StormPlace(position * BoltScale);
    // The layout is affine: the axis goes through its linear part.
    float3 along = StormPlace((position + axis) * BoltScale) - c;
    // The tube keeps its round girth (its radius is not squashed with the layout), a
    // little thicker than the seed scale so the channel reads from across the storm.
    float radius = width * 20.0;

    // Screen radius of the tube: the projection's y scale is the length of the second
    // column of View * Proj (the view's rotation keeps lengths); x against y scale is
    // the picture's aspect.
    float yScale = length(float3(WVP[0][1], WVP[1][1], WVP[2][1]));
    float xScale = length(float3(WVP[0][0], WVP[1][0], WVP[2][0]));
    float4 centre = mul(float4(c, 1.0), WVP);
    float w = max(centre.w, 1e-3);
    float screenRadius = radius * yScale / w;
    float widen = max(1.0, MinRadius / max(screenRadius, 1e-6));

    // The band's edge: across the axis's direction on the screen (the derivative of
    // the projected point along the axis, up to a positive factor), measured in units
    // of half the picture's height in both directions.
    float4 d = mul(float4(along, 0.0), WVP);
    float2 aspect = float2(yScale / xScale, 1.0);
    float2 onScreen = (d.xy * centre.w - centre.xy * d.w) * aspect;
    float len = length(onScreen);
    float2 across = len > 1e-12 ? float2(-onScreen.y, onScreen.x) / len : float2(0.0, 1.0);
    float halfWidth = screenRadius * widen * BandWidth;

    VSOutput o;
    o.Position = centre;
    o.Position.xy += across * (side * halfWidth) / aspect * centre.w;
    o.Across = side;
    // Tubes right in front of the eye would sweep across the picture as bars of
    // light; they fade in over the first 120 units.
    float nearFade = saturate((w - 10.0) / 110.0);
    o.Energy = nearFade / widen;
    o.T = t;
    return o;
}

// The light of one strike at a point that is d steps behind its front.
float strike(float d)
{
    float head = exp(-d * d * (1.0 / 12.0));
    float channel = d > 0.0 ? exp(-d * (1.0 / 120.0)) : 0.0;
    return 2.5 * head + channel;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    // Brightest along the tube's middle as seen from the eye, soft toward its edges:
    // the square of the cosine between a round tube's normal and the eye.
    float core = saturate(1.0 - i.Across * i.Across);

    float light = strike(Time - i.T) + strike(Time2 - i.T);
    // The channel flickers along its length as the fronts move.
    light *= 0.8 + 0.2 * sin(i.T * 1.7 + Time * 0.37) * sin(i.T * 0.61 - Time2 * 0.23);
    float charge = 1.0 + max(C, 0.0);
    float e = light * charge * i.Energy;

    // White-hot where strong, violet-blue where faint.
    float3 hot = float3(0.94, 0.97, 1.0);
    float3 halo = float3(0.42, 0.6, 1.0);
    float3 colour = lerp(halo, hot, saturate(e * core * 0.6)) * e * (0.35 + 0.65 * core);
    // A faint ionised trace keeps the whole channel just visible between strikes.
    colour += halo * 0.025 * i.Energy * core;
    return float4(colour, 0.0);
}
