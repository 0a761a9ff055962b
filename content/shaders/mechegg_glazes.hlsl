// The egg's outside, ceramic and black chrome blended by "MIX1": see mechegg.hlsl.
#define EGG_INSIDE 0
#include "mechegg.hlsl"
