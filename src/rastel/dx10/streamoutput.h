#pragma once
// A stream output over native buffers, each held by one native reference, with one
// byte offset per buffer.

#include <cstdint>

#include "platform/d3d10/d3d10.h"
#include "quor/array.h"
#include "rastel/buffer.h"
#include "rastel/streamoutput.h"

namespace Rastel {

class DX10Device;

class DX10StreamOutput : public StreamOutput {
public:
    // offsets may be null (every offset 0); null buffers leave their slot empty.
    DX10StreamOutput(DX10Device* device, int count, Buffer* const* buffers, const uint32_t* offsets);
    ~DX10StreamOutput() override;

    // Sets the stream-output targets on the native device.
    void Bind();

    int GetCount() const { return mBuffers.Count(); }
    NativeGL::ID3D10Buffer* GetNativeBuffer(int i) const { return mBuffers.Get(i); }
    uint32_t GetOffset(int i) const { return mOffsets.Get(i); }

private:
    DX10Device* mDevice;
    Quor::Array<NativeGL::ID3D10Buffer*, 4> mBuffers;
    Quor::Array<uint32_t, 4> mOffsets;
};

} // namespace Rastel
