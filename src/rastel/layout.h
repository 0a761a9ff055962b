#pragma once
// Vertex input declarations (which vertex-buffer bytes feed which shader input)
// and stream-output declarations (which geometry-shader outputs are captured).

#include "quor/format.h"
#include "quor/selector.h"
#include "rastel/resource.h"

namespace Rastel {

// Open for additions until a draw call first uses it, frozen afterwards.
class InputLayout : public Resource {
public:
    ResourceType GetType() override { return ResourceTypeInputLayout; }
    // A per-vertex input: semantic name and index, element format, vertex-buffer
    // slot (0 to 15) and byte offset inside the vertex.
    virtual void AddVertexAttribute(Quor::Selector semantic, int semanticIndex, Quor::Format format, int slot,
                                    int offset) = 0;
    // A per-instance input that advances once every stepRate instances.
    virtual void AddInstanceAttribute(Quor::Selector semantic, int semanticIndex, Quor::Format format, int slot,
                                      int offset, int stepRate) = 0;
};

class OutputLayout : public Resource {
public:
    ResourceType GetType() override { return ResourceTypeOutputLayout; }
    // Captures componentCount components, from startComponent, of the geometry
    // shader's output with that semantic into the stream-output buffer outputSlot.
    virtual void AddAttribute(Quor::Selector semantic, int semanticIndex, int outputSlot, int startComponent,
                              int componentCount) = 0;
};

} // namespace Rastel
