#pragma once
// Hard-surface parts (chamfered boxes, cylinders, bolts) and the mechanical object built from them.
#include "charts.h"

namespace SceneGen {

// A box centred at the origin with every edge chamfered; its -z face can be marked hidden
// (it rests on another surface).
ChartedMesh ChamferBox(const Vec3& half, float chamfer, bool hiddenBottom);

// A cylinder standing on z = 0 up to z = height with `segments` sides: smooth sides (one
// chart) or flat sides (hex bolts), an optional chamfer around the top edge, and a bottom cap
// that can be marked hidden.
ChartedMesh Cylinder(float radius, float height, int segments, bool smooth, float topChamfer, bool hiddenBottom);

// The cone scene's mechanical object: a chamfered core block with a panel on each face
// (a lens-like core on +-x, louvred vents on +-y, a hatch with a handle and pipes on +-z),
// bolts, corner blocks and pipes along the edges. `halfSize` is the core block's half size;
// everything scales with it. Centred at the origin; charts not yet packed.
ChartedMesh BuildCubeThingy(float halfSize);

} // namespace SceneGen
