/*
 * Binds readers and writers to a stream whose direction is checked once, at construction;
 * retainedOrNull lets null through so that the Local member raises for it first.
 */
#include "quor/streamreader.h"

#include <cstring>

namespace Quor {

StreamReader::StreamReader(Stream* stream) : mStream(retainedOrNull(stream))
{
    if (!mStream->CanRead())
        QUOR_THROW(StreamCantReadException);
}

StreamWriter::StreamWriter(Stream* stream) : mStream(retainedOrNull(stream))
{
    if (!mStream->CanWrite())
        QUOR_THROW(StreamCantWriteException);
}

void StreamWriter::Write(const void* data, int sizeInBytes)
{
    // Sizes of zero or less write nothing and succeed.
    if (sizeInBytes > 0 && mStream->Write(data, 1, sizeInBytes) != sizeInBytes)
        QUOR_THROW(StreamCantWriteException);
}

void StreamWriter::Write(const char* text)
{
    if (text)
        Write(text, static_cast<int>(std::strlen(text)));
}

} // namespace Quor
