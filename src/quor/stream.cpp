/*
 * Supplies the stream interface's defaults: state and capability queries answer false, while
 * reading, writing and seeking raise, so a subclass overrides just what it supports. ReadSafe
 * relies on the virtual Read and End.
 */
#include "quor/stream.h"

namespace Quor {

void Stream::Flush() {}
void Stream::Close() {}
bool Stream::End()
{
    return false;
}
bool Stream::IsClosed()
{
    return false;
}
bool Stream::CanRead()
{
    return false;
}
bool Stream::CanWrite()
{
    return false;
}
bool Stream::CanSeek()
{
    return false;
}

int Stream::Read(void*, int, int)
{
    QUOR_THROW(StreamCantReadException);
}

int Stream::Write(const void*, int, int)
{
    QUOR_THROW(StreamCantWriteException);
}

void Stream::Seek(int, int)
{
    QUOR_THROW(StreamCantSeekException);
}

int Stream::GetPosition()
{
    QUOR_THROW(StreamCantSeekException);
}

int Stream::GetLength()
{
    QUOR_THROW(StreamCantSeekException);
}

void Stream::ReadSafe(void* destination, int elementSize, int elementCount)
{
    // A negative size or count comes from corrupt data; it can never be satisfied.
    if (elementSize < 0 || elementCount < 0)
        QUOR_THROW(StreamCantReadException);
    // Empty requests succeed without calling Read, even on an unreadable stream.
    if (elementSize == 0 || elementCount == 0)
        return;
    // If 3 of 4 elements arrive, End() decides which exception is raised.
    if (Read(destination, elementSize, elementCount) < elementCount) {
        if (End())
            QUOR_THROW(EndOfStreamException);
        QUOR_THROW(StreamCantReadException);
    }
}

} // namespace Quor
