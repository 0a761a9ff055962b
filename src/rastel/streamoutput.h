#pragma once
// A set of buffers with byte offsets that a geometry shader streams its output
// vertices into: the destination of a stream-output draw call. Immutable.

#include "quor/object.h"

namespace Rastel {

class StreamOutput : public Quor::Object {};

} // namespace Rastel
