/*
 * Binds a fixed set of buffers and byte offsets as Direct3D 10 stream-output targets, holding a
 * native reference on each non-null buffer from construction to destruction.
 */
#include "rastel/dx10/streamoutput.h"

#include "rastel/dx10/buffer.h"
#include "rastel/dx10/device.h"

using namespace NativeGL;

namespace Rastel {

DX10StreamOutput::DX10StreamOutput(DX10Device* device, int count, Buffer* const* buffers, const uint32_t* offsets)
    : mDevice(device)
{
    for (int i = 0; i < count; ++i) {
        ID3D10Buffer* native =
            buffers && buffers[i] ? static_cast<DX10Buffer*>(buffers[i])->GetNativeBuffer() : nullptr;
        if (native)
            native->AddRef();
        // A null is added too, so buffer i and offset i keep describing slot i.
        mBuffers.Add(native);
        mOffsets.Add(offsets ? offsets[i] : 0u);
    }
}

DX10StreamOutput::~DX10StreamOutput()
{
    // The bound state is dealt with first, while the native buffers are still referenced.
    mDevice->GetBoundState().ClearIfBound(this);
    for (int i = 0; i < mBuffers.Count(); ++i)
        if (mBuffers[i])
            mBuffers[i]->Release();
}

void DX10StreamOutput::Bind()
{
    mDevice->GetNativeDevice()->SOSetTargets(static_cast<uint32_t>(mBuffers.Count()), mBuffers.GetData(),
                                             mOffsets.GetData());
}

StreamOutput* DX10Device::CreateStreamOutput(int count, Buffer* const* buffers, const uint32_t* offsets)
{
    return new DX10StreamOutput(this, count, buffers, offsets);
}

} // namespace Rastel
