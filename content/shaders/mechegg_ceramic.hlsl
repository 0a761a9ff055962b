// The egg's outside in ceramic alone ("MIX1" at 0 or below): see mechegg.hlsl.
#define EGG_INSIDE 0
#define EGG_CHROME 0
#include "mechegg.hlsl"
