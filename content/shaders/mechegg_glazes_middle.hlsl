// The egg's outside in both glazes,
// for the cells away from the poles (no flat polar glaze): see mechegg.hlsl.
#define EGG_INSIDE 0
#define EGG_POLAR 0
#include "mechegg.hlsl"
