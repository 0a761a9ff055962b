// Compiles one HLSL program source into its program file.
//
//   nimbra-shaderc SOURCE.hlsl -o OUTPUT [-I DIR]... [--depfile FILE] [--print-glsl]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "shader_compiler.h"

namespace {

// Returns 2, so a bad command line can be told from a failed compilation, which exits with 1.
int usage()
{
    std::cerr << "usage: nimbra-shaderc SOURCE.hlsl -o OUTPUT [-I DIR]... [--depfile FILE] [--print-glsl]\n";
    return 2;
}

// Make-style dependency file, so the build recompiles when an included file changes.
std::string escapeDepPath(const std::string& p)
{
    std::string o;
    for (char c : p) {
        if (c == ' ' || c == '#')
            o.push_back('\\');
        if (c == '$')
            o.push_back('$');
        o.push_back(c);
    }
    return o;
}

// Writes a sibling temporary file and renames it over the target, so a failed write leaves an
// existing target as it was.
bool writeFileAtomically(const std::string& path, const std::string& data)
{
    std::string tmp = path + ".tmp";
    {
        // The stream lives in an inner scope so that it is flushed and closed before the rename.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f)
            return false;
        f.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!f)
            return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string input, output, depfile;
    bool printGlsl = false;
    ShaderCompiler::CompileOptions options;
    // An option whose value is missing fails the i + 1 test, falls through to the leading-dash
    // case and ends in the usage text. A second source name does the same.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (a == "-I" && i + 1 < argc)
            options.includeDirs.push_back(argv[++i]);
        else if (a == "--depfile" && i + 1 < argc)
            depfile = argv[++i];
        else if (a == "--print-glsl")
            printGlsl = true;
        else if (!a.empty() && a[0] == '-')
            return usage();
        else if (input.empty())
            input = a;
        else
            return usage();
    }
    if (input.empty() || output.empty())
        return usage();

    std::ifstream f(input, std::ios::binary);
    if (!f) {
        std::cerr << input << ": error: cannot open the source file\n";
        return 1;
    }
    std::ostringstream ss;
    ss << f.rdbuf();

    ShaderCompiler::CompiledProgram program;
    try {
        program = ShaderCompiler::CompileProgram(ss.str(), input, options);
    } catch (const ShaderCompiler::CompileError& e) {
        // The message already carries its file and line; the handler below has to add the file
        // itself.
        std::cerr << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << input << ": error: " << e.what() << "\n";
        return 1;
    }

    // Printing happens before the program file is written and does not replace it.
    if (printGlsl) {
        std::cout << "// vertex shader\n" << program.vertex.container.glsl;
        if (program.geometry)
            std::cout << "// geometry shader\n" << program.geometry->container.glsl;
        if (program.pixel)
            std::cout << "// pixel shader\n" << program.pixel->container.glsl;
    }

    std::vector<uint8_t> bytes = ShaderCompiler::SerializeProgram(program);
    if (!writeFileAtomically(output, std::string(bytes.begin(), bytes.end()))) {
        std::cerr << output << ": error: cannot write the program file\n";
        return 1;
    }
    // Written after the program file, as one rule: the output, a colon, the source and then the
    // included files. A failure here also exits with 1, although the output is already in place.
    if (!depfile.empty()) {
        std::string deps = escapeDepPath(output) + ":";
        deps += " " + escapeDepPath(input);
        for (const auto& inc : program.includedFiles)
            deps += " " + escapeDepPath(inc);
        deps += "\n";
        if (!writeFileAtomically(depfile, deps)) {
            std::cerr << depfile << ": error: cannot write the dependency file\n";
            return 1;
        }
    }
    return 0;
}
