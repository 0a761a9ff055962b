// Lightning: the bolt's four-sided tubes, added onto the scene. The mesh is in bolt
// coordinates; the same (10, 10, -10) scale that gives the cloud particles' seed
// points takes it to seed space, and the storm's layout (storm.hlsli) from there into
// the world, down from the base of the cloud deck (the mirror flips the winding,
// which additive drawing does not mind).
//
// Two strikes run along the bolt: "Time" and "Time2" are the step counts their fronts
// have reached. A point ahead of a front is dark; the front itself is a hot head, and
// the channel behind it stays lit and fades. "C" adds charge: 0 is the normal look,
// higher values brighten the whole bolt (flashes). Tubes thinner than about a pixel
// and a half are widened on screen and dimmed by as much, so distant twigs shimmer
// instead of breaking up; tubes close to the eye fade out.

#include "storm.hlsli"

cbuffer LightningParams
{
    row_major float4x4 WVP;
    row_major float4x4 View;
    float C;
    float Time;
    float Time2;
};

static const float3 BoltScale = float3(10.0, 10.0, -10.0);
// Tube radius below which a tube is widened, in clip units at w = 1 (1.5 px of 720).
static const float MinRadius = 1.5 / 360.0;

struct VSOutput
{
    float4 Position : SV_Position;
    // The spoke in view space (unit length at the vertices).
    float3 Normal : NORMAL;
    float Energy : ENERGY;
    float T : T;
};

VSOutput VSMain(float3 position : POSITION, float3 center : CENTER, float t : T)
{
    float3 c = StormPlace(center * BoltScale);
    // The tube keeps its round girth (the spoke is scaled, not squashed), a little
    // thicker than the seed scale so the channel reads from across the storm.
    float3 p = c + (position - center) * 20.0;
    float3 spoke = p - c;
    float radius = length(spoke);

    // Screen radius of the tube: the projection's y scale is the length of the second
    // column of View * Proj (the view's rotation keeps lengths).
    float yScale = length(float3(WVP[0][1], WVP[1][1], WVP[2][1]));
    float w = max(mul(float4(c, 1.0), WVP).w, 1e-3);
    float screenRadius = radius * yScale / w;
    float widen = max(1.0, MinRadius / max(screenRadius, 1e-6));

    VSOutput o;
    o.Position = mul(float4(c + spoke * widen, 1.0), WVP);
    o.Normal = mul(float4(spoke / max(radius, 1e-6), 0.0), View).xyz;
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
    // Brightest along the tube's middle as seen from the eye, soft toward its edges.
    float facing = abs(normalize(i.Normal).z);
    float core = facing * facing;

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
