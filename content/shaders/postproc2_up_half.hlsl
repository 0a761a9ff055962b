// The final pass scaling a scene of exactly half the size up: see postproc2.hlsl.
#define FINAL_ANTIALIAS 0
#define FINAL_UPSCALE 2
#include "postproc2.hlsl"
