#pragma once
// The geometry side of a draw call: primitive type, input layout, vertex and index
// buffers and the draw parameters new draw calls start from.

#include "rastel/forward.h"
#include "rastel/resource.h"

namespace Rastel {

enum PrimitiveType : int {
    PrimitiveTypeTriangleList = 1,
    PrimitiveTypeLineList = 2,
    PrimitiveTypePointList = 3,
    PrimitiveTypeTriangleStrip = 4,
    PrimitiveTypeLineStrip = 5,
    PrimitiveTypeLineListAdjacency = 6,
    PrimitiveTypeLineStripAdjacency = 7,
    PrimitiveTypeTriangleListAdjacency = 8,
    PrimitiveTypeTriangleStripAdjacency = 9,
};

// Draw parameters: VertexCount vertices (non-indexed) or IndexCount indices
// (indexed) are drawn; VertexOffset is the first vertex of a non-indexed draw and
// the value added to every index of an indexed one; IndexOffset is the first index;
// InstanceCount 0 draws without instancing, otherwise that many instances from
// InstanceOffset on. A draw call copies them when it is created; buffer changes
// are seen by every draw call of the drawable at its next draw.
class Drawable : public Resource {
public:
    ResourceType GetType() override { return ResourceTypeDrawable; }

    virtual PrimitiveType GetPrimitiveType() = 0;
    virtual InputLayout* GetInputLayout() = 0;
    virtual Buffer* GetIndexBuffer() = 0;
    virtual Buffer* GetVertexBuffer(int slot) = 0;
    virtual int GetVertexCount() = 0;
    virtual int GetIndexCount() = 0;
    virtual int GetInstanceCount() = 0;
    virtual int GetVertexOffset() = 0;
    virtual int GetIndexOffset() = 0;
    virtual int GetInstanceOffset() = 0;

    // Slot 0 to 15; the buffer (which may be null) is retained, stride in bytes.
    virtual void SetVertexBuffer(int slot, Buffer* buffer, int stride) = 0;
    // indexSize 2 (16-bit indices) or 4 (32-bit); a null buffer draws non-indexed.
    virtual void SetIndexBuffer(Buffer* buffer, int indexSize) = 0;
    virtual void SetVertexCount(int count) = 0;
    virtual void SetIndexCount(int count) = 0;
    virtual void SetInstanceCount(int count) = 0;
    virtual void SetVertexOffset(int offset) = 0;
    virtual void SetIndexOffset(int offset) = 0;
    virtual void SetInstanceOffset(int offset) = 0;
};

} // namespace Rastel
