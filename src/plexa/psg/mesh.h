#pragma once
// Scene meshes: attribute descriptions, their placement in interleaved vertex
// buffers, the vertex bytes and an optional index buffer, all as stored in the
// scene file. Meshes are immutable once read.

#include "quor/array.h"
#include "quor/buffer.h"
#include "quor/format.h"
#include "quor/object.h"
#include "quor/string.h"

namespace Plexa {
namespace Psg {

// How an attribute's stored components are turned into values. Type 0, the plain
// decoder, carries no data.
class Decoder : public Quor::Object {
public:
    enum { MaxComponents = 4 };

    virtual int GetType() const { return 0; }
};

// Type 1: two arrays of four floats, of which the first component-count entries
// come from the file and the rest stay 0.
class ArrayDecoder : public Decoder {
public:
    ArrayDecoder() : First{0, 0, 0, 0}, Second{0, 0, 0, 0} {}

    int GetType() const override { return 1; }

    float First[MaxComponents];
    float Second[MaxComponents];
};

struct VertexAttribute {
    VertexAttribute() : ComponentCount(0) {}

    // The semantic name the shader's input uses.
    Quor::String Name;
    int ComponentCount;
    Quor::Managed<Psg::Decoder> Decoder;
};

struct AttributePlacement {
    AttributePlacement() : Format(Quor::FormatUnspecified), BufferIndex(0), Offset(0) {}

    // Element format of the attribute in its vertex buffer.
    Quor::Format Format;
    // Vertex-buffer slot that holds it.
    int BufferIndex;
    // Byte offset within one vertex of that buffer.
    int Offset;
};

// A block of vertex or index bytes and the size of one element: the stride of a
// vertex buffer, or the bytes per index of an index buffer.
class MeshBuffer : public Quor::Object {
public:
    // Adopts data; raises NullPointerException when it is null.
    MeshBuffer(int elementSize, Quor::Buffer* data) : ElementSize(elementSize), Data(data) {}

    int GetElementSize() const { return ElementSize; }
    Quor::Buffer* GetBuffer() const { return Data.Get(); }
    void* GetData() const { return Data->GetData(); }
    int GetSizeInBytes() const { return Data->GetSizeInBytes(); }

    int ElementSize;
    Quor::Local<Quor::Buffer> Data;
};

class Mesh : public Quor::Object {
public:
    // Primitive type of a triangle list, the one the drawable scenes accept.
    enum { PrimitiveTriangleList = 3 };

    Mesh() : PrimitiveType(0), VertexCount(0), IndexCount(0) {}

    int GetPrimitiveType() const { return PrimitiveType; }
    int GetVertexCount() const { return VertexCount; }
    int GetIndexCount() const { return IndexCount; }

    int GetAttributeCount() const { return Attributes.Count(); }
    const VertexAttribute& GetAttribute(int i) const { return Attributes.Get(i); }
    int GetPlacementCount() const { return Layout.Count(); }
    const AttributePlacement& GetPlacement(int i) const { return Layout.Get(i); }
    int GetVertexBufferCount() const { return VertexBuffers.Count(); }
    MeshBuffer* GetVertexBuffer(int i) const { return VertexBuffers.Get(i).Get(); }
    // Null when the mesh has no indices.
    MeshBuffer* GetIndexBuffer() const { return IndexBuffer.GetPointer(); }

    Quor::Array<VertexAttribute> Attributes;
    // Element i places attribute i.
    Quor::Array<AttributePlacement> Layout;
    // The position is the vertex-buffer slot.
    Quor::Array<Quor::Managed<MeshBuffer>> VertexBuffers;
    Quor::Managed<MeshBuffer> IndexBuffer;
    int PrimitiveType;
    int VertexCount;
    int IndexCount;
};

} // namespace Psg
} // namespace Plexa
