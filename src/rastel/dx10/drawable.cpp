/*
 * Holds what a draw needs as input: the layout, topology, vertex buffers with their strides, and
 * the index buffer with its format. The setters only store these values and make no native calls.
 * Buffers and the layout are shared by reference count, so they stay alive while the drawable uses
 * them.
 */
#include "rastel/dx10/drawable.h"

#include "quor/exception.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/statetables.h"

using namespace NativeGL;

namespace Rastel {

DX10Drawable::DX10Drawable(DX10Device* device, DX10InputLayout* inputLayout, PrimitiveType primitiveType)
    : mDevice(device), mTopology(PrimitiveTypeToDXPrimitiveTopology(primitiveType)), mIndexFormat(DXGI_FORMAT_R16_UINT),
      mVertexOffset(0), mIndexOffset(0), mInstanceOffset(0), mVertexCount(0), mIndexCount(0), mInstanceCount(0)
{
    if (!inputLayout)
        QUOR_THROW(Quor::NullPointerException);
    // A managed field takes over a reference without adding one, so the caller's object is
    // retained first.
    inputLayout->Retain();
    mInputLayout = inputLayout;
    for (int i = 0; i < VertexSlotCount; ++i)
        mStrides[i] = 0;
}

DX10Drawable::~DX10Drawable() {}

// Translates the stored native topology back, since the original primitive type is not kept.
PrimitiveType DX10Drawable::GetPrimitiveType()
{
    switch (mTopology) {
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
        return PrimitiveTypeTriangleList;
    case D3D10_PRIMITIVE_TOPOLOGY_LINELIST:
        return PrimitiveTypeLineList;
    case D3D10_PRIMITIVE_TOPOLOGY_POINTLIST:
        return PrimitiveTypePointList;
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        return PrimitiveTypeTriangleStrip;
    case D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP:
        return PrimitiveTypeLineStrip;
    case D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ:
        return PrimitiveTypeLineListAdjacency;
    case D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ:
        return PrimitiveTypeLineStripAdjacency;
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ:
        return PrimitiveTypeTriangleListAdjacency;
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ:
        return PrimitiveTypeTriangleStripAdjacency;
    default:
        QUOR_THROW(Quor::Exception, "Invalid Primitive Type");
    }
}

Buffer* DX10Drawable::GetVertexBuffer(int slot)
{
    if (slot < 0 || slot >= VertexSlotCount)
        QUOR_THROW(Quor::IndexOutOfBoundsException);
    return mVertexBuffers[slot].GetPointer();
}

void DX10Drawable::SetVertexBuffer(int slot, Buffer* buffer, int stride)
{
    if (slot < 0 || slot >= VertexSlotCount)
        QUOR_THROW(Quor::IndexOutOfBoundsException);
    // Retaining before the assignment also keeps the buffer alive when it is the one already in
    // the slot. Null empties the slot.
    if (buffer)
        buffer->Retain();
    mVertexBuffers[slot] = static_cast<DX10Buffer*>(buffer);
    mStrides[slot] = stride;
}

void DX10Drawable::SetIndexBuffer(Buffer* buffer, int indexSize)
{
    // The format is settled before any field changes, so an unsupported size leaves the old index
    // buffer in place. Sizes are in bytes: 2 gives 16-bit indices, 4 gives 32-bit ones.
    DXGI_FORMAT format;
    if (indexSize == 2)
        format = DXGI_FORMAT_R16_UINT;
    else if (indexSize == 4)
        format = DXGI_FORMAT_R32_UINT;
    else
        QUOR_THROW(Quor::Exception, "Unsupported Index Size");
    if (buffer)
        buffer->Retain();
    mIndexBuffer = static_cast<DX10Buffer*>(buffer);
    mIndexFormat = format;
}

Drawable* DX10Device::CreateDrawable(InputLayout* inputLayout, PrimitiveType primitiveType)
{
    // A null layout passes through the cast as null and is refused by the constructor.
    return new DX10Drawable(this, static_cast<DX10InputLayout*>(inputLayout), primitiveType);
}

} // namespace Rastel
