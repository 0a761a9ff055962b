/*
 * Wraps a C library FILE as a stream that owns its handle and reports failures as exceptions. A
 * null handle means closed, and the operations that need an open file check for it first. Read and
 * Write record the transfer direction, because the C library needs a flush or a reposition when it
 * changes. Seek and GetLength reposition the file themselves and so clear the recorded direction.
 */
#include "quor/file.h"

#include <climits>
#include <sys/stat.h>

namespace Quor {

const char* FileModeToString(FileMode mode)
{
    switch (mode) {
    case FileModeRead:
        return "FileModeRead";
    case FileModeWrite:
        return "FileModeWrite";
    case FileModeReadWrite:
        return "FileModeReadWrite";
    case FileModeAppend:
        return "FileModeAppend";
    case FileModeReadAppend:
        return "FileModeReadAppend";
    case FileModeNew:
        return "FileModeNew";
    case FileModeReadWriteNew:
        return "FileModeReadWriteNew";
    }
    return "<Unknown FileMode>";
}

namespace {

// The run-time open mode of each mode, null for modes that cannot be opened.
// "e" keeps the descriptor from leaking into child processes.
const char* openModeOf(FileMode mode)
{
    switch (mode) {
    case FileModeRead:
        return "rbe";
    case FileModeWrite:
        return "wbe";
    case FileModeReadWrite:
        return "r+be";
    case FileModeAppend:
        return "abe";
    case FileModeReadAppend:
        return "a+be";
    case FileModeReadWriteNew:
        return "w+be";
    // FileModeNew alone ends up here, as does any value outside the enumeration, and the
    // constructor then raises before opening anything.
    default:
        return nullptr;
    }
}

} // namespace

File::File(const NarrowString& name, FileMode mode)
    : mHandle(nullptr), mCanRead(false), mCanWrite(false), mDirection(DirectionNone)
{
    const char* openMode = openModeOf(mode);
    if (!openMode)
        QUOR_THROW(Exception, String("Invalid file mode: ") + FileModeToString(mode));
    FILE* handle = std::fopen(name.GetData(), openMode);
    if (!handle)
        QUOR_THROW(FileCantOpenException, name);
    // A folder opens as a file on this platform but cannot be read; refuse it here.
    struct stat info;
    if (fstat(fileno(handle), &info) != 0 || S_ISDIR(info.st_mode)) {
        // The destructor doesn't run when a constructor throws, so the handle has to be closed by
        // hand.
        std::fclose(handle);
        QUOR_THROW(FileCantOpenException, name);
    }
    mHandle = handle;
    // Bit 0 grants reading, bits 1 and 2 writing. FileModeReadWriteNew is 19 = 16 + 2 + 1, so it
    // gets both; FileModeAppend is 4 and gets writing only.
    mCanRead = (mode & 1) != 0;
    mCanWrite = (mode & 6) != 0;
}

File::File(FILE* handle, bool canRead, bool canWrite)
    : mHandle(handle), mCanRead(canRead), mCanWrite(canWrite), mDirection(DirectionNone)
{
    if (!handle)
        QUOR_THROW(NullPointerException);
}

File::~File()
{
    if (mHandle)
        std::fclose(mHandle);
}

void File::Flush()
{
    if (!mHandle)
        QUOR_THROW(StreamClosedException);
    if (std::fflush(mHandle) != 0)
        QUOR_THROW(StreamCantWriteException);
    mDirection = DirectionNone;
}

void File::Close()
{
    if (!mHandle)
        QUOR_THROW(StreamClosedException);
    FILE* handle = mHandle;
    // Cleared before fclose, so the file counts as closed even if the call below raises, and the
    // destructor won't close the handle twice.
    mHandle = nullptr;
    // Closing writes out buffered data; a failure there is a lost write.
    if (std::fclose(handle) != 0 && mCanWrite)
        QUOR_THROW(StreamCantWriteException);
}

bool File::End()
{
    if (!mHandle)
        QUOR_THROW(StreamClosedException);
    // Becomes true only after a read has run into the end; standing exactly at the end isn't
    // enough.
    return std::feof(mHandle) != 0;
}

bool File::IsClosed()
{
    return mHandle == nullptr;
}
bool File::CanRead()
{
    return mHandle && mCanRead;
}
bool File::CanWrite()
{
    return mHandle && mCanWrite;
}
bool File::CanSeek()
{
    return mHandle != nullptr;
}

int File::Read(void* destination, int elementSize, int elementCount)
{
    if (!mHandle)
        QUOR_THROW(StreamClosedException);
    if (!mCanRead || elementSize < 0 || elementCount < 0)
        QUOR_THROW(StreamCantReadException);
    if (mDirection == DirectionWrite)
        std::fflush(mHandle);
    mDirection = DirectionRead;
    // Counts whole elements, not bytes: with 10 bytes left, elements of 4 bytes and a count of 3,
    // the result is 2. A short count isn't raised as an exception.
    return static_cast<int>(
        std::fread(destination, static_cast<size_t>(elementSize), static_cast<size_t>(elementCount), mHandle));
}

int File::Write(const void* source, int elementSize, int elementCount)
{
    if (!mHandle)
        QUOR_THROW(StreamClosedException);
    if (!mCanWrite || elementSize < 0 || elementCount < 0)
        QUOR_THROW(StreamCantWriteException);
    // Seeking by zero keeps the position but satisfies the C library's rule for changing from
    // reading to writing.
    if (mDirection == DirectionRead)
        std::fseek(mHandle, 0, SEEK_CUR);
    mDirection = DirectionWrite;
    // The data may still sit in the buffer, so a full count doesn't prove that it was written out;
    // a later Flush or Close can still raise.
    return static_cast<int>(
        std::fwrite(source, static_cast<size_t>(elementSize), static_cast<size_t>(elementCount), mHandle));
}

void File::Seek(int origin, int offset)
{
    if (!mHandle)
        QUOR_THROW(StreamClosedException);
    int whence;
    switch (origin) {
    case 0:
        whence = SEEK_SET;
        break;
    case 1:
        whence = SEEK_CUR;
        break;
    case 2:
        whence = SEEK_END;
        break;
    default:
        QUOR_THROW(StreamCantSeekException);
    }
    // The offset may be negative: origin 2 with offset -4 lands four bytes before the end.
    if (std::fseek(mHandle, offset, whence) != 0)
        QUOR_THROW(StreamCantSeekException);
    mDirection = DirectionNone;
}

int File::GetPosition()
{
    if (!mHandle)
        QUOR_THROW(StreamClosedException);
    long position = std::ftell(mHandle);
    // ftell gives -1 where there is no position, as on a pipe; positions beyond the int range are
    // refused rather than truncated.
    if (position < 0 || position > INT_MAX)
        QUOR_THROW(StreamCantSeekException);
    return static_cast<int>(position);
}

int File::GetLength()
{
    if (!mHandle)
        QUOR_THROW(StreamClosedException);
    long position = std::ftell(mHandle);
    if (position < 0)
        QUOR_THROW(StreamCantSeekException);
    // Stays -1 if the seek to the end fails, so one check below covers both steps.
    long length = -1;
    if (std::fseek(mHandle, 0, SEEK_END) == 0)
        length = std::ftell(mHandle);
    // Restored before any exception is raised, so a length too large for int still leaves the
    // position where it was.
    bool restored = std::fseek(mHandle, position, SEEK_SET) == 0;
    mDirection = DirectionNone;
    if (length < 0 || length > INT_MAX || !restored)
        QUOR_THROW(StreamCantSeekException);
    return static_cast<int>(length);
}

} // namespace Quor
