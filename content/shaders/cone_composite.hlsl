// Adds the cones' half-float framebuffer onto the output, pixel for pixel (the two
// targets are the same size, so the copy reads texels directly and needs no "Flip"),
// rolled off softly so bright overlapping beams saturate to colour, not clip; and
// with it their glow: the vertical half of the blur whose horizontal half is "Glow"
// (three filtered taps, "Taps": offset in texture coordinates (x, y), weight (z)),
// kept to 0..1 as the blur's 8-bit targets keep it, raised to "Gamma" (0 or below:
// 1). One pass in place of a copy, the blur's vertical half and a gamma blit.

cbuffer ConeCompositeParams
{
    float4 Taps[3];
    float Gamma;
    // 1 - the part of "Glow" the scene covers when it was drawn smaller (0: all).
    float SceneCrop;
};

Texture2D Source;
Texture2D Glow;
SamplerState GlowSampler;

struct VSOutput
{
    float4 Position : SV_Position;
    float2 UV : TEXCOORD;
};

VSOutput VSMain(float2 position : POSITION)
{
    VSOutput o;
    // Depth 0: the quad passes the output's depth test everywhere.
    o.Position = float4(position, 0.0, 1.0);
    o.UV = float2(0.5 + 0.5 * position.x, 0.5 - 0.5 * position.y);
    return o;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 c = max(Source.Load(int3(int2(i.Position.xy), 0)).rgb, 0.0);
    float width, height;
    Glow.GetDimensions(width, height);
    float2 at = i.UV * (1.0 - SceneCrop);
    float2 hi = 1.0 - SceneCrop - 0.5 / float2(width, height);
    float4 blurred = 0.0;
    [unroll] for (int k = 0; k < 3; ++k)
        blurred += Taps[k].z * Glow.SampleLevel(GlowSampler, min(at + Taps[k].xy, hi), 0.0);
    blurred = saturate(blurred);
    float g = Gamma > 0.0 ? Gamma : 1.0;
    // pow of 0 stays 0 for a positive exponent.
    float3 glow = pow(blurred.rgb, g);
    return float4(c / (1.0 + 0.5 * c) + glow, blurred.a);
}
