// The vertex stage of a pass over the whole target: a quad given in clip space,
// at depth 0 (it passes the output's depth test everywhere), with texture
// coordinates upright (the picture's top row is the target's first row). A shader
// that defines FULLSCREEN_DEPTH first puts the quad at that depth instead (1: the
// far plane, so that a less-or-equal depth test leaves nearer pixels alone).
#ifndef NIMBRA_FULLSCREEN_HLSLI
#define NIMBRA_FULLSCREEN_HLSLI

#ifndef FULLSCREEN_DEPTH
#define FULLSCREEN_DEPTH 0.0
#endif

struct VSOutput
{
    float4 Position : SV_Position;
    float2 UV : TEXCOORD;
};

VSOutput VSMain(float2 position : POSITION)
{
    VSOutput o;
    o.Position = float4(position, FULLSCREEN_DEPTH, 1.0);
    o.UV = float2(0.5 + 0.5 * position.x, 0.5 - 0.5 * position.y);
    return o;
}

#endif
