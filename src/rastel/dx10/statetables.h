#pragma once
// Translation of the graphics layer's render-state and sampler enumerations to the
// native values. Each raises a Quor::Exception for a value outside its table.

#include "platform/d3d10/d3d10.h"
#include "rastel/drawable.h"
#include "rastel/drawcall.h"
#include "rastel/parameter.h"

namespace Rastel {

NativeGL::D3D10_FILTER FilterToDXFilter(Filter filter);
NativeGL::D3D10_TEXTURE_ADDRESS_MODE WrapModeToDXAddressMode(WrapMode mode);
NativeGL::D3D10_COMPARISON_FUNC CompareFuncToDXComparisionFunc(CompareFunc func);
NativeGL::D3D10_BLEND_OP BlendOpToDXBlendOp(BlendOp op);
NativeGL::D3D10_BLEND BlendToDXBlend(Blend blend);
NativeGL::D3D10_STENCIL_OP StencilOpToDXStencilOp(StencilOp op);
NativeGL::D3D10_PRIMITIVE_TOPOLOGY PrimitiveTypeToDXPrimitiveTopology(PrimitiveType type);

} // namespace Rastel
