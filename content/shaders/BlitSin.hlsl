// The storm's glow: the blurred scene added onto the target. Each colour is raised to
// "Gamma", so midtones fall away and only bright light (the strikes, the lit
// credits) glows, then eased through a quarter sine so the brightest areas bloom
// softly instead of clipping. A gamma of 0 or below (no value authored) is taken as
// 1. Drawn upright without a "Flip" parameter.
//
// The scene's alpha falls below 1 where clouds are dense (their alpha blending works
// on the alpha channel too), and the alpha blit that laid the scene onto the target
// darkened those areas by as much; the share it took away is put back here from the
// blurred copy, so the clouds keep their own colour.

cbuffer BlitSinParams
{
    float Gamma;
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
    o.Position = float4(position, 0.0, 1.0);
    o.UV = float2(0.5 + 0.5 * position.x, 0.5 - 0.5 * position.y);
    return o;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    // Kept half a texel inside the source so the magnified edges never wrap around.
    float width, height;
    Source.GetDimensions(width, height);
    float2 lo = 0.5 / float2(width, height);
    float2 uv = clamp(i.UV * (1.0 - SceneCrop), lo, 1.0 - SceneCrop - lo);
    float4 s = Source.Sample(SourceSampler, uv);
    float3 c = max(s.rgb, 0.0);
    float g = Gamma > 0.0 ? Gamma : 1.0;
    float3 glow = sin(saturate(pow(c, g)) * 1.5707963);
    float3 restored = c * saturate(1.0 - s.a);
    return float4(glow * 0.85 + restored, 0.0);
}
