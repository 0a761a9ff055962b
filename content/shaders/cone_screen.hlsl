// The arena's video wall: a 96 x 96 picture, rendered every frame, that the light
// cones, sprites, floor and object all take their colour from. A 32-second loop of
// four shots: the ringed emblem "P1" turning, the "Scroll" band running across in
// three rows, the machine face "P2" bobbing to the beat, and a mirrored emblem
// kaleidoscope crossed by the band; each shot wipes into the next. "Strobo" flares
// the picture toward white.

cbuffer ScreenParams
{
    float Time;
    float Strobo;
};

Texture2D P1;
Texture2D P2;
Texture2D Scroll;
SamplerState PictureSampler;

#include "fullscreen.hlsli"

float2 rotate(float2 p, float a)
{
    float s = sin(a), c = cos(a);
    return float2(c * p.x - s * p.y, s * p.x + c * p.y);
}

// A picture sampled about its centre, black outside its square.
float3 picture(Texture2D tex, float2 p)
{
    float2 uv = p + 0.5;
    float inside = all(uv > 0.0) && all(uv < 1.0) ? 1.0 : 0.0;
    return tex.SampleLevel(PictureSampler, uv, 0).rgb * inside;
}

// The band (8:1) in a row of the given height, scrolling at speed.
float3 band(float2 uv, float top, float height, float speed)
{
    float v = (uv.y - top) / height;
    if (v < 0.0 || v > 1.0)
        return 0.0;
    float u = uv.x * 0.125 / height + Time * speed;
    return Scroll.SampleLevel(PictureSampler, float2(u, v), 0).rgb;
}

float3 shotEmblem(float2 uv, float t)
{
    float zoom = 1.05 + 0.08 * sin(t * 1.7);
    return picture(P1, rotate(uv - 0.5, t * 0.45) * zoom);
}

float3 shotMarquee(float2 uv, float t)
{
    float3 c = band(uv, 0.04, 0.28, 0.16);
    c += band(uv, 0.36, 0.28, -0.22);
    c += band(uv, 0.68, 0.28, 0.16);
    return c;
}

float3 shotFace(float2 uv, float t)
{
    float beat = pow(abs(sin(t * 3.1415927 * 70.0 / 60.0)), 6.0);
    float2 p = uv - 0.5 + float2(0.03 * sin(t * 0.9), 0.025 * sin(t * 1.83));
    return picture(P2, p * (1.08 - 0.06 * beat)) * (0.85 + 0.3 * beat);
}

float3 shotKaleidoscope(float2 uv, float t)
{
    float2 q = abs(uv - 0.5);
    float2 p = rotate(q, -t * 0.3) * 2.2 - 0.35;
    float3 c = picture(P1, rotate(p, t * 0.8) * 1.1);
    float3 b = band(uv, 0.4, 0.2, 0.3);
    return max(c * 0.85, b);
}

float3 shot(int index, float2 uv, float t)
{
    if (index == 0)
        return shotEmblem(uv, t);
    if (index == 1)
        return shotMarquee(uv, t);
    if (index == 2)
        return shotFace(uv, t);
    return shotKaleidoscope(uv, t);
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float2 uv = i.UV;
    float loopTime = fmod(max(Time, 0.0), 32.0);
    int index = int(loopTime / 8.0);
    float local = loopTime - index * 8.0;

    float3 c = shot(index, uv, Time);
    // The last second of a shot wipes diagonally into the next one.
    float progress = saturate(local - 7.0);
    if (progress > 0.0) {
        float edge = (uv.x + uv.y) * 0.5;
        float mask = smoothstep(edge - 0.08, edge + 0.08, progress * 1.2 - 0.1);
        c = lerp(c, shot((index + 1) % 4, uv, Time), mask);
    }

    // A slow bright sweep keeps the wall moving between the shots' own motion.
    float sweep = frac(Time * 0.21) * 1.6 - 0.3;
    c += 0.12 * float3(1.0, 0.8, 0.55) * saturate(1.0 - abs(uv.y + 0.3 * uv.x - sweep) * 14.0);

    // Strobe: the picture flares toward warm white, its bright parts most; the dark
    // cells lift only a little, so the flash keeps the picture's shape (and the beams
    // of dark cells stay small).
    float s = saturate(Strobo);
    float lum = dot(c, float3(0.3, 0.55, 0.15));
    c = lerp(c, float3(1.0, 0.96, 0.9) * lum, 0.6 * s) * (1.0 + 2.5 * s) + s * float3(0.1, 0.095, 0.09);
    // Above 1 the flash lifts the whole wall, dark cells too: the strobes that must
    // carry across the whole field (seen from high above) are keyed that strong.
    c += saturate(Strobo - 1.0) * float3(0.55, 0.52, 0.48);

    // The wall's border fades out, so the grid has no hard edge.
    float2 e = saturate(min(uv, 1.0 - uv) * 12.0);
    c *= e.x * e.y;
    return float4(saturate(c), 1.0);
}
