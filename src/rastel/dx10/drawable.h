#pragma once
// A drawable over native buffers: topology, input layout, vertex and index buffers
// and the draw parameters that new draw calls copy.

#include "platform/d3d10/d3d10.h"
#include "quor/object.h"
#include "rastel/drawable.h"
#include "rastel/dx10/buffer.h"
#include "rastel/dx10/layout.h"

namespace Rastel {

class DX10Device;

class DX10Drawable : public Drawable {
public:
    static const int VertexSlotCount = 16;

    // Retains the input layout; raises "Unknown PrimitiveType" for a type outside
    // the enumeration.
    DX10Drawable(DX10Device* device, DX10InputLayout* inputLayout, PrimitiveType primitiveType);
    ~DX10Drawable() override;

    PrimitiveType GetPrimitiveType() override;
    InputLayout* GetInputLayout() override { return mInputLayout.GetPointer(); }
    Buffer* GetIndexBuffer() override { return mIndexBuffer.GetPointer(); }
    Buffer* GetVertexBuffer(int slot) override;
    int GetVertexCount() override { return mVertexCount; }
    int GetIndexCount() override { return mIndexCount; }
    int GetInstanceCount() override { return mInstanceCount; }
    int GetVertexOffset() override { return mVertexOffset; }
    int GetIndexOffset() override { return mIndexOffset; }
    int GetInstanceOffset() override { return mInstanceOffset; }

    // Raises "Index out of bounds" for a slot outside 0 to 15.
    void SetVertexBuffer(int slot, Buffer* buffer, int stride) override;
    // Raises "Unsupported Index Size" for a size other than 2 and 4 (the drawable
    // is left unchanged).
    void SetIndexBuffer(Buffer* buffer, int indexSize) override;
    void SetVertexCount(int count) override { mVertexCount = count; }
    void SetIndexCount(int count) override { mIndexCount = count; }
    void SetInstanceCount(int count) override { mInstanceCount = count; }
    void SetVertexOffset(int offset) override { mVertexOffset = offset; }
    void SetIndexOffset(int offset) override { mIndexOffset = offset; }
    void SetInstanceOffset(int offset) override { mInstanceOffset = offset; }

    NativeGL::D3D10_PRIMITIVE_TOPOLOGY GetTopology() const { return mTopology; }
    DX10InputLayout* GetDX10InputLayout() const { return mInputLayout.GetPointer(); }
    DX10Buffer* GetDX10IndexBuffer() const { return mIndexBuffer.GetPointer(); }
    NativeGL::DXGI_FORMAT GetIndexFormat() const { return mIndexFormat; }
    DX10Buffer* GetDX10VertexBuffer(int slot) const { return mVertexBuffers[slot].GetPointer(); }
    int GetVertexStride(int slot) const { return mStrides[slot]; }

private:
    DX10Device* mDevice;
    NativeGL::D3D10_PRIMITIVE_TOPOLOGY mTopology;
    Quor::Managed<DX10InputLayout> mInputLayout;
    Quor::Managed<DX10Buffer> mIndexBuffer;
    NativeGL::DXGI_FORMAT mIndexFormat;
    Quor::Managed<DX10Buffer> mVertexBuffers[VertexSlotCount];
    int mStrides[VertexSlotCount];
    int mVertexOffset;
    int mIndexOffset;
    int mInstanceOffset;
    int mVertexCount;
    int mIndexCount;
    int mInstanceCount;
};

} // namespace Rastel
