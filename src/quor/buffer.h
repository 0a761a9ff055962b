#pragma once
// Blocks of bytes handed to other parts of the system.

#include <cstddef>

#include "quor/object.h"

namespace Quor {

// A block of bytes: where it starts and how long it is.
class DataAccessor : public Object {
public:
    virtual void* GetData() = 0;
    virtual int GetSizeInBytes() = 0;
};

// Owns its bytes, which live in the same run-time heap block as the object,
// directly behind it. Created only through Create.
class Buffer : public DataAccessor {
public:
    // A new buffer of sizeInBytes bytes with undefined contents (one reference for the caller).
    static Buffer* Create(int sizeInBytes);
    // A new buffer holding a copy of sizeInBytes bytes from data.
    static Buffer* Create(const void* data, int sizeInBytes);

    void* GetData() override { return mData; }
    int GetSizeInBytes() override { return mSize; }
    // Runs the destructor, then frees the whole block.
    void Delete() override;

    // Frees the block should the buffer be destroyed with delete.
    static void operator delete(void* block);

private:
    Buffer(int sizeInBytes, unsigned char* data) : mSize(sizeInBytes), mData(data) {}
    ~Buffer() override = default;

    int mSize;
    unsigned char* mData;
};

// Points at bytes it may or may not own. Owned bytes must come from the
// run-time heap allocator (malloc) and are freed with it on destruction.
class BufferPointer : public DataAccessor {
public:
    BufferPointer(void* data, int sizeInBytes, bool ownsData) : mData(data), mSize(sizeInBytes), mOwnsData(ownsData) {}
    ~BufferPointer() override;

    void* GetData() override { return mData; }
    int GetSizeInBytes() override { return mSize; }

private:
    void* mData;
    int mSize;
    bool mOwnsData;
};

} // namespace Quor
