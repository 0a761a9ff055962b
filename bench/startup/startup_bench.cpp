// Start-up cost of the production's programs on headless OpenGL. Every program of
// the content folder (cache/*.hlsl.compiled) is loaded (file read and GL program
// creation timed per program), then drawn once and a second time with a minimal
// draw call into a 64x64 RGBA8 target with a 32-bit depth buffer, each draw timed
// up to glFinish. The first draw carries the driver's compilation of the program
// for that state (llvmpipe JIT-compiles vertex, geometry, fragment and setup code
// per shader/state combination); the second shows the draw without it.
//
// Each scenario runs in a process of its own, because Mesa reads its cache
// settings when the driver loads:
//   cold      Mesa's disk cache disabled
//   fresh     disk cache enabled on an empty folder
//   warm      the same folder again, filled by "fresh"
// and, with the disk cache disabled, four warm-ups that a graphics layer could do
// when a program is created, each timed as part of loading:
//   discard   a draw with no attachments (rasterizer discard), no textures bound
//   target    a draw into a 1x1 RGBA8 target per pixel output plus depth, default
//             state, no textures bound
//   validate  glValidateProgramPipeline on a pipeline of the program's stages
//   exact     a draw into 1x1 targets with a texture of the right kind bound to
//             every texture read and the draw call's default state: the real
//             draw's state, so what a warm-up reaches when it guesses the state
//   changed   the "exact" warm-up, but the real draw blends additively, does not
//             write depth and samples with point filtering and clamping, as effects
//             do: what is left when the first use differs from the guess
// The real first draw binds a small texture of the right kind to every texture the
// program reads and uses the draw call's default state (except in "changed").
//
//   startup_bench [RUN_DIR] [--repeat N] [--quiet] [--scenario NAME]...
//
// RUN_DIR holds cache/ (default: the build's content folder). --repeat runs every
// scenario N times and summarises the medians; --quiet prints only the summary.
// LP_NUM_THREADS (llvmpipe's rasterizer threads) is passed through unchanged.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/d3d10/gl_internal.h"
#include "platform/d3d10/program_file.h"
#include "quor/exception.h"
#include "quor/file.h"
#include "quor/selector.h"
#include "rastel/buffer.h"
#include "rastel/device.h"
#include "rastel/drawable.h"
#include "rastel/drawcall.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/program.h"
#include "rastel/dx10/shader.h"
#include "rastel/layout.h"
#include "rastel/output.h"
#include "rastel/streamoutput.h"
#include "rastel/texture.h"
#include "timing.h"

using Quor::Managed;

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------
// What the program file holds, read without the graphics layer so that planning a
// draw compiles nothing.

struct Stage {
    bool present = false;
    NativeGL::ShaderContainer container;
};

struct ProgramFile {
    std::string name;
    fs::path path;
    Stage vertex, geometry, pixel;
};

ProgramFile readProgramFile(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot open " + path.string());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    NativeGL::ProgramFileContents contents;
    std::string error;
    if (!NativeGL::ParseProgramFile(bytes.data(), bytes.size(), contents, &error))
        throw std::runtime_error(path.string() + ": " + error);
    ProgramFile p;
    p.path = path;
    p.name = path.filename().string();
    p.name = p.name.substr(0, p.name.size() - std::strlen(".hlsl.compiled"));
    p.vertex = Stage{true, contents.vertex.container};
    if (contents.geometry)
        p.geometry = Stage{true, contents.geometry->container};
    if (contents.pixel)
        p.pixel = Stage{true, contents.pixel->container};
    return p;
}

std::vector<fs::path> programPaths(const fs::path& runDir)
{
    std::vector<fs::path> paths;
    const std::string suffix = ".hlsl.compiled";
    for (const fs::directory_entry& e : fs::directory_iterator(runDir / "cache")) {
        const std::string n = e.path().filename().string();
        if (e.is_regular_file() && n.size() > suffix.size() &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The GLSL sampler type of a combined sampler ("sampler2D", "sampler3D", ...).
std::string samplerType(const std::string& glsl, const std::string& glslName)
{
    for (size_t at = glsl.find(glslName); at != std::string::npos; at = glsl.find(glslName, at + 1)) {
        const size_t lineStart = glsl.rfind('\n', at) + 1;
        const std::string head = glsl.substr(lineStart, at - lineStart);
        const size_t u = head.find("uniform ");
        if (u == std::string::npos)
            continue;
        std::string type = head.substr(u + 8);
        type.erase(type.find_last_not_of(' ') + 1);
        return type;
    }
    return "sampler2D";
}

Rastel::PrimitiveType geometryInputTopology(const std::string& glsl)
{
    if (glsl.find("layout(points) in") != std::string::npos)
        return Rastel::PrimitiveTypePointList;
    if (glsl.find("layout(lines_adjacency) in") != std::string::npos)
        return Rastel::PrimitiveTypeLineListAdjacency;
    if (glsl.find("layout(lines) in") != std::string::npos)
        return Rastel::PrimitiveTypeLineList;
    if (glsl.find("layout(triangles_adjacency) in") != std::string::npos)
        return Rastel::PrimitiveTypeTriangleListAdjacency;
    return Rastel::PrimitiveTypeTriangleList;
}

Quor::Format inputFormat(const NativeGL::ShaderSignatureElement& e)
{
    const int n = std::max(1, std::min(4, int(e.componentCount)));
    switch (e.componentType) {
    case NativeGL::ComponentType::SInt: {
        static const Quor::Format f[4] = {Quor::FormatR_16_Int, Quor::FormatRG_16_16_Int,
                                          Quor::FormatRGBA_16_16_16_16_Int, Quor::FormatRGBA_16_16_16_16_Int};
        return f[n - 1];
    }
    case NativeGL::ComponentType::UInt: {
        static const Quor::Format f[4] = {Quor::FormatR_32_UInt, Quor::FormatRG_32_32_UInt,
                                          Quor::FormatRGB_32_32_32_UInt, Quor::FormatRGBA_32_32_32_32_UInt};
        return f[n - 1];
    }
    default: {
        static const Quor::Format f[4] = {Quor::FormatR_32_Float, Quor::FormatRG_32_32_Float,
                                          Quor::FormatRGB_32_32_32_Float, Quor::FormatRGBA_32_32_32_32_Float};
        return f[n - 1];
    }
    }
}

// ---------------------------------------------------------------------------------
// One scenario, in this process.

enum class WarmUp { None, Discard, Target, Validate, Exact };

struct Targets {
    std::vector<Managed<Rastel::Texture2D>> colors;
    Managed<Rastel::Texture2D> depth;
    Managed<Rastel::DrawOutput> output;
};

// colorCount RGBA8 targets of size x size with a D32 depth buffer (or, for zero
// targets and no depth, an output without attachments).
void makeTargets(Rastel::GraphicsDevice* device, int colorCount, int size, bool depth, Targets& t)
{
    std::vector<Rastel::RenderTargetView*> views;
    for (int i = 0; i < colorCount; ++i) {
        t.colors.push_back(device->CreateTexture2D(
            static_cast<Rastel::BindFlags>(Rastel::BindRenderTarget | Rastel::BindShaderResource),
            Quor::FormatRGBA_8_8_8_8_UInt_Normalize, size, size, 1));
        views.push_back(t.colors.back()->GetRenderTargetView());
    }
    if (depth)
        t.depth = device->CreateTexture2D(Rastel::BindDepthStencil, Quor::FormatD_32_Float, size, size, 1);
    const Quor::Recti rect(0, 0, size, size);
    t.output = device->CreateDrawOutput(depth ? t.depth->GetDepthStencilView() : nullptr, colorCount, views.data(), 1,
                                        &rect, &rect);
}

struct Textures {
    Managed<Rastel::Texture2D> plane;
    Managed<Rastel::Texture3D> volume;
    Managed<Rastel::TextureCube> cube;
};

void makeTextures(Rastel::GraphicsDevice* device, Textures& t, std::vector<uint8_t>& texels)
{
    texels.assign(4 * 4 * 4 * 4, 160);
    const Quor::Surface plane{4, 4, 16, texels.data()};
    t.plane = device->CreateTexture2D(Rastel::BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 1, &plane);
    const Rastel::Surface3D volume{4, 4, 4, 16, 64, texels.data()};
    t.volume = device->CreateTexture3D(Rastel::BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 1, &volume);
    Rastel::CubeSurface cube;
    for (Quor::Surface& face : cube.Faces)
        face = plane;
    t.cube = device->CreateTextureCube(Rastel::BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 1, &cube);
}

struct Setup {
    ProgramFile file;
    bool streamOut = false;
    int pixelOutputs = 0;
    Managed<Rastel::OutputLayout> outputLayout;
    int outputStride = 0;
    Managed<Rastel::Program> program;
    Managed<Rastel::InputLayout> layout;
    Managed<Rastel::Buffer> vertices;
    Managed<Rastel::Drawable> drawable;
    Managed<Rastel::Buffer> streamBuffer;
    Managed<Rastel::StreamOutput> stream;
    Managed<Rastel::DrawCall> call;
    Targets real, small;
    // (texture name, view) of every texture the program reads.
    std::vector<std::pair<Quor::Selector, Rastel::ShaderResourceView*>> textures;
    double loadMs = 0, warmMs = 0, firstMs = 0, secondMs = 0;
};

const int kVertexCount = 6;

void planProgram(Setup& s)
{
    s.streamOut = s.file.geometry.present && !s.file.pixel.present;
    if (s.file.pixel.present)
        for (const NativeGL::ShaderSignatureElement& o : s.file.pixel.container.outputs)
            if (o.semantic == "SV_TARGET")
                s.pixelOutputs = std::max(s.pixelOutputs, o.semanticIndex + 1);
}

void buildStreamLayout(Rastel::GraphicsDevice* device, Setup& s)
{
    if (!s.streamOut)
        return;
    s.outputLayout = device->CreateOutputLayout();
    for (const NativeGL::ShaderSignatureElement& o : s.file.geometry.container.outputs) {
        if (o.semantic.compare(0, 3, "SV_") == 0)
            continue;
        s.outputLayout->AddAttribute(Quor::Selector(Quor::String(o.semantic.c_str())), o.semanticIndex, 0, 0,
                                     o.componentCount);
        s.outputStride += 4 * o.componentCount;
    }
}

void loadProgram(Rastel::GraphicsDevice* device, Setup& s)
{
    Quor::File file(Quor::NarrowString(s.file.path.string().c_str()), Quor::FileModeRead);
    if (s.streamOut)
        s.program =
            Rastel::DX10Program::LoadWithStreamOutput(device, &file, s.outputLayout.GetPointer(), s.outputStride);
    else
        s.program = Rastel::DX10Program::Load(device, &file);
}

// The draw call of the real draws: vertex data for every vertex input, a texture of
// the right kind for every texture read, a 64x64 destination or a stream output.
void buildDraw(Rastel::GraphicsDevice* device, Setup& s, const Textures& tex, bool otherState)
{
    const NativeGL::ShaderContainer& vs = s.file.vertex.container;
    s.layout = device->CreateInputLayout();
    int stride = 0;
    for (const NativeGL::ShaderSignatureElement& e : vs.inputs) {
        if (e.location < 0)
            continue;
        s.layout->AddVertexAttribute(Quor::Selector(Quor::String(e.semantic.c_str())), e.semanticIndex, inputFormat(e),
                                     0, stride);
        stride += 16;
    }
    stride = std::max(stride, 16);
    std::vector<float> data(static_cast<size_t>(kVertexCount * stride / 4));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = 0.25f * float(int(i * 7 % 9) - 4);
    s.vertices =
        device->CreateBuffer(Rastel::BindVertexBuffer, Rastel::UsageDefault, int(data.size() * 4), data.data());
    const Rastel::PrimitiveType topology = s.file.geometry.present
                                               ? geometryInputTopology(s.file.geometry.container.glsl)
                                               : Rastel::PrimitiveTypeTriangleList;
    s.drawable = device->CreateDrawable(s.layout.GetPointer(), topology);
    s.drawable->SetVertexBuffer(0, s.vertices.GetPointer(), stride);
    s.drawable->SetVertexCount(kVertexCount);
    s.call = device->CreateDrawCall(s.drawable.GetPointer(), s.program.GetPointer());

    // Textures by reflection name; the kind comes from the GLSL sampler that reads it.
    Rastel::DX10Program* program = static_cast<Rastel::DX10Program*>(s.program.GetPointer());
    const std::pair<Rastel::DX10Shader*, const Stage*> stages[3] = {{program->GetVertexShader(), &s.file.vertex},
                                                                    {program->GetGeometryShader(), &s.file.geometry},
                                                                    {program->GetPixelShader(), &s.file.pixel}};
    for (const auto& st : stages) {
        if (!st.first)
            continue;
        const Rastel::DX10Shader::ResourceMap& map = st.first->GetTextures();
        for (int i = map.Begin(); i != map.End(); i = map.Next(i)) {
            const Quor::Selector name = map.GetKey(i);
            bool known = false;
            for (const auto& t : s.textures)
                known = known || t.first == name;
            if (known)
                continue;
            std::string type = "sampler2D";
            for (const NativeGL::ShaderCombinedSampler& cs : st.second->container.samplers)
                if (cs.textureSlot == map.GetValue(i).BindPoint)
                    type = samplerType(st.second->container.glsl, cs.glslName);
            Rastel::Texture* texture =
                type.find("3D") != std::string::npos     ? static_cast<Rastel::Texture*>(tex.volume.GetPointer())
                : type.find("Cube") != std::string::npos ? static_cast<Rastel::Texture*>(tex.cube.GetPointer())
                                                         : static_cast<Rastel::Texture*>(tex.plane.GetPointer());
            s.textures.push_back({name, texture->GetShaderResourceView()});
        }
    }
    for (const auto& t : s.textures)
        s.call->SetTexture(t.first, t.second);
    if (otherState) {
        s.call->SetBlendEnabled(0, true);
        s.call->SetBlendFunc(Rastel::BlendOne, Rastel::BlendOne);
        s.call->SetDepthWriteEnabled(false);
        for (const auto& st : stages) {
            if (!st.first)
                continue;
            const Rastel::DX10Shader::ResourceMap& map = st.first->GetSamplers();
            for (int i = map.Begin(); i != map.End(); i = map.Next(i)) {
                s.call->SetSamplerFilter(map.GetKey(i), Rastel::FilterMinMagMipPoint);
                s.call->SetSamplerWrapMode(map.GetKey(i), Rastel::WrapModeClamp);
            }
        }
    }

    if (s.streamOut) {
        s.streamBuffer =
            device->CreateBuffer(static_cast<Rastel::BindFlags>(Rastel::BindStreamOutput | Rastel::BindVertexBuffer),
                                 Rastel::UsageDefault, std::max(s.outputStride, 4) * 4096, nullptr);
        Rastel::Buffer* b = s.streamBuffer.GetPointer();
        const uint32_t offset = 0;
        s.stream = device->CreateStreamOutput(1, &b, &offset);
        s.call->SetStreamOutput(s.stream.GetPointer());
    } else {
        makeTargets(device, s.pixelOutputs, 64, true, s.real);
        s.call->SetDrawOutput(s.real.output.GetPointer());
    }
}

GLuint nativeProgram(Rastel::DX10Shader* shader)
{
    if (!shader)
        return 0;
    auto* data = dynamic_cast<NativeGL::GLShaderData*>(shader->GetNativeShader());
    return data ? data->program : 0;
}

// The warm-up a graphics layer could do right after creating the program.
void warmUp(Rastel::GraphicsDevice* device, Setup& s, WarmUp mode)
{
    if (mode == WarmUp::None)
        return;
    if (mode == WarmUp::Validate) {
        Rastel::DX10Program* p = static_cast<Rastel::DX10Program*>(s.program.GetPointer());
        GLuint pipeline = 0;
        glCreateProgramPipelines(1, &pipeline);
        glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, nativeProgram(p->GetVertexShader()));
        glUseProgramStages(pipeline, GL_GEOMETRY_SHADER_BIT, nativeProgram(p->GetGeometryShader()));
        glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, nativeProgram(p->GetPixelShader()));
        glValidateProgramPipeline(pipeline);
        GLint ok = GL_FALSE;
        glGetProgramPipelineiv(pipeline, GL_VALIDATE_STATUS, &ok);
        glDeleteProgramPipelines(1, &pipeline);
        if (!ok)
            std::fprintf(stderr, "startup_bench: %s: pipeline does not validate\n", s.file.name.c_str());
        return;
    }
    Managed<Rastel::DrawCall> call = device->CreateDrawCall(s.drawable.GetPointer(), s.program.GetPointer());
    if (mode == WarmUp::Exact)
        for (const auto& t : s.textures)
            call->SetTexture(t.first, t.second);
    // A geometry shader made for stream output is warmed up streaming out, whatever
    // the mode: the layer knows how it was created.
    if (s.streamOut) {
        call->SetStreamOutput(s.stream.GetPointer());
    } else if (mode == WarmUp::Discard) {
        makeTargets(device, 0, 1, false, s.small);
        call->SetDrawOutput(s.small.output.GetPointer());
    } else {
        makeTargets(device, s.pixelOutputs, 1, true, s.small);
        call->SetDrawOutput(s.small.output.GetPointer());
    }
    call->Draw();
    glFinish();
}

double timedDraw(Setup& s)
{
    const double t0 = BenchSupport::Seconds();
    s.call->Draw();
    glFinish();
    return BenchSupport::MsSince(t0);
}

struct Totals {
    double device = 0, load = 0, warm = 0, first = 0, second = 0, maxFirst = 0;
    int programs = 0;
};

const char* const kModes[] = {"none", "discard", "target", "validate", "exact"};

int runScenario(const fs::path& runDir, WarmUp mode, bool otherState, bool quiet)
{
    Quor::Selector::Init();
    Totals totals;
    try {
        std::vector<Setup> setups;
        for (const fs::path& p : programPaths(runDir)) {
            setups.emplace_back();
            try {
                setups.back().file = readProgramFile(p);
            } catch (const std::exception& e) {
                throw std::runtime_error(p.string() + ": " + e.what());
            }
            planProgram(setups.back());
        }
        if (setups.empty())
            throw std::runtime_error("no programs in " + (runDir / "cache").string());

        double t0 = BenchSupport::Seconds();
        Managed<Rastel::GraphicsDevice> device(Rastel::CreateGraphicsDevice(64, 64));
        glFinish();
        totals.device = BenchSupport::MsSince(t0);
        Textures tex;
        std::vector<uint8_t> texels;
        makeTextures(device.GetPointer(), tex, texels);

        // Loading, as the demo's construction does it: every program before any draw.
        for (Setup& s : setups) {
            buildStreamLayout(device.GetPointer(), s);
            t0 = BenchSupport::Seconds();
            loadProgram(device.GetPointer(), s);
            glFinish();
            s.loadMs = BenchSupport::MsSince(t0);
            buildDraw(device.GetPointer(), s, tex, otherState);
            t0 = BenchSupport::Seconds();
            warmUp(device.GetPointer(), s, mode);
            s.warmMs = mode == WarmUp::None ? 0.0 : BenchSupport::MsSince(t0);
        }
        // First use, then the same draw again.
        for (Setup& s : setups) {
            s.firstMs = timedDraw(s);
            s.secondMs = timedDraw(s);
        }

        if (!quiet) {
            std::printf("  %-22s %-6s %9s %9s %9s %9s\n", "program", "stages", "load ms", "warm-up", "1st draw",
                        "2nd draw");
        }
        for (const Setup& s : setups) {
            std::string stages = "V";
            if (s.file.geometry.present)
                stages += s.streamOut ? "G>SO" : "G";
            if (s.file.pixel.present)
                stages += "P" + std::to_string(s.pixelOutputs);
            if (!quiet)
                std::printf("  %-22s %-6s %9.2f %9.2f %9.2f %9.2f\n", s.file.name.c_str(), stages.c_str(), s.loadMs,
                            s.warmMs, s.firstMs, s.secondMs);
            totals.load += s.loadMs;
            totals.warm += s.warmMs;
            totals.first += s.firstMs;
            totals.second += s.secondMs;
            totals.maxFirst = std::max(totals.maxFirst, s.firstMs);
            ++totals.programs;
        }
        if (!quiet)
            std::printf("  %-22s %-6s %9.1f %9.1f %9.1f %9.1f   (device %.1f ms)\n", "total", "", totals.load,
                        totals.warm, totals.first, totals.second, totals.device);
        setups.clear();
        device = nullptr;
    } catch (const Quor::Exception& e) {
        std::fprintf(stderr, "startup_bench: %s (%s)\n", Quor::NarrowString(e.GetMessage()).GetData(),
                     Quor::NarrowString(e.GetFunction()).GetData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
    // The parent reads this line; it is not shown.
    std::printf("#totals %d %.4f %.4f %.4f %.4f %.4f %.4f\n", totals.programs, totals.device, totals.load, totals.warm,
                totals.first, totals.second, totals.maxFirst);
    std::fflush(stdout);
    Quor::Selector::CleanUp();
    return 0;
}

// ---------------------------------------------------------------------------------
// The scenarios, each in a child process with its own Mesa cache settings.

struct Scenario {
    std::string name;
    WarmUp mode;
    bool otherState; // the real draw in another state than the warm-up's
    int cache;       // 0 disabled, 1 fresh folder, 2 the folder the last fresh run filled
    const char* what;
};

const Scenario kScenarios[] = {
    {"cold", WarmUp::None, false, 0, "Mesa disk cache disabled"},
    {"fresh", WarmUp::None, false, 1, "disk cache on an empty folder"},
    {"warm", WarmUp::None, false, 2, "disk cache filled by the fresh run"},
    {"discard", WarmUp::Discard, false, 0, "cache off; warm-up: draw without attachments (rasterizer discard)"},
    {"target", WarmUp::Target, false, 0, "cache off; warm-up: draw into 1x1 RGBA8 + depth, default state, no textures"},
    {"validate", WarmUp::Validate, false, 0, "cache off; warm-up: glValidateProgramPipeline"},
    {"exact", WarmUp::Exact, false, 0, "cache off; warm-up: 1x1 targets with the real draw's textures and state"},
    {"changed", WarmUp::Exact, true, 0, "cache off; warm-up as exact, real draw blended, no depth write, point/clamp"},
};

uintmax_t folderBytes(const fs::path& dir)
{
    uintmax_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            n += it->file_size(ec);
    return n;
}

// Runs one scenario in a child; relays its table and returns its totals line.
bool runChild(const std::string& self, const fs::path& runDir, const Scenario& sc, const fs::path& cacheDir, bool quiet,
              Totals& out)
{
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return false;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        close(pipeFd[0]);
        dup2(pipeFd[1], STDOUT_FILENO);
        close(pipeFd[1]);
        unsetenv("MESA_GLSL_CACHE_DISABLE");
        unsetenv("MESA_GLSL_CACHE_DIR");
        if (sc.cache == 0) {
            setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
            unsetenv("MESA_SHADER_CACHE_DIR");
        } else {
            setenv("MESA_SHADER_CACHE_DISABLE", "false", 1);
            setenv("MESA_SHADER_CACHE_DIR", cacheDir.c_str(), 1);
        }
        const std::string dir = runDir.string();
        const char* modeName = kModes[static_cast<int>(sc.mode)];
        std::vector<const char*> args = {self.c_str(), "--child", modeName, dir.c_str()};
        if (quiet)
            args.push_back("--quiet");
        if (sc.otherState)
            args.push_back("--other-state");
        args.push_back(nullptr);
        execv(self.c_str(), const_cast<char* const*>(args.data()));
        _exit(127);
    }
    close(pipeFd[1]);
    FILE* in = fdopen(pipeFd[0], "r");
    bool got = false;
    char line[512];
    while (in && std::fgets(line, sizeof line, in)) {
        if (std::strncmp(line, "#totals ", 8) == 0) {
            got = std::sscanf(line + 8, "%d %lf %lf %lf %lf %lf %lf", &out.programs, &out.device, &out.load, &out.warm,
                              &out.first, &out.second, &out.maxFirst) == 7;
        } else {
            std::fputs(line, stdout);
        }
    }
    if (in)
        std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int orchestrate(const fs::path& runDir, int repeat, bool quiet, const std::vector<std::string>& only)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    char pattern[] = "/tmp/startup_bench.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::fprintf(stderr, "startup_bench: cannot create a temporary folder\n");
        return 1;
    }
    const fs::path temp = pattern;
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("programs in %s, LP_NUM_THREADS=%s, %d run(s) per scenario\n", (runDir / "cache").c_str(),
                threads ? threads : "(unset)", repeat);

    std::map<std::string, std::vector<Totals>> results;
    std::map<std::string, uintmax_t> cacheBytes;
    int failures = 0;
    for (int r = 0; r < repeat; ++r) {
        fs::path cacheDir;
        for (const Scenario& sc : kScenarios) {
            if (!only.empty() && std::find(only.begin(), only.end(), sc.name) == only.end() &&
                !(sc.name == "fresh" && std::find(only.begin(), only.end(), "warm") != only.end()))
                continue;
            if (sc.cache == 1) {
                cacheDir = temp / ("cache" + std::to_string(r));
                fs::create_directories(cacheDir);
            }
            const bool showTable = !quiet && r == 0;
            if (showTable)
                std::printf("\n%s: %s\n", sc.name.c_str(), sc.what);
            Totals t;
            if (runChild(self, runDir, sc, cacheDir, !showTable, t)) {
                results[sc.name].push_back(t);
                if (sc.cache == 1)
                    cacheBytes[sc.name] = folderBytes(cacheDir);
            } else {
                std::fprintf(stderr, "startup_bench: scenario %s failed\n", sc.name.c_str());
                ++failures;
            }
        }
    }

    if (results.empty()) {
        fs::remove_all(temp);
        return 1;
    }
    std::printf("\nsummary (median of %d run(s), milliseconds summed over all programs)\n", repeat);
    std::printf("%-9s %5s %8s %9s %9s %10s %10s %11s\n", "scenario", "progs", "device", "load", "warm-up", "1st draws",
                "2nd draws", "worst 1st");
    for (const Scenario& sc : kScenarios) {
        auto it = results.find(sc.name);
        if (it == results.end())
            continue;
        auto pick = [&](double Totals::*field) {
            std::vector<double> v;
            for (const Totals& t : it->second)
                v.push_back(t.*field);
            return BenchSupport::Median(v);
        };
        std::printf("%-9s %5d %8.1f %9.1f %9.1f %10.1f %10.1f %11.1f\n", sc.name.c_str(), it->second[0].programs,
                    pick(&Totals::device), pick(&Totals::load), pick(&Totals::warm), pick(&Totals::first),
                    pick(&Totals::second), pick(&Totals::maxFirst));
    }
    for (const auto& c : cacheBytes)
        std::printf("disk cache written by the %s run: %.1f KiB\n", c.first.c_str(), double(c.second) / 1024.0);
    std::error_code ec;
    fs::remove_all(temp, ec);
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        WarmUp mode = WarmUp::None;
        for (int m = 0; m < 5; ++m)
            if (std::strcmp(argv[2], kModes[m]) == 0)
                mode = static_cast<WarmUp>(m);
        bool quiet = false, otherState = false;
        for (int i = 4; i < argc; ++i) {
            quiet = quiet || std::strcmp(argv[i], "--quiet") == 0;
            otherState = otherState || std::strcmp(argv[i], "--other-state") == 0;
        }
        return runScenario(argv[3], mode, otherState, quiet);
    }
    fs::path runDir = NIMBRA_RUN_DIR;
    int repeat = 1;
    bool quiet = false;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--scenario" && i + 1 < argc) {
            only.push_back(argv[++i]);
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "usage: startup_bench [RUN_DIR] [--repeat N] [--quiet] [--scenario NAME]...\n");
            return 2;
        } else {
            runDir = a;
        }
    }
    if (!fs::is_directory(runDir / "cache")) {
        std::fprintf(stderr, "startup_bench: %s has no cache folder (build the content first)\n", runDir.c_str());
        return 1;
    }
    return orchestrate(fs::absolute(runDir), repeat, quiet, only);
}
