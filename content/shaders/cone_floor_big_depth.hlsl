// The floor's depth in the cones' framebuffer, so the beams end at the floor: the
// same plane as the visible floor, on a larger square. Depth only.

#include "cone_common.hlsli"

cbuffer FloorDepthParams
{
    row_major float4x4 WVP;
};

float4 VSMain(int2 corner : CORNER) : SV_Position
{
    float3 world = float3(ConeGridCentre + float2(corner) * ConeDepthFloorHalfSize, ConeFloorHeight);
    return mul(float4(world, 1.0), WVP);
}
