#pragma once
// Vertex and index buffers over native buffers.

#include "platform/d3d10/d3d10.h"
#include "rastel/buffer.h"

namespace Rastel {

class DX10Device;

class DX10Buffer : public Buffer {
public:
    // The native buffer: byte width sizeInBytes, the translated usage, bindFlags
    // masked to the native bits, initial contents from data when not null. Raises
    // "Error creating vertex buffer" when the native buffer cannot be made.
    DX10Buffer(DX10Device* device, BindFlags bindFlags, Usage usage, int sizeInBytes, const void* data);
    ~DX10Buffer() override;

    void Update(const void* data, int begin = 0, int end = -1) override;

    NativeGL::ID3D10Buffer* GetNativeBuffer() const { return mBuffer; }
    int GetSizeInBytes() const { return mSizeInBytes; }
    BindFlags GetBindFlags() const { return mBindFlags; }

private:
    DX10Device* mDevice;
    NativeGL::ID3D10Buffer* mBuffer;
    int mSizeInBytes;
    BindFlags mBindFlags;
};

} // namespace Rastel
