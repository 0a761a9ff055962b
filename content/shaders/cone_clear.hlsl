// The start of a frame in one of the arena's own targets, drawn instead of cleared:
// a quad over the whole viewport at depth 1 (the far plane) writing "Colour", with
// the depth test always passing. As the first draw into its framebuffer it joins the
// pass that follows it; a clear of the software rasterizer is a pass of its own.

cbuffer ClearParams
{
    float4 Colour;
};

float4 VSMain(int2 corner : CORNER) : SV_Position
{
    return float4(float2(corner), 1.0, 1.0);
}

float4 PSMain() : SV_Target0
{
    return Colour;
}
