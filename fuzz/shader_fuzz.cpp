// The shader compiler's front end on any source, in its child process as the
// compiler runs it, then reflection and the program file written.
#include <stdexcept>
#include <string>

#include "shader_compiler.h"

#ifndef NIMBRA_SOURCE_DIR
#define NIMBRA_SOURCE_DIR "."
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ShaderCompiler::CompileOptions options;
    options.includeDirs.push_back(NIMBRA_SOURCE_DIR "/content/shaders");
    try {
        const ShaderCompiler::CompiledProgram program = ShaderCompiler::CompileProgram(
            std::string(reinterpret_cast<const char*>(data), size), "fuzz.hlsl", options);
        volatile size_t n = ShaderCompiler::SerializeProgram(program).size();
        (void)n;
    } catch (const std::runtime_error&) {
        // CompileError and the compiler's other reports
    }
    return 0;
}
