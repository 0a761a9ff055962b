// The egg's outside in black chrome alone,
// for the cells away from the poles (no flat polar glaze): see mechegg.hlsl.
#define EGG_INSIDE 0
#define EGG_CERAMIC 0
#define EGG_POLAR 0
#include "mechegg.hlsl"
