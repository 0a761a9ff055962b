#pragma once
// Replacing a live shader's code (content reload): everything that refers to the
// shader object (bound stages, draw calls, program handles) draws with the new code
// from the next draw on.

#include "platform/d3d10/d3d10.h"

namespace NativeGL {

// Exchanges the code of two shaders of one stage made by the GL device: target gets
// source's GL program and reflection, source target's old ones (releasing source
// then frees the old code). Both must agree on everything bound by slot or location
// from outside the program: a vertex shader's inputs (semantic, index, location, type), constant
// buffer slots and sizes, texture and sampler slots, and stream output. Otherwise, or
// for shaders of another device, nothing changes and E_INVALIDARG is returned.
// checkOnly tells whether the swap would succeed without doing it.
HRESULT SwapShaderCode(IUnknown* target, IUnknown* source, bool checkOnly = false);

} // namespace NativeGL
