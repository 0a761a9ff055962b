/*
 * Appends each write to one byte array, rejecting negative sizes and totals above INT_MAX before
 * touching it, and turns the collected bytes into a buffer on request.
 */
#include "quor/memorystream.h"

#include <climits>
#include <cstring>

namespace Quor {

MemoryStream::MemoryStream(int initialCapacity)
{
    if (initialCapacity > 4)
        mBytes.Reserve(initialCapacity);
}

int MemoryStream::Write(const void* source, int elementSize, int elementCount)
{
    if (elementSize < 0 || elementCount < 0)
        QUOR_THROW(StreamCantWriteException);
    const long long held = mBytes.Count();
    const long long needed = held + static_cast<long long>(elementSize) * elementCount;
    if (needed > INT_MAX)
        QUOR_THROW(StreamCantWriteException);
    const int capacity = mBytes.Capacity();
    // The test looks at the bytes held before this write: with 3 of 4 in use the capacity becomes
    // 8. The second condition keeps 2 * capacity within int.
    if (held > capacity / 2 && capacity <= INT_MAX / 2)
        mBytes.Reserve(2 * capacity);
    // Resize reserves exactly the needed bytes when the doubled block is still too small.
    mBytes.Resize(static_cast<int>(needed));
    // An empty write never reads source.
    if (needed > held)
        std::memcpy(mBytes.GetData() + held, source, static_cast<size_t>(needed - held));
    return elementCount;
}

Buffer* MemoryStream::CreateBuffer() const
{
    return Buffer::Create(mBytes.GetData(), mBytes.Count());
}

} // namespace Quor
