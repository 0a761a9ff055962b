// The egg's outside in ceramic alone,
// for the cells away from the poles (no flat polar glaze): see mechegg.hlsl.
#define EGG_INSIDE 0
#define EGG_CHROME 0
#define EGG_POLAR 0
#include "mechegg.hlsl"
