/*
 * Keeps a CPU copy of one constant buffer and sends it to the native buffer when it has changed.
 * GetParameter turns a variable name into a handle, which is simply an address inside that copy;
 * the Set overloads pass through write, which stores values there in 16-byte registers and marks
 * the block changed. Nothing reaches the GPU until Upload, so it has to run after the last Set and
 * before the draw that needs the values.
 */
#include "rastel/dx10/parameterblock.h"

#include <cstring>

#include "quor/exception.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/diagnostics.h"

using namespace NativeGL;

namespace Rastel {

DX10ParameterBlock::DX10ParameterBlock(DX10Device* device, DX10Shader* shader, int constantBufferIndex)
    : mDevice(device->GetNativeDevice()), mBuffer(nullptr), mConstantBufferIndex(constantBufferIndex), mSize(0),
      mData(nullptr), mChanged(true)
{
    if (!shader)
        QUOR_THROW(Quor::NullPointerException);
    shader->Retain();
    mShader = shader;
    mSize = shader->GetConstantBufferSizes().Get(constantBufferIndex);
    if (mSize < 0)
        mSize = 0;
    // At least one byte is allocated, so the copy has a valid address even when the size is 0.
    mData = new uint8_t[mSize > 0 ? mSize : 1];
    std::memset(mData, 0, mSize > 0 ? mSize : 1);

    D3D10_BUFFER_DESC desc;
    desc.ByteWidth = static_cast<uint32_t>(mSize);
    desc.Usage = D3D10_USAGE_DEFAULT;
    desc.BindFlags = D3D10_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = 0;
    desc.MiscFlags = 0;
    // The buffer is created without initial data. Since mChanged starts out true, the first Upload
    // sends the zeroed copy even if nothing was set.
    if (mDevice->CreateBuffer(&desc, nullptr, &mBuffer) != S_OK) {
        mBuffer = nullptr;
        // A constructor that throws does not get its destructor run, so the copy must be freed
        // here.
        delete[] mData;
        mData = nullptr;
        QUOR_THROW(Quor::Exception, "Failed to create DX10ParameterBlock");
    }
}

DX10ParameterBlock::~DX10ParameterBlock()
{
    if (mBuffer)
        mBuffer->Release();
    delete[] mData;
}

Handle DX10ParameterBlock::GetParameter(Quor::Selector name)
{
    DX10Shader::VariableLocation location;
    if (!mShader->FindVariable(name, location)) {
        ReportUndeclared(mShader.GetPointer(), "parameter", name,
                         mShader->GetConstantBufferNames().Get(mConstantBufferIndex));
        return nullptr;
    }
    // A variable placed outside the constant buffer (a corrupt file) has no handle.
    if (location.Offset < 0 || location.Offset >= mSize)
        return nullptr;
    // The handle carries neither type nor size and is valid only while this block exists. The
    // caller must pick the Set overload that fits the variable.
    return reinterpret_cast<Handle>(mData + location.Offset);
}

// Each row starts a new 16-byte register, as HLSL lays out matrices and array elements. For two
// 3x3 matrices, the last row (k = 1, r = 2) goes to byte 80 and comes from float 15; its 12 bytes
// leave the register's last 4 untouched. An array of single floats likewise uses 16 bytes per
// element.
void DX10ParameterBlock::write(Handle handle, int count, const float* values, int rows, int columns)
{
    if (!handle || count <= 0 || !values)
        return;
    // Offsets are computed as integers so that a handle outside the copy writes nothing.
    const intptr_t start = reinterpret_cast<intptr_t>(handle) - reinterpret_cast<intptr_t>(mData);
    const intptr_t rowBytes = static_cast<intptr_t>(columns) * 4;
    for (int k = 0; k < count; ++k) {
        for (int r = 0; r < rows; ++r) {
            const intptr_t offset = start + (static_cast<intptr_t>(k) * rows + r) * 16;
            // Rows before the copy are skipped one by one, since later ones may still fall inside
            // it.
            if (offset < 0)
                continue;
            if (offset >= mSize) {
                mChanged = true;
                return;
            }
            // The last row is cut at the end of the copy: at offset 32 of 40 bytes, only 8 are
            // written.
            const intptr_t room = mSize - offset;
            std::memcpy(mData + offset, values + (k * rows + r) * columns,
                        static_cast<size_t>(rowBytes < room ? rowBytes : room));
        }
    }
    mChanged = true;
}

void DX10ParameterBlock::Set(Handle handle, int count, const Quor::Matrix4* values)
{
    // The null test avoids reaching through a null pointer; write then ignores the call. Rows are
    // stored in the order of m, without transposing.
    write(handle, count, values ? values->m : nullptr, 4, 4);
}

void DX10ParameterBlock::Set(Handle handle, int count, const Quor::Matrix3* values)
{
    write(handle, count, values ? values->m : nullptr, 3, 3);
}

void DX10ParameterBlock::Set(Handle handle, int count, const Quor::Vector4* values)
{
    // The vector overloads read the array as consecutive floats, so the vector types must hold
    // their components without padding.
    write(handle, count, reinterpret_cast<const float*>(values), 1, 4);
}

void DX10ParameterBlock::Set(Handle handle, int count, const Quor::Vector3* values)
{
    write(handle, count, reinterpret_cast<const float*>(values), 1, 3);
}

void DX10ParameterBlock::Set(Handle handle, int count, const Quor::Vector2* values)
{
    write(handle, count, reinterpret_cast<const float*>(values), 1, 2);
}

void DX10ParameterBlock::Set(Handle handle, int count, const float* values)
{
    write(handle, count, values, 1, 1);
}

void DX10ParameterBlock::Set(Handle, int, const int32_t*)
{
    // The integer overloads raise whatever the arguments are, even for a null handle that the
    // float overloads would ignore.
    notImpl("Int32");
}
void DX10ParameterBlock::Set(Handle, int, const uint32_t*)
{
    notImpl("UInt32");
}
void DX10ParameterBlock::Set(Handle, int, const int16_t*)
{
    notImpl("Int16");
}
void DX10ParameterBlock::Set(Handle, int, const uint16_t*)
{
    notImpl("UInt16");
}
void DX10ParameterBlock::Set(Handle, int, const int8_t*)
{
    notImpl("Int8");
}
void DX10ParameterBlock::Set(Handle, int, const uint8_t*)
{
    notImpl("UInt8");
}

void DX10ParameterBlock::notImpl(const char* typeName)
{
    QUOR_THROW(Quor::Exception, Quor::String("ParameterBlock()::Set(): Type '") + typeName + "' not implemented");
}

void DX10ParameterBlock::Upload()
{
    if (!mChanged)
        return;
    // The null box replaces the whole buffer, as Direct3D 10 demands for constant buffers; the
    // pitches have no meaning here.
    mDevice->UpdateSubresource(mBuffer, 0, nullptr, mData, 0, 0);
    mChanged = false;
}

// The device's factory: the block of the shader's constant buffer of that name.
ParameterBlock* DX10Device::CreateParameterBlock(Shader* shader, Quor::Selector constantBufferName)
{
    DX10Shader* dx = static_cast<DX10Shader*>(shader);
    if (!dx)
        QUOR_THROW(Quor::NullPointerException);
    const int index = dx->FindConstantBuffer(constantBufferName);
    if (index < 0)
        QUOR_THROW(Quor::Exception,
                   Quor::String("No such constant buffer: ") + Quor::getSymbolFromSelector(constantBufferName));
    // Every call makes a separate block with its own copy, so two blocks for the same constant
    // buffer do not share values.
    return new DX10ParameterBlock(this, dx, index);
}

} // namespace Rastel
