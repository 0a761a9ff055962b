// Full-screen colour: fills the target with "Color". The draw call's blending makes
// it a fade (alpha over for black, additive for white).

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
