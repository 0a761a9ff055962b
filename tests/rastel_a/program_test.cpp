// The program-file loaders against the recording backend, on files written by the
// test: magics, stage flags, reflection maps, limits, truncation and native failures.

#include <gmock/gmock.h>

#include "quor/string.h"
#include "rastel/device.h"
#include "rastel/dx10/layout.h"
#include "rastel/dx10/program.h"
#include "test_util.h"

using namespace Rastel;
using NativeGL::CallKind;
using rat::ShaderRecord;
using ::testing::HasSubstr;

namespace {

// The length is passed along with the characters, so an empty name gives a selector too; the
// reflection test looks up "" as a key.
Quor::Selector sel(const std::string& name)
{
    return Quor::Selector(Quor::String(name.c_str(), int(name.size())));
}

// Each test gets a fresh device and feeds a byte vector to one of the two loaders. The stream and
// the layout are held as members so that a test can still inspect them after a load has returned
// or raised.
class ProgramLoad : public rat::MockDeviceTest {
protected:
    void SetUp() override
    {
        rat::MockDeviceTest::SetUp();
        makeDevice();
    }
    // The new stream replaces the one from the previous call, and its position after the load
    // shows how far the loader read. The program comes back as a raw pointer, which the tests that
    // use it put into a Managed to release it.
    Program* load(const std::vector<uint8_t>& bytes)
    {
        stream = new rat::ByteStream(bytes);
        return DX10Program::Load(device.GetPointer(), stream.GetPointer());
    }
    // Works like load, but also needs an output layout and a stride. The stride defaults to 16,
    // the size of the four 32-bit components declared in the layout.
    Program* loadSO(const std::vector<uint8_t>& bytes, int stride = 16)
    {
        stream = new rat::ByteStream(bytes);
        // The layout is made on first use and shared by later calls in the same test, until the
        // test or TearDown sets it to null. A repeated call therefore adds no second attribute.
        if (layout.IsNull()) {
            layout = device->CreateOutputLayout();
            layout->AddAttribute("POSITION", 0, 0, 0, 4);
        }
        return DX10Program::LoadWithStreamOutput(device.GetPointer(), stream.GetPointer(), layout.GetPointer(), stride);
    }
    void TearDown() override
    {
        // The layout came from the device, so the fixture drops its references first and leaves
        // the rest to the base class.
        layout = nullptr;
        stream = nullptr;
        rat::MockDeviceTest::TearDown();
    }

    Quor::Managed<rat::ByteStream> stream;
    Quor::Managed<OutputLayout> layout;
};

// Walks through the four combinations of the two optional stages and checks both the program
// object and the native calls behind it. The vertex shader is present in each of them.
TEST_F(ProgramLoad, StageFlagsChooseTheShaders)
{
    ShaderRecord vs, gs, ps;
    vs.bytecode = {10, 11, 12};
    for (int flags = 0; flags < 4; ++flags) {
        SCOPED_TRACE(flags);
        // Bit 0 selects the geometry shader and bit 1 the pixel shader. With flags 2, hasGs is
        // false and hasPs is true, so programFile gets a null geometry record and a real pixel
        // record.
        const bool hasGs = flags & 1, hasPs = flags & 2;
        std::vector<uint8_t> file = rat::programFile(vs, hasGs ? &gs : nullptr, hasPs ? &ps : nullptr);
        // Taken before the extra byte is appended, so the expected stream position is the end of
        // the real content.
        const int size = static_cast<int>(file.size());
        file.push_back(0xEE); // nothing is read after the last field
        // Forgets the calls of the previous round; without this the counts below would add up over
        // the loop instead of being 0 or 1.
        recorder.clear();
        Quor::Managed<Program> p = load(file);
        EXPECT_EQ(stream->GetPosition(), size);
        EXPECT_EQ(p->GetType(), ResourceTypeProgram);
        ASSERT_NE(p->GetVertexShader(), nullptr);
        EXPECT_EQ(p->GetVertexShader()->GetShaderType(), ShaderTypeVertex);
        EXPECT_EQ(p->GetVertexShader()->GetType(), ResourceTypeShader);
        EXPECT_EQ(p->GetGeometryShader() != nullptr, hasGs);
        EXPECT_EQ(p->GetPixelShader() != nullptr, hasPs);
        if (hasGs) {
            EXPECT_EQ(p->GetGeometryShader()->GetShaderType(), ShaderTypeGeometry);
        }
        if (hasPs) {
            EXPECT_EQ(p->GetPixelShader()->GetShaderType(), ShaderTypePixel);
        }
        EXPECT_EQ(recorder.count(CallKind::CreateVertexShader), 1u);
        EXPECT_EQ(recorder.count(CallKind::CreateGeometryShader), hasGs ? 1u : 0u);
        EXPECT_EQ(recorder.count(CallKind::CreatePixelShader), hasPs ? 1u : 0u);
        // The first recorded value is the bytecode length, 3 for the bytes 10, 11, 12.
        EXPECT_EQ(recorder.last(CallKind::CreateVertexShader)->values.at(0), 3);
        // The vertex shader keeps its bytecode for input layouts.
        DX10VertexShader* v = static_cast<DX10Program*>(p.GetPointer())->GetVertexShader();
        ASSERT_NE(v->GetBytecode(), nullptr);
        ASSERT_EQ(v->GetBytecode()->GetSizeInBytes(), 3);
        EXPECT_EQ(static_cast<uint8_t*>(v->GetBytecode()->GetData())[2], 12);
    }
}

// Both magics are 15 characters long and stand back to back, so index i damages the program magic
// and 15 + i the shader magic. Each loader reports a bad program magic under its own name, while a
// bad shader magic is reported by the shared bytecode reader.
TEST_F(ProgramLoad, AnyDifferentMagicByteIsRefused)
{
    ShaderRecord vs;
    const std::vector<uint8_t> good = rat::programFile(vs, nullptr, nullptr);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> bad = good;
        // Flipping bit 0x20 turns 'R' (0x52) into 'r' (0x72), so a difference in letter case alone
        // is enough to be refused.
        bad[i] ^= 0x20;
        rat::expectRaise([&] { load(bad); }, "Invalid RS_DX10_PROGRAM", "Rastel::DX10Program::Load");
        rat::expectRaise([&] { loadSO(bad); }, "Invalid RS_DX10_PROGRAM", "Rastel::DX10Program::LoadWithStreamOutput");
        std::vector<uint8_t> badShader = good;
        badShader[15 + i] ^= 0x01;
        rat::expectRaise([&] { load(badShader); }, "Invalid RS4_DX10_SHADER file",
                         "Rastel::DX10Shader::loadShaderBytecode");
    }
    // Both magics are checked before a native shader is created, so none of the 45 refused loads
    // reaches the backend.
    EXPECT_EQ(recorder.count(CallKind::CreateVertexShader), 0u);
}

TEST_F(ProgramLoad, ReflectionMapsInFileOrder)
{
    ShaderRecord vs;
    // A buffer is given as name, size and variables, and a variable as offset, extent and name.
    // "Eye" thus lies at offset 64 with extent 12 in buffer 0.
    vs.constantBuffers = {
        {"Camera", 80, {{0, 64, "ViewProj"}, {64, 12, "Eye"}}},
        {"Empty", 32, {}},
        {"Params", 16, {{4, 4, "Fade"}, {0, 4, ""}}},
    };
    // An entry is type, bind point, bind count and name, with type 0 for samplers and 1 for
    // textures. "Env" appears once as each, which works because the two kinds have separate maps.
    vs.resources = {
        {1, 3, 2, "Env"}, {2, 0, 0, ""}, {0, 5, 1, "Env"}, {2, 0, 0, ""}, {1, 0, 1, ""}, {0, 15, 1, "Last"},
    };
    Quor::Managed<Program> p = load(rat::programFile(vs, nullptr, nullptr));
    // The reflection lookups are made on DX10Shader, so the test goes through the concrete program
    // class rather than the Program interface.
    DX10Shader* s = static_cast<DX10Program*>(p.GetPointer())->GetVertexShader();

    ASSERT_EQ(s->GetConstantBufferCount(), 3);
    EXPECT_EQ(s->GetConstantBufferNames()[0], sel("Camera"));
    EXPECT_EQ(s->GetConstantBufferNames()[1], sel("Empty"));
    EXPECT_EQ(s->GetConstantBufferNames()[2], sel("Params"));
    EXPECT_EQ(s->GetConstantBufferSizes()[0], 80);
    EXPECT_EQ(s->GetConstantBufferSizes()[1], 32);
    EXPECT_EQ(s->GetConstantBufferSizes()[2], 16);
    EXPECT_EQ(s->FindConstantBuffer(sel("Params")), 2);
    EXPECT_EQ(s->FindConstantBuffer(sel("Nothing")), -1);

    // Variables of all buffers share one map: ViewProj and Eye from "Camera", Fade and the unnamed
    // one from "Params", and none from "Empty". Each location carries the index of its buffer.
    EXPECT_EQ(s->GetVariables().Count(), 4);
    DX10Shader::VariableLocation v;
    ASSERT_TRUE(s->FindVariable(sel("Eye"), v));
    EXPECT_EQ(v.ConstantBuffer, 0);
    EXPECT_EQ(v.Offset, 64);
    EXPECT_EQ(v.Extent, 12);
    ASSERT_TRUE(s->FindVariable(sel("Fade"), v));
    EXPECT_EQ(v.ConstantBuffer, 2);
    EXPECT_EQ(v.Offset, 4);
    // The empty name is a key of its own.
    ASSERT_TRUE(s->FindVariable(sel(""), v));
    EXPECT_EQ(v.ConstantBuffer, 2);
    EXPECT_EQ(v.Offset, 0);

    // Textures and samplers are separate maps; type 2 entries are single bytes.
    DX10Shader::ResourceLocation r;
    ASSERT_TRUE(s->FindTexture(sel("Env"), r));
    EXPECT_EQ(r.BindPoint, 3);
    EXPECT_EQ(r.BindCount, 2);
    ASSERT_TRUE(s->FindSampler(sel("Env"), r));
    EXPECT_EQ(r.BindPoint, 5);
    EXPECT_EQ(r.BindCount, 1);
    ASSERT_TRUE(s->FindTexture(sel(""), r));
    EXPECT_EQ(r.BindPoint, 0);
    EXPECT_TRUE(s->FindSampler(sel("Last"), r));
    EXPECT_FALSE(s->FindTexture(sel("Last"), r));
    EXPECT_EQ(s->GetTextures().Count(), 2);
    EXPECT_EQ(s->GetSamplers().Count(), 2);
}

TEST_F(ProgramLoad, NonPositiveCountsMeanNone)
{
    rat::FileWriter w;
    // After one byte of bytecode come the constant buffer count, -3, the resource count, 0, and
    // the two stage flags. A negative count must consume no entries, or the final stream position
    // would not match the file size.
    w.text("RS_DX10_PROGRAM").text("RS4_DX10_SHADER").i32(1).u8(7).i32(-3).i32(0).u8(0).u8(0);
    Quor::Managed<Program> p = load(w.out);
    DX10Shader* s = static_cast<DX10Program*>(p.GetPointer())->GetVertexShader();
    EXPECT_EQ(s->GetConstantBufferCount(), 0);
    EXPECT_EQ(s->GetTextures().Count() + s->GetSamplers().Count(), 0);
    EXPECT_EQ(stream->GetPosition(), static_cast<int>(w.out.size()));
}

TEST_F(ProgramLoad, UnknownResourceTypeIsRefusedAfterItsName)
{
    ShaderRecord vs;
    vs.resources = {{0, 0, 1, "S"}, {3, 1, 1, "Odd"}, {1, 0, 1, "T"}};
    std::vector<uint8_t> file = rat::programFile(vs, nullptr, nullptr);
    rat::expectRaise([&] { load(file); }, "Unknown resource type (precompiled shader corrupt)",
                     "Rastel::DX10Shader::loadConstantBufferInfo");
    // Stopped right after "Odd": the texture entry and the flags remain.
    EXPECT_EQ(stream->GetPosition(), static_cast<int>(file.size()) - (1 + 4 + 4 + 4 + 1) - 2);
}

TEST_F(ProgramLoad, DuplicateNamesInOneMapAreRefused)
{
    const char* dup = "HashMap::Add(): Map already contains the given key";
    ShaderRecord a;
    // "X" sits in two different buffers, yet it collides because the variable map spans the whole
    // shader.
    a.constantBuffers = {{"A", 16, {{0, 4, "X"}}}, {"B", 16, {{0, 4, "X"}}}};
    rat::expectRaise([&] { load(rat::programFile(a, nullptr, nullptr)); }, dup, "");
    ShaderRecord b;
    b.resources = {{1, 0, 1, "T"}, {1, 1, 1, "T"}};
    rat::expectRaise([&] { load(rat::programFile(b, nullptr, nullptr)); }, dup, "");
    ShaderRecord c;
    c.resources = {{0, 0, 1, ""}, {0, 1, 1, ""}};
    rat::expectRaise([&] { load(rat::programFile(c, nullptr, nullptr)); }, dup, "");
    // The same name in two stages is fine.
    ShaderRecord ps = a;
    // Removing buffer "B" leaves "X" only once per shader. The same record then serves as vertex
    // and pixel shader, and since each shader owns its maps, the names do not clash.
    ps.constantBuffers.pop_back();
    Quor::Managed<Program> p = load(rat::programFile(ps, nullptr, &ps));
    EXPECT_NE(p->GetPixelShader(), nullptr);
}

TEST_F(ProgramLoad, EveryTruncationEndsTheStream)
{
    ShaderRecord vs, gs, ps;
    vs.constantBuffers = {{"Camera", 64, {{0, 64, "M"}}}};
    vs.resources = {{2, 0, 0, ""}, {1, 0, 1, "T"}};
    ps.resources = {{0, 0, 1, "S"}};
    const std::vector<uint8_t> file = rat::programFile(vs, &gs, &ps);
    // Tries each proper prefix, from the empty file up to one missing only its last byte. The
    // records include buffers, variables, all three resource types and all three stages, so the
    // cuts fall inside each kind of field.
    for (size_t n = 0; n < file.size(); ++n) {
        SCOPED_TRACE(n);
        rat::expectRaise([&] { load(std::vector<uint8_t>(file.begin(), file.begin() + n)); }, "End of Stream reached",
                         "");
    }
    // Nothing is left alive by the failed loads.
    const size_t live = recorder.liveObjects();
    Quor::Managed<Program> p = load(file);
    // Dropping the last reference must release the program and its three shaders, bringing the
    // count back to its value before the load.
    p = nullptr;
    EXPECT_EQ(recorder.liveObjects(), live);
}

TEST_F(ProgramLoad, CorruptBytecodeSizes)
{
    rat::FileWriter negative;
    // A negative size is rejected by the bytecode reader itself, with the same message as a wrong
    // shader magic.
    negative.text("RS_DX10_PROGRAM").text("RS4_DX10_SHADER").i32(-1);
    rat::expectRaise([&] { load(negative.out); }, "Invalid RS4_DX10_SHADER file",
                     "Rastel::DX10Shader::loadShaderBytecode");
    rat::FileWriter huge;
    // The size is a valid positive int, but only one byte follows, so the load ends with the
    // stream error instead.
    huge.text("RS_DX10_PROGRAM").text("RS4_DX10_SHADER").i32(0x7FFFFFF0).u8(1);
    rat::expectRaise([&] { load(huge.out); }, "End of Stream reached", "");
}

TEST_F(ProgramLoad, LimitsOfTheParameterBindingAreEnforced)
{
    struct Case {
        const char* what;
        ShaderRecord shader;
        bool accepted;
    };
    auto buffers = [](int n) {
        ShaderRecord s;
        // Numbered names keep the buffers and variables unique, so that 15 buffers fail on the
        // limit and not on a duplicate key.
        for (int i = 0; i < n; ++i)
            s.constantBuffers.push_back({"cb" + std::to_string(i), 16, {{0, 4, "v" + std::to_string(i)}}});
        return s;
    };
    auto resource = [](uint8_t type, int point, int count) {
        ShaderRecord s;
        s.resources = {{type, point, count, "R"}};
        return s;
    };
    auto variable = [](int size, int offset) {
        ShaderRecord s;
        s.constantBuffers = {{"cb", size, {{offset, 4, "v"}}}};
        return s;
    };
    // The pairs sit on either side of each limit: 14 constant buffers, sampler slots 0 to 15, and
    // texture ranges ending at 128 or below, so 127+1 passes and 120+9 = 129 does not. "texture
    // -1+1" ends at 0 but starts below the range. For "texture huge" a 32-bit sum would wrap to
    // -2, so the range test must not rely on it. A 4-byte variable at 12 just fills a 16-byte
    // buffer, and 65536 bytes are the 4096 four-component constants Direct3D 10 allows.
    const Case cases[] = {
        {"14 constant buffers", buffers(14), true},
        {"15 constant buffers", buffers(15), false},
        {"sampler 15", resource(0, 15, 1), true},
        {"sampler 16", resource(0, 16, 1), false},
        {"sampler -1", resource(0, -1, 1), false},
        {"texture 127+1", resource(1, 127, 1), true},
        {"texture 0+128", resource(1, 0, 128), true},
        {"texture 120+9", resource(1, 120, 9), false},
        {"texture 128+1", resource(1, 128, 1), false},
        {"texture -1+1", resource(1, -1, 1), false},
        {"texture 0-1", resource(1, 0, -1), false},
        {"texture huge", resource(1, 0x7FFFFFFF, 0x7FFFFFFF), false},
        {"variable at 12 of 16", variable(16, 12), true},
        {"variable at 16 of 16", variable(16, 16), false},
        {"variable at -4", variable(16, -4), false},
        {"negative buffer size", variable(-16, 0), false},
        {"buffer of 64 KiB", variable(65536, 0), true},
        {"buffer of 0x7fffffff bytes", variable(0x7FFFFFFF, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = rat::programFile(c.shader, nullptr, nullptr);
        if (c.accepted) {
            Quor::Managed<Program> p = load(file);
            EXPECT_NE(p->GetVertexShader(), nullptr);
            continue;
        }
        // The full messages differ by case, so only the shared ending is matched. ADD_FAILURE
        // records an accepted file and lets the remaining cases run.
        try {
            load(file);
            ADD_FAILURE() << "accepted";
        } catch (const Quor::Exception& e) {
            EXPECT_THAT(rat::narrow(e.GetMessage()), HasSubstr("(precompiled shader corrupt)"));
            EXPECT_EQ(rat::narrow(e.GetFunction()), "Rastel::DX10Shader::loadConstantBufferInfo");
        }
    }
}

TEST_F(ProgramLoad, NativeShaderFailures)
{
    ShaderRecord s;
    const std::vector<uint8_t> all = rat::programFile(s, &s, &s);
    const struct {
        CallKind kind;
        const char* message;
        const char* function;
        bool streamOutput;
    } cases[] = {
        {CallKind::CreateVertexShader, "Error while creating VertexShader", "Rastel::DX10VertexShader::init", false},
        {CallKind::CreateGeometryShader, "Error while creating GeometryShader", "Rastel::DX10GeometryShader::init",
         false},
        {CallKind::CreatePixelShader, "Error while creating PixelShader", "Rastel::DX10PixelShader::init", false},
        {CallKind::CreateGeometryShaderWithStreamOutput, "Error while creating GeometryShaderWithStreamOutput",
         "Rastel::DX10GeometryShaderWithStreamOutput::init", true},
        {CallKind::CreatePixelShader, "Error while creating PixelShader", "Rastel::DX10PixelShader::init", true},
    };
    const size_t live = recorder.liveObjects();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // Makes just the next native call of this kind fail; the other stages in the file are
        // created normally.
        recorder.failNext(c.kind);
        rat::expectRaise([&] { c.streamOutput ? loadSO(all) : load(all); }, c.message, c.function);
        // In the stream output cases loadSO has made a layout. Dropping it first leaves only
        // objects kept by the failed load to disturb the count.
        layout = nullptr;
        EXPECT_EQ(recorder.liveObjects(), live);
    }
    // Empty bytecode fails natively.
    ShaderRecord empty;
    // A default record has bytecode, so it must be emptied here. No failure is requested from the
    // recorder this time.
    empty.bytecode.clear();
    rat::expectRaise([&] { load(rat::programFile(empty, nullptr, nullptr)); }, "Error while creating VertexShader",
                     "Rastel::DX10VertexShader::init");
}

TEST_F(ProgramLoad, StreamOutputPrograms)
{
    ShaderRecord vs, gs, ps;
    rat::expectRaise([&] { loadSO(rat::programFile(vs, nullptr, &ps)); },
                     "RS_DX10_PROGRAM can not be loaded with stream output; contains no geometry shader",
                     "Rastel::DX10Program::LoadWithStreamOutput");
    // A missing geometry shader is noticed before the pixel shader is created, even though the
    // file contains one.
    EXPECT_EQ(recorder.count(CallKind::CreatePixelShader), 0u);

    // The refused load above has already created the layout, and the next loadSO reuses it. The
    // baseline therefore includes it, and only the new shaders raise the count.
    const size_t live = recorder.liveObjects();
    recorder.clear();
    std::vector<uint8_t> file = rat::programFile(vs, &gs, &ps);
    // A stride other than the default 16 shows that the caller's value reaches both the shader
    // object and the native call.
    Quor::Managed<Program> p = loadSO(file, 32);
    EXPECT_EQ(stream->GetPosition(), static_cast<int>(file.size()));
    EXPECT_EQ(p->GetPixelShader(), nullptr);
    ASSERT_NE(p->GetGeometryShader(), nullptr);
    EXPECT_EQ(p->GetGeometryShader()->GetShaderType(), ShaderTypeGeometry);
    // The shader type is the same as for a plain geometry shader, so the cast is what tells the
    // stream output class apart.
    auto* so = dynamic_cast<DX10GeometryShaderWithStreamOutput*>(p->GetGeometryShader());
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->GetOutputLayout(), layout.GetPointer());
    EXPECT_EQ(so->GetOutputStride(), 32);
    EXPECT_THAT(recorder.last(CallKind::CreateGeometryShaderWithStreamOutput)->text,
                HasSubstr("entries=[POSITION0:0+4@0] stride=32"));
    // The pixel shader was made and dropped.
    EXPECT_EQ(recorder.count(CallKind::CreatePixelShader), 1u);
    EXPECT_EQ(recorder.count(CallKind::CreateGeometryShader), 0u);
    EXPECT_EQ(recorder.liveObjects(), live + 2); // vertex and geometry shaders
}

} // namespace
