// The final pass without the edge anti-aliasing: see postproc2.hlsl.
#define FINAL_ANTIALIAS 0
#define FINAL_UPSCALE 0
#include "postproc2.hlsl"
