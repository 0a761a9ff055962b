// Glow: the colour of "Source" raised to the power "Gamma", for additive blending
// onto the target. A gamma of 0 or below (no value authored) is taken as 1, so the
// glow falls back to a plain add instead of adding white. "Flip" as in blit.hlsl.

cbuffer BlitGammaParams
{
    float Flip;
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
    float4 c = Source.Sample(SourceSampler, uv);
    float g = Gamma > 0.0 ? Gamma : 1.0;
    // pow of 0 stays 0 for a positive exponent; max keeps pow away from negatives.
    return float4(pow(max(c.rgb, 0.0), g), c.a);
}
