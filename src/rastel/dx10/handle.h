#pragma once
// The handle a draw call hands out for a variable: for each stage, in the order
// vertex, geometry, pixel, the parameter block holding the variable (or none) and
// the variable's handle inside that block.

#include "rastel/parameter.h"

namespace Rastel {

struct DX10Handle {
    static const int StageCount = 3;
    static const int VertexStage = 0;
    static const int GeometryStage = 1;
    static const int PixelStage = 2;

    struct Entry {
        ParameterBlock* Block; // null: the stage does not have the variable
        Handle Address;        // the block's own handle of the variable
    };

    Entry Entries[StageCount];

    DX10Handle()
    {
        for (Entry& e : Entries) {
            e.Block = nullptr;
            e.Address = nullptr;
        }
    }

    static DX10Handle* FromHandle(Handle handle) { return reinterpret_cast<DX10Handle*>(handle); }
    Handle ToHandle() { return reinterpret_cast<Handle>(this); }
};

} // namespace Rastel
