// The machine's sky (skybox.hlsl) in the machine's own light, cool steel, with only
// that branch of the sky's shading: drawn while "Sub" says that light (2 to 4), which
// it says for the whole part in the production.

#define NIMBRA_SKY_LIGHT 1.0
#include "skybox.hlsl"
