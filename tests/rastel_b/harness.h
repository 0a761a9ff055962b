// Pieces shared by the draw-call tests: program files written in the test (by
// hand for the recording backend, compiled from HLSL for OpenGL), devices on both
// backends, and checks of raised exceptions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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
#include "rastel/dx10/drawcall.h"
#include "rastel/dx10/program.h"

namespace rbt {

// A read-only stream over a copy of some bytes.
class ReadStream : public Quor::Stream {
public:
    explicit ReadStream(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}
    bool CanRead() override { return true; }
    bool End() override { return mEnd; }
    // Counts in whole elements and never splits one. With 10 bytes left, elementSize 4 and
    // elementCount 3, two elements fit, so 8 bytes are copied, 2 is returned and the last 2 bytes
    // stay unread.
    int Read(void* destination, int elementSize, int elementCount) override
    {
        // Must come before the division below, which would otherwise divide by zero. It leaves the
        // position and the end flag as they were.
        if (elementSize <= 0 || elementCount <= 0)
            return 0;
        const size_t available = (mBytes.size() - mPos) / static_cast<size_t>(elementSize);
        const size_t n = std::min(available, static_cast<size_t>(elementCount));
        // The flag goes up on a short read, not on reaching the last byte: reading exactly what is
        // left keeps End() false until the next request.
        mEnd = n < static_cast<size_t>(elementCount);
        std::memcpy(destination, mBytes.data() + mPos, n * static_cast<size_t>(elementSize));
        mPos += n * static_cast<size_t>(elementSize);
        return static_cast<int>(n);
    }
    int GetPosition() override { return static_cast<int>(mPos); }
    int GetLength() override { return static_cast<int>(mBytes.size()); }

private:
    std::vector<uint8_t> mBytes;
    size_t mPos = 0;
    bool mEnd = false;
};

struct Variable {
    int32_t offset;
    std::string name;
};
struct ConstantBuffer {
    std::string name;
    int32_t size;
    std::vector<Variable> variables;
};
struct ShaderResource {
    uint8_t type; // 0 sampler, 1 texture
    int32_t bindPoint, bindCount;
    std::string name;
};
// One shader record; the bytecode is opaque to the recording backend.
struct ShaderDef {
    std::vector<ConstantBuffer> constantBuffers;
    std::vector<ShaderResource> resources;
    std::vector<uint8_t> bytecode = {'x'};
};

class Writer {
public:
    void bytes(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    void text(const std::string& s) { bytes(s.data(), s.size()); }
    // Writes the low byte first whatever the host's byte order, so 0x01020304 goes out as 04 03 02
    // 01. The cast to unsigned keeps the shift well defined for negative values.
    void i32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    }
    // The length goes in front and no terminator follows, so an empty string is four zero bytes.
    void str(const std::string& s)
    {
        i32(static_cast<int32_t>(s.size()));
        text(s);
    }
    // The order is fixed: tag, bytecode, constant buffers with their variables, then resources.
    // Each list is preceded by its count, so an empty list still writes a zero.
    void shader(const ShaderDef& s)
    {
        text("RS4_DX10_SHADER");
        i32(static_cast<int32_t>(s.bytecode.size()));
        bytes(s.bytecode.data(), s.bytecode.size());
        i32(static_cast<int32_t>(s.constantBuffers.size()));
        for (const ConstantBuffer& cb : s.constantBuffers) {
            str(cb.name);
            i32(cb.size);
            i32(static_cast<int32_t>(cb.variables.size()));
            for (const Variable& v : cb.variables) {
                i32(v.offset);
                // Written alike for every variable; Variable has no field for it, so a test cannot
                // vary it.
                i32(16);
                str(v.name);
            }
        }
        i32(static_cast<int32_t>(s.resources.size()));
        for (const ShaderResource& r : s.resources) {
            out.push_back(r.type);
            i32(r.bindPoint);
            i32(r.bindCount);
            str(r.name);
        }
    }
    std::vector<uint8_t> out;
};

// The vertex record is mandatory. The geometry and pixel records each follow a presence byte, and
// a null pointer writes just the 0 byte.
inline std::vector<uint8_t> programFile(const ShaderDef& vs, const ShaderDef* gs, const ShaderDef* ps)
{
    Writer w;
    w.text("RS_DX10_PROGRAM");
    w.shader(vs);
    w.out.push_back(gs ? 1 : 0);
    if (gs)
        w.shader(*gs);
    w.out.push_back(ps ? 1 : 0);
    if (ps)
        w.shader(*ps);
    return w.out;
}

// The stream lives only for the duration of the load. Callers put the returned pointer straight
// into a Managed handle.
inline Rastel::DX10Program* loadProgram(Rastel::GraphicsDevice* device, const std::vector<uint8_t>& file)
{
    ReadStream stream(file);
    return static_cast<Rastel::DX10Program*>(Rastel::DX10Program::Load(device, &stream));
}

inline std::string narrow(const Quor::String& s)
{
    // The narrowed temporary lasts to the end of this expression, which is long enough for
    // std::string to copy its characters.
    return std::string(Quor::NarrowString(s).GetData());
}

// Checks that f raises a Quor::Exception with that message and, when given, function.
inline void expectRaise(const std::function<void()>& f, const std::string& message,
                        const std::string& function = std::string())
{
    try {
        f();
        // Reached only when f returns normally. An exception of another type is not caught here
        // and leaves the function.
        ADD_FAILURE() << "nothing raised; expected \"" << message << "\"";
    } catch (const Quor::Exception& e) {
        EXPECT_EQ(narrow(e.GetMessage()), message);
        if (!function.empty()) {
            EXPECT_EQ(narrow(e.GetFunction()), function);
        }
    }
}

// The selector table for one test.
class SelectorScope {
public:
    SelectorScope() { Quor::Selector::Init(); }
    ~SelectorScope() { Quor::Selector::CleanUp(); }
};

// A headless device on the recording backend.
class MockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder has to be installed before the device is created, so that the device's own
        // native calls go through it.
        NativeGL::UseRecordingBackend(&recorder);
        device = static_cast<Rastel::DX10Device*>(Rastel::CreateGraphicsDevice(64, 32));
        native = device->GetNativeDevice();
    }
    void TearDown() override
    {
        // The device is let go while the recorder is still installed, so that releases made on the
        // way out are still seen by it.
        device = nullptr;
        NativeGL::UseRecordingBackend(nullptr);
    }
    size_t count(NativeGL::CallKind kind) const { return recorder.count(kind); }

    // Declared first, hence built before the recorder and the device handle and destroyed after
    // them.
    SelectorScope selectors;
    NativeGL::Recorder recorder;
    Quor::Managed<Rastel::DX10Device> device;
    NativeGL::ID3D10Device* native = nullptr;
};

} // namespace rbt
