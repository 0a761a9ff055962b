// Screen copy: draws "Source" over the whole target. The colour target's blend
// state (alpha blending in the engine) decides how it combines; the alpha is
// passed through for it. "Flip" -1 maps texture row 0 to the top of the target
// (an upright copy), 1 mirrors the image vertically.

cbuffer BlitParams
{
    float Flip;
    // 1 - the part of "Source" the scene covers when it was drawn smaller (0: all).
    float SceneCrop;
};

Texture2D Source;
SamplerState SourceSampler;

struct VSOutput
{
    float4 Position : SV_Position;
    float2 UV : TEXCOORD;
};

VSOutput VSMain(float2 position : POSITION)
{
    VSOutput o;
    // z = 0, w = 1: the quad passes any depth test it meets.
    o.Position = float4(position, 0.0, 1.0);
    o.UV = float2(0.5 + 0.5 * position.x, 0.5 + 0.5 * Flip * position.y);
    return o;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    // Kept half a texel inside the source, so a magnified picture's edges never
    // pick up the opposite edge through wrapped addressing.
    float width, height;
    Source.GetDimensions(width, height);
    float2 lo = 0.5 / float2(width, height);
    float2 uv = clamp(i.UV * (1.0 - SceneCrop), lo, 1.0 - SceneCrop - lo);
    return Source.Sample(SourceSampler, uv);
}
