#include "quor/binaryreader.h"

#include <memory>

namespace Quor {

NarrowString BinaryReader::ReadCStr(int length)
{
    // A negative count can only come from corrupt data.
    if (length < 0)
        QUOR_THROW(StreamCantReadException);
    if (length == 0)
        return NarrowString();
    // A count beyond the stream's end is a truncated file; refusing it here keeps a
    // corrupt count from allocating a huge block before the read fails.
    Stream* stream = mStream.Get();
    if (stream->CanSeek()) {
        long long remaining = static_cast<long long>(stream->GetLength()) - stream->GetPosition();
        if (length > remaining)
            QUOR_THROW(EndOfStreamException);
    }
    char small[256];
    std::unique_ptr<char[]> large;
    char* bytes = small;
    if (length > static_cast<int>(sizeof(small))) {
        large.reset(new char[static_cast<size_t>(length)]);
        bytes = large.get();
    }
    stream->ReadSafe(bytes, 1, length);
    return NarrowString(bytes, length);
}

NarrowString BinaryReader::ReadString()
{
    int length = ReadInt32();
    return ReadCStr(length);
}

} // namespace Quor
