#pragma once
// A parameter block over a native constant buffer: the CPU copy of one constant
// buffer of one shader, written by the Set forms and uploaded whole when changed.

#include <cstdint>

#include "platform/d3d10/d3d10.h"
#include "quor/object.h"
#include "rastel/dx10/shader.h"
#include "rastel/parameter.h"

namespace Rastel {

class DX10Device;

class DX10ParameterBlock : public ParameterBlock {
public:
    using ParameterBlock::Set;

    // The block of constant buffer constantBufferIndex of shader (retained): a CPU
    // copy of the buffer's size, zero-filled, and a native constant buffer of the
    // same size. Raises "Failed to create DX10ParameterBlock" when the native buffer
    // cannot be made.
    DX10ParameterBlock(DX10Device* device, DX10Shader* shader, int constantBufferIndex);
    ~DX10ParameterBlock() override;

    // The variable's address inside the CPU copy, null when the shader has no such
    // variable or its offset lies outside the constant buffer.
    Handle GetParameter(Quor::Selector name) override;

    // Writes are clipped to the CPU copy: bytes that would land outside it are
    // dropped.
    void Set(Handle handle, int count, const Quor::Matrix4* values) override;
    void Set(Handle handle, int count, const Quor::Matrix3* values) override;
    void Set(Handle handle, int count, const Quor::Vector4* values) override;
    void Set(Handle handle, int count, const Quor::Vector3* values) override;
    void Set(Handle handle, int count, const Quor::Vector2* values) override;
    void Set(Handle handle, int count, const float* values) override;
    void Set(Handle handle, int count, const int32_t* values) override;
    void Set(Handle handle, int count, const uint32_t* values) override;
    void Set(Handle handle, int count, const int16_t* values) override;
    void Set(Handle handle, int count, const uint16_t* values) override;
    void Set(Handle handle, int count, const int8_t* values) override;
    void Set(Handle handle, int count, const uint8_t* values) override;

    void Upload() override;

    NativeGL::ID3D10Buffer* GetNativeBuffer() const { return mBuffer; }
    DX10Shader* GetShader() const { return mShader.GetPointer(); }
    int GetConstantBufferIndex() const { return mConstantBufferIndex; }
    int GetSize() const { return mSize; }
    const uint8_t* GetData() const { return mData; }
    bool IsChanged() const { return mChanged; }

private:
    // Writes count elements of rows x columns floats each; the rows of an element
    // sit on consecutive 16-byte registers, elements follow one another.
    void write(Handle handle, int count, const float* values, int rows, int columns);
    // Raises "ParameterBlock()::Set(): Type '<typeName>' not implemented".
    [[noreturn]] void notImpl(const char* typeName);

    NativeGL::ID3D10Device* mDevice;
    NativeGL::ID3D10Buffer* mBuffer;
    Quor::Managed<DX10Shader> mShader;
    int mConstantBufferIndex;
    int mSize;
    uint8_t* mData;
    bool mChanged;
};

} // namespace Rastel
