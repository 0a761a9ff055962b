/*
 * Places a buffer object and its bytes in one malloc block, so a single free releases both.
 */
#include "quor/buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Quor {

Buffer* Buffer::Create(int sizeInBytes)
{
    if (sizeInBytes < 0)
        QUOR_THROW(Exception, "Invalid buffer size");
    void* block = std::malloc(sizeof(Buffer) + static_cast<size_t>(sizeInBytes));
    if (!block)
        throw std::bad_alloc();
    // The bytes start right after the object, so mData must not be freed by itself.
    unsigned char* data = static_cast<unsigned char*>(block) + sizeof(Buffer);
    return ::new (block) Buffer(sizeInBytes, data);
}

Buffer* Buffer::Create(const void* data, int sizeInBytes)
{
    Buffer* buffer = Create(sizeInBytes);
    if (sizeInBytes > 0)
        std::memcpy(buffer->mData, data, static_cast<size_t>(sizeInBytes));
    return buffer;
}

void Buffer::Delete()
{
    // free runs no destructor, so it has to be called explicitly first.
    this->~Buffer();
    std::free(this);
}

void Buffer::operator delete(void* block)
{
    std::free(block);
}

BufferPointer::~BufferPointer()
{
    if (mOwnsData)
        std::free(mData);
}

} // namespace Quor
