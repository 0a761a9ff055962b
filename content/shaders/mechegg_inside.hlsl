// The egg's inside alone: see mechegg.hlsl.
#define EGG_OUTSIDE 0
#include "mechegg.hlsl"
