// The final pass scaling a smaller scene up, with the edge anti-aliasing: see postproc2.hlsl.
#define FINAL_ANTIALIAS 1
#define FINAL_UPSCALE 1
#include "postproc2.hlsl"
