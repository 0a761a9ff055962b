// The egg's inside alone,
// for the cells away from the poles (no flat polar glaze): see mechegg.hlsl.
#define EGG_OUTSIDE 0
#define EGG_POLAR 0
#include "mechegg.hlsl"
