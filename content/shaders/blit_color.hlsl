// Full-screen colour: fills the target (or the output's viewport) with "Color", as
// the pieces of the start-up bar are drawn. With blending it makes a fade (alpha over
// for black, additive for white).

cbuffer ColorParams
{
    float4 Color;
};

float4 VSMain(float2 position : POSITION) : SV_Position
{
    return float4(position, 0.0, 1.0);
}

float4 PSMain() : SV_Target0
{
    return Color;
}
