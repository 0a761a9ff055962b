// The content pipeline's shader compiler: one HLSL source (Direct3D 10 style) becomes
// one program file of a vertex shader, an optional geometry shader and an optional
// pixel shader. Each stage goes HLSL -> SPIR-V -> GLSL 4.50; the "bytecode" of each
// shader record is a NativeGL::ShaderContainer, and the reflection records (constant
// buffers with HLSL packing offsets, textures and samplers with their registers) are
// derived from the same SPIR-V.
//
// Entry points are fixed by name: VSMain (required), GSMain and PSMain (each present
// when its name appears in the source as an identifier outside comments).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/d3d10/shader_container.h"

namespace ShaderCompiler {

// A compile failure: file and line of the first error (line 0 when the error has no
// line), and the full diagnostic text, each line "file:line: error: message".
class CompileError : public std::runtime_error {
public:
    CompileError(std::string file, int line, const std::string& diagnostics)
        : std::runtime_error(diagnostics), file_(std::move(file)), line_(line)
    {}
    const std::string& File() const { return file_; }
    int Line() const { return line_; }

private:
    std::string file_;
    int line_;
};

struct ConstantVariable {
    std::string name;
    int32_t offset = 0; // byte offset inside the constant buffer (HLSL packing)
    int32_t extent = 0; // bytes the variable occupies from its offset
};

struct ConstantBuffer {
    std::string name; // "$Globals" for variables declared outside any cbuffer
    int32_t size = 0; // bytes, a multiple of 16
    std::vector<ConstantVariable> variables;
};

enum class ResourceType : uint8_t { Sampler = 0, Texture = 1 };

struct ShaderResource {
    ResourceType type = ResourceType::Texture;
    int32_t bindPoint = 0; // register tN or sN
    int32_t bindCount = 1;
    std::string name;
};

struct CompiledShader {
    NativeGL::ShaderContainer container;
    std::vector<ConstantBuffer> constantBuffers; // list position = constant-buffer slot
    std::vector<ShaderResource> resources;       // samplers, then textures, by register
};

struct CompiledProgram {
    CompiledShader vertex;
    std::optional<CompiledShader> geometry;
    std::optional<CompiledShader> pixel;
    std::vector<std::string> includedFiles; // every file read through #include
};

struct CompileOptions {
    // Folders searched for #include "name" after the including file's own folder.
    std::vector<std::string> includeDirs;
};

// Compiles the program in `source`; `fileName` is used in diagnostics and to resolve
// includes. Throws CompileError.
CompiledProgram CompileProgram(const std::string& source, const std::string& fileName,
                               const CompileOptions& options = {});

// The program file: "RS_DX10_PROGRAM", the shader records and their reflection.
std::vector<uint8_t> SerializeProgram(const CompiledProgram& program);

} // namespace ShaderCompiler
