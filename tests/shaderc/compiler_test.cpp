// The shader compiler on HLSL written here: program file layout, HLSL cbuffer packing
// offsets, registers of textures and samplers, combined samplers, varying locations
// by semantic, stream-output names and diagnostics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "program_reader.h"
#include "shader_compiler.h"

using namespace ShaderCompiler;
using namespace ShaderCompilerTest;

namespace {

// Passes the source through the compiler, the serializer and the reader, so tests built on this
// check what the file format carries, not the compiler's in-memory result.
ProgramRecord compile(const std::string& src, const std::string& file = "test.hlsl")
{
    CompiledProgram p = CompileProgram(src, file);
    return ProgramReader(SerializeProgram(p)).Read();
}

// The match is exact in case as well: callers ask for "SV_POSITION" although the HLSL writes
// SV_Position, because the signatures hold upper-case semantics. The result points into sig and is
// valid only as long as that vector; it is null when nothing matches.
const NativeGL::ShaderSignatureElement* findElement(const std::vector<NativeGL::ShaderSignatureElement>& sig,
                                                    const std::string& semantic, int index)
{
    for (const auto& e : sig)
        if (e.semantic == semantic && e.semanticIndex == index)
            return &e;
    return nullptr;
}

const char* kScreenVS = "float4 VSMain(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }\n";

} // namespace

TEST(ShaderCompilerProgram, StagesAndFlags)
{
    // The four cases cover each combination of optional stages. The third names PSMain only in a
    // comment, so a plain text search for the entry point would wrongly report a pixel stage
    // there.
    struct Case {
        std::string src;
        bool gs, ps;
    } cases[] = {
        {kScreenVS, false, false},
        {std::string(kScreenVS) + "float4 PSMain() : SV_Target0 { return 1; }\n", false, true},
        {std::string(kScreenVS) +
             "struct G { float4 p : SV_Position; };\n"
             "[maxvertexcount(1)] void GSMain(point G i[1], inout PointStream<G> s) { s.Append(i[0]); }\n"
             "// PSMain mentioned only in a comment does not make a pixel stage\n",
         true, false},
        {std::string(kScreenVS) +
             "struct G { float4 p : SV_Position; };\n"
             "[maxvertexcount(1)] void GSMain(point G i[1], inout PointStream<G> s) { s.Append(i[0]); }\n"
             "float4 PSMain() : SV_Target0 { return 1; }\n",
         true, true},
    };
    for (const auto& c : cases) {
        CompiledProgram cp = CompileProgram(c.src, "stages.hlsl");
        std::vector<uint8_t> bytes = SerializeProgram(cp);
        // Both magics are exactly 15 characters and are stored without a terminator, so the vertex
        // record's magic begins at byte 15 directly after the program's.
        ASSERT_EQ(0, std::memcmp(bytes.data(), "RS_DX10_PROGRAM", 15));
        ASSERT_EQ(0, std::memcmp(bytes.data() + 15, "RS4_DX10_SHADER", 15));
        ProgramRecord p = ProgramReader(bytes).Read();
        EXPECT_EQ(c.gs, p.geometry.has_value()) << c.src;
        EXPECT_EQ(c.ps, p.pixel.has_value()) << c.src;
        EXPECT_EQ(NativeGL::ShaderStage::Vertex, p.vertex.container.stage);
        if (p.geometry) {
            EXPECT_EQ(NativeGL::ShaderStage::Geometry, p.geometry->container.stage);
        }
        if (p.pixel) {
            EXPECT_EQ(NativeGL::ShaderStage::Pixel, p.pixel->container.stage);
        }
        EXPECT_NE(std::string::npos, p.vertex.container.glsl.find("#version 450"));
        // The same source always gives the same file.
        EXPECT_EQ(bytes, SerializeProgram(CompileProgram(c.src, "stages.hlsl")));
    }
}

TEST(ShaderCompilerProgram, RecordFieldsAreWrittenInOrder)
{
    // One cbuffer with two variables and one texture, one sampler: check the raw bytes
    // of the reflection that follow the vertex shader's bytecode.
    std::string src = "cbuffer K { float4 A; float B; };\n"
                      "Texture2D T; SamplerState S;\n"
                      "float4 VSMain(float2 uv : COORD) : SV_Position { return A * B + T.SampleLevel(S, uv, 0); }\n";
    CompiledProgram cp = CompileProgram(src, "raw.hlsl");
    std::vector<uint8_t> b = SerializeProgram(cp);
    std::vector<uint8_t> bytecode = NativeGL::SerializeShaderContainer(cp.vertex.container);
    // Skips the two 15-byte magics and lands on the length of the vertex bytecode. From here each
    // read moves pos forward, so the checks below must stay in file order.
    size_t pos = 30;
    // Decodes four little-endian bytes. The top byte is made unsigned before the shift because a
    // value of 0x80 or more moved up by 24 bits would not fit in a signed int.
    auto i32 = [&]() {
        int32_t v = static_cast<int32_t>(b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) |
                                         (static_cast<uint32_t>(b[pos + 3]) << 24));
        pos += 4;
        return v;
    };
    // Strings are stored as a length followed by that many characters, with no terminator.
    auto str = [&]() {
        int32_t n = i32();
        std::string s(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos) + n);
        pos += static_cast<size_t>(n);
        return s;
    };
    // The bytecode is the serialized container, preceded by its size. Comparing the two first
    // makes sure that pos really stands at the start of the reflection afterwards.
    ASSERT_EQ(static_cast<int32_t>(bytecode.size()), i32());
    ASSERT_TRUE(std::equal(bytecode.begin(), bytecode.end(), b.begin() + static_cast<long>(pos)));
    pos += bytecode.size();
    // The count of constant buffers, then for the buffer its name, size and number of variables. A
    // covers bytes 0 to 16 and B bytes 16 to 20, and rounding 20 up to whole 16-byte registers
    // gives the size 32.
    EXPECT_EQ(1, i32());
    EXPECT_EQ("K", str());
    EXPECT_EQ(32, i32());
    EXPECT_EQ(2, i32());
    // A variable is stored as offset, extent and name: A is 0, 16, "A" and B is 16, 4, "B".
    EXPECT_EQ(0, i32());
    EXPECT_EQ(16, i32());
    EXPECT_EQ("A", str());
    EXPECT_EQ(16, i32());
    EXPECT_EQ(4, i32());
    EXPECT_EQ("B", str());
    // Two resources follow, each as one type byte, then bind point, bind count and name. The
    // sampler (type 0) comes before the texture (type 1) although the source declares T first.
    EXPECT_EQ(2, i32());
    EXPECT_EQ(0, b[pos++]);
    EXPECT_EQ(0, i32());
    EXPECT_EQ(1, i32());
    EXPECT_EQ("S", str());
    EXPECT_EQ(1, b[pos++]);
    EXPECT_EQ(0, i32());
    EXPECT_EQ(1, i32());
    EXPECT_EQ("T", str());
    EXPECT_EQ(0, b[pos++]); // no geometry shader
    EXPECT_EQ(0, b[pos++]); // no pixel shader
    // Ending exactly at the file size shows that no field was left unread.
    EXPECT_EQ(b.size(), pos);
}

// One layout to check. The test pastes decls, body and use into a small vertex shader and compares
// the reflected buffer with size and variables.
struct PackingCase {
    const char* decls; // declarations before the cbuffer
    const char* body;  // cbuffer members
    // Needed because a stage lists only the buffers it reads; without a use the reflection would
    // be empty.
    const char* use;   // an expression of type float that keeps the cbuffer alive
    // In bytes, a multiple of 16 because a buffer takes up whole registers.
    int32_t size;
    // In declaration order, each as byte offset, byte extent and name. The extent leaves out
    // padding after the last element or row.
    std::vector<VariableRecord> variables;
};

// The device-free program-file reader: a compiled program reads back whole; every
// shorter prefix, a trailing byte and a wrong magic are refused with a reason; a
// skipped resource entry (type 2, no payload) reads as the loader reads it.
TEST(ProgramFileReader, RefusesEveryTruncationAndTrailingBytes)
{
    // The source gives the file a constant buffer in the vertex record and a texture and a sampler
    // in the pixel record, so the prefixes tried below are cut inside each of these kinds of data.
    const std::vector<uint8_t> bytes = SerializeProgram(
        CompileProgram("cbuffer K { float4 A; };\nTexture2D T; SamplerState S;\n"
                       "float4 VSMain(float2 p : POSITION) : SV_Position { return A; }\n"
                       "float4 PSMain(float4 q : SV_Position) : SV_Target0 { return T.Sample(S, q.xy); }\n",
                       "reader.hlsl"));
    NativeGL::ProgramFileContents p;
    std::string error;
    ASSERT_TRUE(NativeGL::ParseProgramFile(bytes.data(), bytes.size(), p, &error)) << error;
    ASSERT_TRUE(p.pixel.has_value());
    EXPECT_FALSE(p.geometry.has_value());
    EXPECT_NE(nullptr, p.vertex.Variable("A"));
    EXPECT_EQ(2u, p.pixel->resources.size());

    // Tries each length from 0 to one byte short of the whole file. The error text is cleared on
    // every pass, since a message left from the previous length would otherwise hide a refusal
    // that gives no reason.
    for (size_t n = 0; n < bytes.size(); ++n) {
        error.clear();
        ASSERT_FALSE(NativeGL::ParseProgramFile(bytes.data(), n, p, &error)) << n;
        EXPECT_FALSE(error.empty()) << n;
    }
    // The file itself is still whole here, so only the check that parsing ends at the last byte
    // can refuse it.
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(NativeGL::ParseProgramFile(longer.data(), longer.size(), p, &error));
    EXPECT_EQ("bytes after the last record", error);
    std::vector<uint8_t> wrong = bytes;
    wrong[0] = 'X';
    EXPECT_FALSE(NativeGL::ParseProgramFile(wrong.data(), wrong.size(), p, &error));
    EXPECT_EQ("not a program file", error);
    // A null pointer has to be refused even when the size claims that 16 bytes are there.
    EXPECT_FALSE(NativeGL::ParseProgramFile(nullptr, 16, p, &error));

    // A vertex record alone with one skipped resource entry.
    ProgramRecord vertexOnly = ProgramReader(SerializeProgram(CompileProgram(kScreenVS, "vs.hlsl"))).Read();
    // Builds a file by hand, reusing real bytecode so that only the resource list is unusual. The
    // order is both magics, bytecode size, bytecode, buffer count, resource count, the entries and
    // the two flags for the optional stages.
    std::vector<uint8_t> file;
    for (const char* magic : {NativeGL::kProgramFileMagic, NativeGL::kShaderRecordMagic})
        for (int i = 0; i < 15; ++i)
            file.push_back(static_cast<uint8_t>(magic[i]));
    // Writes the low byte first, as the format wants. The value is made unsigned so that shifting
    // it right brings in zeros for negative numbers too.
    const auto i32 = [&file](int32_t v) {
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    i32(static_cast<int32_t>(vertexOnly.vertex.bytecode.size()));
    file.insert(file.end(), vertexOnly.vertex.bytecode.begin(), vertexOnly.vertex.bytecode.end());
    i32(0); // no constant buffers
    i32(1); // one resource entry, skipped
    // The type byte is the whole entry: no bind point, count or name follows, so the very next
    // byte is already the geometry flag.
    file.push_back(2);
    file.push_back(0); // no geometry
    file.push_back(0); // no pixel
    ASSERT_TRUE(NativeGL::ParseProgramFile(file.data(), file.size(), p, &error)) << error;
    ASSERT_EQ(1u, p.vertex.resources.size());
    EXPECT_EQ(2, p.vertex.resources[0].type);
    // The tests' own ProgramReader is stricter than ParseProgramFile and throws on the bytes that
    // were just accepted.
    EXPECT_THROW(ProgramReader(file).Read(), std::runtime_error);
}

// Values are packed into 16-byte registers and may not straddle one. After float A, a float3 fits
// at 4 and ends at 16, but after float2 P it would end at 20, so Q moves to 16. Array elements
// each start a register, while the last one is not padded: float E[2] covers 16 + 4 = 20 bytes and
// F follows at 20. Weights[8] covers 7 * 16 + 4 = 116 bytes, in a buffer of 128.
TEST(ShaderCompilerPacking, OffsetsFollowTheShaderLanguageRules)
{
    // Matrices act like arrays of their rows, or of their columns when not row_major: row_major
    // float2x3 is two rows, 16 + 12 = 28 bytes, and plain float2x3 is three columns, 32 + 8 = 40.
    // A struct starts a register, but what follows it may use its tail: S covers 24 bytes from 16,
    // so b is at 40. In the last case even a one-float struct and a one-element array start new
    // registers, at 16 and 32, while b and d follow them directly at 20 and 36.
    const PackingCase cases[] = {
        {"", "float A; float3 B;", "A", 16, {{0, 4, "A"}, {4, 12, "B"}}},
        {"", "float2 P; float3 Q;", "P.x", 32, {{0, 8, "P"}, {16, 12, "Q"}}},
        {"",
         "float4 V; float X; float2 Y; float Z;",
         "X",
         32,
         {{0, 16, "V"}, {16, 4, "X"}, {20, 8, "Y"}, {28, 4, "Z"}}},
        {"", "float E[2]; float F;", "F", 32, {{0, 20, "E"}, {20, 4, "F"}}},
        {"", "float Weights[8];", "Weights[1]", 128, {{0, 116, "Weights"}}},
        {"", "float2 T[3]; float2 U;", "U.x", 48, {{0, 40, "T"}, {40, 8, "U"}}},
        {"", "row_major float4x4 M; float G;", "G", 80, {{0, 64, "M"}, {64, 4, "G"}}},
        {"", "row_major float4x3 M; float G;", "G", 64, {{0, 60, "M"}, {60, 4, "G"}}},
        {"", "row_major float3x3 R; float H;", "H", 48, {{0, 44, "R"}, {44, 4, "H"}}},
        {"", "float3x3 C; float H;", "H", 48, {{0, 44, "C"}, {44, 4, "H"}}},
        {"", "float2x3 C; float H;", "H", 48, {{0, 40, "C"}, {40, 4, "H"}}},
        {"", "row_major float2x3 R; float H;", "H", 32, {{0, 28, "R"}, {28, 4, "H"}}},
        {"",
         "float a; row_major float4x4 Bones[2]; float k;",
         "k",
         160,
         {{0, 4, "a"}, {16, 128, "Bones"}, {144, 4, "k"}}},
        {"", "row_major float3x3 Rs[2]; float k;", "k", 96, {{0, 92, "Rs"}, {92, 4, "k"}}},
        {"struct S { float3 p; float q; float2 r; };",
         "float a; S s; float b;",
         "b",
         48,
         {{0, 4, "a"}, {16, 24, "s"}, {40, 4, "b"}}},
        {"struct S2 { float a; float2 b; };", "S2 arr[2]; float t;", "t", 32, {{0, 28, "arr"}, {28, 4, "t"}}},
        {"struct One { float x; };",
         "float a; One o; float b; float c[1]; float d;",
         "d",
         48,
         {{0, 4, "a"}, {16, 4, "o"}, {20, 4, "b"}, {32, 4, "c"}, {36, 4, "d"}}},
    };
    for (const auto& c : cases) {
        // Multiplying the position by the expression makes the shader's result depend on the
        // buffer, which keeps it in the reflection.
        std::string src = std::string(c.decls) + "\ncbuffer Case { " + c.body +
                          " };\nfloat4 VSMain(float4 p : POSITION) : SV_Position { return p * " + c.use + "; }\n";
        SCOPED_TRACE(c.body);
        ProgramRecord p = compile(src);
        // A fatal check, since the next line takes element 0.
        ASSERT_EQ(1u, p.vertex.constantBuffers.size());
        const auto& cb = p.vertex.constantBuffers[0];
        EXPECT_EQ("Case", cb.name);
        EXPECT_EQ(c.size, cb.size);
        ASSERT_EQ(c.variables.size(), cb.variables.size());
        for (size_t i = 0; i < c.variables.size(); ++i) {
            EXPECT_EQ(c.variables[i].name, cb.variables[i].name);
            EXPECT_EQ(c.variables[i].offset, cb.variables[i].offset) << c.variables[i].name;
            EXPECT_EQ(c.variables[i].extent, cb.variables[i].extent) << c.variables[i].name;
        }
        // The uniform block the native layer binds has exactly the buffer's size.
        ASSERT_EQ(1u, p.vertex.container.blocks.size());
        const auto& block = p.vertex.container.blocks[0];
        EXPECT_EQ(0, block.slot);
        EXPECT_EQ(c.size, block.size);
        // In GLSL the block holds an array of 16-byte registers, so a buffer of 48 bytes must show
        // up as an array of length 3.
        EXPECT_NE(std::string::npos, p.vertex.container.glsl.find("uniform " + block.glslName + "\n"));
        EXPECT_NE(std::string::npos, p.vertex.container.glsl.find("[" + std::to_string(c.size / 16) + "];"));
    }
}

TEST(ShaderCompilerPacking, BuffersAreNumberedInRegisterOrder)
{
    // G stands outside any cbuffer and so lands in an implicit buffer named $Globals. Late is
    // declared before Auto but asks for b5, which must put it last in the list.
    std::string src = "float G;\n"
                      "cbuffer Late : register(b5) { float4 X; };\n"
                      "cbuffer Auto { float4 Y; };\n"
                      "float4 VSMain(float4 p : POSITION) : SV_Position { return p * G + X + Y; }\n"
                      "float4 PSMain() : SV_Target0 { return Y; }\n";
    ProgramRecord p = compile(src);
    const auto& cbs = p.vertex.constantBuffers;
    ASSERT_EQ(3u, cbs.size());
    EXPECT_EQ("$Globals", cbs[0].name);
    EXPECT_EQ("Auto", cbs[1].name);
    EXPECT_EQ("Late", cbs[2].name);
    // The single float G needs 4 bytes, rounded up to one register.
    EXPECT_EQ(16, cbs[0].size);
    // Slots are positions in the sorted list and not register numbers: Late gets slot 2 although
    // it asked for b5.
    ASSERT_EQ(3u, p.vertex.container.blocks.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(i, p.vertex.container.blocks[static_cast<size_t>(i)].slot);
    // A stage that does not read a cbuffer does not list it.
    ASSERT_EQ(1u, p.pixel->constantBuffers.size());
    EXPECT_EQ("Auto", p.pixel->constantBuffers[0].name);
}

TEST(ShaderCompilerResources, RegistersAndCombinedSamplers)
{
    // Explicit registers are kept and the rest take the lowest free ones. With t2 and t7 taken, TB
    // gets t0 and Vol t1; with s4 taken, SA gets s0.
    std::string src = std::string(kScreenVS) +
                      "Texture2D TA : register(t2);\n"
                      "Texture2D TB;\n"
                      "Texture3D Vol;\n"
                      "TextureCube Env : register(t7);\n"
                      "SamplerState SA;\n"
                      "SamplerState SB : register(s4);\n"
                      "float4 PSMain(float2 uv : COORD) : SV_Target0 {\n"
                      "  return TA.Sample(SA, uv) + TA.Sample(SB, uv) + TB.Sample(SA, uv)\n"
                      "       + TB.Load(int3(1, 2, 0)) + Vol.Sample(SA, uv.xyx) + Env.Sample(SB, uv.xyx);\n"
                      "}\n";
    ProgramRecord p = compile(src);
    const ShaderRecord& ps = *p.pixel;
    // Samplers (type 0) are listed before textures (type 1), and within each type the order is by
    // bind point, not by declaration.
    struct R {
        uint8_t type;
        int bind;
        const char* name;
    } expected[] = {{0, 0, "SA"}, {0, 4, "SB"}, {1, 0, "TB"}, {1, 1, "Vol"}, {1, 2, "TA"}, {1, 7, "Env"}};
    ASSERT_EQ(6u, ps.resources.size());
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(expected[i].type, ps.resources[i].type) << i;
        EXPECT_EQ(expected[i].bind, ps.resources[i].bindPoint) << i;
        EXPECT_EQ(1, ps.resources[i].bindCount) << i;
        EXPECT_EQ(expected[i].name, ps.resources[i].name) << i;
    }
    // One combined sampler per (texture, sampler) pair, texel fetches without a sampler.
    std::vector<std::pair<int, int>> pairs;
    // GLSL joins a texture and its sampler in one uniform, so TA, sampled with both SA and SB,
    // must produce two entries. The search for a space, the name and a semicolon looks for the
    // uniform's declaration.
    for (const auto& s : ps.container.samplers) {
        pairs.push_back({s.textureSlot, s.samplerSlot});
        EXPECT_NE(std::string::npos, ps.container.glsl.find(" " + s.glslName + ";")) << s.glslName;
    }
    // Sorting keeps the test independent of the order in which the container lists the pairs.
    std::sort(pairs.begin(), pairs.end());
    // Slot -1 stands for no sampler: TB is both loaded and sampled, giving {0, -1} and {0, 0}. TA
    // gives {2, 0} and {2, 4}, Vol {1, 0} and Env {7, 4}.
    std::vector<std::pair<int, int>> want = {{0, -1}, {0, 0}, {1, 0}, {2, 0}, {2, 4}, {7, 4}};
    EXPECT_EQ(want, pairs);
    EXPECT_NE(std::string::npos, ps.container.glsl.find("sampler3D"));
    EXPECT_NE(std::string::npos, ps.container.glsl.find("samplerCube"));
    EXPECT_NE(std::string::npos, ps.container.glsl.find("texelFetch"));
}

TEST(ShaderCompilerVaryings, LocationsFollowSemanticsNotDeclarationOrder)
{
    // The pixel shader takes the same values in another order than VOut declares them, and writes
    // COLOR0 where the struct says COLOR, which means the same index 0. Numbering by declaration
    // order would connect the wrong values.
    std::string src =
        "struct VOut { float4 pos : SV_Position; float2 b : TEXCOORD1; float4 c : COLOR; float3 a : TEXCOORD0;\n"
        "              nointerpolation int id : INDEX; };\n"
        "VOut VSMain(float3 p : POSITION, int2 coord : COORD, uint inst : SV_InstanceID) {\n"
        "  VOut o; o.pos = float4(p, 1); o.b = coord; o.c = inst; o.a = p; o.id = coord.x; return o; }\n"
        "float4 PSMain(float3 a : TEXCOORD0, nointerpolation int id : INDEX, float4 c : COLOR0,\n"
        "              float2 b : TEXCOORD1) : SV_Target0 { return float4(a, id) + c + b.x; }\n";
    ProgramRecord p = compile(src);
    const auto& vsOut = p.vertex.container.outputs;
    const auto& psIn = p.pixel->container.inputs;
    std::vector<int> seen;
    for (auto [sem, idx] : {std::pair<const char*, int>{"TEXCOORD", 0}, {"TEXCOORD", 1}, {"COLOR", 0}, {"INDEX", 0}}) {
        auto* o = findElement(vsOut, sem, idx);
        auto* i = findElement(psIn, sem, idx);
        ASSERT_TRUE(o && i) << sem << idx;
        EXPECT_EQ(o->location, i->location) << sem << idx;
        EXPECT_GE(o->location, 0);
        seen.push_back(o->location);
    }
    // After sorting, equal locations would be neighbours, so finding no equal pair proves them
    // distinct.
    std::sort(seen.begin(), seen.end());
    EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end()) == seen.end()) << "locations must be distinct";
    auto* pos = findElement(vsOut, "SV_POSITION", 0);
    ASSERT_TRUE(pos);
    // Location -1 marks a value carried by a GLSL built-in instead of a numbered location.
    EXPECT_EQ(-1, pos->location);
    EXPECT_EQ("gl_Position", pos->glslName);
    EXPECT_EQ(NativeGL::ComponentType::SInt, findElement(vsOut, "INDEX", 0)->componentType);

    // Vertex inputs: the signature the input layout is matched against.
    const auto& vsIn = p.vertex.container.inputs;
    auto* position = findElement(vsIn, "POSITION", 0);
    auto* coord = findElement(vsIn, "COORD", 0);
    auto* inst = findElement(vsIn, "SV_INSTANCEID", 0);
    ASSERT_TRUE(position && coord && inst);
    EXPECT_EQ(NativeGL::ComponentType::Float, position->componentType);
    EXPECT_EQ(3, position->componentCount);
    EXPECT_EQ(NativeGL::ComponentType::SInt, coord->componentType);
    EXPECT_EQ(2, coord->componentCount);
    EXPECT_NE(position->location, coord->location);
    // The instance number comes from the draw call and not from a vertex attribute, so it has no
    // location for an input layout to fill.
    EXPECT_EQ(-1, inst->location);
    // SV_InstanceID counts from 0 in each draw whatever the first instance is, and gl_InstanceID
    // does the same. Bringing in the base instance would shift the numbers.
    EXPECT_NE(std::string::npos, p.vertex.container.glsl.find("gl_InstanceID"));
    EXPECT_EQ(std::string::npos, p.vertex.container.glsl.find("BaseInstance"));
    // Pixel outputs: SV_TargetN is colour output N.
    auto* target = findElement(p.pixel->container.outputs, "SV_TARGET", 0);
    ASSERT_TRUE(target);
    EXPECT_EQ(0, target->location);
}

// An input layout feeds a per-instance matrix as four float4 elements, W0 to W3. They are only
// usable if each index has its own signature entry, at the location of W0 plus that index.
TEST(ShaderCompilerVaryings, MatrixInputsSpanConsecutiveSemanticIndices)
{
    std::string src = "float4 VSMain(float3 p : POSITION, row_major float4x4 w : W0) : SV_Position { return "
                      "mul(float4(p, 1), w); }\n";
    ProgramRecord p = compile(src);
    const auto& in = p.vertex.container.inputs;
    auto* w0 = findElement(in, "W", 0);
    ASSERT_TRUE(w0);
    for (int k = 1; k < 4; ++k) {
        auto* wk = findElement(in, "W", k);
        ASSERT_TRUE(wk) << k;
        EXPECT_EQ(w0->location + k, wk->location);
        EXPECT_EQ(4, wk->componentCount);
    }
}

// Transform feedback picks its outputs by GLSL variable name, so the name in the signature has to
// be the one that the generated source really declares.
TEST(ShaderCompilerVaryings, StreamOutputKeepsGlslNames)
{
    std::string src = "struct P { float3 pos : POSITION; float3 vel : VELOCITY; };\n"
                      "P VSMain(P i) { return i; }\n"
                      "[maxvertexcount(1)] void GSMain(point P i[1], inout PointStream<P> s) {\n"
                      "  P o = i[0]; o.pos += o.vel; s.Append(o); }\n";
    ProgramRecord p = compile(src);
    ASSERT_TRUE(p.geometry);
    const auto& gs = p.geometry->container;
    for (const char* sem : {"POSITION", "VELOCITY"}) {
        auto* o = findElement(gs.outputs, sem, 0);
        ASSERT_TRUE(o) << sem;
        EXPECT_FALSE(o->glslName.empty());
        EXPECT_EQ(3, o->componentCount);
        // The output has to be a plain global variable of its own. If it were a member of an
        // interface block, the bare name would not identify it for capture.
        EXPECT_NE(std::string::npos, gs.glsl.find("out vec3 " + o->glslName + ";")) << gs.glsl;
        // The geometry shader's inputs meet the vertex shader's outputs.
        EXPECT_EQ(findElement(p.vertex.container.outputs, sem, 0)->location, findElement(gs.inputs, sem, 0)->location);
    }
    EXPECT_NE(std::string::npos, gs.glsl.find("layout(points) in;"));
    // Only the end of the output layout is matched, which leaves the qualifiers before it, such as
    // the vertex limit, free.
    EXPECT_NE(std::string::npos, gs.glsl.find("points) out;"));
}

// "#define GSMain VSMain": the geometry record is the vertex shader's code with no
// reflection of its own; the define in a comment makes no record.
TEST(ShaderCompilerVaryings, VertexShaderAsGeometryShaderForStreamOutput)
{
    // The shader reads both a cbuffer and a texture, so the empty lists expected on the geometry
    // record cannot come from a shader that simply uses nothing.
    const std::string body = "cbuffer Step { float3 Add; };\n"
                             "Texture3D<float4> Field;\n"
                             "struct P { float3 pos : POSITION; float3 vel : VELOCITY; };\n"
                             "P VSMain(P i) { P o = i; o.pos += Add + Field.Load(int4(0, 0, 0, 0)).xyz; return o; }\n";
    ProgramRecord p = compile("#define GSMain VSMain\n" + body);
    ASSERT_TRUE(p.geometry);
    EXPECT_EQ(p.geometry->bytecode, p.vertex.bytecode);
    EXPECT_EQ(p.geometry->container.stage, NativeGL::ShaderStage::Vertex);
    EXPECT_TRUE(p.geometry->constantBuffers.empty());
    EXPECT_TRUE(p.geometry->resources.empty());
    // The vertex record still carries the reflection, so the buffer is described once and not
    // lost.
    EXPECT_EQ(p.vertex.constantBuffers.size(), 1u);
    EXPECT_FALSE(p.pixel);
    EXPECT_FALSE(compile("// #define GSMain VSMain\n" + body).geometry);
}

struct ErrorCase {
    const char* src;
    int line;
    const char* fragment; // part of the message
};

TEST(ShaderCompilerErrors, ReportFileLineAndMessage)
{
    // Fifteen small buffers, one more than the limit of 14 per stage. manyUse adds up a variable
    // from each of them, because buffers that are never read would not count.
    std::string many;
    for (int i = 0; i < 15; ++i)
        many += "cbuffer C" + std::to_string(i) + " { float v" + std::to_string(i) + "; };\n";
    std::string manyUse = "float4 VSMain() : SV_Position { return 0";
    for (int i = 0; i < 15; ++i)
        manyUse += " + v" + std::to_string(i);
    manyUse += "; }\n";
    std::string cases[][3] = {
        {"float4 VSMain(float4 p : POSITION) : SV_Position {\n  float4 q = p;\n  return q * undeclared;\n}\n", "3",
         "undeclared"},
        {"float4 VSMain() : SV_Position {\n  return float4(0, 0, 0, 1)\n}\n", "3", "error"},
        {"float4 Main() : SV_Position { return 0; }\n", "0", "VSMain"},
        {"cbuffer K { int n; };\nfloat4 VSMain() : SV_Position { return n; }\n", "0", "variable n: only float"},
        {many + manyUse, "0", "at most 14"},
        {"SamplerState S : register(s16); Texture2D T;\n"
         "float4 VSMain() : SV_Position { return T.SampleLevel(S, 0.5, 0); }\n",
         "0", "s15"},
        {std::string(kScreenVS) + "float4 PSMain() : COLOR { return 1; }\n", "0", "SV_Target"},
        {std::string(kScreenVS) + "float4 PSMain() : SV_Target8 { return 1; }\n", "0", "SV_Target7"},
        // Malformed enough to bring the front end down: still an error, not a crash.
        {"static const float2 c[4 = { float2(-1, 1) };\nfloat4 VSMain() : SV_Position { return 0; }\n", "-1", "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        try {
            CompileProgram(c[0], "test.hlsl");
            // Reached only if the compiler accepts the source; without this the row would pass
            // without checking anything.
            ADD_FAILURE() << "no error";
        } catch (const CompileError& e) {
            int line = std::stoi(c[1]); // -1: any line
            EXPECT_EQ("test.hlsl", e.File());
            if (line >= 0) {
                EXPECT_EQ(line, e.Line());
            }
            std::string what = e.what();
            std::string prefix = line > 0 ? "test.hlsl:" + std::to_string(line) + ": error: " : "test.hlsl";
            EXPECT_NE(std::string::npos, what.find(": error: ")) << what;
            EXPECT_NE(std::string::npos, what.find(prefix)) << what;
            EXPECT_NE(std::string::npos, what.find(c[2])) << what;
        }
    }
}

namespace {

// The process id in the name keeps test processes that run at the same time apart. Several tests
// in one process share the directory, which works because mkdir -p also succeeds when it exists;
// their file names must therefore differ.
std::string tempDir()
{
    std::string d = testing::TempDir() + "shaderc_test_" + std::to_string(::getpid());
    std::string cmd = "mkdir -p '" + d + "'";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    return d;
}

// The stream is closed on return, so the compiler or the tool finds the whole text on disk.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs a shell command and collects its standard output and error together, as diagnostics may
// come on either. Returns the exit code, or -1 if the command did not end by exiting normally.
int run(const std::string& cmd, std::string& output)
{
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    output.clear();
    char buf[512];
    size_t n;
    // Reads up to the end of the output before pclose, so that a command with much to say is not
    // stuck on a full pipe or cut off.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        output.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(ShaderCompilerErrors, ErrorsInIncludedFilesNameThatFile)
{
    std::string dir = tempDir();
    writeFile(dir + "/common.hlsli", "float4 helper(float4 v) {\n  return v * missing;\n}\n");
    std::string main = dir + "/main.hlsl";
    try {
        CompileProgram(
            "#include \"common.hlsli\"\nfloat4 VSMain(float4 p : POSITION) : SV_Position { return helper(p); }\n",
            main);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_EQ(dir + "/common.hlsli", e.File());
        EXPECT_EQ(2, e.Line());
    }
}

TEST(ShaderCompilerTool, WritesTheProgramOrFailsWithTheDiagnostic)
{
    std::string dir = tempDir();
    writeFile(dir + "/inc.hlsli", "float4 scale(float4 v) { return v * 2; }\n");
    std::string good =
        "#include \"inc.hlsli\"\nfloat4 VSMain(float4 p : POSITION) : SV_Position { return scale(p); }\n";
    writeFile(dir + "/good.hlsl", good);
    writeFile(dir + "/bad.hlsl", "float4 VSMain() : SV_Position {\n  return nothing;\n}\n");
    std::string out;
    std::string tool = SHADERC_TOOL;
    ASSERT_EQ(0, run(tool + " " + dir + "/good.hlsl -o " + dir + "/good.compiled --depfile " + dir + "/good.d", out))
        << out;
    // The tool must write the same bytes as the library does for the same text and path, so the
    // checks made on the library hold for its output too.
    std::vector<uint8_t> expected = SerializeProgram(CompileProgram(good, dir + "/good.hlsl"));
    std::string written = readFile(dir + "/good.compiled");
    EXPECT_EQ(std::string(expected.begin(), expected.end()), written);
    // The dependency file names the output as the target and lists the included file, which lets a
    // build recompile when only the include changes.
    std::string dep = readFile(dir + "/good.d");
    EXPECT_NE(std::string::npos, dep.find(dir + "/good.compiled:"));
    EXPECT_NE(std::string::npos, dep.find(dir + "/inc.hlsli"));

    EXPECT_NE(0, run(tool + " " + dir + "/bad.hlsl -o " + dir + "/bad.compiled", out));
    EXPECT_NE(std::string::npos, out.find(dir + "/bad.hlsl:2: error:")) << out;
    // A failed compilation must leave no content behind that a later step could take for a
    // program.
    EXPECT_TRUE(readFile(dir + "/bad.compiled").empty());
    EXPECT_NE(0, run(tool + " " + dir + "/absent.hlsl -o " + dir + "/absent.compiled", out));
    // With no source to point into, the message has the file name but no line number.
    EXPECT_NE(std::string::npos, out.find("absent.hlsl: error:")) << out;
}
