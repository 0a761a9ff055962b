// Reads a program file back into its records with the graphics layer's device-free
// reader, so tests see exactly what the loader will see; any fault is an exception.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/d3d10/program_file.h"

namespace ShaderCompilerTest {

using VariableRecord = NativeGL::ProgramVariable;
using ConstantBufferRecord = NativeGL::ProgramConstantBuffer;
using ResourceRecord = NativeGL::ProgramResource;
using ShaderRecord = NativeGL::ProgramShader;
using ProgramRecord = NativeGL::ProgramFileContents;

class ProgramReader {
public:
    explicit ProgramReader(const std::vector<uint8_t>& bytes) : b_(bytes) {}

    // The compiler never writes skipped resource entries: one is a fault here.
    ProgramRecord Read()
    {
        ProgramRecord p;
        std::string error;
        if (!NativeGL::ParseProgramFile(b_.data(), b_.size(), p, &error))
            throw std::runtime_error(error);
        for (const ShaderRecord* s : {&p.vertex, p.geometry ? &*p.geometry : nullptr, p.pixel ? &*p.pixel : nullptr})
            for (const ResourceRecord& r : s ? s->resources : std::vector<ResourceRecord>())
                if (r.type == 2)
                    throw std::runtime_error("unexpected skipped resource entry");
        return p;
    }

private:
    const std::vector<uint8_t>& b_;
};

} // namespace ShaderCompilerTest
