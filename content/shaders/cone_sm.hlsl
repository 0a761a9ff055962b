// The object's depth as the fixed light sees it, into the shadow map. Depth only.

cbuffer ShadowParams
{
    row_major float4x4 WVP;
};

float4 VSMain(float3 position : POSITION) : SV_Position
{
    return mul(float4(position, 1.0), WVP);
}
