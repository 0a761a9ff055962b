// The egg's outside in black chrome alone ("MIX1" at 1 or above): see mechegg.hlsl.
#define EGG_INSIDE 0
#define EGG_CERAMIC 0
#include "mechegg.hlsl"
