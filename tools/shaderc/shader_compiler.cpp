/*
 * Compiles the stages of one HLSL source into GLSL plus reflection data, and serializes the
 * result. Each stage goes through shaderc in a child process, giving SPIR-V from which varyings,
 * cbuffers, textures and samplers are collected. Locations are then assigned from a table built
 * over all stages, so every stage must be reflected before the first is translated by SPIRV-Cross.
 * A StageWork carries a stage through these steps, and its module is edited in place: packing and
 * locations have to be set before the words are read out for translation. Errors leave as
 * CompileError.
 */
#include "shader_compiler.h"

#include <shaderc/shaderc.h>
#include <spirv_cross/spirv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "frag_coord.h"
#include "platform/d3d10/d3d10.h"
#include "spirv_module.h"
#include "uniform_access.h"

namespace ShaderCompiler {

namespace {

using NativeGL::ComponentType;
using NativeGL::ShaderStage;

// The front end resolves registers per class with these binding bases, so tN, sN and bN
// never collide and each register can be read back from its binding.
constexpr uint32_t kTextureBase = 0;
// collectResources subtracts the base again: binding 1003 is s3.
constexpr uint32_t kSamplerBase = 1000;
// Binding 2001 is b1 in the same way.
constexpr uint32_t kBufferBase = 2000;

// Fixed room per stage in the parameter binding of the graphics layer: the native
// interface's slot counts.
constexpr int kMaxConstantBuffers = NativeGL::D3D10_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
// The highest register number, not a count, so it is compared with > where the texture limit uses
// >=.
constexpr int kMaxSamplerRegister = NativeGL::D3D10_COMMONSHADER_SAMPLER_SLOT_COUNT - 1;
constexpr int kMaxTextureSlots = NativeGL::D3D10_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT;
// Room of the native layer: texture units per stage, vertex attributes.
constexpr size_t kMaxCombinedSamplers = 32;
// Counted in registers, not in parameters: a float4x4 input uses four of them.
constexpr int kMaxVertexInputs = NativeGL::D3D10_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT;
// Limits the index plus the slot count of an SV_Target output, so an array of targets has to fit
// as a whole.
constexpr int kMaxRenderTargets = NativeGL::D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT;

// What sets one stage apart for the front end and the later steps. The entry name does double
// duty: a stage other than the vertex shader is compiled when this identifier occurs in the source
// or its quoted includes.
struct StageDesc {
    const char* entry;
    shaderc_shader_kind kind;
    ShaderStage stage;
};
constexpr StageDesc kVertex{"VSMain", shaderc_vertex_shader, ShaderStage::Vertex};
constexpr StageDesc kGeometry{"GSMain", shaderc_geometry_shader, ShaderStage::Geometry};
constexpr StageDesc kPixel{"PSMain", shaderc_fragment_shader, ShaderStage::Pixel};

[[noreturn]] void fail(const std::string& file, const std::string& message, int line = 0)
{
    std::string where = line > 0 ? file + ":" + std::to_string(line) : file;
    throw CompileError(file, line, where + ": error: " + message);
}

// Rounds up to a whole 16-byte register: 0 stays 0, 20 becomes 32 and 32 stays 32. The sum wraps
// for values within 15 of the uint32_t limit.
uint32_t roundUp16(uint32_t v)
{
    return (v + 15u) & ~15u;
}

// True if `name` occurs in `src` as an identifier outside comments and string literals.
bool containsIdentifier(const std::string& src, const std::string& name)
{
    size_t i = 0, n = src.size();
    while (i < n) {
        char c = src[i];
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            while (i < n && src[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            // A block comment that is not closed swallows the rest of the source.
            size_t e = src.find("*/", i + 2);
            i = e == std::string::npos ? n : e + 2;
        } else if (c == '"') {
            ++i;
            // A backslash skips the character after it, so an escaped quote does not end the
            // literal. A newline does end it, which keeps a stray quote from hiding the lines that
            // follow.
            while (i < n && src[i] != '"' && src[i] != '\n')
                i += (src[i] == '\\') ? 2 : 1;
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t s = i;
            while (i < n && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '_'))
                ++i;
            // The whole identifier is compared, so "VSMain2" does not count as "VSMain".
            if (src.compare(s, i - s, name) == 0 && i - s == name.size())
                return true;
        } else {
            ++i;
        }
    }
    return false;
}

// True if a line of `src` reads "#define name value" (spaces aside).
bool definesAs(const std::string& src, const std::string& name, const std::string& value)
{
    std::istringstream lines(src);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string a, b, c, rest;
        words >> a;
        // Joins a detached hash, so "# define A B" is read like "#define A B".
        if (a == "#") {
            words >> a;
            a = "#" + a;
        }
        // The value must be the last word on the line; anything after it, even a comment, makes
        // the line not match.
        if (a == "#define" && words >> b >> c && b == name && c == value && !(words >> rest))
            return true;
    }
    return false;
}

// A GLSL identifier made of the letters and digits of `name`, no doubled underscores.
std::string sanitize(const std::string& name)
{
    // Runs of other characters collapse into one underscore and none is left at either end:
    // "my__tex.a_" gives "my_tex_a" and "$Globals" gives "Globals". GLSL reserves names with
    // doubled underscores. The result is empty when the name has no letter or digit, and it can
    // start with a digit, so callers put a prefix before it.
    std::string out;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            out.push_back(c);
        else if (!out.empty() && out.back() != '_')
            out.push_back('_');
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out;
}

// ---------------------------------------------------------------------------------
// HLSL -> SPIR-V

struct Includer {
    // The folders searched, in order, and the files opened so far without duplicates. One Includer
    // serves the stages of a program in turn, so files gathers what any of them included.
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    // Owns the strings that the shaderc result points into, so it has to stay at one address until
    // release is called. The user_data field leads back to it.
    struct Result {
        shaderc_include_result r{};
        std::string name, content;
    };

    static bool readFile(const std::string& path, std::string& out)
    {
        std::ifstream f(path, std::ios::binary);
        if (!f)
            return false;
        std::ostringstream ss;
        ss << f.rdbuf();
        out = ss.str();
        return true;
    }

    // Include callback for shaderc. A quoted include is tried next to the requesting file first,
    // so "common.h" asked for by "fx/a.hlsl" is looked up as "fx/common.h"; then come the include
    // folders in order. The first file that opens wins.
    static shaderc_include_result* resolve(void* user, const char* requested, int type, const char* requesting, size_t)
    {
        auto* self = static_cast<Includer*>(user);
        auto* res = new Result;
        std::vector<std::string> candidates;
        if (type == shaderc_include_type_relative) {
            std::string from = requesting;
            size_t slash = from.find_last_of('/');
            candidates.push_back(slash == std::string::npos ? std::string(requested)
                                                            : from.substr(0, slash + 1) + requested);
        }
        for (const auto& d : self->dirs)
            candidates.push_back(d + "/" + requested);
        for (const auto& c : candidates) {
            if (readFile(c, res->content)) {
                res->name = c;
                if (std::find(self->files.begin(), self->files.end(), c) == self->files.end())
                    self->files.push_back(c);
                break;
            }
        }
        // shaderc takes an empty source name as a failed include and the content as its error
        // message.
        if (res->name.empty())
            res->content = std::string("cannot open include file \"") + requested + "\"";
        // These pointers refer to the members of res, so name and content must not change after
        // this point.
        res->r.source_name = res->name.c_str();
        res->r.source_name_length = res->name.size();
        res->r.content = res->content.c_str();
        res->r.content_length = res->content.size();
        res->r.user_data = res;
        return &res->r;
    }
    static void release(void*, shaderc_include_result* r) { delete static_cast<Result*>(r->user_data); }
};

// Turns the front end's diagnostics into a CompileError naming the first error's file and line.
[[noreturn]] void failWithDiagnostics(const std::string& file, std::string text)
{
    // Trimming lets a text of blank lines count as empty, which gets a general message below.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    std::string errFile = file;
    int errLine = 0;
    std::istringstream lines(text);
    std::string l;
    while (std::getline(lines, l)) {
        size_t e = l.find(": error: ");
        if (e == std::string::npos)
            continue;
        std::string where = l.substr(0, e);
        size_t colon = where.find_last_of(':');
        if (colon != std::string::npos && colon + 1 < where.size() &&
            std::all_of(where.begin() + static_cast<long>(colon) + 1, where.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            errFile = where.substr(0, colon);
            errLine = std::stoi(where.substr(colon + 1));
        }
        // The first error decides the position, while the exception's message keeps the whole
        // text.
        break;
    }
    if (text.empty())
        text = file + ": error: compilation failed";
    throw CompileError(errFile, errLine, text);
}

// What one front-end run yields, in a form that can cross the pipe. The status starts as Failed,
// so an early return without a compiler or a result is reported as a failure. Diagnostics means
// that the source was refused and text says why.
struct FrontEndResult {
    enum Status : uint8_t { Ok = 0, Diagnostics = 1, Failed = 2 } status = Failed;
    std::vector<uint32_t> words;
    std::string text; // diagnostics
    std::vector<std::string> includes;
};

// Runs in the child process. It sets up shaderc for HLSL, compiles one entry point and copies the
// words out before the result object is released. It reports through the status and does not call
// fail itself.
FrontEndResult runFrontEnd(const std::string& source, const std::string& file, const StageDesc& stage,
                           Includer& includer)
{
    FrontEndResult r;
    std::unique_ptr<std::remove_pointer_t<shaderc_compiler_t>, void (*)(shaderc_compiler_t)> compiler(
        shaderc_compiler_initialize(), shaderc_compiler_release);
    std::unique_ptr<std::remove_pointer_t<shaderc_compile_options_t>, void (*)(shaderc_compile_options_t)> options(
        shaderc_compile_options_initialize(), shaderc_compile_options_release);
    if (!compiler || !options)
        return r;
    shaderc_compile_options_t o = options.get();
    shaderc_compile_options_set_source_language(o, shaderc_source_language_hlsl);
    // Keeps semantics as UserSemantic strings, which stage linking needs.
    shaderc_compile_options_set_hlsl_functionality1(o, true);
    shaderc_compile_options_set_hlsl_offsets(o, true);
    shaderc_compile_options_set_hlsl_io_mapping(o, true);
    shaderc_compile_options_set_auto_bind_uniforms(o, true);
    shaderc_compile_options_set_auto_map_locations(o, true);
    // Any optimisation strips the names the reflection is made of.
    shaderc_compile_options_set_optimization_level(o, shaderc_optimization_level_zero);
    // With automatic binding, the register numbers are offset by these bases, and collectResources
    // subtracts the same constants to get them back.
    shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_texture, kTextureBase);
    shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_sampler, kSamplerBase);
    shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_buffer, kBufferBase);
    shaderc_compile_options_set_include_callbacks(o, &Includer::resolve, &Includer::release, &includer);

    std::unique_ptr<std::remove_pointer_t<shaderc_compilation_result_t>, void (*)(shaderc_compilation_result_t)> result(
        shaderc_compile_into_spv(compiler.get(), source.data(), source.size(), stage.kind, file.c_str(), stage.entry,
                                 o),
        shaderc_result_release);
    // Taken before the status is looked at, so a source that fails to compile still reports the
    // files it opened.
    r.includes = includer.files;
    if (!result)
        return r;
    if (shaderc_result_get_compilation_status(result.get()) != shaderc_compilation_status_success) {
        r.status = FrontEndResult::Diagnostics;
        r.text = shaderc_result_get_error_message(result.get());
        return r;
    }
    size_t bytes = shaderc_result_get_length(result.get());
    // The length is in bytes and a SPIR-V word has four.
    r.words.resize(bytes / 4);
    std::memcpy(r.words.data(), shaderc_result_get_bytes(result.get()), r.words.size() * 4);
    r.status = FrontEndResult::Ok;
    return r;
}

// The result travels from the child process as: status byte, word count and words,
// text, include count and includes (lengths as uint32).
void putU32(std::string& o, uint32_t v)
{
    // Uses the machine's own byte order, which suits data passed between a process and its forked
    // child. The program file uses putI32 instead, which fixes the order.
    o.append(reinterpret_cast<const char*>(&v), 4);
}
void putText(std::string& o, const std::string& t)
{
    putU32(o, static_cast<uint32_t>(t.size()));
    o += t;
}

// The field order here and in deserialize must stay the same, as nothing in the stream marks the
// fields.
std::string serialize(const FrontEndResult& r)
{
    std::string o(1, static_cast<char>(r.status));
    putU32(o, static_cast<uint32_t>(r.words.size()));
    o.append(reinterpret_cast<const char*>(r.words.data()), r.words.size() * 4);
    putText(o, r.text);
    putU32(o, static_cast<uint32_t>(r.includes.size()));
    for (const auto& i : r.includes)
        putText(o, i);
    return o;
}

// Returns false on data that is cut short, has an unknown status or goes on past the last field; r
// may then be partly filled. The position never passes the end, so in.size() - pos cannot wrap
// below zero.
bool deserialize(const std::string& in, FrontEndResult& r)
{
    size_t pos = 0;
    auto u32 = [&](uint32_t& v) {
        if (in.size() - pos < 4)
            return false;
        std::memcpy(&v, in.data() + pos, 4);
        pos += 4;
        return true;
    };
    auto text = [&](std::string& t) {
        uint32_t n = 0;
        if (!u32(n) || in.size() - pos < n)
            return false;
        t.assign(in, pos, n);
        pos += n;
        return true;
    };
    if (in.empty() || static_cast<uint8_t>(in[0]) > FrontEndResult::Failed)
        return false;
    r.status = static_cast<FrontEndResult::Status>(in[0]);
    pos = 1;
    uint32_t n = 0;
    // Dividing the bytes left by 4 avoids multiplying an unchecked count, and the check comes
    // before the resize, so a wrong count cannot ask for a huge buffer.
    if (!u32(n) || (in.size() - pos) / 4 < n)
        return false;
    r.words.resize(n);
    if (n != 0)
        std::memcpy(r.words.data(), in.data() + pos, static_cast<size_t>(n) * 4);
    pos += static_cast<size_t>(n) * 4;
    if (!text(r.text) || !u32(n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        std::string s;
        if (!text(s))
            return false;
        r.includes.push_back(s);
    }
    // Bytes left over mean that the two ends disagree about the format.
    return pos == in.size();
}

// Runs the HLSL front end in a child process: it has crashed on malformed sources
// (for example "float a[4 = {...}"), and a crash must become a diagnostic, not take
// the compiler down. A front end that runs for more than a minute is stopped.
std::vector<uint32_t> compileToSpirv(const std::string& source, const std::string& file, const StageDesc& stage,
                                     Includer& includer)
{
    // The child compiles and writes its serialized result to the pipe; the parent reads to the
    // end, reaps the child and turns signals, odd exit codes and unreadable data into errors.
    // fds[0] is the reading end and fds[1] the writing end.
    int fds[2];
    if (pipe(fds) != 0)
        fail(file, "cannot start the HLSL front end (no pipe)");
    // Empties the stdio buffers before the fork, so the child does not inherit pending output that
    // could be printed a second time.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        fail(file, "cannot start the HLSL front end (no process)");
    }
    if (pid == 0) {
        close(fds[0]);
        // The default action of SIGALRM ends the process, and the parent recognises that signal as
        // a timeout.
        alarm(60);
        std::string out = serialize(runFrontEnd(source, file, stage, includer));
        const char* p = out.data();
        size_t left = out.size();
        while (left > 0) {
            // A write to a pipe may take part of the data, so the loop advances by what was
            // accepted and retries when a signal interrupts it.
            ssize_t n = write(fds[1], p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                _exit(3);
            p += n;
            left -= static_cast<size_t>(n);
        }
        // Leaves with _exit, so the exit handlers and stream flushing inherited from the parent do
        // not run in the child.
        _exit(0);
    }
    // The parent has to close its copy of the writing end, or the read loop would never see the
    // end of the data.
    close(fds[1]);
    std::string in;
    char buf[65536];
    // The pipe is drained before waitpid. A result larger than the pipe's buffer would otherwise
    // leave the child blocked in write and the parent blocked waiting for it.
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        in.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    FrontEndResult r;
    // Checked before the data, as a child ended by a signal may have written nothing or a part.
    if (WIFSIGNALED(status))
        fail(file, std::string("the HLSL front end ") + (WTERMSIG(status) == SIGALRM ? "timed out" : "crashed") +
                       " on this source (signal " + std::to_string(WTERMSIG(status)) +
                       "); look for malformed syntax, such as an unclosed array size");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !deserialize(in, r))
        fail(file, "the HLSL front end stopped without a result");
    // The child changed its own copy of the Includer, so the names have to be merged here. That
    // copy began with the files of earlier stages, hence the duplicate check.
    for (const auto& f : r.includes)
        if (std::find(includer.files.begin(), includer.files.end(), f) == includer.files.end())
            includer.files.push_back(f);
    if (r.status == FrontEndResult::Diagnostics)
        failWithDiagnostics(file, r.text);
    if (r.status != FrontEndResult::Ok)
        fail(file, "the HLSL front end failed");
    return r.words;
}

// ---------------------------------------------------------------------------------
// Reflection from SPIR-V

struct Varying {
    // One input or output of a stage. collectVaryings fills in the semantic and type, and
    // assignLocations adds the location and GLSL name of those that are not built in. Built-in
    // ones keep location -1, and their builtinKind gives the gl_ name.
    uint32_t var = 0;
    std::string semantic; // upper case, without index
    int index = 0;
    bool builtin = false;
    uint32_t builtinKind = 0;
    // The registers taken: 4 for a float4x4 and 3 for a float4[3]. Each one uses a semantic index
    // and a location of its own.
    int slots = 1;
    ComponentType componentType = ComponentType::Float;
    int components = 4;
    int location = -1;
    std::string glslName;
};

// One constant buffer on its way to a uniform block. The reg field serves for sorting; the slot
// the runtime sees is the position in StageWork::cbuffers.
struct CBuffer {
    uint32_t var = 0;
    uint32_t type = 0;
    int reg = 0;
    ConstantBuffer reflection;
    std::string arrayName; // the flattened vec4 array in GLSL
};

// A texture or sampler with its HLSL register. Arrays of them are refused, so one entry stands for
// one register.
struct Resource {
    uint32_t var = 0;
    ResourceType type;
    int reg = 0;
    std::string name;
};

// The state of one stage between reflection and translation. The ids in the lists refer to this
// stage's module and mean nothing in another one.
struct StageWork {
    StageDesc desc;
    std::unique_ptr<SpirvModule> module;
    std::vector<Varying> inputs, outputs;
    std::vector<CBuffer> cbuffers;
    std::vector<Resource> resources;
};

const char* stageName(ShaderStage s)
{
    switch (s) {
    case ShaderStage::Vertex:
        return "vertex shader";
    case ShaderStage::Geometry:
        return "geometry shader";
    default:
        return "pixel shader";
    }
}

// "TEXCOORD12" -> ("TEXCOORD", 12); semantics compare without regard to case.
void splitSemantic(const std::string& full, std::string& name, int& index)
{
    std::string up;
    for (char c : full)
        up.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    // Walks back over the trailing digits. A semantic without digits, such as "COLOR", gets index
    // 0 and so equals "COLOR0".
    size_t d = up.size();
    while (d > 0 && std::isdigit(static_cast<unsigned char>(up[d - 1])))
        --d;
    name = up.substr(0, d);
    // At most six digits reach std::stoi, so the conversion cannot overflow. CompileProgram turns
    // this exception into a CompileError.
    if (up.size() - d > 6)
        throw std::runtime_error("semantic index of " + full + " is too large");
    index = d < up.size() ? std::stoi(up.substr(d)) : 0;
}

// Gives an empty string for kinds without an entry. The name ends up in the output signature;
// translate does not rename the built-in variables themselves.
const char* builtinGlslName(uint32_t builtin)
{
    switch (builtin) {
    case SpvBuiltInPosition:
        return "gl_Position";
    case SpvBuiltInPointSize:
        return "gl_PointSize";
    case SpvBuiltInClipDistance:
        return "gl_ClipDistance";
    case SpvBuiltInCullDistance:
        return "gl_CullDistance";
    case SpvBuiltInPrimitiveId:
        return "gl_PrimitiveID";
    case SpvBuiltInLayer:
        return "gl_Layer";
    case SpvBuiltInViewportIndex:
        return "gl_ViewportIndex";
    case SpvBuiltInFragDepth:
        return "gl_FragDepth";
    case SpvBuiltInSampleMask:
        return "gl_SampleMask";
    case SpvBuiltInVertexIndex:
        return "gl_VertexID";
    case SpvBuiltInInstanceIndex:
        return "gl_InstanceID";
    case SpvBuiltInFragCoord:
        return "gl_FragCoord";
    case SpvBuiltInFrontFacing:
        return "gl_FrontFacing";
    case SpvBuiltInInvocationId:
        return "gl_InvocationID";
    default:
        return "";
    }
}

void describeVaryingType(const SpirvModule& m, uint32_t typeId, const std::string& file, Varying& v)
{
    // Peels arrays and matrices off the type, multiplying the register count as it goes. A
    // float4x4[2] gives 2, then 2 * 4 = 8 slots, and leaves a four-component vector.
    int slots = 1;
    for (;;) {
        const auto& t = m.GetType(typeId);
        if (t.opcode == SpvOpTypeArray) {
            slots *= static_cast<int>(m.ConstantValue(t.operands[1]));
            typeId = t.operands[0];
        } else if (t.opcode == SpvOpTypeMatrix) {
            slots *= static_cast<int>(t.operands[1]);
            typeId = t.operands[0];
        } else {
            break;
        }
    }
    const auto* t = &m.GetType(typeId);
    v.components = 1;
    // A scalar keeps the component count of 1 set above.
    if (t->opcode == SpvOpTypeVector) {
        v.components = static_cast<int>(t->operands[1]);
        t = &m.GetType(t->operands[0]);
    }
    switch (t->opcode) {
    case SpvOpTypeFloat:
        v.componentType = ComponentType::Float;
        break;
    case SpvOpTypeInt:
        // The second operand of an integer type is its signedness, 1 for signed.
        v.componentType = t->operands[1] ? ComponentType::SInt : ComponentType::UInt;
        break;
    case SpvOpTypeBool:
        v.componentType = ComponentType::UInt;
        break;
    default:
        // Built-in values of other types pass with the default component type, since they are not
        // linked by location.
        if (!v.builtin)
            fail(file, "unsupported type for the varying with semantic " + v.semantic);
    }
    v.slots = slots;
}

void collectVaryings(StageWork& w, const std::string& file)
{
    const SpirvModule& m = *w.module;
    std::map<uint32_t, SpirvModule::Variable> vars;
    // Indexed by id because the entry point's interface lists ids alone. Interface entries that
    // are neither input nor output are skipped below.
    for (const auto& v : m.Variables())
        vars[v.id] = v;
    for (uint32_t id : m.Interface()) {
        auto it = vars.find(id);
        if (it == vars.end())
            continue;
        const auto& var = it->second;
        if (var.storageClass != SpvStorageClassInput && var.storageClass != SpvStorageClassOutput)
            continue;
        Varying v;
        v.var = id;
        v.builtin = m.HasDecoration(id, SpvDecorationBuiltIn);
        v.builtinKind = m.Decoration(id, SpvDecorationBuiltIn);
        std::string sem = m.DecorationString(id, SpvDecorationUserSemantic);
        // Stages are linked by semantic, so a varying that has none and is not built in could not
        // be matched to anything.
        if (sem.empty() && !v.builtin)
            fail(file, std::string("a ") + stageName(w.desc.stage) + " parameter has no semantic");
        splitSemantic(sem, v.semantic, v.index);
        uint32_t type = m.Pointee(var.pointerType);
        const bool input = var.storageClass == SpvStorageClassInput;
        // Geometry-shader inputs are arrays over the primitive's vertices.
        if (input && w.desc.stage == ShaderStage::Geometry) {
            // Removes the outer array, which counts vertices and not registers. Left in place, a
            // float4 input of a triangle would count as three slots instead of one.
            const auto& t = m.GetType(type);
            if (t.opcode == SpvOpTypeArray)
                type = t.operands[0];
        }
        describeVaryingType(m, type, file, v);
        if (v.builtin)
            v.glslName = builtinGlslName(v.builtinKind);
        (input ? w.inputs : w.outputs).push_back(v);
    }
}

// The types that must start on a new register in the HLSL packing, even when they would fit in the
// rest of the current one.
bool isAggregate(const SpirvModule::Type& t)
{
    return t.opcode == SpvOpTypeArray || t.opcode == SpvOpTypeStruct || t.opcode == SpvOpTypeMatrix;
}

// Computes the HLSL cbuffer layout and writes it into the module's decorations, so that the
// translated shader reads from the offsets the reflection reports. The methods size and structure
// call each other for nested types. It holds references, so the module and both strings must
// outlive it.
struct Packer {
    SpirvModule& m;
    const std::string& file;
    const std::string& where; // the cbuffer, for messages

    std::string member; // the top-level variable being laid out

    [[noreturn]] void internal(const std::string& what)
    {
        fail(file, "cbuffer " + where + (member.empty() ? "" : ", variable " + member) + ": " + what);
    }

    // Packed size in bytes of a value of this type; rewrites the Offset, ArrayStride and
    // MatrixStride decorations inside it to the HLSL packing.
    uint32_t size(uint32_t typeId, bool rowMajor)
    {
        const auto& t = m.GetType(typeId);
        switch (t.opcode) {
        case SpvOpTypeBool:
        case SpvOpTypeInt:
            // The engine writes constants as floats only, and the flattened block is one type.
            internal("only float types are supported in cbuffers");
        case SpvOpTypeFloat:
            if (t.operands[0] != 32)
                internal("only 32-bit float types are supported");
            return 4;
        case SpvOpTypeVector:
            // A vector is tight: a float3 takes 3 * 4 = 12 bytes.
            return size(t.operands[0], false) * t.operands[1];
        case SpvOpTypeMatrix: {
            uint32_t cols = t.operands[1];
            const auto& col = m.GetType(t.operands[0]);
            // The vector's component count, which is the number of rows.
            uint32_t colSize = col.operands[1];
            uint32_t regs = rowMajor ? colSize : cols;
            uint32_t width = rowMajor ? cols : colSize;
            // Each register but the last counts in full. With 4 columns of 3 rows, the default
            // order takes 4 registers, 16 * 3 + 12 = 60 bytes, and row-major order takes 3, 16 * 2
            // + 16 = 48.
            return 16 * (regs - 1) + 4 * width;
        }
        case SpvOpTypeArray: {
            uint32_t len = m.ConstantValue(t.operands[1]);
            // The formula below subtracts 1 from the length, which would wrap for 0.
            if (len == 0)
                internal("zero-length array");
            uint32_t elem = size(t.operands[0], rowMajor);
            uint32_t stride = roundUp16(elem);
            if (!m.SetDecoration(typeId, SpvDecorationArrayStride, stride))
                internal("array without stride");
            // The last element is not padded, so a following scalar may share its register. A
            // float[4] has stride 16 and takes 16 * 3 + 4 = 52 bytes.
            return stride * (len - 1) + elem;
        }
        case SpvOpTypeStruct:
            // No member list is passed, so nested members stay out of the reflection and messages
            // keep the name of the top-level variable.
            return structure(typeId, nullptr);
        default:
            internal("unsupported member type");
        }
    }

    // Lays out the members of a struct from offset 0; returns the end of the last member.
    uint32_t structure(uint32_t typeId, std::vector<ConstantVariable>* members)
    {
        // Because a struct is laid out from 0 and placed on a register boundary, its inner offsets
        // are the same wherever it is used. The returned end is not rounded, and collectResources
        // rounds it for the whole buffer.
        const auto& t = m.GetType(typeId);
        uint32_t offset = 0;
        for (uint32_t i = 0; i < t.operands.size(); ++i) {
            uint32_t mt = t.operands[i];
            bool rowMajor = m.HasMemberDecoration(typeId, i, SpvDecorationRowMajor);
            if (members)
                member = m.MemberName(typeId, i);
            // The size comes first, since it decides whether the member still fits. A float2
            // followed by a float3 gives 8 + 12 = 20 > 16, so the float3 moves to offset 16; a
            // float3 followed by a float fills one register exactly.
            uint32_t s = size(mt, rowMajor);
            // Aggregates start a register; nothing straddles a register boundary.
            if ((offset % 16) != 0 && (isAggregate(m.GetType(mt)) || (offset % 16) + s > 16))
                offset = roundUp16(offset);
            if (!m.SetMemberDecoration(typeId, i, SpvDecorationOffset, offset))
                internal("member without offset");
            if (m.HasMemberDecoration(typeId, i, SpvDecorationMatrixStride))
                m.SetMemberDecoration(typeId, i, SpvDecorationMatrixStride, 16);
            if (members)
                members->push_back({m.MemberName(typeId, i), static_cast<int32_t>(offset), static_cast<int32_t>(s)});
            offset += s;
        }
        return offset;
    }
};

// Sorts the module's variables into cbuffers and resources, refusing the kinds the runtime has no
// binding for, and then packs each cbuffer. The packing changes the module, so this has to run
// before translate.
void collectResources(StageWork& w, const std::string& file)
{
    SpirvModule& m = *w.module;
    for (const auto& var : m.Variables()) {
        uint32_t type = m.Pointee(var.pointerType);
        const auto& t = m.GetType(type);
        std::string name = m.Name(var.id);
        if (var.storageClass == SpvStorageClassUniform) {
            if (t.opcode != SpvOpTypeStruct || !m.HasDecoration(type, SpvDecorationBlock))
                fail(file, "\"" + name + "\": only cbuffers, textures and samplers are supported as shader resources");
            CBuffer cb;
            cb.var = var.id;
            cb.type = type;
            cb.reg = static_cast<int>(m.Decoration(var.id, SpvDecorationBinding)) - static_cast<int>(kBufferBase);
            cb.reflection.name = m.Name(type);
            // The block of loose global constants is recorded under the name "$Globals".
            if (cb.reflection.name == "$Global")
                cb.reflection.name = "$Globals";
            w.cbuffers.push_back(std::move(cb));
        } else if (var.storageClass == SpvStorageClassUniformConstant) {
            if (t.opcode == SpvOpTypeArray)
                fail(file, "\"" + name + "\": arrays of textures or samplers are not supported");
            if (t.opcode == SpvOpTypeImage) {
                // Operand 5 of an image type is its Sampled field, where 2 marks an image accessed
                // without a sampler, as storage images are.
                if (t.operands[5] == 2)
                    fail(file, "\"" + name + "\": writable textures are not supported");
                int reg = static_cast<int>(m.Decoration(var.id, SpvDecorationBinding)) - static_cast<int>(kTextureBase);
                // Both ends are tested because the register is a difference of signed values and
                // could come out negative.
                if (reg < 0 || reg >= kMaxTextureSlots)
                    fail(file, "texture \"" + name + "\" uses register t" + std::to_string(reg) + "; at most t" +
                                   std::to_string(kMaxTextureSlots - 1) + " is available");
                w.resources.push_back({var.id, ResourceType::Texture, reg, name});
            } else if (t.opcode == SpvOpTypeSampler) {
                int reg = static_cast<int>(m.Decoration(var.id, SpvDecorationBinding)) - static_cast<int>(kSamplerBase);
                if (reg < 0 || reg > kMaxSamplerRegister)
                    fail(file, "sampler \"" + name + "\" uses register s" + std::to_string(reg) + "; at most s" +
                                   std::to_string(kMaxSamplerRegister) + " is available");
                w.resources.push_back({var.id, ResourceType::Sampler, reg, name});
            } else {
                fail(file, "\"" + name + "\": unsupported uniform; declare shader constants in a cbuffer");
            }
        } else if (var.storageClass == SpvStorageClassStorageBuffer ||
                   var.storageClass == SpvStorageClassPushConstant) {
            fail(file, "\"" + name + "\": only cbuffers, textures and samplers are supported as shader resources");
        }
    }
    if (static_cast<int>(w.cbuffers.size()) > kMaxConstantBuffers)
        fail(file, std::string("the ") + stageName(w.desc.stage) + " uses " + std::to_string(w.cbuffers.size()) +
                       " constant buffers; at most " + std::to_string(kMaxConstantBuffers) + " are available");
    // Slots are list positions: cbuffers are numbered in register order, without gaps.
    std::stable_sort(w.cbuffers.begin(), w.cbuffers.end(),
                     [](const CBuffer& a, const CBuffer& b) { return a.reg < b.reg; });
    // Shared by the stage's cbuffers, so a variable name identifies one constant within the stage.
    // Separate stages may repeat names.
    std::set<std::string> seen;
    for (size_t slot = 0; slot < w.cbuffers.size(); ++slot) {
        CBuffer& cb = w.cbuffers[slot];
        Packer p{m, file, cb.reflection.name, {}};
        uint32_t end = p.structure(cb.type, &cb.reflection.variables);
        // Whole registers, as the GLSL array has vec4 elements: an end at 20 gives 32 bytes.
        cb.reflection.size = static_cast<int32_t>(roundUp16(end));
        for (const auto& v : cb.reflection.variables)
            if (!seen.insert(v.name).second)
                fail(file, "variable \"" + v.name + "\" is declared in two cbuffers");
        // The slot number keeps the names distinct even if two buffers sanitize to the same text.
        // Slot 0 of "$Globals" becomes "cb0_Globals".
        std::string s = sanitize(cb.reflection.name);
        cb.arrayName = "cb" + std::to_string(slot) + (s.empty() ? "" : "_" + s);
    }
    // Textures and samplers form separate runs, each in register order, so the reflection does not
    // depend on the order of the declarations.
    std::stable_sort(w.resources.begin(), w.resources.end(), [](const Resource& a, const Resource& b) {
        return a.type != b.type ? a.type < b.type : a.reg < b.reg;
    });
}

// ---------------------------------------------------------------------------------
// Varying locations from semantics

using SemanticKey = std::pair<std::string, int>;

// Tells whether a varying passes between two shader stages. Vertex inputs come from vertex buffers
// and pixel outputs go to render targets, so both are numbered apart from the shared table.
bool linksStages(const StageWork& w, const Varying& v, bool input)
{
    if (v.builtin)
        return false;
    if (input && w.desc.stage == ShaderStage::Vertex)
        return false;
    if (!input && w.desc.stage == ShaderStage::Pixel)
        return false;
    return true;
}

// Every semantic exchanged between the program's stages gets one location, the same in
// every stage, in sorted order of (semantic, index); a value spanning several registers
// takes consecutive semantic indices, as in the signatures of the shader language.
std::map<SemanticKey, int> buildLocationTable(const std::vector<StageWork*>& stages)
{
    // The set removes duplicates, so an output and the matching input of the next stage share one
    // key. Indices compare as numbers, which puts TEXCOORD2 before TEXCOORD10.
    std::set<SemanticKey> keys;
    for (const StageWork* w : stages) {
        for (int io = 0; io < 2; ++io) {
            const auto& list = io == 0 ? w->inputs : w->outputs;
            for (const auto& v : list)
                if (linksStages(*w, v, io == 0))
                    for (int k = 0; k < v.slots; ++k)
                        keys.insert({v.semantic, v.index + k});
        }
    }
    std::map<SemanticKey, int> table;
    int next = 0;
    // COLOR0, TEXCOORD0 and TEXCOORD1 get 0, 1 and 2. The indices a value spans are all in the set
    // and sort next to each other, so its locations are consecutive, which the signature code in
    // translate relies on.
    for (const auto& k : keys)
        table[k] = next++;
    return table;
}

// Needs the table built from all stages, this one included. It sets the Location decoration in the
// module and the GLSL name that translate applies.
void assignLocations(StageWork& w, const std::map<SemanticKey, int>& table, const std::string& file)
{
    SpirvModule& m = *w.module;
    int nextInput = 0;
    for (int io = 0; io < 2; ++io) {
        bool input = io == 0;
        for (auto& v : input ? w.inputs : w.outputs) {
            std::string full = v.semantic + std::to_string(v.index);
            if (v.builtin)
                continue;
            if (input && w.desc.stage == ShaderStage::Vertex) {
                // Vertex inputs are numbered in interface order and advance by whole values: a
                // float4x4 followed by a float3 gives 0 and 4. The limit is tested after adding,
                // so a value that would end past it is refused too.
                v.location = nextInput;
                nextInput += v.slots;
                if (nextInput > kMaxVertexInputs)
                    fail(file,
                         "the vertex shader reads more than " + std::to_string(kMaxVertexInputs) + " input registers");
                v.glslName = "in_" + sanitize(full);
            } else if (!input && w.desc.stage == ShaderStage::Pixel) {
                // The comparison is in upper case because splitSemantic folds the semantic.
                if (v.semantic != "SV_TARGET")
                    fail(file, "pixel shader output " + full + ": only SV_Target outputs are supported");
                if (v.index + v.slots > kMaxRenderTargets)
                    fail(file, "pixel shader output " + full + ": render targets are SV_Target0 to SV_Target" +
                                   std::to_string(kMaxRenderTargets - 1));
                // The location is the render target's number, so SV_Target2 writes target 2 even
                // when target 1 is not used.
                v.location = v.index;
                v.glslName = "out_" + sanitize(full);
            } else {
                // The key is present, as linksStages accepts just the varyings that reach this
                // branch. The in_ and out_ names may differ between stages because the location
                // does the matching.
                v.location = table.at({v.semantic, v.index});
                v.glslName = (input ? "in_" : "out_") + sanitize(full);
            }
            if (!m.SetDecoration(v.var, SpvDecorationLocation, static_cast<uint32_t>(v.location)))
                fail(file, "varying " + full + " has no location");
        }
    }
}

// ---------------------------------------------------------------------------------
// SPIR-V -> GLSL

struct CrossContext {
    // Owns the SPIRV-Cross context, and with it the objects and strings obtained from it. The
    // error callback holds the address of the error member, so an instance must stay where it was
    // constructed.
    spvc_context ctx = nullptr;
    std::string error;
    CrossContext()
    {
        spvc_context_create(&ctx);
        spvc_context_set_error_callback(
            ctx, [](void* u, const char* e) { *static_cast<std::string*>(u) = e; }, &error);
    }
    ~CrossContext() { spvc_context_destroy(ctx); }
};

// For a 64-byte buffer, "uniform vec4 cb0_Globals[3];" becomes a std140 block named
// cb0_Globals_block that holds vec4 cb0_Globals[4]. The block has no instance name, so the
// accesses in the shader text stay valid unchanged.
void replaceFlattenedBlock(std::string& glsl, const CBuffer& cb, const std::string& file)
{
    // The flattened cbuffer is emitted as a plain uniform array; the native layer binds
    // constant buffers as uniform blocks, so it becomes the single member of one.
    const std::string head = "uniform vec4 " + cb.arrayName + "[";
    size_t pos = glsl.find(head);
    // The declaration has to start its line, which rules out a match inside a longer declaration.
    if (pos == std::string::npos || (pos > 0 && glsl[pos - 1] != '\n'))
        fail(file, "cbuffer " + cb.reflection.name + ": flattened declaration not found");
    size_t close = glsl.find("];", pos);
    if (close == std::string::npos)
        fail(file, "cbuffer " + cb.reflection.name + ": malformed declaration");
    int emitted = std::stoi(glsl.substr(pos + head.size(), close - pos - head.size()));
    int registers = cb.reflection.size / 16;
    // The translated array may be shorter than the packed buffer, and the block is then declared
    // at full size. A longer one would reach past the data that is bound.
    if (emitted > registers)
        fail(file, "cbuffer " + cb.reflection.name + ": translated layout exceeds its packed size");
    std::string block = "layout(std140) uniform " + cb.arrayName + "_block\n{\n    vec4 " + cb.arrayName + "[" +
                        std::to_string(registers) + "];\n}";
    // Replaces up to and including the bracket, so the old semicolon ends the new block.
    glsl.replace(pos, close + 1 - pos, block);
}

// Turns the edited module into GLSL and the tables that go with it. Names, flattening and sampler
// pairs must be settled before the compile call, as they shape its text. The cbuffer declarations
// are replaced in that text afterwards.
CompiledShader translate(StageWork& w, const std::string& file)
{
    CrossContext cc;
    // Captures cc by reference, so the message includes the error text most recently delivered by
    // the callback.
    auto check = [&](spvc_result r, const char* what) {
        if (r != SPVC_SUCCESS)
            fail(file, std::string(stageName(w.desc.stage)) + ": " + what + " failed: " + cc.error);
    };
    std::vector<uint32_t> words = RewriteUniformArrayAccess(w.module->Words());
    // FragCoord is an input of pixel shaders alone, so the other stages skip this rewrite.
    if (w.desc.stage == ShaderStage::Pixel)
        words = RestoreFragCoordW(words);
    spvc_parsed_ir ir = nullptr;
    check(spvc_context_parse_spirv(cc.ctx, words.data(), words.size(), &ir), "reading SPIR-V");
    spvc_compiler comp = nullptr;
    check(spvc_context_create_compiler(cc.ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp),
          "creating the GLSL back end");
    spvc_compiler_options opts = nullptr;
    check(spvc_compiler_create_compiler_options(comp, &opts), "creating options");
    spvc_compiler_options_set_uint(opts, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS, SPVC_TRUE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_TRUE);
    // SV_InstanceID counts from 0 whatever the start instance, like gl_InstanceID.
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_SUPPORT_NONZERO_BASE_INSTANCE, SPVC_FALSE);
    // Clip-space y and the depth range stay as the HLSL wrote them; the translation adds no
    // adjustment of its own.
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_FLIP_VERTEX_Y, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_FIXUP_DEPTH_CONVENTION, SPVC_FALSE);
    check(spvc_compiler_install_compiler_options(comp, opts), "setting options");

    for (auto* list : {&w.inputs, &w.outputs})
        for (const auto& v : *list)
            if (!v.builtin)
                spvc_compiler_set_name(comp, v.var, v.glslName.c_str());
    // Variable and block type get the same name, so the flattened array is emitted under
    // arrayName, the text replaceFlattenedBlock searches for.
    for (const auto& cb : w.cbuffers) {
        spvc_compiler_set_name(comp, cb.var, cb.arrayName.c_str());
        spvc_compiler_set_name(comp, cb.type, cb.arrayName.c_str());
        check(spvc_compiler_flatten_buffer_block(comp, cb.var), "flattening a cbuffer");
    }

    spvc_variable_id dummy = 0;
    // Has to come before the pairs are built. A texel fetch uses no sampler, but the combined form
    // needs one, and this stands in for it; dummy stays 0 when there is no such fetch.
    check(spvc_compiler_build_dummy_sampler_for_combined_images(comp, &dummy), "building the texel-fetch sampler");
    check(spvc_compiler_build_combined_image_samplers(comp), "combining textures and samplers");
    const spvc_combined_image_sampler* combined = nullptr;
    size_t combinedCount = 0;
    check(spvc_compiler_get_combined_image_samplers(comp, &combined, &combinedCount), "listing combined samplers");
    // The limit applies to pairs: one texture read through two samplers takes two units.
    if (combinedCount > kMaxCombinedSamplers)
        fail(file, std::string("the ") + stageName(w.desc.stage) + " uses " + std::to_string(combinedCount) +
                       " texture-sampler pairs; at most " + std::to_string(kMaxCombinedSamplers) + " are available");

    CompiledShader out;
    out.container.stage = w.desc.stage;
    // Maps SPIR-V ids to entries of w.resources, which must not be resized while these pointers
    // are in use.
    std::map<uint32_t, const Resource*> byId;
    for (const auto& r : w.resources)
        byId[r.var] = &r;
    for (size_t k = 0; k < combinedCount; ++k) {
        const auto& c = combined[k];
        auto tex = byId.find(c.image_id);
        if (tex == byId.end())
            fail(file, "combined sampler refers to an unknown texture");
        NativeGL::ShaderCombinedSampler s;
        s.textureSlot = tex->second->reg;
        // For pair 0, texture Albedo at t2 and sampler Linear at s0 give the name
        // "s0_Albedo_Linear", texture slot 2, sampler slot 0 and binding 0. The leading index
        // keeps names distinct when two resources sanitize alike. A pair with the dummy sampler
        // leaves samplerSlot at its default.
        std::string name = "s" + std::to_string(k) + "_" + sanitize(tex->second->name);
        auto smp = byId.find(c.sampler_id);
        if (c.sampler_id != dummy && smp != byId.end()) {
            s.samplerSlot = smp->second->reg;
            name += "_" + sanitize(smp->second->name);
        } else if (c.sampler_id != dummy) {
            fail(file, "combined sampler refers to an unknown sampler");
        }
        s.glslName = name;
        spvc_compiler_set_name(comp, c.combined_id, name.c_str());
        // The binding equals the pair's position in container.samplers.
        spvc_compiler_set_decoration(comp, c.combined_id, SpvDecorationBinding, static_cast<unsigned>(k));
        out.container.samplers.push_back(s);
    }

    const char* glsl = nullptr;
    check(spvc_compiler_compile(comp, &glsl), "translating to GLSL");
    // Copied here because the string belongs to the context, which is destroyed on return.
    out.container.glsl = glsl;
    for (const auto& cb : w.cbuffers) {
        replaceFlattenedBlock(out.container.glsl, cb, file);
        // The index is read before the push below, so a block refers to the cbuffer at the same
        // position.
        out.container.blocks.push_back(
            {static_cast<int32_t>(out.constantBuffers.size()), cb.arrayName + "_block", cb.reflection.size});
        out.constantBuffers.push_back(cb.reflection);
    }

    auto signature = [](const std::vector<Varying>& list, std::vector<NativeGL::ShaderSignatureElement>& sig) {
        for (const auto& v : list) {
            // One element for each register: TEXCOORD2 with 3 slots at location 5 gives indices 2,
            // 3 and 4 at locations 5, 6 and 7, all with the same GLSL name. Built-in values have
            // no location and keep -1.
            for (int k = 0; k < v.slots; ++k) {
                NativeGL::ShaderSignatureElement e;
                e.semantic = v.semantic;
                e.semanticIndex = v.index + k;
                e.glslName = v.glslName;
                e.location = v.builtin ? -1 : v.location + k;
                e.componentType = v.componentType;
                e.componentCount = static_cast<uint8_t>(v.components);
                sig.push_back(e);
            }
        }
    };
    signature(w.inputs, out.container.inputs);
    signature(w.outputs, out.container.outputs);
    for (auto& e : out.container.inputs)
        e.glslName.clear(); // inputs carry no GLSL name

    // The bind count is fixed at 1, since collectResources refuses arrays of textures and
    // samplers.
    for (const auto& r : w.resources)
        out.resources.push_back({r.type, r.reg, 1, r.name});
    return out;
}

} // namespace

namespace {

// The source with the text of the files it includes by quoted name appended (found
// next to the including file or in the include folders, to a depth of 8): where a
// program's entry points may be written.
std::string withIncludes(const std::string& source, const std::string& fileName, const std::vector<std::string>& dirs,
                         int depth = 0)
{
    std::string all = source;
    // The depth limit also ends the recursion for files that include each other.
    if (depth >= 8)
        return all;
    std::istringstream lines(source);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t hash = line.find_first_not_of(" \t");
        // This is a plain text scan that evaluates no conditions, so an include inside an inactive
        // #if block is followed as well.
        if (hash == std::string::npos || line.compare(hash, 8, "#include") != 0)
            continue;
        const size_t open = line.find('"', hash + 8),
                     close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos)
            continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        std::vector<std::string> candidates;
        const size_t slash = fileName.find_last_of('/');
        candidates.push_back(slash == std::string::npos ? name : fileName.substr(0, slash + 1) + name);
        for (const auto& d : dirs)
            candidates.push_back(d + "/" + name);
        // Uses the same search order as Includer::resolve. A file that cannot be opened is passed
        // over here, and the front end reports it if the include is really reached.
        for (const auto& c : candidates) {
            std::string text;
            if (Includer::readFile(c, text)) {
                all += "\n" + withIncludes(text, c, dirs, depth + 1);
                break;
            }
        }
    }
    return all;
}

// Works in two passes over the stages: the first compiles and reflects them, the second assigns
// locations and translates. The table between them needs the varyings of every stage, so the
// passes cannot be merged.
CompiledProgram compileProgram(const std::string& source, const std::string& fileName, const CompileOptions& options)
{
    Includer includer;
    includer.dirs = options.includeDirs;

    // Serves the searches for entry points and the define; the front end gets the plain source and
    // resolves includes itself.
    const std::string visible = withIncludes(source, fileName, options.includeDirs);
    if (!containsIdentifier(visible, kVertex.entry))
        fail(fileName, std::string("no vertex shader: the entry point ") + kVertex.entry + " is required");
    // "#define GSMain VSMain": the geometry stage is the vertex shader itself, whose
    // outputs stream output then captures with no geometry stage.
    const bool vertexAsGeometry = definesAs(visible, kGeometry.entry, kVertex.entry);
    std::vector<std::unique_ptr<StageWork>> stages;
    for (const StageDesc* d : {&kVertex, &kGeometry, &kPixel}) {
        if (d != &kVertex && !containsIdentifier(visible, d->entry))
            continue;
        // The define itself contains the identifier GSMain, so the test above would let this stage
        // through.
        if (d == &kGeometry && vertexAsGeometry)
            continue;
        auto w = std::make_unique<StageWork>();
        w->desc = *d;
        w->module = std::make_unique<SpirvModule>(compileToSpirv(source, fileName, *d, includer));
        collectVaryings(*w, fileName);
        collectResources(*w, fileName);
        stages.push_back(std::move(w));
    }
    // Plain pointers to the stages, which the vector above keeps alive until the function returns.
    std::vector<StageWork*> raw;
    for (auto& s : stages)
        raw.push_back(s.get());
    auto table = buildLocationTable(raw);

    CompiledProgram program;
    for (auto* w : raw) {
        assignLocations(*w, table, fileName);
        CompiledShader shader = translate(*w, fileName);
        switch (w->desc.stage) {
        case ShaderStage::Vertex:
            program.vertex = std::move(shader);
            break;
        case ShaderStage::Geometry:
            program.geometry = std::move(shader);
            break;
        case ShaderStage::Pixel:
            program.pixel = std::move(shader);
            break;
        }
    }
    if (vertexAsGeometry) {
        // The vertex shader's code as the geometry shader record, with no constant
        // buffers or resources of its own: the vertex stage's bindings are the ones read.
        CompiledShader geometry;
        // The loop above has already filled in program.vertex. The copied container still names
        // the vertex stage.
        geometry.container = program.vertex.container;
        program.geometry = std::move(geometry);
    }
    // Names gathered over all compiled stages, without repeats, for the dependency file.
    program.includedFiles = includer.files;
    return program;
}

} // namespace

CompiledProgram CompileProgram(const std::string& source, const std::string& fileName, const CompileOptions& options)
{
    try {
        return compileProgram(source, fileName, options);
    } catch (const CompileError&) {
        throw;
    } catch (const std::exception& e) {
        throw CompileError(fileName, 0, fileName + ": error: " + e.what());
    }
}

// ---------------------------------------------------------------------------------
// Program file

namespace {

// Writes the low byte first whatever the host's byte order: 258 becomes 02 01 00 00. The shifts
// work on the unsigned value, so -1 becomes four FF bytes.
void putI32(std::vector<uint8_t>& o, int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        o.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
// A length followed by the bytes, without a terminator, so an empty string takes four bytes.
void putStr(std::vector<uint8_t>& o, const std::string& s)
{
    putI32(o, static_cast<int32_t>(s.size()));
    o.insert(o.end(), s.begin(), s.end());
}
// Writes the magic, the sized container, the constant buffers with their variables, and then the
// resources. The fields carry no tags, so a reader depends on exactly this order and on the counts
// before each list.
void putShader(std::vector<uint8_t>& o, const CompiledShader& s)
{
    static const char kMagic[] = "RS4_DX10_SHADER";
    // The magic has 15 characters; the array's terminating zero is left out.
    o.insert(o.end(), kMagic, kMagic + 15);
    std::vector<uint8_t> bytecode = NativeGL::SerializeShaderContainer(s.container);
    putI32(o, static_cast<int32_t>(bytecode.size()));
    o.insert(o.end(), bytecode.begin(), bytecode.end());
    putI32(o, static_cast<int32_t>(s.constantBuffers.size()));
    for (const auto& cb : s.constantBuffers) {
        putStr(o, cb.name);
        putI32(o, cb.size);
        putI32(o, static_cast<int32_t>(cb.variables.size()));
        for (const auto& v : cb.variables) {
            putI32(o, v.offset);
            putI32(o, v.extent);
            putStr(o, v.name);
        }
    }
    putI32(o, static_cast<int32_t>(s.resources.size()));
    for (const auto& r : s.resources) {
        o.push_back(static_cast<uint8_t>(r.type));
        putI32(o, r.bindPoint);
        putI32(o, r.bindCount);
        putStr(o, r.name);
    }
}

} // namespace

// The vertex shader is always written. The geometry and pixel shaders each follow a byte that is 1
// when the stage is present and 0 when it is not, so a program with a vertex and a pixel shader
// has a 0 and a 1 at these places.
std::vector<uint8_t> SerializeProgram(const CompiledProgram& program)
{
    static const char kMagic[] = "RS_DX10_PROGRAM";
    std::vector<uint8_t> o(kMagic, kMagic + 15);
    putShader(o, program.vertex);
    o.push_back(program.geometry ? 1 : 0);
    if (program.geometry)
        putShader(o, *program.geometry);
    o.push_back(program.pixel ? 1 : 0);
    if (program.pixel)
        putShader(o, *program.pixel);
    return o;
}

} // namespace ShaderCompiler
