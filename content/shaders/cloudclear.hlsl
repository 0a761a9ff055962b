// The storm's puff quarters made ready for the puffs, as the first draw of their pass
// (a clear of its own would be a pass of the driver's of its own): the colour black
// with alpha 0, the cover 1 (everything behind shows through).

#include "fullscreen.hlsli"

struct PSOutput
{
    float4 Colour : SV_Target0;
    float4 Cover : SV_Target1;
};

PSOutput PSMain(VSOutput i)
{
    PSOutput o;
    o.Colour = float4(0.0, 0.0, 0.0, 0.0);
    o.Cover = float4(1.0, 1.0, 0.0, 0.0);
    return o;
}
