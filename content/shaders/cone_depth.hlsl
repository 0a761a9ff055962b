// The object's depth in the cones' framebuffer, so the beams pass behind it. Depth only.

cbuffer DepthParams
{
    row_major float4x4 WVP;
};

float4 VSMain(float3 position : POSITION) : SV_Position
{
    return mul(float4(position, 1.0), WVP);
}
