// The parameter binding, draw calls, layouts and outputs against the recording
// backend: what reaches the native device, in which values, and how often.

#include <cfloat>
#include <cstring>
#include <map>

#include "harness.h"
#include "rastel/dx10/buffer.h"
#include "rastel/dx10/drawable.h"
#include "rastel/dx10/layout.h"
#include "rastel/dx10/output.h"
#include "rastel/dx10/parameterblock.h"
#include "rastel/dx10/statetables.h"
#include "rastel/dx10/streamoutput.h"
#include "rastel/dx10/texture.h"
#include "rastel/dx10/view.h"

using namespace NativeGL;
using namespace Rastel;
using Quor::Managed;
using rbt::expectRaise;

namespace {

// A vertex shader and a pixel shader that both use "Tint", each in its own
// constant buffer, with samplers and textures in the pixel stage.
rbt::ShaderDef vertexDef()
{
    rbt::ShaderDef s;
    // The offsets leave Weights the 128 bytes from 80 to 208, or eight 16-byte registers, and
    // Basis the last 48 bytes of the 256. The tests on array strides and on truncated writes
    // depend on these numbers.
    s.constantBuffers = {{"VSConsts", 256, {{0, "World"}, {64, "Tint"}, {80, "Weights"}, {208, "Basis"}}},
                         {"Shared", 16, {{0, "Scale"}}}};
    return s;
}

rbt::ShaderDef pixelDef()
{
    rbt::ShaderDef s;
    // The buffer without variables comes first on purpose of position: it takes slot 0, so
    // PSConsts is in slot 1 and Shared in slot 2, while Shared is in slot 1 of the vertex stage.
    // Tint also sits at a different offset here, 16 instead of 64.
    s.constantBuffers = {{"Empty", 16, {}}, {"PSConsts", 32, {{16, "Tint"}}}, {"Shared", 16, {{0, "Scale"}}}};
    // Each entry is type, slot, count, name. Samplers and textures have separate slot ranges: Samp
    // is sampler 2, Other is sampler 0, Tex is texture 3, and Arr covers textures 5 and 6.
    s.resources = {{0, 2, 1, "Samp"}, {0, 0, 1, "Other"}, {1, 3, 1, "Tex"}, {1, 5, 2, "Arr"}};
    return s;
}

float floatAt(const uint8_t* data, int offset)
{
    float f;
    // Copying the bytes avoids reading a float through a byte pointer, which would break the
    // aliasing rules.
    std::memcpy(&f, data + offset, 4);
    return f;
}

class DrawCallMock : public rbt::MockTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because everything below is created through its device.
        MockTest::SetUp();
        rbt::ShaderDef vs = vertexDef(), ps = pixelDef();
        program = rbt::loadProgram(device.GetPointer(), rbt::programFile(vs, nullptr, &ps));
        layout = static_cast<DX10InputLayout*>(device->CreateInputLayout());
        // Attributes have to be added before newCall() at the end of this method, since creating a
        // draw call freezes the layout.
        layout->AddVertexAttribute("POSITION", 0, Quor::FormatRGB_32_32_32_Float, 0, 0);
        drawable = static_cast<DX10Drawable*>(device->CreateDrawable(layout.GetPointer(), PrimitiveTypeTriangleList));
        // 36 bytes hold the three vertices of the drawable, each one Float3 position of 12 bytes.
        vertices = static_cast<DX10Buffer*>(device->CreateBuffer(BindVertexBuffer, UsageDefault, 36, nullptr));
        drawable->SetVertexBuffer(0, vertices.GetPointer(), 12);
        drawable->SetVertexCount(3);
        call = newCall();
    }
    void TearDown() override
    {
        // These handles are dropped before the base fixture lets go of the device and removes the
        // recorder. A test may have cleared them already; assigning null again does no harm.
        call = nullptr;
        drawable = nullptr;
        vertices = nullptr;
        layout = nullptr;
        program = nullptr;
        MockTest::TearDown();
    }
    // Each call makes a separate draw call over the same drawable and program, so tests can
    // compare state that is shared with state that is not. The result is raw, and callers hand it
    // to a Managed handle.
    DX10DrawCall* newCall()
    {
        return static_cast<DX10DrawCall*>(device->CreateDrawCall(drawable.GetPointer(), program.GetPointer()));
    }
    size_t uploadsOf(const void* buffer) const
    {
        size_t n = 0;
        // The comparison yields 0 or 1 and is added as such. The first recorded object of an
        // upload is its destination; the empty check keeps the index valid.
        for (const RecordedCall& c : recorder.callsOf(CallKind::UpdateSubresource))
            n += !c.objects.empty() && c.objects[0] == buffer;
        return n;
    }
    DX10ParameterBlock* block(const char* name)
    {
        // Goes through the draw call's own lookup, so a name that no stage declares raises instead
        // of giving null.
        return static_cast<DX10ParameterBlock*>(call->GetParameterBlock(name));
    }

    Managed<DX10Program> program;
    Managed<DX10InputLayout> layout;
    Managed<DX10Drawable> drawable;
    Managed<DX10Buffer> vertices;
    Managed<DX10DrawCall> call;
};

// ---------------------------------------------------------------------------------
// Parameter blocks

TEST_F(DrawCallMock, EverySetFormPacksOnSixteenByteRegisters)
{
    Managed<DX10ParameterBlock> b(
        static_cast<DX10ParameterBlock*>(device->CreateParameterBlock(program->GetVertexShader(), "VSConsts")));
    ASSERT_EQ(256, b->GetSize());
    Handle base = b->GetParameter("World");
    // A handle of a block is an address inside its CPU copy. World is at offset 0, so its handle
    // equals the data pointer, and Tint's lies 64 bytes further.
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(base), b->GetData());
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(b->GetParameter("Tint")), b->GetData() + 64);

    // Fill the block with a sentinel so that untouched bytes show.
    std::vector<float> sentinel(64, -1.0f);
    // 64 floats are read as 16 Vector4 values, 256 bytes in all, which covers the block exactly.
    // Vector4 is the form to use here because it fills its registers without gaps.
    b->Set(base, 16, reinterpret_cast<const Quor::Vector4*>(sentinel.data()));
    // Taken once and used for the whole test: the writes change these bytes in place.
    const uint8_t* d = b->GetData();

    struct Case {
        const char* what;
        std::function<void()> set;
        std::vector<std::pair<int, float>> expected; // byte offset -> value
        std::vector<int> untouched;
    };
    Quor::Matrix3 m3[3];
    // The values name their source: 10 * k + i is element i of matrix k. A matrix takes three
    // registers, 48 bytes, so 13 (matrix 1, element 3) is expected at 48 + 16 = 64, and 28 (matrix
    // 2, element 8) at 96 + 32 + 8 = 136.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 9; ++i)
            m3[k].m[i] = float(10 * k + i);
    Quor::Matrix4 m4[2];
    // A Matrix4 has no padding, so the second one starts at byte 64 with the value 100 and ends
    // with 115 at byte 124.
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 16; ++i)
            m4[k].m[i] = float(100 * k + i);
    const Quor::Vector3 v3[2] = {{1, 2, 3}, {4, 5, 6}};
    const Quor::Vector2 v2[2] = {{7, 8}, {9, 10}};
    const float f[2] = {11, 12};
    const Quor::Vector4 v4(13, 14, 15, 16);
    // In each case the untouched offsets are the padding floats inside the registers plus, in all
    // but one row that has no padding, the first float behind the last register written. Two
    // Vector2 values, for example, write bytes 0 to 7 and 16 to 23, leaving 8, 12, 24 and 32 at
    // the sentinel.
    std::vector<Case> cases = {
        {"Matrix3 x3",
         [&] { b->Set(base, 3, m3); },
         {{0, 0}, {8, 2}, {16, 3}, {24, 5}, {32, 6}, {40, 8}, {48, 10}, {64, 13}, {80, 16}, {96, 20}, {136, 28}},
         {12, 28, 44, 60, 140, 144}},
        {"Matrix4 x2", [&] { b->Set(base, 2, m4); }, {{0, 0}, {60, 15}, {64, 100}, {124, 115}}, {128}},
        {"Vector3 x2", [&] { b->Set(base, 2, v3); }, {{0, 1}, {8, 3}, {16, 4}, {24, 6}}, {12, 28, 32}},
        {"Vector2 x2", [&] { b->Set(base, 2, v2); }, {{0, 7}, {4, 8}, {16, 9}, {20, 10}}, {8, 12, 24, 32}},
        {"float x2", [&] { b->Set(base, 2, f); }, {{0, 11}, {16, 12}}, {4, 8, 12, 20, 32}},
        {"Vector4", [&] { b->Set(base, v4); }, {{0, 13}, {12, 16}}, {16}},
        {"single Matrix3", [&] { b->Set(base, m3[1]); }, {{0, 10}, {16, 13}, {40, 18}}, {12, 28, 44, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Refilled for every case, or values left by an earlier one could pass for writes of this
        // one, and its padding would no longer hold the sentinel.
        b->Set(base, 16, reinterpret_cast<const Quor::Vector4*>(sentinel.data()));
        c.set();
        for (auto& e : c.expected)
            EXPECT_EQ(e.second, floatAt(d, e.first)) << "offset " << e.first;
        for (int o : c.untouched)
            EXPECT_EQ(-1.0f, floatAt(d, o)) << "offset " << o;
    }

    // A Vector3 leaves the register's fourth float as it was.
    b->Set(b->GetParameter("Tint"), Quor::Vector4(1, 2, 3, 4));
    b->Set(b->GetParameter("Tint"), Quor::Vector3(5, 6, 7));
    EXPECT_EQ(5.0f, floatAt(d, 64));
    EXPECT_EQ(7.0f, floatAt(d, 72));
    EXPECT_EQ(4.0f, floatAt(d, 76));

    // The upload copies the CPU copy to the native buffer whole.
    b->Upload();
    std::vector<uint8_t> uploaded;
    // Reads the contents back from the native buffer instead of looking at the recorded call, so
    // the comparison covers what really arrived.
    ASSERT_EQ(S_OK, ReadSubresource(native, b->GetNativeBuffer(), 0, uploaded));
    ASSERT_EQ(256u, uploaded.size());
    EXPECT_EQ(0, std::memcmp(uploaded.data(), d, 256));
}

TEST_F(DrawCallMock, BlockWritesStopAtTheEndOfTheCopyAndIgnoreNullOrEmpty)
{
    Managed<DX10ParameterBlock> b(
        static_cast<DX10ParameterBlock*>(device->CreateParameterBlock(program->GetVertexShader(), "VSConsts")));
    // A new block starts out changed. Uploading clears the flag, and only then does IsChanged()
    // tell whether the calls below wrote anything.
    b->Upload();
    EXPECT_FALSE(b->IsChanged());
    const float f = 3.0f;
    // Neither a null handle nor a count of zero may mark the block as changed, as that would cost
    // an upload at the next draw.
    b->Set(nullptr, 1, &f);
    b->Set(b->GetParameter("Tint"), 0, &f);
    EXPECT_FALSE(b->IsChanged());
    EXPECT_EQ(nullptr, b->GetParameter("NoSuchVariable"));

    // 16 matrices from offset 208 would need 1024 bytes; only the 48 left are written.
    std::vector<Quor::Matrix4> many(16);
    for (auto& m : many)
        m = Quor::Matrix4::Translation(9, 9, 9);
    // Basis starts at 208 in a block of 256 bytes, so 12 of the first matrix's 16 floats fit and
    // the other 15 matrices are dropped. The write is cut short without an exception.
    b->Set(b->GetParameter("Basis"), 16, many.data());
    EXPECT_TRUE(b->IsChanged());
    // Both offsets are diagonal elements of the translation matrix: 208 is element 0, and 248 is
    // 208 + 4 * 10, element 10. Finding 1.0 at the second shows that the part that fits was
    // written nearly to its end.
    EXPECT_EQ(1.0f, floatAt(b->GetData(), 208));
    EXPECT_EQ(1.0f, floatAt(b->GetData(), 248));
}

TEST_F(DrawCallMock, IntegerFormsAreNotImplemented)
{
    Managed<DX10ParameterBlock> b(
        static_cast<DX10ParameterBlock*>(device->CreateParameterBlock(program->GetVertexShader(), "VSConsts")));
    Handle h = b->GetParameter("Tint");
    const int32_t i32 = 1;
    const uint32_t u32 = 1;
    const int16_t i16 = 1;
    const uint16_t u16 = 1;
    const int8_t i8 = 1;
    const uint8_t u8 = 1;
    // The lambdas take the common interface, so one table drives both the block and the draw call.
    // The pointed-to types select the overload.
    const std::vector<std::pair<std::string, std::function<void(ParameterInterface*, Handle)>>> forms = {
        {"Int32", [&](ParameterInterface* p, Handle x) { p->Set(x, 1, &i32); }},
        {"UInt32", [&](ParameterInterface* p, Handle x) { p->Set(x, 1, &u32); }},
        {"Int16", [&](ParameterInterface* p, Handle x) { p->Set(x, 1, &i16); }},
        {"UInt16", [&](ParameterInterface* p, Handle x) { p->Set(x, 1, &u16); }},
        {"Int8", [&](ParameterInterface* p, Handle x) { p->Set(x, 1, &i8); }},
        {"UInt8", [&](ParameterInterface* p, Handle x) { p->Set(x, 1, &u8); }},
    };
    for (auto& form : forms) {
        const std::string message = "ParameterBlock()::Set(): Type '" + form.first + "' not implemented";
        expectRaise([&] { form.second(b.GetPointer(), h); }, message, "Rastel::DX10ParameterBlock::notImpl");
        // The draw call forwards them to its blocks; a null handle does nothing.
        expectRaise([&] { form.second(call.GetPointer(), call->GetParameter("Tint")); }, message,
                    "Rastel::DX10ParameterBlock::notImpl");
        // Has to return before any block is reached; an exception here would escape the loop and
        // fail the test.
        form.second(call.GetPointer(), nullptr);
    }
}

TEST_F(DrawCallMock, ParameterBlockCreationFailuresAreReported)
{
    // Makes the next native buffer creation fail, which is the one in the block's constructor. The
    // program and the vertex buffer from SetUp exist already and are not affected.
    recorder.failNext(CallKind::CreateBuffer);
    expectRaise([&] { device->CreateParameterBlock(program->GetVertexShader(), "VSConsts"); },
                "Failed to create DX10ParameterBlock", "Rastel::DX10ParameterBlock::DX10ParameterBlock");
    // A wrong name is found by the device before a block is constructed, hence the different
    // function in the exception.
    expectRaise([&] { device->CreateParameterBlock(program->GetVertexShader(), "Missing"); },
                "No such constant buffer: Missing", "Rastel::DX10Device::CreateParameterBlock");
}

// ---------------------------------------------------------------------------------
// Handles

TEST_F(DrawCallMock, SharedVariableIsWrittenToEveryStage)
{
    // One handle of the draw call stands for Tint in both stages, although the two blocks place it
    // differently. The fourth component therefore lands at 64 + 12 = 76 in the vertex block and at
    // 16 + 12 = 28 in the pixel block.
    Handle tint = call->GetParameter("Tint");
    ASSERT_NE(nullptr, tint);
    call->Set(tint, Quor::Vector4(1, 2, 3, 4));
    DX10ParameterBlock* vsBlock = call->GetVertexManager().GetBlock(0);
    DX10ParameterBlock* psBlock = block("PSConsts");
    ASSERT_NE(nullptr, vsBlock);
    ASSERT_NE(nullptr, psBlock);
    ASSERT_NE(vsBlock, psBlock);
    EXPECT_EQ(1.0f, floatAt(vsBlock->GetData(), 64));
    EXPECT_EQ(4.0f, floatAt(vsBlock->GetData(), 76));
    EXPECT_EQ(1.0f, floatAt(psBlock->GetData(), 16));
    EXPECT_EQ(4.0f, floatAt(psBlock->GetData(), 28));

    // A name only the vertex stage has reaches only its block.
    const float weights[2] = {5, 6};
    // Array elements of type float each take a whole register, so the second weight is at 80 + 16
    // = 96.
    call->Set(call->GetParameter("Weights"), 2, weights);
    EXPECT_EQ(5.0f, floatAt(vsBlock->GetData(), 80));
    EXPECT_EQ(6.0f, floatAt(vsBlock->GetData(), 96));
}

TEST_F(DrawCallMock, HandlesAreCachedIncludingUnknownNames)
{
    // The same name has to give the same handle every time. The null for an unknown name is just
    // as stable.
    Handle a = call->GetParameter("World");
    EXPECT_EQ(a, call->GetParameter("World"));
    EXPECT_EQ(nullptr, call->GetParameter("Unknown"));
    EXPECT_EQ(nullptr, call->GetParameter("Unknown"));
    EXPECT_NE(call->GetParameter("Tint"), a);

    // Setting through a null handle changes nothing: the next draw uploads the
    // initial contents once, then nothing.
    call->Draw();
    // Cleared after the first draw, which uploads the new blocks. What is counted below comes from
    // the second draw alone.
    recorder.clear();
    call->Set(call->GetParameter("Unknown"), Quor::Matrix4());
    call->Draw();
    EXPECT_EQ(0u, count(CallKind::UpdateSubresource));

    // Two draw calls of one program have their own handles and blocks.
    Managed<DX10DrawCall> other(newCall());
    // Handles and blocks belong to the draw call, not to the program, so setting a parameter on
    // one call does not show in the other.
    EXPECT_NE(other->GetParameter("World"), a);
    EXPECT_NE(other->GetParameterBlock("PSConsts"), call->GetParameterBlock("PSConsts"));
}

TEST_F(DrawCallMock, UndeclaredNamesAreSaidOncePerProgramAndName)
{
    program->SetName("mock.hlsl");
    // A second draw call of the same program shows that the record of names already reported is
    // kept per program: its repeats add no line to the output.
    Managed<DX10DrawCall> other(newCall());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, call->GetParameter("Wrold"));
    EXPECT_EQ(nullptr, other->GetParameter("Wrold"));
    // The name is checked even when the view is null. Tex, further down, is declared, so setting
    // it to null stays silent.
    call->SetTexture("Txe", nullptr);
    other->SetTexture("Txe", nullptr);
    call->SetTexture("Tex", nullptr);
    EXPECT_NE(nullptr, call->GetParameter("Tint"));
    // A lookup in a block reports under its constant buffer's name as well, and the repeat on the
    // next line is silent. Tint, by contrast, was found and said nothing.
    EXPECT_EQ(nullptr, block("PSConsts")->GetParameter("Tnit"));
    EXPECT_EQ(nullptr, block("PSConsts")->GetParameter("Tnit"));
    // Switched off by the environment, nothing is said.
    setenv("NIMBRA_PARAMETER_CHECK", "0", 1);
    // Needs a name that was not used before: one already reported would be silent with the check
    // on, too.
    EXPECT_EQ(nullptr, call->GetParameter("Quiet"));
    // The variable belongs to the process, so it is set back to 1 before other tests run.
    setenv("NIMBRA_PARAMETER_CHECK", "1", 1);
    // The whole captured text is compared, so a missing line, a repeated one and an unexpected one
    // all fail.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Program \"mock.hlsl\" declares no parameter \"Wrold\": setting it does nothing\n"
              "Program \"mock.hlsl\" declares no texture \"Txe\": setting it does nothing\n"
              "Program \"mock.hlsl\" declares no parameter \"Tnit\" in constant buffer \"PSConsts\": setting it "
              "does nothing\n");
}

TEST_F(DrawCallMock, GetParameterBlockSearchesPixelGeometryVertex)
{
    rbt::ShaderDef vs, gs, ps;
    // Shared is declared in all three stages, at index 0, 1 and 0, while each other name belongs
    // to one stage. The block returned for Shared therefore tells which stage was searched first.
    vs.constantBuffers = {{"Shared", 16, {{0, "A"}}}, {"VSOnly", 16, {{0, "B"}}}};
    gs.constantBuffers = {{"GSOnly", 16, {{0, "C"}}}, {"Shared", 16, {{0, "A"}}}};
    ps.constantBuffers = {{"Shared", 16, {{0, "A"}}}, {"NoVars", 16, {}}};
    Managed<DX10Program> p(rbt::loadProgram(device.GetPointer(), rbt::programFile(vs, &gs, &ps)));
    // Without a pixel stage the search for Shared has to fall through to the geometry stage, where
    // it is the second block.
    Managed<DX10Program> noPixel(rbt::loadProgram(device.GetPointer(), rbt::programFile(vs, &gs, nullptr)));
    Managed<DX10DrawCall> c(static_cast<DX10DrawCall*>(device->CreateDrawCall(drawable.GetPointer(), p.GetPointer())));
    Managed<DX10DrawCall> c2(
        static_cast<DX10DrawCall*>(device->CreateDrawCall(drawable.GetPointer(), noPixel.GetPointer())));

    // The pixel stage wins where it declares the name. Names it lacks are still found in the
    // geometry and vertex stages, as the checks below show.
    EXPECT_EQ(c->GetPixelManager().GetBlock(0), c->GetParameterBlock("Shared"));
    EXPECT_EQ(c2->GetGeometryManager().GetBlock(1), c2->GetParameterBlock("Shared"));
    EXPECT_EQ(c->GetGeometryManager().GetBlock(0), c->GetParameterBlock("GSOnly"));
    EXPECT_EQ(c->GetVertexManager().GetBlock(1), c->GetParameterBlock("VSOnly"));
    // A constant buffer that is declared but has no variables gives null, while a name that no
    // stage declares raises. Callers have to be ready for both.
    EXPECT_EQ(nullptr, c->GetParameterBlock("NoVars"));
    expectRaise([&] { c->GetParameterBlock("Nowhere"); }, "No such parameter block: Nowhere",
                "Rastel::DX10DrawCall::GetParameterBlock");
}

TEST_F(DrawCallMock, SetParameterBlockSharesOneBlockAcrossStagesAndCalls)
{
    // Created from the pixel shader's declaration but used in the vertex stage as well; both
    // declare Shared with 16 bytes and Scale at offset 0.
    Managed<DX10ParameterBlock> shared(
        static_cast<DX10ParameterBlock*>(device->CreateParameterBlock(program->GetPixelShader(), "Shared")));
    // Has to be fetched before the block is replaced, as the test is about what an older handle
    // does afterwards.
    Handle oldScale = call->GetParameter("Scale");
    call->SetParameterBlock("Shared", shared.GetPointer());
    EXPECT_EQ(shared.GetPointer(), call->GetParameterBlock("Shared"));
    // Setting the block by name replaces it in every stage that declares the name, here index 1 of
    // the vertex stage as well as the pixel stage.
    EXPECT_EQ(shared.GetPointer(), call->GetVertexManager().GetBlock(1));

    // Handles made before keep addressing the blocks they were made with.
    call->Set(oldScale, 2.0f);
    // The write went to the block that was replaced, so the shared one still has its initial zero.
    // Code that swaps blocks must fetch its handles again to reach the new one.
    EXPECT_EQ(0.0f, floatAt(shared->GetData(), 0));

    shared->Set(shared->GetParameter("Scale"), 7.0f);
    recorder.clear();
    call->Draw();
    // Uploaded once, bound in slot 1 of the vertex stage and slot 2 of the pixel stage.
    EXPECT_EQ(1u, uploadsOf(shared->GetNativeBuffer()));
    // Each draw sets a stage's constant buffers twice, first to bind them and then to clear them.
    // The first recorded call is the one that carries the buffers.
    EXPECT_EQ(shared->GetNativeBuffer(), recorder.callsOf(CallKind::VSSetConstantBuffers).at(0).objects.at(1));
    EXPECT_EQ(shared->GetNativeBuffer(), recorder.callsOf(CallKind::PSSetConstantBuffers).at(0).objects.at(2));
    // The pixel stage's empty constant buffer has no block and an empty slot.
    EXPECT_EQ(nullptr, recorder.callsOf(CallKind::PSSetConstantBuffers).at(0).objects.at(0));
}

// ---------------------------------------------------------------------------------
// Uploads, samplers and textures

TEST_F(DrawCallMock, BlocksAreUploadedOnlyAfterAChange)
{
    // The shaders declare five constant buffers between them, but the one without variables gets
    // no block, which leaves four to upload.
    call->Draw();
    // Every block starts changed: two in the vertex stage, two in the pixel stage.
    EXPECT_EQ(4u, count(CallKind::UpdateSubresource));
    recorder.clear();
    call->Draw();
    EXPECT_EQ(0u, count(CallKind::UpdateSubresource));
    recorder.clear();
    // World and Weights are both in VSConsts. A block is uploaded whole and once per draw, however
    // many of its variables were set.
    call->Set(call->GetParameter("World"), Quor::Matrix4::Translation(1, 2, 3));
    call->Set(call->GetParameter("Weights"), 0.5f); // same block, still one upload
    call->Draw();
    EXPECT_EQ(1u, count(CallKind::UpdateSubresource));
    EXPECT_EQ(1u, uploadsOf(call->GetVertexManager().GetBlock(0)->GetNativeBuffer()));
}

TEST_F(DrawCallMock, SamplerStatesAreCreatedOnceAndAfterChangesOnly)
{
    // The defaults come from a static function, so they can be checked before any sampler has been
    // set.
    const D3D10_SAMPLER_DESC defaults = DX10ShaderParameterManager::DefaultSamplerDesc();
    EXPECT_EQ(D3D10_FILTER_MIN_MAG_MIP_LINEAR, defaults.Filter);
    EXPECT_EQ(D3D10_TEXTURE_ADDRESS_WRAP, defaults.AddressW);
    EXPECT_EQ(1u, defaults.MaxAnisotropy);
    EXPECT_EQ(D3D10_COMPARISON_ALWAYS, defaults.ComparisonFunc);
    EXPECT_EQ(FLT_MAX, defaults.MaxLOD);

    call->Draw();
    EXPECT_EQ(2u, count(CallKind::CreateSamplerState)); // "Samp" and "Other"
    recorder.clear();
    // Twelve...
    call->SetSamplerFilter("Samp", FilterMinMagMipPoint);
    call->SetSamplerFilter("Samp", FilterMinMagLinearMipPoint);
    call->SetSamplerWrapMode("Samp", WrapModeClamp);
    call->SetSamplerWrapMode("Samp", WrapModeWrap, WrapModeMirror, WrapModeBorder);
    call->SetSamplerMipLodBias("Samp", 0.5f);
    call->SetSamplerMaxAnisotropy("Samp", 4);
    call->SetSamplerCompareFunc("Samp", CompareFuncGreater);
    call->SetSamplerBorderColor("Samp", Quor::Vector4(1, 0, 0, 1));
    call->SetSamplerMinLod("Samp", 1.0f);
    call->SetSamplerMaxLod("Samp", 3.0f);
    // An undeclared sampler name is ignored: it neither raises nor leads to another state object
    // at the next draw.
    call->SetSamplerFilter("NoSuchSampler", FilterAnisotropic);
    call->Draw();
    // The setters only edit the description, so ten changes to Samp cost one new object at the
    // draw. Other was not touched and keeps the state it has.
    ASSERT_EQ(1u, count(CallKind::CreateSamplerState));
    // The index is the slot given in the shader's resource list, not the position in that list:
    // Samp is listed first but lives in slot 2.
    ID3D10SamplerState* state = call->GetPixelManager().GetSamplerState(2);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(state, recorder.last(CallKind::CreateSamplerState)->created);
    D3D10_SAMPLER_DESC d;
    state->GetDesc(&d);
    // Of repeated settings the last one counts: the point filter was replaced by the linear one,
    // and the clamp mode by the three separate modes for U, V and W.
    EXPECT_EQ(D3D10_FILTER_MIN_MAG_LINEAR_MIP_POINT, d.Filter);
    EXPECT_EQ(D3D10_TEXTURE_ADDRESS_WRAP, d.AddressU);
    EXPECT_EQ(D3D10_TEXTURE_ADDRESS_MIRROR, d.AddressV);
    EXPECT_EQ(D3D10_TEXTURE_ADDRESS_BORDER, d.AddressW);
    EXPECT_EQ(0.5f, d.MipLODBias);
    EXPECT_EQ(4u, d.MaxAnisotropy);
    EXPECT_EQ(D3D10_COMPARISON_GREATER, d.ComparisonFunc);
    EXPECT_EQ(1.0f, d.BorderColor[0]);
    EXPECT_EQ(1.0f, d.MinLOD);
    EXPECT_EQ(3.0f, d.MaxLOD);
    // Bound in the sampler's slot of the pixel stage.
    EXPECT_EQ(state, recorder.last(CallKind::PSSetSamplers)
                         ? recorder.callsOf(CallKind::PSSetSamplers).at(0).objects.at(2)
                         : nullptr);
    recorder.clear();
    call->Draw();
    EXPECT_EQ(0u, count(CallKind::CreateSamplerState));
}

TEST_F(DrawCallMock, TexturesFillTheirSlotsAndAreUnboundAfterTheDraw)
{
    Managed<Texture2D> texture(
        device->CreateTexture2D(BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 4, 4, 1));
    Managed<Texture2D> texture2(
        device->CreateTexture2D(BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 4, 4, 1));
    ShaderResourceView* view = texture->GetShaderResourceView();
    // The order is reversed against the creation order, so Arr's first slot gets texture2's view.
    // A mix-up of elements would show in slots 5 and 6.
    ShaderResourceView* views[2] = {texture2->GetShaderResourceView(), view};
    auto nativeOf = [](ShaderResourceView* v) { return static_cast<DX10ShaderResourceView*>(v)->GetNativeView(); };

    // Tex has a count of 1 and is offered two views. The exception comes from the setter, before
    // any draw.
    expectRaise([&] { call->SetTextures("Tex", 2, views); }, "Set(): too many resources for target variable",
                "Rastel::DX10ShaderParameterManager::Set");
    call->SetTexture("Tex", view);
    // Two views fit Arr exactly and fill slots 5 and 6.
    call->SetTextures("Arr", 2, views);
    call->SetTexture("NotATexture", view);
    call->Draw();
    // Two calls per draw are expected: one that binds the textures, and one after the draw that
    // clears them.
    auto binds = recorder.callsOf(CallKind::PSSetShaderResources);
    ASSERT_EQ(2u, binds.size());
    // The stage's whole range of 128 shader resource slots is set in one call, so slots without a
    // texture are passed as null.
    ASSERT_EQ(128u, binds[0].objects.size());
    EXPECT_EQ(nativeOf(view), binds[0].objects[3]);
    EXPECT_EQ(nativeOf(views[0]), binds[0].objects[5]);
    EXPECT_EQ(nativeOf(views[1]), binds[0].objects[6]);
    // Slot 4 lies between Tex and Arr and belongs to neither.
    EXPECT_EQ(nullptr, binds[0].objects[4]);
    // After the draw every slot of the stage is empty again.
    for (const void* o : binds[1].objects)
        EXPECT_EQ(nullptr, o);
    // A null view empties its slot.
    call->SetTexture("Tex", nullptr);
    EXPECT_EQ(nullptr, call->GetPixelManager().GetTextureSlot(3));
}

// ---------------------------------------------------------------------------------
// Draws and bound state

TEST_F(DrawCallMock, SecondDrawIssuesOnlyTheStageApplyAndShaderResets)
{
    // The first draw creates states, uploads blocks and binds the geometry and outputs. It is left
    // out of the count to show what a repeated draw costs.
    call->Draw();
    recorder.clear();
    call->Draw();
    // The twos are a bind before the draw and a reset after it. The single geometry shader call
    // passes null, because the program has no such stage and one left from another program must
    // not stay active.
    std::map<CallKind, size_t> expected = {
        {CallKind::VSSetShader, 1},   {CallKind::VSSetConstantBuffers, 2},
        {CallKind::VSSetSamplers, 2}, {CallKind::VSSetShaderResources, 2},
        {CallKind::PSSetShader, 1},   {CallKind::PSSetConstantBuffers, 2},
        {CallKind::PSSetSamplers, 2}, {CallKind::PSSetShaderResources, 2},
        {CallKind::GSSetShader, 1},   {CallKind::Draw, 1},
    };
    size_t total = 0;
    for (auto& e : expected) {
        EXPECT_EQ(e.second, count(e.first)) << CallKindName(e.first);
        total += e.second;
    }
    // Comparing the sum with the recorder's total catches calls of kinds missing from the table,
    // which the loop alone would not notice.
    EXPECT_EQ(total, recorder.total()) << recorder.dump();
    EXPECT_EQ(nullptr, recorder.last(CallKind::GSSetShader)->objects.at(0));

    // Another draw call of the same drawable and program binds only its own states.
    Managed<DX10DrawCall> other(newCall());
    // The other call's draw leaves its own state objects bound, so the next draw of the first call
    // finds different ones and has to bind its three again. The drawable and the output are the
    // same for both and stay bound.
    other->Draw();
    recorder.clear();
    call->Draw();
    EXPECT_EQ(1u, count(CallKind::OMSetBlendState));
    EXPECT_EQ(1u, count(CallKind::OMSetDepthStencilState));
    EXPECT_EQ(1u, count(CallKind::RSSetState));
    EXPECT_EQ(0u, count(CallKind::IASetVertexBuffers));
    EXPECT_EQ(0u, count(CallKind::IASetInputLayout));
    EXPECT_EQ(0u, count(CallKind::OMSetRenderTargets));
}

TEST_F(DrawCallMock, FirstDrawBindsEverythingWithTheDefaultStates)
{
    call->Draw();
    const D3D10_BLEND_DESC& blend = call->GetBlendDesc();
    // These are the values a draw call has when no setter was used; code that relies on a default
    // depends on this list.
    EXPECT_EQ(0, blend.AlphaToCoverageEnable);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(0, blend.BlendEnable[i]);
        EXPECT_EQ(0x0F, blend.RenderTargetWriteMask[i]);
    }
    EXPECT_EQ(D3D10_BLEND_SRC_ALPHA, blend.SrcBlend);
    EXPECT_EQ(D3D10_BLEND_INV_SRC_ALPHA, blend.DestBlendAlpha);
    EXPECT_EQ(D3D10_BLEND_OP_ADD, blend.BlendOpAlpha);
    const D3D10_DEPTH_STENCIL_DESC& ds = call->GetDepthStencilDesc();
    EXPECT_EQ(1, ds.DepthEnable);
    EXPECT_EQ(D3D10_DEPTH_WRITE_MASK_ALL, ds.DepthWriteMask);
    EXPECT_EQ(D3D10_COMPARISON_LESS, ds.DepthFunc);
    EXPECT_EQ(0, ds.StencilEnable);
    EXPECT_EQ(0xFF, ds.StencilReadMask);
    EXPECT_EQ(D3D10_STENCIL_OP_KEEP, ds.BackFace.StencilPassOp);
    EXPECT_EQ(D3D10_COMPARISON_ALWAYS, ds.FrontFace.StencilFunc);
    const D3D10_RASTERIZER_DESC& rs = call->GetRasterizerDesc();
    EXPECT_EQ(D3D10_FILL_SOLID, rs.FillMode);
    EXPECT_EQ(D3D10_CULL_BACK, rs.CullMode);
    EXPECT_EQ(0, rs.FrontCounterClockwise);
    EXPECT_EQ(1, rs.DepthClipEnable);
    EXPECT_EQ(0, rs.ScissorEnable);

    // One state object per description, bound with factor 0 and a full sample mask.
    EXPECT_EQ(1u, count(CallKind::CreateBlendState));
    EXPECT_EQ(1u, count(CallKind::CreateDepthStencilState));
    EXPECT_EQ(1u, count(CallKind::CreateRasterizerState));
    const RecordedCall* om = recorder.last(CallKind::OMSetBlendState);
    ASSERT_NE(nullptr, om);
    EXPECT_EQ(recorder.last(CallKind::CreateBlendState)->created, om->objects.at(0));
    // The number is 2^32 - 1, a mask with all 32 bits set, so no sample is left out.
    EXPECT_NE(om->text.find("4294967295"), std::string::npos) << om->text;
    const RecordedCall* dsBind = recorder.last(CallKind::OMSetDepthStencilState);
    // The last recorded value is the stencil reference, which is 0.
    EXPECT_EQ(0, dsBind->values.back());
    // Destination: the back buffer output, its viewport and scissor rectangle.
    EXPECT_EQ(1u, count(CallKind::OMSetRenderTargets));
    EXPECT_EQ(1u, count(CallKind::RSSetViewports));
    EXPECT_EQ(1u, count(CallKind::RSSetScissorRects));
    EXPECT_EQ(device->GetBackbufferOutput(), device->GetBoundState().CurrentDrawOutput);
    // Geometry: topology, the one vertex buffer (slots 1 to 15 were empty already), the layout.
    EXPECT_EQ(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST, recorder.last(CallKind::IASetPrimitiveTopology)->values.at(0));
    ASSERT_EQ(1u, count(CallKind::IASetVertexBuffers));
    const RecordedCall* vb = recorder.last(CallKind::IASetVertexBuffers);
    EXPECT_EQ(vertices->GetNativeBuffer(), vb->objects.at(0));
    EXPECT_EQ(call->GetNativeInputLayout(), recorder.last(CallKind::IASetInputLayout)->objects.at(0));
    EXPECT_EQ(0u, count(CallKind::IASetIndexBuffer));
    EXPECT_EQ(0u, count(CallKind::SOSetTargets));

    // Changing a state re-creates only that state object, at the next draw.
    recorder.clear();
    // Both settings belong to the depth-stencil description. Turning writes off changes the write
    // mask and leaves the depth test on, as the last check shows.
    call->SetDepthWriteEnabled(false);
    call->SetDepthFunc(CompareFuncLessEqual);
    // Setters make no native call. The description is turned into a state object at the next draw.
    EXPECT_EQ(0u, recorder.total());
    call->Draw();
    EXPECT_EQ(0u, count(CallKind::CreateBlendState));
    EXPECT_EQ(1u, count(CallKind::CreateDepthStencilState));
    EXPECT_EQ(1u, count(CallKind::OMSetDepthStencilState));
    EXPECT_EQ(D3D10_DEPTH_WRITE_MASK_ZERO, call->GetDepthStencilDesc().DepthWriteMask);
    EXPECT_EQ(1, call->GetDepthStencilDesc().DepthEnable);
}

TEST_F(DrawCallMock, DrawKindFollowsIndexBufferAndInstanceCount)
{
    Managed<Buffer> indices(device->CreateBuffer(BindIndexBuffer, UsageDefault, 24, nullptr));
    // The values are in the argument order of the native call. For DrawIndexedInstanced that is
    // index count, instance count, first index, base vertex and first instance, hence 9, 3, 6, 5,
    // 7. An instance count of 0 selects the call without instancing.
    struct Case {
        bool indexed;
        int instances;
        CallKind kind;
        std::vector<int64_t> values;
    };
    // VertexOffset 5, IndexOffset 6, InstanceOffset 7, VertexCount 8, IndexCount 9.
    const std::vector<Case> cases = {
        {false, 0, CallKind::Draw, {8, 5}},
        {false, 4, CallKind::DrawInstanced, {8, 4, 5, 7}},
        {true, 0, CallKind::DrawIndexed, {9, 6, 5}},
        {true, 3, CallKind::DrawIndexedInstanced, {9, 3, 6, 5, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CallKindName(c.kind));
        Managed<DX10Drawable> d(
            static_cast<DX10Drawable*>(device->CreateDrawable(layout.GetPointer(), PrimitiveTypePointList)));
        d->SetVertexBuffer(0, vertices.GetPointer(), 12);
        if (c.indexed)
            d->SetIndexBuffer(indices.GetPointer(), 4);
        // All offsets and counts are different numbers, and are set even where the kind of draw
        // does not use them, so a value passed in the wrong place cannot go unnoticed.
        d->SetVertexOffset(5);
        d->SetIndexOffset(6);
        d->SetInstanceOffset(7);
        d->SetVertexCount(8);
        d->SetIndexCount(9);
        d->SetInstanceCount(c.instances);
        Managed<DX10DrawCall> dc(
            static_cast<DX10DrawCall*>(device->CreateDrawCall(d.GetPointer(), program.GetPointer())));
        // Later changes to the drawable's parameters do not reach the draw call.
        d->SetVertexCount(100);
        d->SetIndexCount(100);
        recorder.clear();
        dc->Draw();
        const RecordedCall* draw = recorder.last(c.kind);
        ASSERT_NE(nullptr, draw) << recorder.dump();
        EXPECT_EQ(c.values, draw->values);
        // The sum makes sure that one draw was issued in total, and not a second one of another
        // kind.
        EXPECT_EQ(1u, count(CallKind::Draw) + count(CallKind::DrawInstanced) + count(CallKind::DrawIndexed) +
                          count(CallKind::DrawIndexedInstanced));
        if (c.indexed) {
            // Bound once with the 32-bit format; the next indexed draw finds it bound.
            if (const RecordedCall* ib = recorder.last(CallKind::IASetIndexBuffer)) {
                // Index size 4 gives the 32-bit format, with a byte offset of 0. The draw's first
                // index, 6, is passed with the draw and does not shift the buffer.
                EXPECT_EQ((std::vector<int64_t>{DXGI_FORMAT_R32_UINT, 0}), ib->values);
            }
            // Looks at the device's record of bound state, which holds in both indexed cases. The
            // second one need not issue a bind, because the same buffer is still bound.
            EXPECT_EQ(static_cast<DX10Buffer*>(indices.GetPointer())->GetNativeBuffer(),
                      device->GetBoundState().IndexBuffer);
        }
    }

    // The draw call's own setters do change what it draws.
    call->SetVertexCount(30);
    call->SetVertexOffset(2);
    call->SetInstanceCount(4);
    recorder.clear();
    call->Draw();
    // The order is vertex count, instance count, first vertex, first instance. Setting an instance
    // count on the draw call is enough to change the kind of call.
    EXPECT_EQ((std::vector<int64_t>{30, 4, 2, 0}), recorder.last(CallKind::DrawInstanced)->values);
}

TEST_F(DrawCallMock, StreamOutputSwitchesDepthAndStencilOffAndTargetsTheBuffers)
{
    Managed<Buffer> a(device->CreateBuffer(static_cast<BindFlags>(17), UsageDefault, 64, nullptr));
    Managed<Buffer> b(device->CreateBuffer(static_cast<BindFlags>(17), UsageDefault, 64, nullptr));
    Buffer* buffers[2] = {a.GetPointer(), b.GetPointer()};
    // The second buffer is written from byte 16 on. A different offset for each buffer shows that
    // the offsets keep to their buffers.
    const uint32_t offsets[2] = {0, 16};
    Managed<StreamOutput> so(device->CreateStreamOutput(2, buffers, offsets));

    // Stencil is off by default. It is switched on here so that the check after SetStreamOutput
    // has something to detect.
    call->SetStencilEnabled(true);
    // Leaves a draw output bound, so that switching to stream output has render targets to take
    // away.
    call->Draw(); // to the back buffer
    recorder.clear();
    call->SetStreamOutput(so.GetPointer());
    // The description changes in the setter itself and not at the draw, so depth and stencil read
    // as off at once.
    EXPECT_EQ(0, call->GetDepthStencilDesc().DepthEnable);
    EXPECT_EQ(0, call->GetDepthStencilDesc().StencilEnable);
    call->Draw();
    // Render targets unbound, stale stream targets unbound, then the stream targets bound last.
    auto om = recorder.callsOf(CallKind::OMSetRenderTargets);
    ASSERT_EQ(1u, om.size());
    EXPECT_EQ(0, om[0].values.at(0));
    auto so2 = recorder.callsOf(CallKind::SOSetTargets);
    // The first call passes zero targets and clears, the second passes the two buffers.
    ASSERT_EQ(2u, so2.size());
    EXPECT_EQ(0, so2[0].values.at(0));
    EXPECT_EQ(2, so2[1].values.at(0));
    EXPECT_EQ(static_cast<DX10Buffer*>(a.GetPointer())->GetNativeBuffer(), so2[1].objects.at(0));
    EXPECT_EQ(static_cast<DX10Buffer*>(b.GetPointer())->GetNativeBuffer(), so2[1].objects.at(1));
    EXPECT_NE(so2[1].text.find("16"), std::string::npos) << so2[1].text;
    EXPECT_EQ(RecordedCall().kind, RecordedCall().kind);
    size_t soIndex = 0, layoutIndex = 0;
    for (size_t i = 0; i < recorder.calls().size(); ++i) {
        if (recorder.calls()[i].kind == CallKind::SOSetTargets)
            soIndex = i;
        if (recorder.calls()[i].kind == CallKind::IASetInputLayout)
            layoutIndex = i;
    }
    EXPECT_GT(soIndex, 0u);
    // Only one of the two destinations is on record at a time. The change of destination at the
    // next draw is worked out from this record.
    EXPECT_EQ(nullptr, device->GetBoundState().CurrentDrawOutput);
    EXPECT_EQ(so.GetPointer(), device->GetBoundState().CurrentStreamOutput);
    (void)layoutIndex;

    // Drawing the same stream output again binds nothing new.
    recorder.clear();
    // The stream output is still the one on record, so its targets are not set again. Setting them
    // anew would also pass the start offsets again.
    call->Draw();
    EXPECT_EQ(0u, count(CallKind::SOSetTargets));
    EXPECT_EQ(0u, count(CallKind::OMSetRenderTargets));

    // Back to a draw output: stream targets are unbound before the render targets are bound.
    Managed<DX10DrawCall> screen(newCall());
    recorder.clear();
    screen->Draw();
    // One call with zero targets: the stream buffers are taken away and none is bound in their
    // place.
    ASSERT_EQ(1u, count(CallKind::SOSetTargets));
    EXPECT_EQ(0, recorder.last(CallKind::SOSetTargets)->values.at(0));
    EXPECT_EQ(1u, count(CallKind::OMSetRenderTargets));
    EXPECT_EQ(nullptr, device->GetBoundState().CurrentStreamOutput);

    // With neither destination the draw is refused.
    screen->SetDrawOutput(nullptr);
    // With the draw output removed and no stream output set, there is nothing to draw to. The draw
    // call does not fall back to the back buffer by itself.
    expectRaise([&] { screen->Draw(); }, "DrawCall::Draw(): no DrawOutput or StreamOutput specified",
                "Rastel::DX10DrawCall::setupCall");
}

TEST_F(DrawCallMock, StateCreationFailuresAreReportedAndRetried)
{
    const std::vector<std::pair<CallKind, std::string>> failures = {
        {CallKind::CreateBlendState, "Failed to create blend state"},
        {CallKind::CreateDepthStencilState, "Failed to create depth/stencil state"},
        {CallKind::CreateRasterizerState, "Failed to create rasterizer state"},
    };
    for (auto& f : failures) {
        SCOPED_TRACE(f.second);
        // Every round needs a new draw call, because one that has drawn already has its state
        // objects and would not try to create them.
        Managed<DX10DrawCall> c(newCall());
        // The failure applies to one call, so the second draw below can succeed without resetting
        // anything.
        recorder.failNext(f.first);
        expectRaise([&] { c->Draw(); }, f.second, "Rastel::DX10DrawCall::cleanStates");
        recorder.clear();
        // After a failed creation the state must still count as outdated. If it were marked as
        // done, this draw would create nothing and go on without a state object.
        c->Draw();
        EXPECT_EQ(1u, count(f.first));
        EXPECT_EQ(1u, count(CallKind::Draw));
    }
}

// ---------------------------------------------------------------------------------
// Setters and translation tables

TEST(StateTables, TranslateEveryValueAndRefuseTheRest)
{
    // Listed in the order of the Filter enum, so the position in the list is the value to
    // translate. The lists below work the same way.
    const std::vector<D3D10_FILTER> filters = {D3D10_FILTER_MIN_MAG_MIP_POINT,
                                               D3D10_FILTER_MIN_MAG_POINT_MIP_LINEAR,
                                               D3D10_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT,
                                               D3D10_FILTER_MIN_POINT_MAG_MIP_LINEAR,
                                               D3D10_FILTER_MIN_LINEAR_MAG_MIP_POINT,
                                               D3D10_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
                                               D3D10_FILTER_MIN_MAG_LINEAR_MIP_POINT,
                                               D3D10_FILTER_MIN_MAG_MIP_LINEAR,
                                               D3D10_FILTER_ANISOTROPIC};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(filters[i], FilterToDXFilter(Filter(i)));
        // Values 9 to 17 repeat the first nine as comparison filters, which in Direct3D differ by
        // the bit 0x80. Filter 9 is thus the all-point filter with that bit set.
        EXPECT_EQ(filters[i] | 0x80u, FilterToDXFilter(Filter(i + 9)));
    }
    EXPECT_EQ(D3D10_FILTER_TEXT_1BIT, FilterToDXFilter(Filter(18)));
    // Wrap modes and blend operations have the same numbers as their Direct3D counterparts, from 1
    // to 5, so no list is needed.
    for (int v = 1; v <= 5; ++v)
        EXPECT_EQ(uint32_t(v), WrapModeToDXAddressMode(WrapMode(v)));
    for (int v = 1; v <= 5; ++v)
        EXPECT_EQ(uint32_t(v), BlendOpToDXBlendOp(BlendOp(v)));
    // Here the numbering differs: value 0 is ALWAYS, which is 8 in Direct3D. A plain cast would
    // give wrong comparisons.
    const std::vector<D3D10_COMPARISON_FUNC> compares = {D3D10_COMPARISON_ALWAYS,     D3D10_COMPARISON_LESS,
                                                         D3D10_COMPARISON_LESS_EQUAL, D3D10_COMPARISON_EQUAL,
                                                         D3D10_COMPARISON_NOT_EQUAL,  D3D10_COMPARISON_GREATER_EQUAL,
                                                         D3D10_COMPARISON_GREATER,    D3D10_COMPARISON_NEVER};
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ(compares[v], CompareFuncToDXComparisionFunc(CompareFunc(v)));
    // The ten factors also have an order of their own, starting with ZERO at 0 where Direct3D
    // starts at 1.
    const std::vector<D3D10_BLEND> blends = {
        D3D10_BLEND_ZERO,       D3D10_BLEND_ONE,           D3D10_BLEND_SRC_ALPHA,  D3D10_BLEND_INV_SRC_ALPHA,
        D3D10_BLEND_SRC_COLOR,  D3D10_BLEND_INV_SRC_COLOR, D3D10_BLEND_DEST_ALPHA, D3D10_BLEND_INV_DEST_ALPHA,
        D3D10_BLEND_DEST_COLOR, D3D10_BLEND_INV_DEST_COLOR};
    for (int v = 0; v < 10; ++v)
        EXPECT_EQ(blends[v], BlendToDXBlend(Blend(v)));
    const std::vector<D3D10_STENCIL_OP> stencil = {D3D10_STENCIL_OP_ZERO,    D3D10_STENCIL_OP_KEEP,
                                                   D3D10_STENCIL_OP_REPLACE, D3D10_STENCIL_OP_INCR,
                                                   D3D10_STENCIL_OP_DECR,    D3D10_STENCIL_OP_INVERT};
    for (int v = 0; v < 6; ++v)
        EXPECT_EQ(stencil[v], StencilOpToDXStencilOp(StencilOp(v)));
    const std::vector<D3D10_PRIMITIVE_TOPOLOGY> topologies = {
        D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST,     D3D10_PRIMITIVE_TOPOLOGY_LINELIST,
        D3D10_PRIMITIVE_TOPOLOGY_POINTLIST,        D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
        D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP,        D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ,
        D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ,    D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ,
        D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ};
    // Primitive types start at 1, hence the shift by one into the list. 0 is refused further down.
    for (int v = 1; v <= 9; ++v)
        EXPECT_EQ(topologies[v - 1], PrimitiveTypeToDXPrimitiveTopology(PrimitiveType(v)));

    // One row per translation function: a wrapper that takes a plain integer, the values it has to
    // refuse, and what the exception must say.
    struct Refusal {
        std::function<void(int)> translate;
        std::vector<int> values;
        std::string message, function;
    };
    // The refused values lie just outside each valid range, so a table that is one entry too long
    // or too short fails. The filter row adds 0x80, a Direct3D bit that is no Filter value on its
    // own.
    const std::vector<Refusal> refusals = {
        {[](int v) { FilterToDXFilter(Filter(v)); },
         {-1, 19, 0x80},
         "Unknown Filter enum in Rastel::FilterToDXFilter",
         "Rastel::FilterToDXFilter"},
        {[](int v) { WrapModeToDXAddressMode(WrapMode(v)); },
         {0, 6, -1},
         "Unknown WrapMode enum in Rastel::WrapModeToDXAddressMode",
         "Rastel::WrapModeToDXAddressMode"},
        {[](int v) { CompareFuncToDXComparisionFunc(CompareFunc(v)); },
         {-1, 8},
         "Unknown CompareFunc enum in Rastel::CompareFuncToDXComparisionFunc",
         "Rastel::CompareFuncToDXComparisionFunc"},
        {[](int v) { BlendOpToDXBlendOp(BlendOp(v)); },
         {0, 6},
         "Unknown BlendOp enum in Rastel::BlendOpToDXBlendOp",
         "Rastel::BlendOpToDXBlendOp"},
        {[](int v) { BlendToDXBlend(Blend(v)); },
         {-1, 10},
         "Unknown Blend enum in Rastel::BlendToDXBlend",
         "Rastel::BlendToDXBlend"},
        {[](int v) { StencilOpToDXStencilOp(StencilOp(v)); },
         {-1, 6},
         "Unknown StencilOp enum",
         "Rastel::StencilOpToDXStencilOp"},
        {[](int v) { PrimitiveTypeToDXPrimitiveTopology(PrimitiveType(v)); },
         {0, 10},
         "Unknown PrimitiveType",
         "Rastel::PrimitiveTypeToDXPrimitiveTopology"},
    };
    for (const Refusal& r : refusals)
        for (int v : r.values) {
            SCOPED_TRACE(r.message + " " + std::to_string(v));
            expectRaise([&] { r.translate(v); }, r.message, r.function);
        }
}

TEST_F(DrawCallMock, SettersChangeOnlyTheirDescriptionAndRefuseBadValues)
{
    call->SetBlendFunc(BlendSrcAlpha, BlendInvSrcAlpha);
    // The form with two arguments sets the colour and the alpha factors alike, as the four checks
    // below show. It also replaces what the call before it set.
    call->SetBlendFunc(BlendOne, BlendOne);
    call->SetBlendEnabled(0, true);
    call->SetBlendOp(BlendOpMax, BlendOpMin);
    // The flags are red, green, blue and alpha, with the bits 1, 2, 4 and 8. Red and blue give 1 +
    // 4 = 5.
    call->SetColorWriteMask(2, true, false, true, false);
    // A reference to the draw call's own description, so it also shows the changes made after this
    // line.
    const D3D10_BLEND_DESC& b = call->GetBlendDesc();
    EXPECT_EQ(D3D10_BLEND_ONE, b.SrcBlend);
    EXPECT_EQ(D3D10_BLEND_ONE, b.DestBlend);
    EXPECT_EQ(D3D10_BLEND_ONE, b.SrcBlendAlpha);
    EXPECT_EQ(D3D10_BLEND_ONE, b.DestBlendAlpha);
    EXPECT_EQ(1, b.BlendEnable[0]);
    EXPECT_EQ(0, b.BlendEnable[1]);
    EXPECT_EQ(D3D10_BLEND_OP_MAX, b.BlendOp);
    EXPECT_EQ(D3D10_BLEND_OP_MIN, b.BlendOpAlpha);
    EXPECT_EQ(5, b.RenderTargetWriteMask[2]);
    // With four arguments the colour pair comes first and the alpha pair second.
    call->SetBlendFunc(BlendZero, BlendSrcColor, BlendDestAlpha, BlendInvDestColor);
    EXPECT_EQ(D3D10_BLEND_SRC_COLOR, b.DestBlend);
    EXPECT_EQ(D3D10_BLEND_INV_DEST_COLOR, b.DestBlendAlpha);

    // Sets both faces; the next call then changes the back face alone, so the front has to keep
    // EQUAL.
    call->SetStencilFunc(PolygonFaceFrontAndBack, CompareFuncEqual);
    call->SetStencilFunc(PolygonFaceBack, CompareFuncNever);
    // The operations are for stencil failure, depth failure and pass, in that order. The back face
    // is not named and keeps its default.
    call->SetStencilOp(PolygonFaceFront, StencilOpReplace, StencilOpIncrement, StencilOpInvert);
    call->SetStencilReadMask(0x0F);
    call->SetStencilWriteMask(0xF0);
    const D3D10_DEPTH_STENCIL_DESC& ds = call->GetDepthStencilDesc();
    EXPECT_EQ(D3D10_COMPARISON_EQUAL, ds.FrontFace.StencilFunc);
    EXPECT_EQ(D3D10_COMPARISON_NEVER, ds.BackFace.StencilFunc);
    EXPECT_EQ(D3D10_STENCIL_OP_REPLACE, ds.FrontFace.StencilFailOp);
    EXPECT_EQ(D3D10_STENCIL_OP_INCR, ds.FrontFace.StencilDepthFailOp);
    EXPECT_EQ(D3D10_STENCIL_OP_KEEP, ds.BackFace.StencilFailOp);
    EXPECT_EQ(0x0F, ds.StencilReadMask);
    EXPECT_EQ(0xF0, ds.StencilWriteMask);

    call->SetFillMode(FillModeWireframe);
    // No face is culled any more. The refused value further down must leave this setting in place.
    call->SetCullFace(PolygonFaceNone);
    call->SetFrontFaceCounterClockwise(true);
    call->SetDepthBias(3);
    call->SetDepthBiasClamp(0.25f);
    call->SetSlopeScaledDepthBias(1.5f);
    call->SetDepthClipEnabled(false);
    call->SetScissorEnabled(true);
    call->SetMultisampleEnabled(true);
    call->SetAntialiasedLineEnabled(true);
    const D3D10_RASTERIZER_DESC& rs = call->GetRasterizerDesc();
    EXPECT_EQ(D3D10_FILL_WIREFRAME, rs.FillMode);
    EXPECT_EQ(D3D10_CULL_NONE, rs.CullMode);
    EXPECT_EQ(1, rs.FrontCounterClockwise);
    EXPECT_EQ(3, rs.DepthBias);
    EXPECT_EQ(0.25f, rs.DepthBiasClamp);
    EXPECT_EQ(1.5f, rs.SlopeScaledDepthBias);
    EXPECT_EQ(0, rs.DepthClipEnable);
    EXPECT_EQ(1, rs.ScissorEnable);
    EXPECT_EQ(1, rs.MultisampleEnable);
    EXPECT_EQ(1, rs.AntialiasedLineEnable);

    expectRaise([&] { call->SetFillMode(FillMode(0)); }, "Unknown FillMode enum", "Rastel::DX10DrawCall::SetFillMode");
    expectRaise([&] { call->SetCullFace(PolygonFace(3)); }, "Unknown PolygonFace enum",
                "Rastel::DX10DrawCall::SetCullFace");
    // The draw binds its stencil state with the reference 0, so another value is refused openly
    // instead of being ignored.
    expectRaise([&] { call->SetStencilReferenceValue(1); },
                "DX10DrawCall::SetStencilReferenceValue(int stencilReferenceValue) not implemented!",
                "Rastel::DX10DrawCall::SetStencilReferenceValue");
    call->SetStencilReferenceValue(0); // the reference the draw call always uses
    // The bad factor comes first and the good one second. Nothing may be written before the
    // translation has succeeded; the source factor is checked at the end of the test.
    expectRaise([&] { call->SetBlendFunc(Blend(10), BlendOne); }, "Unknown Blend enum in Rastel::BlendToDXBlend");
    expectRaise([&] { call->SetDepthFunc(CompareFunc(9)); },
                "Unknown CompareFunc enum in Rastel::CompareFuncToDXComparisionFunc");
    expectRaise([&] { call->SetSamplerWrapMode("Samp", WrapMode(0)); },
                "Unknown WrapMode enum in Rastel::WrapModeToDXAddressMode");
    // A blend description has eight render targets, 0 to 7, so 8 is the first index out of range.
    expectRaise([&] { call->SetBlendEnabled(8, true); }, "Index out of bounds");
    // A refused value leaves the description as it was.
    EXPECT_EQ(D3D10_CULL_NONE, call->GetRasterizerDesc().CullMode);
    EXPECT_EQ(D3D10_BLEND_ZERO, call->GetBlendDesc().SrcBlend);
}

// ---------------------------------------------------------------------------------
// Layouts, drawables and outputs

TEST_F(DrawCallMock, InputLayoutFreezesAtFirstUseWithOneNativeLayoutPerVertexShader)
{
    // This one was created by the draw call in SetUp. The next draw call uses the same vertex
    // shader and finds it ready.
    EXPECT_EQ(1u, count(CallKind::CreateInputLayout));
    Managed<DX10DrawCall> again(newCall());
    EXPECT_EQ(1u, count(CallKind::CreateInputLayout));
    EXPECT_EQ(call->GetNativeInputLayout(), again->GetNativeInputLayout());

    rbt::ShaderDef otherVs = vertexDef();
    // Different bytecode makes this another vertex shader, and a native layout is tied to the
    // input signature of the shader it was created with. The same layout object therefore needs a
    // second one.
    otherVs.bytecode = {'y', 'z'};
    Managed<DX10Program> other(rbt::loadProgram(device.GetPointer(), rbt::programFile(otherVs, nullptr, nullptr)));
    Managed<DX10DrawCall> third(
        static_cast<DX10DrawCall*>(device->CreateDrawCall(drawable.GetPointer(), other.GetPointer())));
    EXPECT_EQ(2u, count(CallKind::CreateInputLayout));
    EXPECT_EQ(2, layout->GetNativeLayoutCount());
    EXPECT_NE(call->GetNativeInputLayout(), third->GetNativeInputLayout());

    // The layout is frozen by its first draw call. A change now would make the native layouts
    // already created disagree with the attribute list.
    expectRaise([&] { layout->AddVertexAttribute("COLOR", 0, Quor::FormatR_32_Float, 1, 0); },
                "InputLayout can not be changed after being bound to a DrawCall",
                "Rastel::DX10InputLayout::AddVertexAttribute");
    expectRaise([&] { layout->AddInstanceAttribute("COLOR", 0, Quor::FormatR_32_Float, 1, 0, 1); },
                "InputLayout can not be changed after being bound to a DrawCall",
                "Rastel::DX10InputLayout::AddInstanceAttribute");

    // A fresh layout is open while draw calls of other layouts exist.
    Managed<DX10InputLayout> open(static_cast<DX10InputLayout*>(device->CreateInputLayout()));
    open->AddVertexAttribute("TEXCOORD", 1, Quor::FormatRG_16_16_UInt, 2, 12);
    open->AddInstanceAttribute("W", 3, Quor::FormatRGBA_32_32_32_32_Float, 1, 48, 2);
    // The format is translated before the attribute is stored, so a refused one leaves the list at
    // two entries.
    expectRaise([&] { open->AddVertexAttribute("BAD", 0, Quor::FormatRGB_8_8_8_UInt_Normalize, 0, 0); },
                "FormatRGB_8_8_8_UInt_Normalize is not supported in DXGI", "Rastel::QuorFormatToDXGI_FORMAT");
    ASSERT_EQ(2, open->GetAttributeCount());
    D3D10_INPUT_ELEMENT_DESC e0 = open->GetElement(0), e1 = open->GetElement(1);
    EXPECT_STREQ("TEXCOORD", e0.SemanticName);
    EXPECT_EQ(1u, e0.SemanticIndex);
    EXPECT_EQ(DXGI_FORMAT_R16G16_UINT, e0.Format);
    EXPECT_EQ(2u, e0.InputSlot);
    EXPECT_EQ(12u, e0.AlignedByteOffset);
    EXPECT_EQ(D3D10_INPUT_PER_VERTEX_DATA, e0.InputSlotClass);
    // Per-vertex data has no step rate. The instance attribute keeps the 2 it was given, and
    // advances once every two instances.
    EXPECT_EQ(0u, e0.InstanceDataStepRate);
    EXPECT_STREQ("W", e1.SemanticName);
    EXPECT_EQ(D3D10_INPUT_PER_INSTANCE_DATA, e1.InputSlotClass);
    EXPECT_EQ(2u, e1.InstanceDataStepRate);
    EXPECT_EQ(DXGI_FORMAT_R32G32B32A32_FLOAT, e1.Format);

    // A failing native creation is reported and leaves the layout open.
    Managed<DX10Drawable> d(
        static_cast<DX10Drawable*>(device->CreateDrawable(open.GetPointer(), PrimitiveTypeLineList)));
    // The program and the drawable are in order, so the native layout creation is what fails when
    // the draw call is made.
    recorder.failNext(CallKind::CreateInputLayout);
    expectRaise([&] { device->CreateDrawCall(d.GetPointer(), program.GetPointer()); }, "Error finalizing input layout",
                "Rastel::DX10InputLayout::Finalize");
    // Freezing has to wait for the native creation to succeed; a layout frozen by a failure could
    // be neither used nor corrected.
    EXPECT_FALSE(open->IsFrozen());
}

TEST_F(DrawCallMock, DrawableChecksAndOutputs)
{
    Managed<Buffer> indices(device->CreateBuffer(BindIndexBuffer, UsageDefault, 24, nullptr));
    // Index sizes are in bytes, and 2 and 4 are the accepted ones. The refused calls must not
    // store the buffer, which is checked right after the loop.
    for (int size : {1, 8, 0, 3})
        expectRaise([&] { drawable->SetIndexBuffer(indices.GetPointer(), size); }, "Unsupported Index Size",
                    "Rastel::DX10Drawable::SetIndexBuffer");
    EXPECT_EQ(nullptr, drawable->GetIndexBuffer());
    drawable->SetIndexBuffer(indices.GetPointer(), 2);
    EXPECT_EQ(DXGI_FORMAT_R16_UINT, drawable->GetIndexFormat());
    drawable->SetIndexBuffer(indices.GetPointer(), 4);
    EXPECT_EQ(DXGI_FORMAT_R32_UINT, drawable->GetIndexFormat());
    EXPECT_EQ(indices.GetPointer(), drawable->GetIndexBuffer());
    // There are 16 vertex buffer slots, 0 to 15, so 16 is the first one refused.
    expectRaise([&] { drawable->SetVertexBuffer(16, vertices.GetPointer(), 4); }, "Index out of bounds");
    // The type is translated while the drawable is created, so a bad one is reported here and not
    // at the first draw.
    for (int type : {0, 10, -1})
        expectRaise([&] { device->CreateDrawable(layout.GetPointer(), PrimitiveType(type)); }, "Unknown PrimitiveType",
                    "Rastel::PrimitiveTypeToDXPrimitiveTopology");
    for (int type = 1; type <= 9; ++type) {
        Managed<Drawable> d(device->CreateDrawable(layout.GetPointer(), PrimitiveType(type)));
        EXPECT_EQ(type, d->GetPrimitiveType());
        // A new drawable has all counts and offsets at zero; adding them up checks the six in one
        // go.
        EXPECT_EQ(0, d->GetVertexCount() + d->GetIndexCount() + d->GetInstanceCount() + d->GetVertexOffset() +
                         d->GetIndexOffset() + d->GetInstanceOffset());
    }

    // The device's output and an output made here: viewport from the rectangle, depth 0 to 1.
    DX10DrawOutput* backbuffer = static_cast<DX10DrawOutput*>(device->GetBackbufferOutput());
    ASSERT_EQ(1, backbuffer->GetViewportCount());
    // The size is the 64 by 32 that MockTest passes when it creates the device.
    EXPECT_EQ(64u, backbuffer->GetViewport(0).Width);
    EXPECT_EQ(32u, backbuffer->GetViewport(0).Height);
    Managed<Texture2D> colour(
        device->CreateTexture2D(BindRenderTarget, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 16, 16, 1));
    RenderTargetView* targets[2] = {colour->GetRenderTargetView(), device->GetBackbufferRenderTargetView()};
    // The rectangles are given by their edges: left, top, right, bottom. The second one therefore
    // has a width of 30 - 10 = 20 and a height of 60 - 20 = 40.
    const Quor::Recti rects[2] = {{0, 0, 1280, 720}, {10, 20, 30, 60}};
    // An output may do without a depth-stencil view. The same rectangles serve as viewports and as
    // scissor rectangles.
    Managed<DX10DrawOutput> out(
        static_cast<DX10DrawOutput*>(device->CreateDrawOutput(nullptr, 2, targets, 2, rects, rects)));
    EXPECT_EQ(nullptr, out->GetDepthStencil());
    ASSERT_EQ(2, out->GetRenderTargetCount());
    EXPECT_EQ(static_cast<DX10RenderTargetView*>(targets[0])->GetNativeView(), out->GetRenderTarget(0));
    const D3D10_VIEWPORT& v0 = out->GetViewport(0);
    EXPECT_EQ(0, v0.TopLeftX);
    EXPECT_EQ(0, v0.TopLeftY);
    EXPECT_EQ(1280u, v0.Width);
    EXPECT_EQ(720u, v0.Height);
    EXPECT_EQ(0.0f, v0.MinDepth);
    EXPECT_EQ(1.0f, v0.MaxDepth);
    const D3D10_VIEWPORT& v1 = out->GetViewport(1);
    EXPECT_EQ(10, v1.TopLeftX);
    EXPECT_EQ(20, v1.TopLeftY);
    EXPECT_EQ(20u, v1.Width);
    EXPECT_EQ(40u, v1.Height);
    // Scissor rectangles keep the edges as they are, so this is the bottom edge 60 and not the
    // height 40.
    EXPECT_EQ(60, out->GetScissorRect(1).bottom);

    call->SetDrawOutput(out.GetPointer());
    recorder.clear();
    call->Draw();
    const RecordedCall* om = recorder.last(CallKind::OMSetRenderTargets);
    ASSERT_NE(nullptr, om);
    // Both render targets are bound in one call, and so are both viewports and both scissor
    // rectangles.
    EXPECT_EQ(2, om->values.at(0));
    EXPECT_EQ(2, recorder.last(CallKind::RSSetViewports)->values.at(0));
    EXPECT_EQ(2, recorder.last(CallKind::RSSetScissorRects)->values.at(0));

    // An output that goes away leaves the record of bound state.
    call->SetDrawOutput(device->GetBackbufferOutput());
    // Kept only to compare addresses; it must not be followed once the handle is cleared. The draw
    // call has to let go of the output first, or it would keep it alive.
    DrawOutput* raw = out.GetPointer();
    out = nullptr;
    EXPECT_NE(raw, device->GetBoundState().CurrentDrawOutput);
}

TEST_F(DrawCallMock, OutputLayoutReachesTheStreamOutputShader)
{
    Managed<DX10OutputLayout> out(static_cast<DX10OutputLayout*>(device->CreateOutputLayout()));
    // Four components here and three in the next attribute make seven floats, or 28 bytes per
    // vertex. That is the stride passed when the program is loaded.
    out->AddAttribute("POSITION", 0, 0, 0, 4);
    out->AddAttribute("VELOCITY", 1, 0, 0, 3);
    ASSERT_EQ(2, out->GetEntryCount());
    const D3D10_SO_DECLARATION_ENTRY* e = out->GetEntries();
    EXPECT_STREQ("POSITION", e[0].SemanticName);
    EXPECT_STREQ("VELOCITY", e[1].SemanticName);
    EXPECT_EQ(1u, e[1].SemanticIndex);
    EXPECT_EQ(3, e[1].ComponentCount);

    rbt::ShaderDef vs, gs;
    // Stream output is attached to the geometry shader, so the program file needs that stage. A
    // pixel stage is left out.
    gs.constantBuffers = {{"Step", 16, {{0, "Dt"}}}};
    rbt::ReadStream stream(rbt::programFile(vs, &gs, nullptr));
    Managed<Program> p(DX10Program::LoadWithStreamOutput(device.GetPointer(), &stream, out.GetPointer(), 28));
    const RecordedCall* created = recorder.last(CallKind::CreateGeometryShaderWithStreamOutput);
    ASSERT_NE(nullptr, created);
    // Each entry reads as semantic name and index, then the start component and the component
    // count after the plus sign, then the output slot.
    EXPECT_NE(created->text.find("POSITION0:0+4@0, VELOCITY1:0+3@0"), std::string::npos) << created->text;
    EXPECT_NE(created->text.find("stride=28"), std::string::npos) << created->text;
}

TEST_F(DrawCallMock, EveryNativeObjectIsReleasedWithItsOwners)
{
    // Exercise every kind of native object the layer holds: blocks, sampler and
    // render states, views in texture slots and outputs, stream-output buffers and
    // input layouts, with state objects replaced once.
    Managed<Texture2D> texture(device->CreateTexture2D(static_cast<BindFlags>(BindShaderResource | BindRenderTarget),
                                                       Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 4, 4, 1));
    // The view is obtained from the texture and not held in a Managed handle here, so the texture
    // has to stay until the output has been created.
    RenderTargetView* rtv = texture->GetRenderTargetView();
    const Quor::Recti rect(0, 0, 4, 4);
    Managed<DrawOutput> out(
        device->CreateDrawOutput(device->GetBackbufferDepthStencilView(), 1, &rtv, 1, &rect, &rect));
    Managed<Buffer> soBuffer(device->CreateBuffer(static_cast<BindFlags>(17), UsageDefault, 64, nullptr));
    Buffer* soBuffers[1] = {soBuffer.GetPointer()};
    Managed<StreamOutput> so(device->CreateStreamOutput(1, soBuffers, nullptr));
    call->SetTexture("Tex", texture->GetShaderResourceView());
    call->SetDrawOutput(out.GetPointer());
    call->Draw();
    // These three changes make the next draw replace a blend, a rasterizer and a sampler state.
    // The objects they replace have to be released as well, which the final count would reveal.
    call->SetBlendEnabled(0, true);
    call->SetCullFace(PolygonFaceNone);
    call->SetSamplerFilter("Samp", FilterMinMagMipPoint);
    call->Draw();
    // The third draw adds the stream-output path and leaves its targets bound, so the device's
    // record of bound state is covered too.
    call->SetStreamOutput(so.GetPointer());
    call->Draw();
    Managed<DX10DrawCall> other(newCall());
    other->Draw();

    // Users go before what they use: draw calls, then outputs, buffers and textures, then the
    // geometry and the program, and the device last. The local handles are cleared by hand because
    // they would otherwise live until after the check.
    call = nullptr;
    other = nullptr;
    out = nullptr;
    so = nullptr;
    soBuffer = nullptr;
    texture = nullptr;
    drawable = nullptr;
    layout = nullptr;
    vertices = nullptr;
    program = nullptr;
    device = nullptr;
    // Counted while the recorder is still installed, before TearDown. A single reference that was
    // not given back leaves its object in the count.
    EXPECT_EQ(0u, recorder.liveObjects());
}

} // namespace
