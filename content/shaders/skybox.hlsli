// The sky's shading, shared by "skybox.hlsl" and the parts' own sky programs that
// add to it: the box around a rotation-only camera, coloured by the
// "Background" cube map in the direction of each point of the box. One cube map
// serves the whole production; "Sub" says which part's light it is in (SubLight) and
// carries the music's pulse (SubPulse), so each part gets its own sky from it:
//   0 genesis: the dusk as painted, lifted a little on the pulse;
//   1 machine: cool steel, the colour drained to a blue-grey overcast;
//   2 arena:   a dim warm stage, amber below, the sky itself pushed back;
//   3 storm:   a low, dark ceiling of cloud (the painted layers pulled down toward
//              the horizon), a dark ground, and the clouds flaring cold on strikes.

#ifndef NIMBRA_SKYBOX_HLSLI
#define NIMBRA_SKYBOX_HLSLI

#include "common.hlsli"

cbuffer SkyParams
{
    row_major float4x4 ViewProj;
    float Sub;
    // The cube map's level for the screen's pixel size (the engine works it out from
    // the field of view, the cube's face size and the screen's height).
    float SkyLevel;
};

TextureCube Background;
SamplerState BackgroundSampler;

struct VSOutput
{
    float4 Position : SV_Position;
    float3 Direction : DIRECTION;
};

VSOutput VSMain(float3 position : POSITION)
{
    VSOutput o;
    o.Position = mul(float4(position, 1.0), ViewProj);
    // On the far plane: drawn behind a scene (depth-tested against what is already
    // there), the sky fills only what nothing else covers.
    o.Position.z = o.Position.w;
    o.Direction = position;
    return o;
}

float3 sky(float3 dir)
{
    // At one level for the whole screen: the cube's faces and the screen are both flat
    // projections of the view, so a texel covers about as many pixels everywhere, and
    // a level given needs no derivatives (and one read where the sky is magnified).
    return Background.SampleLevel(BackgroundSampler, SkyDirection(dir), SkyLevel).rgb;
}

float luma(float3 c)
{
    return dot(c, float3(0.2126, 0.7152, 0.0722));
}

float3 dusk(float3 c, float3 dir, float pulse)
{
    c *= 1.0 + 0.3 * pulse;
    c += pulse * 0.04 * float3(1.0, 0.75, 0.5) * saturate(1.0 - abs(dir.z) * 3.0);
    return c;
}

float3 steel(float3 c, float pulse)
{
    float l = luma(c);
    float3 grey = l * float3(0.78, 0.88, 1.05);
    c = lerp(c, grey, 0.82);
    // A flatter, brighter overcast: the studio's grey all round.
    c = c * 0.85 + 0.05;
    c *= 1.0 + 0.2 * pulse;
    return c;
}

float3 stage(float3 c, float3 dir, float pulse)
{
    float l = luma(c);
    float3 warm = l * float3(1.15, 0.72, 0.42);
    c = lerp(c, warm, 0.7) * 0.55;
    // Amber haze low down, from the lights of the stage.
    c += float3(0.09, 0.04, 0.015) * saturate(1.0 - abs(dir.z + 0.1) * 4.0);
    c *= 1.0 + 0.35 * pulse;
    return c;
}

// The storm pulls the painted sky down: directions above the horizon read the layers
// nearer to it, so the cloud ceiling hangs low and fills the upper sky.
float3 stormDirection(float3 dir)
{
    float up = dir.z;
    return normalize(float3(dir.xy, up > 0.0 ? up * 0.35 + 0.015 : up));
}

float3 storm(float3 c, float3 dir, float pulse)
{
    float up = dir.z;
    float l = luma(c);
    // Slate: almost all colour gone, the darkest blue-grey, denser clouds darker.
    float3 slate = float3(0.055, 0.065, 0.085) + l * float3(0.16, 0.18, 0.22);
    // A dim cold band at the horizon where the storm's edge lets light through.
    float band = exp(-abs(up) * 18.0);
    slate += band * float3(0.05, 0.06, 0.075);
    // The ground: dark, the cloud sea below only a faint texture.
    float below = saturate(-up * 6.0);
    slate = lerp(slate, float3(0.02, 0.024, 0.03) + l * 0.05, below);
    // On a strike the clouds flare from within, brightest where they are dense.
    float flare = pulse * (0.12 + 0.4 * saturate(l * 1.6));
    // (Less at the horizon's band, which is light enough: the credits cross it.)
    slate += flare * float3(0.55, 0.62, 0.85) * (1.0 - below * 0.7) * (1.0 - 0.6 * band);
    return slate;
}

// The sky's colour in the direction of a point of the box. A program that defines
// NIMBRA_SKY_LIGHT before including this has that light whatever "Sub" says.
float3 SkyColour(float3 direction)
{
    float3 dir = normalize(direction);
#ifdef NIMBRA_SKY_LIGHT
    // A program made for one light: its branch alone is compiled in.
    float light = NIMBRA_SKY_LIGHT;
#else
    float light = SubLight(Sub);
#endif
    float pulse = SubPulse(Sub);
    // One read of the cube map whatever the light: the software rasterizer runs every
    // side of these branches, so a read in each would be paid four times over.
    float3 s = sky(light < 2.5 ? dir : stormDirection(dir));
    float3 c;
    if (light < 0.5)
        c = dusk(s, dir, pulse);
    else if (light < 1.5)
        c = steel(s, pulse);
    else if (light < 2.5)
        c = stage(s, dir, pulse);
    else
        c = storm(s, dir, pulse);
    return c;
}

#endif
