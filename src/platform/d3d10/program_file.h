// The program file ("*.hlsl.compiled") read into its records without a device: for
// the content tools, tests and benchmarks that look inside one. The graphics layer's
// loader (Rastel::DX10Program) reads the same layout from a stream as it creates the
// shaders; this reader accepts exactly what it accepts, and also refuses bytes after
// the last record. Serialised little-endian, strings as int32 length + bytes.
//
//   magic        15 bytes "RS_DX10_PROGRAM"
//   vertex       shader record
//   geometry     u8 present, then a shader record when non-zero
//   pixel        u8 present, then a shader record when non-zero
//
// A shader record:
//
//   magic        15 bytes "RS4_DX10_SHADER"
//   bytecode     int32 size, then a shader container (shader_container.h)
//   buffers      int32 count, then { name string, size int32,
//                                    int32 count, then { offset int32, extent int32, name string } }
//   resources    int32 count, then { type u8, and unless type is 2 (an entry without
//                                    payload): bindPoint int32, bindCount int32, name string }
//
// Resource types: 0 sampler, 1 texture, 2 skipped.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d10/shader_container.h"

namespace NativeGL {

struct ProgramVariable {
    int32_t offset = 0, extent = 0;
    std::string name;
};

struct ProgramConstantBuffer {
    std::string name;
    int32_t size = 0;
    std::vector<ProgramVariable> variables;
};

struct ProgramResource {
    uint8_t type = 0; // 0 sampler, 1 texture, 2 skipped (no bind point, count or name)
    int32_t bindPoint = 0, bindCount = 0;
    std::string name;
};

struct ProgramShader {
    std::vector<uint8_t> bytecode;
    ShaderContainer container; // the bytecode, parsed
    std::vector<ProgramConstantBuffer> constantBuffers;
    std::vector<ProgramResource> resources;

    // The variable of that name in any constant buffer, or null.
    const ProgramVariable* Variable(const std::string& name) const
    {
        for (const auto& cb : constantBuffers)
            for (const auto& v : cb.variables)
                if (v.name == name)
                    return &v;
        return nullptr;
    }
};

struct ProgramFileContents {
    ProgramShader vertex;
    std::optional<ProgramShader> geometry, pixel;
};

static const char kProgramFileMagic[15] = {'R', 'S', '_', 'D', 'X', '1', '0', '_', 'P', 'R', 'O', 'G', 'R', 'A', 'M'};
static const char kShaderRecordMagic[15] = {'R', 'S', '4', '_', 'D', 'X', '1', '0', '_', 'S', 'H', 'A', 'D', 'E', 'R'};

namespace detail {
inline bool magic(In& in, const char (&m)[15])
{
    if (!in.need(15) || std::memcmp(in.p + in.pos, m, 15) != 0)
        return false;
    in.pos += 15;
    return true;
}

inline bool readShaderRecord(In& in, ProgramShader& s, std::string& error)
{
    if (!magic(in, kShaderRecordMagic)) {
        error = in.ok ? "not a shader record" : "truncated program file";
        in.ok = false;
        return false;
    }
    const int32_t size = in.i32();
    if (size < 0 || !in.need(static_cast<size_t>(size))) {
        error = size < 0 ? "negative bytecode size" : "truncated program file";
        in.ok = false;
        return false;
    }
    s.bytecode.assign(in.p + in.pos, in.p + in.pos + size);
    in.pos += static_cast<size_t>(size);
    if (!ParseShaderContainer(s.bytecode.data(), s.bytecode.size(), s.container)) {
        error = "bytecode is not a shader container";
        in.ok = false;
        return false;
    }
    const int32_t buffers = in.count(12);
    for (int32_t i = 0; i < buffers && in.ok; ++i) {
        ProgramConstantBuffer cb;
        cb.name = in.str();
        cb.size = in.i32();
        const int32_t variables = in.count(12);
        for (int32_t j = 0; j < variables && in.ok; ++j) {
            ProgramVariable v;
            v.offset = in.i32();
            v.extent = in.i32();
            v.name = in.str();
            cb.variables.push_back(v);
        }
        s.constantBuffers.push_back(cb);
    }
    const int32_t resources = in.count(1);
    for (int32_t i = 0; i < resources && in.ok; ++i) {
        ProgramResource r;
        r.type = in.u8();
        if (r.type != 2) {
            r.bindPoint = in.i32();
            r.bindCount = in.i32();
            r.name = in.str();
        }
        s.resources.push_back(r);
    }
    if (!in.ok)
        error = "truncated or corrupt shader record";
    return in.ok;
}
} // namespace detail

// Reads a whole program file. Returns false, with the reason in *error when given, for
// anything that is not a complete, well-formed program file.
inline bool ParseProgramFile(const void* data, size_t size, ProgramFileContents& out, std::string* error = nullptr)
{
    using namespace detail;
    std::string why;
    In in{static_cast<const uint8_t*>(data), data ? size : 0};
    ProgramFileContents p;
    bool ok = magic(in, kProgramFileMagic);
    if (!ok)
        why = "not a program file";
    ok = ok && readShaderRecord(in, p.vertex, why);
    for (std::optional<ProgramShader>* stage : {&p.geometry, &p.pixel}) {
        if (!ok)
            break;
        const uint8_t present = in.u8();
        if (!in.ok) {
            why = "truncated program file";
            ok = false;
        } else if (present) {
            stage->emplace();
            ok = readShaderRecord(in, **stage, why);
        }
    }
    if (ok && in.pos != in.n) {
        why = "bytes after the last record";
        ok = false;
    }
    if (!ok) {
        if (error)
            *error = why;
        return false;
    }
    out = std::move(p);
    return true;
}

} // namespace NativeGL
