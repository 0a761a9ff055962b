#pragma once
// A set of render targets, an optional depth-stencil target, viewports and scissor
// rectangles: the destination of a draw call. Immutable once created.

#include "quor/object.h"

namespace Rastel {

class DrawOutput : public Quor::Object {};

} // namespace Rastel
