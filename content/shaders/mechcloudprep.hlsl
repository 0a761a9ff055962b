// Prepares the machine's half-size cloud layer in one pass over it: the colour and
// cover cleared to 0, and as depth the nearest of the four depths of the full-size
// frame ("Depth") each layer pixel covers, so the cloud sprites drawn into the layer
// are hidden by the egg, the cubes and the logos as they are in the frame (also
// where an object is thinner than a layer pixel).

Texture2D Depth;
SamplerState DepthSampler;

cbuffer CropParams
{
    // 1 - the part of the frame the scene covers when it was drawn smaller (0: all).
    float SceneCrop;
};

#include "fullscreen.hlsli"

struct PSOutput
{
    float4 Colour : SV_Target0;
    float Depth : SV_Depth;
};

PSOutput PSMain(VSOutput i)
{
    // A layer pixel's centre is the corner its four frame pixels share.
    float4 d = Depth.GatherRed(DepthSampler, i.UV * (1.0 - SceneCrop));
    PSOutput o;
    o.Colour = float4(0.0, 0.0, 0.0, 0.0);
    o.Depth = min(min(d.x, d.y), min(d.z, d.w));
    return o;
}
