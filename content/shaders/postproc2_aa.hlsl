// The edge anti-aliasing alone, at the scene's own resolution, into a target the
// scene's size: before a smaller scene is scaled up. See postproc2.hlsl.
#define FINAL_ANTIALIAS 1
#define FINAL_UPSCALE 0
#define FINAL_SCENE_ONLY 1
#include "postproc2.hlsl"
