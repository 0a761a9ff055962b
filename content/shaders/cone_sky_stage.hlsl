// The arena's sky (cone_sky.hlsl) in the arena's own light, the stage, with only that
// branch of the sky's shading: drawn while "Sub" says that light, which it says for
// the whole part in the production.

#define NIMBRA_SKY_LIGHT 2.0
#include "cone_sky.hlsl"
