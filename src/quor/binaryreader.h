#pragma once
// Reads little-endian values and counted narrow texts; every read goes through
// Stream::ReadSafe, so a short file ends in EndOfStreamException or
// StreamCantReadException.

#include <cstdint>
#include <type_traits>

#include "quor/streamreader.h"
#include "quor/string.h"

namespace Quor {

class BinaryReader : public StreamReader {
public:
    explicit BinaryReader(Stream* stream) : StreamReader(stream) {}

    uint8_t ReadUInt8() { return Read<uint8_t>(); }
    int16_t ReadInt16() { return Read<int16_t>(); }
    uint16_t ReadUInt16() { return Read<uint16_t>(); }
    int32_t ReadInt32() { return Read<int32_t>(); }
    uint32_t ReadUInt32() { return Read<uint32_t>(); }
    float ReadFloat() { return Read<float>(); }
    double ReadDouble() { return Read<double>(); }

    // Any plain value of fixed size, its bytes copied as stored (the machine's
    // own order, little-endian).
    template <class T> T Read()
    {
        static_assert(std::is_trivially_copyable<T>::value, "plain values only");
        T value;
        mStream->ReadSafe(&value, static_cast<int>(sizeof(T)), 1);
        return value;
    }
    // Exactly sizeInBytes bytes into destination.
    void ReadBytes(void* destination, int sizeInBytes) { mStream->ReadSafe(destination, 1, sizeInBytes); }

    // A narrow string of exactly length bytes (no terminator is read).
    NarrowString ReadCStr(int length);
    // A signed 32-bit byte count followed by that many bytes.
    NarrowString ReadString();
};

} // namespace Quor
