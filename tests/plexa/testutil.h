#pragma once
// Shared helpers of the scene-format tests: an in-memory stream and readers
// over writer output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plexa/psg/reader.h"
#include "psg/writer.h"
#include "quor/exception.h"

namespace plexatest {

// A readable stream over bytes in memory, seekable or not. A non-seekable one
// cannot tell its length, so the reader has to find a short file by reading.
class ByteStream : public Quor::Stream {
public:
    ByteStream(std::vector<uint8_t> bytes, bool seekable) : mBytes(std::move(bytes)), mSeekable(seekable) {}

    bool End() override { return mAtEnd; }
    bool CanRead() override { return true; }
    bool CanSeek() override { return mSeekable; }
    int Read(void* destination, int elementSize, int elementCount) override
    {
        const size_t want = static_cast<size_t>(elementSize) * static_cast<size_t>(elementCount);
        const size_t left = mBytes.size() - mPosition;
        const size_t whole = elementSize > 0 ? std::min(want, left) / static_cast<size_t>(elementSize) : 0;
        const size_t n = whole * static_cast<size_t>(elementSize);
        if (n > 0)
            std::memcpy(destination, mBytes.data() + mPosition, n);
        mPosition += n;
        if (whole < static_cast<size_t>(elementCount))
            mAtEnd = true;
        mLargestRead = std::max(mLargestRead, want);
        return static_cast<int>(whole);
    }
    int GetPosition() override
    {
        if (!mSeekable)
            QUOR_THROW(Quor::StreamCantSeekException);
        return static_cast<int>(mPosition);
    }
    int GetLength() override
    {
        if (!mSeekable)
            QUOR_THROW(Quor::StreamCantSeekException);
        return static_cast<int>(mBytes.size());
    }

    size_t Position() const { return mPosition; }
    // The largest number of bytes asked for in one read.
    size_t LargestRead() const { return mLargestRead; }

private:
    std::vector<uint8_t> mBytes;
    bool mSeekable;
    size_t mPosition = 0;
    bool mAtEnd = false;
    size_t mLargestRead = 0;
};

// Reads a whole scene from bytes; the caller owns the scene.
inline Quor::Local<Plexa::Psg::Scene> readScene(const std::vector<uint8_t>& bytes, bool seekable = true)
{
    Quor::Local<ByteStream> stream(new ByteStream(bytes, seekable));
    Quor::Local<Plexa::Psg::Reader> reader(new Plexa::Psg::Reader(stream.Get()));
    return Quor::Local<Plexa::Psg::Scene>(reader->ReadScene());
}

inline Quor::Local<Plexa::Psg::Scene> readScene(const PsgWriter::Scene& scene, bool seekable = true)
{
    return readScene(scene.Write(), seekable);
}

inline std::string narrow(const Quor::String& s)
{
    std::string out;
    for (int i = 0; i < s.Length(); ++i)
        out.push_back(static_cast<char>(s[i] & 0xFF));
    return out;
}

// What reading the bytes raised: "message @ function", or "" when it read cleanly.
inline std::string readError(const std::vector<uint8_t>& bytes, bool seekable = true)
{
    try {
        readScene(bytes, seekable);
    } catch (const Quor::Exception& e) {
        return narrow(e.GetMessage()) + " @ " + narrow(e.GetFunction());
    }
    return "";
}

// The message alone.
inline std::string readMessage(const std::vector<uint8_t>& bytes, bool seekable = true)
{
    std::string e = readError(bytes, seekable);
    return e.substr(0, e.find(" @ "));
}

// "PSG" 0 2, then the given bytes.
inline std::vector<uint8_t> withHeader(const std::vector<uint8_t>& rest)
{
    std::vector<uint8_t> out(5 + rest.size());
    const uint8_t header[5] = {'P', 'S', 'G', 0, 2};
    std::memcpy(out.data(), header, 5);
    if (!rest.empty())
        std::memcpy(out.data() + 5, rest.data(), rest.size());
    return out;
}

inline Quor::String wide(const char* text)
{
    return Quor::String(text);
}

// A mesh with one vertex buffer of positions (stride 12) and 16-bit indices.
inline PsgWriter::Mesh triangleMesh(int vertices = 3)
{
    PsgWriter::Mesh m;
    m.VertexCount = vertices;
    m.AddAttribute("POSITION", 3, PsgWriter::Format::RGB32Float, 0, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(vertices) * 12);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    m.AddVertexBuffer(12, bytes);
    std::vector<uint32_t> indices;
    for (int i = 0; i < vertices; ++i)
        indices.push_back(static_cast<uint32_t>(vertices - 1 - i));
    m.SetIndices(indices, 2);
    return m;
}

} // namespace plexatest
