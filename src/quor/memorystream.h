#pragma once
// A growable, write-only stream in memory, used to assemble data blocks.

#include "quor/array.h"
#include "quor/buffer.h"
#include "quor/stream.h"

namespace Quor {

class MemoryStream : public Stream {
public:
    // With a capacity above the inline 4 bytes, that many bytes are reserved at once.
    explicit MemoryStream(int initialCapacity = 4);

    bool CanWrite() override { return true; }
    // Appends the bytes, doubling the capacity once more than half of it is in use.
    int Write(const void* source, int elementSize, int elementCount) override;
    // Both are the number of bytes written.
    int GetPosition() override { return mBytes.Count(); }
    int GetLength() override { return mBytes.Count(); }

    // A new buffer holding a copy of the bytes written so far.
    Buffer* CreateBuffer() const;

    const unsigned char* GetData() const { return mBytes.GetData(); }
    int GetCapacity() const { return mBytes.Capacity(); }

private:
    Array<unsigned char, 4> mBytes;
};

} // namespace Quor
