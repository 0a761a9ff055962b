#pragma once
// Helpers shared by the stream, file system, bitmap and image tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "quor/exception.h"
#include "quor/stream.h"

namespace iotest {

inline std::string text(const Quor::String& s)
{
    std::string out;
    for (int i = 0; i < s.Length(); ++i)
        out += static_cast<char>(s.GetData()[i] & 0xFF);
    return out;
}

// Runs f and returns the exception of type E it raises; fails the test when it
// raises nothing or something else.
template <class E, class F> Quor::Exception raised(F&& f)
{
    try {
        try {
            f();
        } catch (const E& e) {
            return e;
        }
    } catch (const Quor::Exception& e) {
        ADD_FAILURE() << "other exception: " << text(e.GetMessage()) << " in " << text(e.GetFunction());
        return e;
    }
    ADD_FAILURE() << "nothing raised";
    return Quor::Exception("<nothing raised>");
}

// A path that converts to the standard and the library's narrow string.
struct Path {
    std::string s;
    operator std::string() const { return s; }
    operator Quor::NarrowString() const { return Quor::NarrowString(s.c_str()); }
    const char* c_str() const { return s.c_str(); }
};

// A fresh folder below the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nimbra-io-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data()))
            throw std::runtime_error("mkdtemp failed");
        mPath = buf.data();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(mPath, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(mPath, ec);
    }
    const std::string& path() const { return mPath; }
    Path operator/(const std::string& name) const { return Path{mPath + "/" + name}; }

    void write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        FILE* f = std::fopen((*this / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    void write(const std::string& name, const std::string& content) const
    {
        write(name, std::vector<uint8_t>(content.begin(), content.end()));
    }

private:
    std::string mPath;
};

// A readable, seekable stream over bytes in memory. It can be told to raise
// StreamCantReadException once a read reaches failAt bytes, and counts seeks.
class ByteStream : public Quor::Stream {
public:
    explicit ByteStream(std::vector<uint8_t> bytes, long failAt = -1) : mBytes(std::move(bytes)), mFailAt(failAt) {}

    bool End() override { return mAtEnd; }
    bool CanRead() override { return true; }
    bool CanSeek() override { return true; }
    int Read(void* destination, int elementSize, int elementCount) override
    {
        long want = static_cast<long>(elementSize) * elementCount;
        if (mFailAt >= 0 && mPosition + want > mFailAt)
            QUOR_THROW(Quor::StreamCantReadException);
        long left = static_cast<long>(mBytes.size()) - mPosition;
        if (left < 0)
            left = 0;
        int whole = elementSize ? static_cast<int>(std::min<long>(want, left) / elementSize) : 0;
        long n = static_cast<long>(whole) * elementSize;
        if (n > 0)
            std::memcpy(destination, mBytes.data() + mPosition, static_cast<size_t>(n));
        mPosition += n;
        if (whole < elementCount)
            mAtEnd = true;
        ++mReads;
        return whole;
    }
    void Seek(int origin, int offset) override
    {
        long base = origin == 0 ? 0 : origin == 1 ? mPosition : static_cast<long>(mBytes.size());
        mPosition = base + offset;
        mAtEnd = false;
        ++mSeeks;
    }
    int GetPosition() override { return static_cast<int>(mPosition); }
    int GetLength() override { return static_cast<int>(mBytes.size()); }

    int seeks() const { return mSeeks; }
    int reads() const { return mReads; }

private:
    std::vector<uint8_t> mBytes;
    long mFailAt;
    long mPosition = 0;
    bool mAtEnd = false;
    int mSeeks = 0;
    int mReads = 0;
};

} // namespace iotest
