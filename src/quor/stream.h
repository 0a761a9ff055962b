#pragma once
// Abstract byte stream: the single interface all file input goes through.

#include "quor/object.h"

namespace Quor {

// Seek origins.
enum SeekOrigin { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };

class Stream : public Object {
public:
    virtual void Flush();
    virtual void Close();
    // True once the stream has hit the end of its data.
    virtual bool End();
    virtual bool IsClosed();
    virtual bool CanRead();
    virtual bool CanWrite();
    virtual bool CanSeek();
    // Reads up to elementCount elements of elementSize bytes; returns the whole elements read.
    virtual int Read(void* destination, int elementSize, int elementCount);
    // Writes elementCount elements of elementSize bytes; returns the elements written.
    virtual int Write(const void* source, int elementSize, int elementCount);
    // origin: 0 from the beginning, 1 from the current position, 2 from the end.
    virtual void Seek(int origin, int offset);
    virtual int GetPosition();
    virtual int GetLength();

    // Reads exactly elementCount elements or raises: EndOfStreamException when the
    // stream is at its end, StreamCantReadException otherwise.
    void ReadSafe(void* destination, int elementSize, int elementCount);
};

// Returns p after adding a reference to it (null stays null); for holders that
// retain an object handed to them.
template <class T> inline T* retainedOrNull(T* p)
{
    if (p)
        p->Retain();
    return p;
}

} // namespace Quor
