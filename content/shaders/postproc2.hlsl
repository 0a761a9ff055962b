// Final grade onto the back buffer: "Source" times "Color", a gentle contrast curve,
// warm lift in the shadows, a vignette and a fine static grain. "Flip" -1 gives an
// upright copy. Nothing here varies with time, so the grain is fixed to the pixel.

cbuffer PostParams
{
    float Flip;
    float4 Color;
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
    // z = 0, w = 1: the quad passes the depth test it is drawn with.
    o.Position = float4(position, 0.0, 1.0);
    o.UV = float2(0.5 + 0.5 * position.x, 0.5 + 0.5 * Flip * position.y);
    return o;
}

// A stable pseudo-random value in [0, 1) per pixel.
float PixelNoise(float2 p)
{
    float3 q = frac(float3(p.xyx) * float3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yzx + 33.33);
    return frac((q.x + q.y) * q.z);
}

float4 PSMain(VSOutput i) : SV_Target0
{
    // The source is the size of the target: the texel under the pixel is read
    // directly, which is what linear filtering at texel centres returns, for less.
    float width, height;
    Source.GetDimensions(width, height);
    int2 texel = int2(i.UV * float2(width, height));
    float3 c = Source.Load(int3(texel, 0)).rgb * Color.rgb;

    // Contrast: a soft S-curve around mid grey.
    float3 s = c * c * (3.0 - 2.0 * c);
    c = lerp(c, s, 0.22);

    // Warm shadows: lift the dark tones toward amber, leave highlights alone. Pure
    // black stays black, so a fade to black ends in black.
    float luma = dot(c, float3(0.2126, 0.7152, 0.0722));
    float shadow = 1.0 - saturate(luma * 2.5);
    c += shadow * shadow * saturate(luma * 40.0) * float3(0.024, 0.014, 0.006);

    // Vignette on the 16:9 frame; it lets go of the brightest tones, so a flash to
    // white fills the frame.
    float2 d = (i.UV - 0.5) * float2(1.7777778, 1.0);
    float r = length(d) / 1.02;
    float vignette = 1.0 - 0.32 * smoothstep(0.42, 1.0, r);
    c *= lerp(vignette, 1.0, smoothstep(0.75, 1.0, luma));

    // Grain: strongest in the midtones, fixed per pixel, none in pure black or white.
    float n = PixelNoise(i.Position.xy) + PixelNoise(i.Position.yx + 17.0) - 1.0;
    float ends = saturate(luma * 30.0) * saturate((1.0 - luma) * 30.0);
    c += n * 0.018 * (0.35 + luma * (1.0 - luma) * 2.6) * ends;

    return float4(saturate(c), 1.0);
}
