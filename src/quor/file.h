#pragma once
// A stream over a buffered run-time library file.

#include <cstdio>

#include "quor/stream.h"
#include "quor/string.h"

namespace Quor {

// Bit 0: readable; bits 1 and 2: writable; 16: create anew.
enum FileMode : int {
    FileModeRead = 1,
    FileModeWrite = 2,
    FileModeReadWrite = 3,
    FileModeAppend = 4,
    FileModeReadAppend = 5,
    FileModeNew = 16,
    FileModeReadWriteNew = 19
};

// "FileModeRead" and so on; "<Unknown FileMode>" for any other value.
const char* FileModeToString(FileMode mode);

class File : public Stream {
public:
    // Opens name in mode; raises "Invalid file mode: <name>" for a mode without an
    // open-mode string and FileCantOpenException when the file cannot be opened.
    File(const NarrowString& name, FileMode mode);
    // Wraps an already open file; the File closes it when closed or destroyed.
    File(FILE* handle, bool canRead, bool canWrite);
    ~File() override;

    void Flush() override;
    void Close() override;
    bool End() override;
    bool IsClosed() override;
    bool CanRead() override;
    bool CanWrite() override;
    bool CanSeek() override;
    int Read(void* destination, int elementSize, int elementCount) override;
    int Write(const void* source, int elementSize, int elementCount) override;
    void Seek(int origin, int offset) override;
    int GetPosition() override;
    // The byte count; the position is left where it was.
    int GetLength() override;

private:
    // Last transfer direction: the C library requires a flush or seek between a
    // write and a following read (and a seek between a read and a following write).
    enum Direction : unsigned char { DirectionNone, DirectionRead, DirectionWrite };

    FILE* mHandle;
    bool mCanRead;
    bool mCanWrite;
    Direction mDirection;
};

} // namespace Quor
