// One half of a separable blur: eight taps along "Delta", the step between taps in
// texture coordinates, at offsets -3.5 to 3.5 steps around the pixel, weighted by
// "Weights" (which the engine normalises to a sum of 1). The mapping is the upright
// one (texture row 0 at the top), so the two halves keep the image's orientation.
// Taps are kept half a texel inside the source, so light at one edge never wraps
// round to the opposite edge whatever addressing the sampler uses.

#include "blurpass.hlsli"

VSOutput VSMain(float2 position : POSITION)
{
    return BlurVertex(position);
}

float4 PSMain(VSOutput i) : SV_Target0
{
    return BlurPass(i);
}
