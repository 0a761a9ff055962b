#pragma once
// Translation of the layer's formats and usages to native values.

#include "platform/d3d10/d3d10.h"
#include "quor/format.h"
#include "rastel/resource.h"

namespace Rastel {

// The native format of the same components, widths and interpretation. Raises the
// format's name followed by " is not supported in DXGI" for formats without one.
NativeGL::DXGI_FORMAT QuorFormatToDXGI_FORMAT(Quor::Format format);

// Raises "Unknown Usage" for values outside the enumeration.
NativeGL::D3D10_USAGE UsageToDXUsage(Usage usage);

} // namespace Rastel
