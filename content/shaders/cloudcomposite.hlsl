// The storm's cloud layer, drawn at half the resolution, laid over the scene: the
// layer's colour ("Layer", the puffs' light already weighted by their alpha) with,
// as alpha, the share of the scene that shows through ("Cover" red), for a (One,
// SrcAlpha) blend of the colour. "cloudcover.hlsl" then writes the scene's alpha.
// Both magnify with linear filtering: the puffs are soft, and the clouds are drawn
// without depth, so there are no edges for the magnification to keep apart.

Texture2D Layer;
Texture2D Cover;
SamplerState LayerSampler;

cbuffer CropParams
{
    // 1 - the part of the layer the scene covers when it was drawn smaller (0: all).
    float SceneCrop;
};

// The pass over the whole target at the far plane: drawn with the depth test (less
// or equal), it leaves alone whatever nearer the scene already holds (the credits,
// drawn before the clouds are laid on so that their set-up overlaps the
// rasterization of the puffs).
#define FULLSCREEN_DEPTH 1.0
#include "fullscreen.hlsli"

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 colour = Layer.SampleLevel(LayerSampler, i.UV * (1.0 - SceneCrop), 0.0).rgb;
    float through = Cover.SampleLevel(LayerSampler, i.UV * (1.0 - SceneCrop), 0.0).r;
    return float4(colour, through);
}
