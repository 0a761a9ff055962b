// The PSG writer's output against bytes written out by hand from the file layout.
#include <gtest/gtest.h>

#include <cstring>

#include "psg/writer.h"

using namespace PsgWriter;

namespace {

using Bytes = std::vector<uint8_t>;

// Hand-rolled little-endian encoders, independent of the writer's own.
void i32(Bytes& b, int32_t v)
{
    // Shifting the unsigned copy keeps negative values well defined and puts the lowest byte
    // first: 258 becomes 2, 1, 0, 0, and -1 becomes four 0xFF bytes.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
void f32(Bytes& b, float v)
{
    // memcpy takes the float's bit pattern without breaking aliasing rules. 1.5f is 0x3FC00000, so
    // it goes out as 00 00 C0 3F.
    uint32_t u;
    std::memcpy(&u, &v, 4);
    i32(b, static_cast<int32_t>(u));
}
void f64(Bytes& b, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
void str(Bytes& b, const std::string& s)
{
    // The length goes first as an i32 and no terminator follows, so "World" takes 4 + 5 bytes.
    i32(b, static_cast<int32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
void append(Bytes& b, std::initializer_list<uint8_t> x)
{
    b.insert(b.end(), x);
}

const Bytes header = {'P', 'S', 'G', 0, 2};

// Matching on a part of the text lets a case name just the telling words of a message. Further
// problems in the list do not make the match fail.
bool contains(const std::vector<std::string>& problems, const std::string& part)
{
    for (const std::string& p : problems)
        if (p.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(PsgWriter, EmptySceneIsHeaderTwoEndBytesAndZeroDrawables)
{
    Scene scene;
    // Five header bytes, a 127 that closes the empty parameter list, a 127 that closes the empty
    // mesh list, and a four-byte drawable count of zero.
    const Bytes expected = {'P', 'S', 'G', 0, 2, 127, 127, 0, 0, 0, 0};
    EXPECT_EQ(scene.Write(), expected);
    EXPECT_TRUE(scene.Check().empty());
}

TEST(PsgWriter, EveryParameterKindHasItsRecordLayout)
{
    // The trailing numbers are parameter indices. Later records refer to earlier ones by them, so
    // inserting or reordering a line here means renumbering the references and the expected bytes.
    Scene s;
    s.AddConstantFloat(1.5f);                                   // 0
    s.AddConstantVector3(1, 2, 3);                              // 1
    // The keys must come out in the order given, 2.0 before 0.0: the writer does not sort them,
    // and Check accepts them unsorted.
    s.AddAnimated(ValueType::Float, {{2.0, {10}}, {0.0, {0}}}); // 2 (keys out of order on purpose)
    s.AddTranslation(1);                                        // 3
    s.AddRotation(1, 0);                                        // 4
    s.AddScale(1);                                              // 5
    // The operands are the translation at index 3 and the scale at index 5, so both inputs are
    // matrix-valued parameters.
    s.AddProduct(3, 5);                                         // 6
    Matrix m = IdentityMatrix();
    m[12] = 7;
    // The list holds one matrix and one pair. The 6 in the pair is the index of the product added
    // just above.
    s.AddMatrixList({m}, {{0, 6}});                           // 7
    s.AddConstant(ValueType::Vector2, {4, 5});                // 8
    s.AddAnimated(ValueType::Vector4, {{0.5, {1, 2, 3, 4}}}); // 9

    // Each record opens with a kind byte. Constants (1) and animated values (2) also carry a type
    // byte, 1 to 4 here for one to four floats. Translation, rotation and scale are 3, 4 and 5,
    // but a product is 7, so the kinds cannot be counted up from the order of the calls.
    Bytes e = header;
    append(e, {1, 1}), f32(e, 1.5f);
    append(e, {1, 3}), f32(e, 1), f32(e, 2), f32(e, 3);
    // The i32 is the key count. Each key is then an f64 time followed by its f32 values, so a
    // float key takes 12 bytes.
    append(e, {2, 2, 1}), i32(e, 2), f64(e, 2.0), f32(e, 10), f64(e, 0.0), f32(e, 0);
    append(e, {3}), i32(e, 1);
    append(e, {4}), i32(e, 1), i32(e, 0);
    append(e, {5}), i32(e, 1);
    append(e, {7}), i32(e, 3), i32(e, 5);
    append(e, {8, 5}), i32(e, 1);
    // Ones on the diagonal (0, 5, 10, 15) and the 7 stored in m[12] above; the elements go out in
    // index order.
    for (int k = 0; k < 16; ++k)
        f32(e, k == 0 || k == 5 || k == 10 || k == 15 ? 1.0f : k == 12 ? 7.0f : 0.0f);
    i32(e, 1), i32(e, 0), i32(e, 6);
    append(e, {1, 2}), f32(e, 4), f32(e, 5);
    append(e, {2, 2, 4}), i32(e, 1), f64(e, 0.5), f32(e, 1), f32(e, 2), f32(e, 3), f32(e, 4);
    append(e, {127, 127}), i32(e, 0);

    EXPECT_EQ(s.Write(), e);
    EXPECT_TRUE(s.Check().empty());
}

TEST(PsgWriter, MeshRecordWithTwoVertexBuffersDecoderDataAndIndices)
{
    Mesh m;
    // The marker becomes the first byte of the mesh record, straight after the 127 that closes the
    // parameters.
    m.Marker = 5;
    m.VertexCount = 3;
    // One call fills two tables: the attribute (name, component count, decoder) and its placement
    // (format, buffer index, offset). The writer emits them as separate blocks, so they must stay
    // the same length.
    m.AddAttribute("POSITION", 3, Format::RGB32Float, 0, 0);
    m.AddAttribute("TEXCOORD", 2, Format::RG32Float, 1, 0);
    // Decoder type 1 adds two float arrays with one entry per component, so TEXCOORD writes four
    // extra floats. POSITION keeps type 0 and writes none.
    m.Attributes[1].DecoderType = 1;
    m.Attributes[1].DecoderFirst = {0.5f, 0.25f};
    m.Attributes[1].DecoderSecond = {2, 4};
    // The sizes are stride times vertex count: 12 * 3 = 36 and 8 * 3 = 24.
    Bytes vb0(36), vb1(24);
    for (size_t i = 0; i < vb0.size(); ++i)
        vb0[i] = static_cast<uint8_t>(i);
    // Starting at 200 gives the second buffer values the first never has, so swapped buffers would
    // show. The last one, 223, still fits a byte.
    for (size_t i = 0; i < vb1.size(); ++i)
        vb1[i] = static_cast<uint8_t>(200 + i);
    m.AddVertexBuffer(12, vb0);
    m.AddVertexBuffer(8, vb1);
    m.SetIndices({0, 1, 2});
    Scene s;
    s.AddMesh(m);
    // The drawable names parameter 0 before it exists. That is fine because indices are resolved
    // over the finished scene and the writer puts parameters ahead of drawables whatever the order
    // of the calls.
    s.AddDrawable({{{"World", 0}}, 0});
    s.AddConstantMatrix(IdentityMatrix());

    Bytes e = header;
    append(e, {1, 5});
    for (int k = 0; k < 16; ++k)
        f32(e, k % 5 == 0 ? 1.0f : 0.0f);
    append(e, {127, 5});
    i32(e, 3), i32(e, 3), i32(e, 3), i32(e, 2); // primitive type, V, I, A
    str(e, "POSITION"), i32(e, 3), i32(e, 0);
    str(e, "TEXCOORD"), i32(e, 2), i32(e, 1), f32(e, 0.5f), f32(e, 0.25f), f32(e, 2), f32(e, 4);
    // The placement count, then format, buffer index and offset for each attribute: (50, 0, 0) and
    // (49, 1, 0).
    i32(e, 2), i32(e, 50), i32(e, 0), i32(e, 0), i32(e, 49), i32(e, 1), i32(e, 0);
    // The buffer count, then a stride ahead of each buffer's raw bytes. No byte length is stored;
    // it follows from stride times vertex count.
    i32(e, 2), i32(e, 12);
    e.insert(e.end(), vb0.begin(), vb0.end());
    i32(e, 8);
    e.insert(e.end(), vb1.begin(), vb1.end());
    // The index size in bytes comes first, then the indices 0, 1, 2 as two-byte little-endian
    // values.
    i32(e, 2), append(e, {0, 0, 1, 0, 2, 0});
    append(e, {127});
    // One drawable with one binding: the name, its parameter index 0, and last the mesh index 0.
    i32(e, 1), i32(e, 1), str(e, "World"), i32(e, 0), i32(e, 0);

    EXPECT_EQ(s.Write(), e);
    EXPECT_TRUE(s.Check().empty());
    EXPECT_TRUE(CheckDrawableMesh(m).empty());
}

TEST(PsgWriter, MeshWithoutIndicesHasNoIndexSizeField)
{
    Mesh m;
    m.VertexCount = 0;
    Scene s;
    s.AddMesh(m);
    Bytes e = header;
    append(e, {127, 0});
    // Primitive type 3, then zero for vertices, indices, attributes, placements and vertex
    // buffers. With an index count of zero the record stops there, and the next byte is the 127
    // that ends the meshes.
    i32(e, 3), i32(e, 0), i32(e, 0), i32(e, 0), i32(e, 0), i32(e, 0);
    append(e, {127}), i32(e, 0);
    EXPECT_EQ(s.Write(), e);
}

TEST(PsgWriter, IndexSizeFollowsTheLargestIndex)
{
    Mesh m;
    // 65535 is the largest value two bytes can hold, so the narrow size still applies; 65536 below
    // moves the whole buffer to four bytes.
    m.SetIndices({0, 65535, 1});
    EXPECT_EQ(m.IndexSize, 2);
    EXPECT_EQ(m.IndexBytes, (Bytes{0, 0, 0xFF, 0xFF, 1, 0}));
    m.SetIndices({0, 65536, 1});
    EXPECT_EQ(m.IndexSize, 4);
    EXPECT_EQ(m.Indices(), (std::vector<uint32_t>{0, 65536, 1}));
    // Asking for two bytes explicitly turns the automatic choice off, so an index that does not
    // fit must raise instead of being cut down.
    EXPECT_THROW(m.SetIndices({70000}, 2), std::invalid_argument);
}

TEST(PsgWriter, MalformedScenesAreWrittenAsGivenButReported)
{
    struct Case {
        const char* problem;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*build)(Scene&);
    };
    // A reference is valid only if its index is smaller than the referring parameter's own. The
    // first case points from parameter 0 to parameter 1, which does exist but comes later; -1
    // fails as well.
    const Case cases[] = {
        {"not an earlier parameter", [](Scene& s) { s.AddTranslation(1), s.AddConstantVector3(0, 0, 0); }},
        {"not an earlier parameter", [](Scene& s) { s.AddScale(-1); }},
        {"value type 1", [](Scene& s) { s.AddConstantFloat(0), s.AddTranslation(0); }},
        {"value type 3", [](Scene& s) { s.AddConstantVector3(0, 0, 1), s.AddRotation(0, 0); }},
        {"value type 7", [](Scene& s) { s.AddMatrixList({}, {}), s.AddProduct(0, 0); }},
        {"twice",
         [](Scene& s) {
             s.AddConstantMatrix(IdentityMatrix()), s.AddMatrixList({}, {{0, 0}, {0, 0}});
         }},
        {"no keys", [](Scene& s) { s.AddAnimated(ValueType::Float, {}); }},
        {"raw parameter 0", [](Scene& s) { s.AddRawParameter(127, {}); }},
        {"value type 0", [](Scene& s) { s.AddRawParameter(6, {}), s.AddScale(0); }},
        {"marker",
         [](Scene& s) {
             Mesh m;
             // 127 is also the byte that ends the mesh list, so a mesh with this marker would read
             // as the end.
             m.Marker = 127;
             s.AddMesh(m);
         }},
        {"decoder type 2",
         [](Scene& s) {
             Mesh m;
             m.AddAttribute("A", 1, 48, 0, 0);
             m.Attributes[0].DecoderType = 2;
             s.AddMesh(m);
         }},
        {"0 to 4 components",
         [](Scene& s) {
             Mesh m;
             m.AddAttribute("A", 5, 48, 0, 0);
             m.Attributes[0].DecoderType = 1;
             // Both arrays get five entries to match the component count, which leaves the count
             // itself as the thing to report.
             m.Attributes[0].DecoderFirst = m.Attributes[0].DecoderSecond = {1, 2, 3, 4, 5};
             s.AddMesh(m);
         }},
        {"mesh index outside",
         [](Scene& s) {
             s.AddDrawable({{}, 0});
         }},
        {"parameter index outside",
         [](Scene& s) {
             // Mesh 0 exists here, so only the parameter index is wrong.
             s.AddMesh(Mesh{}), s.AddDrawable({{{"X", 0}}, 0});
         }},
        {"\"X\" twice",
         [](Scene& s) {
             s.AddConstantFloat(0), s.AddMesh(Mesh{}), s.AddDrawable({{{"X", 0}, {"X", 0}}, 0});
         }},
    };
    for (const Case& c : cases) {
        Scene s;
        c.build(s);
        EXPECT_TRUE(contains(s.Check(), c.problem)) << c.problem;
        // 11 bytes is the size of an empty scene's output, so Write must get through each
        // malformed scene without throwing.
        EXPECT_GE(s.Write().size(), 11u);
    }
    // A raw record is written verbatim.
    Scene raw;
    // The first argument becomes the kind byte and the payload follows with no length in between.
    raw.AddRawParameter(6, {9, 8});
    Bytes e = header;
    append(e, {6, 9, 8, 127, 127}), i32(e, 0);
    EXPECT_EQ(raw.Write(), e);
}

TEST(PsgWriter, DrawableMeshProblems)
{
    // Each case spoils a fresh copy of this mesh, so the expected report can be traced to a single
    // change.
    auto valid = [] {
        Mesh m;
        m.VertexCount = 3;
        m.AddAttribute("POSITION", 3, Format::RGB32Float, 0, 0);
        m.AddVertexBuffer(12, Bytes(36));
        m.SetIndices({0, 1, 2});
        return m;
    };
    EXPECT_TRUE(CheckDrawableMesh(valid()).empty());
    struct Case {
        const char* problem;
        void (*spoil)(Mesh&);
    };
    // The limits follow from the valid mesh. With one buffer, index 1 is missing; with a stride of
    // 12, a 12-byte position at offset 4 would end at byte 16.
    const Case cases[] = {
        {"triangle list", [](Mesh& m) { m.PrimitiveType = 4; }},
        {"no index buffer", [](Mesh& m) { m.IndexCount = 0, m.IndexSize = 0, m.IndexBytes.clear(); }},
        {"not below the vertex count",
         [](Mesh& m) {
             m.SetIndices({0, 1, 3});
         }},
        {"whole number of triangles",
         [](Mesh& m) {
             m.SetIndices({0, 1});
         }},
        {"ends in a digit", [](Mesh& m) { m.Attributes[0].Name = "TEXCOORD0"; }},
        {"rejects", [](Mesh& m) { m.Placements[0].Format = 15; }},
        {"missing vertex buffer", [](Mesh& m) { m.Placements[0].BufferIndex = 1; }},
        {"outside its vertex", [](Mesh& m) { m.Placements[0].Offset = 4; }},
        {"placement count", [](Mesh& m) { m.Placements.clear(); }},
        {"appears twice", [](Mesh& m) { m.AddAttribute("POSITION", 3, Format::RGB32Float, 0, 0); }},
    };
    for (const Case& c : cases) {
        Mesh m = valid();
        c.spoil(m);
        EXPECT_TRUE(contains(CheckDrawableMesh(m), c.problem)) << c.problem;
    }
}

TEST(PsgWriter, VertexFormatSizes)
{
    struct Case {
        int32_t format;
        int size;
    };
    // A size of zero marks a format the writer has no size for. Format 15 is one of these, and the
    // test above expects it to be rejected.
    const Case cases[] = {{50, 12}, {49, 8}, {48, 4}, {51, 16}, {16, 4}, {25, 4}, {33, 4},  {43, 8}, {55, 16},
                          {15, 0},  {3, 0},  {22, 0}, {23, 0},  {17, 0}, {60, 0}, {500, 0}, {0, 0},  {999, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(VertexFormatSize(c.format), c.size) << c.format;
}

TEST(PsgWriter, WriteIsDeterministicAndWriteFileMatches)
{
    auto build = [] {
        Scene s;
        int32_t v = s.AddConstantVector3(1, 2, 3);
        s.AddTranslation(v);
        Mesh m;
        m.VertexCount = 1;
        m.AddAttribute("POSITION", 3, Format::RGB32Float, 0, 0);
        m.AddVertexBuffer(12, Bytes(12, 7));
        // One vertex used three times still makes a whole triangle with its indices in range.
        m.SetIndices({0, 0, 0});
        s.AddMesh(m);
        s.AddDrawable({{{"T", 1}}, 0});
        return s;
    };
    EXPECT_EQ(build().Write(), build().Write());
    std::string path = ::testing::TempDir() + "psgwriter_test.psg";
    build().WriteFile(path);
    // Binary mode matters, since text mode on Windows would change some byte values while reading.
    FILE* f = std::fopen(path.c_str(), "rb");
    // ASSERT leaves the test here, before fread could be handed a null pointer.
    ASSERT_NE(f, nullptr);
    // The buffer must stay larger than the file. fread's return value cuts it to the real length,
    // and a longer file would be truncated and fail the comparison.
    Bytes read(4096);
    read.resize(std::fread(read.data(), 1, read.size(), f));
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(read, build().Write());
    EXPECT_THROW(build().WriteFile("/nonexistent-folder/x.psg"), std::runtime_error);
}
