/*
 * Ties one native buffer to a wrapper: the constructor creates it through the device, Update
 * rewrites its contents, and the destructor removes it from the device's binding record before
 * releasing it. The device is used in all three, so it must outlive its buffers.
 */
#include "rastel/dx10/buffer.h"

#include "quor/exception.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/formats.h"

namespace Rastel {

using namespace NativeGL;

DX10Buffer::DX10Buffer(DX10Device* device, BindFlags bindFlags, Usage usage, int sizeInBytes, const void* data)
    : mDevice(device), mBuffer(nullptr), mSizeInBytes(sizeInBytes), mBindFlags(bindFlags)
{
    D3D10_BUFFER_DESC desc = {};
    desc.ByteWidth = static_cast<uint32_t>(sizeInBytes);
    desc.Usage = UsageToDXUsage(usage);
    desc.BindFlags = static_cast<uint32_t>(bindFlags) & 0x7F;
    desc.CPUAccessFlags = 0;
    desc.MiscFlags = 0;

    D3D10_SUBRESOURCE_DATA initial = {};
    initial.pSysMem = data;
    // A negative size is refused here: the native layer would read it as a huge width.
    HRESULT hr = E_INVALIDARG;
    if (sizeInBytes >= 0)
        hr = mDevice->GetNativeDevice()->CreateBuffer(&desc, data ? &initial : nullptr, &mBuffer);
    if (FAILED(hr) || !mBuffer)
        QUOR_THROW_IN("Rastel::DX10Buffer::DX10Buffer", Quor::Exception, "Error creating vertex buffer");
}

DX10Buffer::~DX10Buffer()
{
    // The record holds bare pointers, so the entry must go; a later buffer at the same address
    // would otherwise look already bound.
    mDevice->GetBoundState().ClearIfBound(mBuffer);
    mBuffer->Release();
}

void DX10Buffer::Update(const void* data, int begin, int end)
{
    // The default range means the whole buffer, which the native call expresses as a null box.
    if (begin == 0 && end == -1) {
        mDevice->GetNativeDevice()->UpdateSubresource(mBuffer, 0, nullptr, data, 0, 0);
        return;
    }
    // For a buffer the box counts bytes, with right exclusive: begin 16 and end 48 rewrite 32
    // bytes, read from the start of data.
    D3D10_BOX box = {};
    box.left = static_cast<uint32_t>(begin);
    box.right = static_cast<uint32_t>(end);
    box.top = 0;
    box.bottom = 1;
    box.front = 0;
    box.back = 1;
    mDevice->GetNativeDevice()->UpdateSubresource(mBuffer, 0, &box, data, 0, 0);
}

} // namespace Rastel
