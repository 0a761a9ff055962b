// Shared pieces of the graphics layer's tests: a readable stream over bytes, a
// writer of program files, devices on the recording backend and on headless GL,
// and checks of raised exceptions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d10/d3d10.h"
#include "platform/d3d10/recording.h"
#include "quor/exception.h"
#include "quor/selector.h"
#include "quor/stream.h"
#include "rastel/dx10/device.h"

namespace rat {

// A seekable, read-only stream over a copy of some bytes.
class ByteStream : public Quor::Stream {
public:
    // The end flag starts false even for an empty vector, since it is set by a read that falls
    // short and not by the position.
    explicit ByteStream(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)), mPos(0), mEnd(false) {}

    bool CanRead() override { return true; }
    bool CanSeek() override { return true; }
    bool End() override { return mEnd; }
    // Counts whole elements: with 10 bytes left, elementSize 4 and elementCount 3, it copies 2
    // elements, returns 2, sets the end flag and leaves the last 2 bytes unread. A read that
    // exactly drains the stream does not set the flag; the next one does.
    int Read(void* destination, int elementSize, int elementCount) override
    {
        // Besides rejecting empty requests, this keeps the division below from dividing by zero.
        if (elementSize <= 0 || elementCount <= 0)
            return 0;
        size_t available = (mBytes.size() - mPos) / static_cast<size_t>(elementSize);
        size_t n = std::min(available, static_cast<size_t>(elementCount));
        if (n < static_cast<size_t>(elementCount))
            mEnd = true;
        if (n > 0)
            std::memcpy(destination, mBytes.data() + mPos, n * static_cast<size_t>(elementSize));
        mPos += n * static_cast<size_t>(elementSize);
        return static_cast<int>(n);
    }
    void Seek(int origin, int offset) override
    {
        // Any origin other than SeekBegin and SeekCurrent counts from the end.
        long base = origin == Quor::SeekBegin ? 0 : origin == Quor::SeekCurrent ? long(mPos) : long(mBytes.size());
        // Clamping to 0..size keeps mPos from passing the end; otherwise the unsigned subtraction
        // in Read would wrap to a huge count.
        mPos = static_cast<size_t>(std::max(0L, std::min(long(mBytes.size()), base + offset)));
        // A seek clears the flag even when it lands on the end, so End() turns true again only
        // after another short read.
        mEnd = false;
    }
    int GetPosition() override { return static_cast<int>(mPos); }
    int GetLength() override { return static_cast<int>(mBytes.size()); }

private:
    std::vector<uint8_t> mBytes;
    size_t mPos;
    bool mEnd;
};

// Little-endian writer of the program file's fields.
class FileWriter {
public:
    // The writers return the object so that calls chain in file order; raw bytes go out with no
    // length in front of them.
    FileWriter& bytes(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
        return *this;
    }
    FileWriter& text(const std::string& s) { return bytes(s.data(), s.size()); }
    FileWriter& i32(int32_t v)
    {
        // Lowest byte first, whatever the host's byte order: 258 becomes 02 01 00 00. The cast to
        // unsigned makes negative values shift as plain bits, so -1 becomes four FF bytes.
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    FileWriter& u8(uint8_t v)
    {
        out.push_back(v);
        return *this;
    }
    // A byte count and then the characters, with no terminator: "ab" takes 6 bytes.
    FileWriter& str(const std::string& s) { return i32(static_cast<int32_t>(s.size())).text(s); }
    FileWriter& append(const std::vector<uint8_t>& v) { return bytes(v.data(), v.size()); }

    std::vector<uint8_t> out;
};

struct VariableRecord {
    int32_t offset, extent;
    std::string name;
};
struct ConstantBufferRecord {
    std::string name;
    int32_t size;
    std::vector<VariableRecord> variables;
};
struct ResourceRecord {
    uint8_t type;
    int32_t bindPoint, bindCount;
    std::string name;
};
struct ShaderRecord {
    // Four bytes of value 1 unless a test sets its own, so the bytecode block of a default record
    // is not empty.
    std::vector<uint8_t> bytecode = std::vector<uint8_t>(4, 1);
    std::vector<ConstantBufferRecord> constantBuffers;
    std::vector<ResourceRecord> resources;
};

// Each table is preceded by its element count, so an empty table still takes 4 bytes. A default
// record is 31 bytes: 15 for the tag, 4 + 4 for the bytecode and its size, and 4 for each of the
// two zero counts.
inline std::vector<uint8_t> shaderRecord(const ShaderRecord& s)
{
    FileWriter w;
    w.text("RS4_DX10_SHADER").i32(static_cast<int32_t>(s.bytecode.size())).append(s.bytecode);
    w.i32(static_cast<int32_t>(s.constantBuffers.size()));
    for (const ConstantBufferRecord& cb : s.constantBuffers) {
        w.str(cb.name).i32(cb.size).i32(static_cast<int32_t>(cb.variables.size()));
        for (const VariableRecord& v : cb.variables)
            w.i32(v.offset).i32(v.extent).str(v.name);
    }
    w.i32(static_cast<int32_t>(s.resources.size()));
    for (const ResourceRecord& r : s.resources) {
        w.u8(r.type);
        // A record of type 2 is its type byte alone; its bind point, bind count and name are not
        // written even if they are set.
        if (r.type != 2)
            w.i32(r.bindPoint).i32(r.bindCount).str(r.name);
    }
    return w.out;
}

// A program file; a null geometry or pixel record writes a zero flag.
inline std::vector<uint8_t> programFile(const ShaderRecord& vs, const ShaderRecord* gs, const ShaderRecord* ps)
{
    FileWriter w;
    w.text("RS_DX10_PROGRAM").append(shaderRecord(vs));
    // The flag byte is followed by a record only when it is 1. With both pointers null and a
    // default vertex record the file is 15 + 31 + 2 = 48 bytes.
    w.u8(gs ? 1 : 0);
    if (gs)
        w.append(shaderRecord(*gs));
    w.u8(ps ? 1 : 0);
    if (ps)
        w.append(shaderRecord(*ps));
    return w.out;
}

// Runs f and checks that it raises a Quor::Exception with that message and function.
inline void expectRaise(const std::function<void()>& f, const std::string& message, const std::string& function)
{
    try {
        f();
        // Reached only when f returns normally. The failure is not fatal, so the calling test goes
        // on. An exception of another type is not caught here and leaves the function.
        ADD_FAILURE() << "no exception; expected \"" << message << "\"";
    } catch (const Quor::Exception& e) {
        EXPECT_EQ(std::string(Quor::NarrowString(e.GetMessage()).GetData()), message);
        // An empty function name means that the caller checks the message alone.
        if (!function.empty()) {
            EXPECT_EQ(std::string(Quor::NarrowString(e.GetFunction()).GetData()), function);
        }
    }
}

inline std::string narrow(const Quor::String& s)
{
    // The std::string copies the characters before the temporary NarrowString is destroyed at the
    // end of the statement.
    return std::string(Quor::NarrowString(s).GetData());
}

// A device on the recording backend.
class MockDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { NativeGL::UseRecordingBackend(&recorder); }
    void TearDown() override
    {
        // The device is let go while the recorder is still the backend; the recorder is
        // uninstalled afterwards, before the fixture destroys it.
        device = nullptr;
        NativeGL::UseRecordingBackend(nullptr);
    }
    // The fixture's member holds the device, so callers get a borrowed pointer. A second call
    // replaces the device held from the first.
    Rastel::DX10Device* makeDevice(int width = 64, int height = 32)
    {
        device = static_cast<Rastel::DX10Device*>(Rastel::CreateGraphicsDevice(width, height));
        return device.GetPointer();
    }

    NativeGL::Recorder recorder;
    Quor::Managed<Rastel::DX10Device> device;
};

} // namespace rat

namespace rat {

// A headless device on OpenGL whose GL debug output fails the test on any error.
class GLDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NativeGL::UseRecordingBackend(nullptr);
        try {
            device = static_cast<Rastel::DX10Device*>(Rastel::CreateGraphicsDevice(64, 32));
        } catch (const Quor::Exception& e) {
            // FAIL returns from SetUp, so the callback is not installed on a null device.
            // GoogleTest then skips the test body but still runs TearDown.
            FAIL() << narrow(e.GetMessage()) << ": " << NativeGL::GetLastDeviceError();
        }
        // The lambda captures the fixture, so it must be removed before the fixture goes away;
        // TearDown does that. Messages that are not errors are dropped.
        NativeGL::SetDebugCallback(device->GetNativeDevice(), [this](const NativeGL::DebugMessage& m) {
            if (m.isError)
                errors.push_back(m.text);
        });
    }
    void TearDown() override
    {
        if (device.IsNull())
            return;
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty vector.
        EXPECT_TRUE(errors.empty()) << "GL error: " << errors.front();
        EXPECT_EQ(NativeGL::PollGLError(device->GetNativeDevice()), 0u);
        NativeGL::SetDebugCallback(device->GetNativeDevice(), nullptr);
        device = nullptr;
    }
    NativeGL::ID3D10Device* native() const { return device->GetNativeDevice(); }
    // A failed readback is reported without stopping the test, and the caller still gets the
    // vector. Pass a layout to learn how the subresource is arranged.
    std::vector<uint8_t> read(NativeGL::ID3D10Resource* resource, int subresource,
                              NativeGL::SubresourceLayout* layout = nullptr)
    {
        std::vector<uint8_t> data;
        EXPECT_EQ(NativeGL::ReadSubresource(native(), resource, static_cast<uint32_t>(subresource), data, layout),
                  NativeGL::S_OK);
        return data;
    }

    Quor::Managed<Rastel::DX10Device> device;
    std::vector<std::string> errors;
};

} // namespace rat
