// The scene's alpha after the storm's half-resolution cloud layer ("Cover" green),
// magnified with linear filtering, for a write of the alpha alone (see
// cloudcomposite.hlsl).

Texture2D Cover;
SamplerState CoverSampler;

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
    return float4(0.0, 0.0, 0.0, Cover.SampleLevel(CoverSampler, i.UV * (1.0 - SceneCrop), 0.0).g);
}
