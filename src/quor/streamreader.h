#pragma once
// Readers and writers over a stream; each holds one reference to its stream.

#include "quor/stream.h"

namespace Quor {

class StreamReader : public Object {
public:
    // Retains stream; raises NullPointerException when it is null and
    // StreamCantReadException when it is not readable.
    explicit StreamReader(Stream* stream);

    Stream* GetStream() const { return mStream.Get(); }

protected:
    Local<Stream> mStream;
};

class StreamWriter : public Object {
public:
    // Retains stream; raises NullPointerException when it is null and
    // StreamCantWriteException when it is not writable.
    explicit StreamWriter(Stream* stream);

    Stream* GetStream() const { return mStream.Get(); }
    // Writes all sizeInBytes bytes or raises StreamCantWriteException.
    void Write(const void* data, int sizeInBytes);
    // Writes the text without its terminator.
    void Write(const char* text);
    void Flush() { mStream->Flush(); }

protected:
    Local<Stream> mStream;
};

} // namespace Quor
