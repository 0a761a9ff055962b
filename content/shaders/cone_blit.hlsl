// Adds the cones' half-float framebuffer onto the output, pixel for pixel (the two
// targets are the same size, so the copy reads texels directly and needs no "Flip"),
// rolled off softly so bright overlapping beams saturate to colour, not clip.

Texture2D Source;

struct VSOutput
{
    float4 Position : SV_Position;
};

VSOutput VSMain(float2 position : POSITION)
{
    VSOutput o;
    // Depth 0: the quad passes the output's depth test everywhere.
    o.Position = float4(position, 0.0, 1.0);
    return o;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 c = max(Source.Load(int3(int2(i.Position.xy), 0)).rgb, 0.0);
    return float4(c / (1.0 + 0.5 * c), 0.0);
}
