// Mesh records: attributes and decoders, placements, vertex buffers and indices.

#include "testutil.h"

using namespace plexatest;
using Plexa::Psg::Mesh;
using Plexa::Psg::MeshBuffer;

namespace {

// Byte i is seed + 13 * i modulo 256, so pattern(4, 50) gives 50, 63, 76, 89. Since 13 is odd,
// values repeat only after 256 bytes, and a buffer read at a shifted offset or swapped with one
// from another seed compares unequal.
std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

// Copies the contents out, so the result stays usable after the mesh is released. A buffer of size
// 0 gives an empty vector.
std::vector<uint8_t> bytesOf(MeshBuffer* b)
{
    const uint8_t* p = static_cast<const uint8_t*>(b->GetData());
    return std::vector<uint8_t>(p, p + b->GetSizeInBytes());
}

// Round trip through the writer and the reader for a scene holding just this mesh. The scene is
// local to the function, so the returned handle is what callers keep the mesh by.
Quor::Local<Mesh> readMesh(const PsgWriter::Mesh& m, bool seekable = true)
{
    PsgWriter::Scene w;
    w.AddMesh(m);
    Quor::Local<Plexa::Psg::Scene> scene = readScene(w, seekable);
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and compile only in
    // void functions.
    EXPECT_EQ(scene->GetMeshCount(), 1);
    return Quor::Local<Mesh>(scene->Meshes.Get(0));
}

} // namespace

TEST(PsgMesh, OneBufferWithIndices)
{
    // The same expectations hold whether or not the stream can seek, so the reader must not depend
    // on seeking to get the right result.
    for (bool seekable : {true, false}) {
        PsgWriter::Mesh m;
        m.PrimitiveType = 3;
        m.VertexCount = 4;
        m.AddAttribute("POSITION", 3, PsgWriter::Format::RGB32Float, 0, 0);
        m.AddAttribute("NORMAL", 3, PsgWriter::Format::RGB32Float, 0, 12);
        // The three attributes fill the 32-byte stride without gaps: 12 bytes of position, 12 of
        // normal from offset 12, and 8 of texture coordinates from offset 24.
        m.AddAttribute("TEXCOORD", 2, PsgWriter::Format::RG32Float, 0, 24);
        m.AddVertexBuffer(32, pattern(4 * 32, 1));
        // The second argument is the size of one index in bytes and comes back as the ElementSize
        // of the index buffer.
        m.SetIndices({0, 1, 2, 2, 1, 3}, 2);
        Quor::Local<Mesh> mesh = readMesh(m, seekable);

        EXPECT_EQ(mesh->GetPrimitiveType(), 3);
        EXPECT_EQ(mesh->GetVertexCount(), 4);
        EXPECT_EQ(mesh->GetIndexCount(), 6);
        ASSERT_EQ(mesh->GetAttributeCount(), 3);
        // Asserted before the loop, which indexes attributes and placements with the same i.
        ASSERT_EQ(mesh->GetPlacementCount(), 3);
        const char* names[] = {"POSITION", "NORMAL", "TEXCOORD"};
        const int components[] = {3, 3, 2};
        const Quor::Format formats[] = {Quor::FormatRGB_32_32_32_Float, Quor::FormatRGB_32_32_32_Float,
                                        Quor::FormatRG_32_32_Float};
        const int offsets[] = {0, 12, 24};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(narrow(mesh->GetAttribute(i).Name), names[i]);
            EXPECT_EQ(mesh->GetAttribute(i).ComponentCount, components[i]);
            // No decoder was set on these attributes, and they read back with an object of type 0
            // rather than a null decoder.
            EXPECT_EQ(mesh->GetAttribute(i).Decoder->GetType(), 0);
            EXPECT_EQ(mesh->GetPlacement(i).Format, formats[i]);
            EXPECT_EQ(mesh->GetPlacement(i).BufferIndex, 0);
            EXPECT_EQ(mesh->GetPlacement(i).Offset, offsets[i]);
        }
        ASSERT_EQ(mesh->GetVertexBufferCount(), 1);
        EXPECT_EQ(mesh->GetVertexBuffer(0)->GetElementSize(), 32);
        EXPECT_EQ(bytesOf(mesh->GetVertexBuffer(0)), pattern(4 * 32, 1));
        ASSERT_NE(mesh->GetIndexBuffer(), nullptr);
        EXPECT_EQ(mesh->GetIndexBuffer()->ElementSize, 2);
        EXPECT_EQ(bytesOf(mesh->GetIndexBuffer()), m.IndexBytes);
    }
}

TEST(PsgMesh, SeveralBuffersWithoutIndices)
{
    PsgWriter::Mesh m;
    m.VertexCount = 3;
    m.AddAttribute("POSITION", 3, PsgWriter::Format::RGB32Float, 0, 0);
    m.AddAttribute("TEXCOORD", 2, PsgWriter::Format::RG32Float, 1, 0);
    // The placement starts inside its buffer: the four color bytes occupy bytes 4 to 7 of each
    // 8-byte element in buffer 2.
    m.AddAttribute("COLOR", 4, PsgWriter::Format::RGBA8UNorm, 2, 4);
    m.AddVertexBuffer(12, pattern(36, 3));
    m.AddVertexBuffer(8, pattern(24, 50));
    m.AddVertexBuffer(8, pattern(24, 99));
    PsgWriter::Scene w;
    w.AddMesh(m);
    const std::vector<uint8_t> file = w.Write();

    Quor::Local<ByteStream> stream(new ByteStream(file, true));
    Quor::Local<Plexa::Psg::Reader> reader(new Plexa::Psg::Reader(stream.Get()));
    Quor::Local<Plexa::Psg::Scene> scene(reader->ReadScene());
    // The reader must consume the file to its last byte, with nothing left over.
    EXPECT_EQ(stream->Position(), file.size());
    // Vertex data arrives in one read per buffer.
    EXPECT_EQ(stream->LargestRead(), 36u);

    // A borrowed pointer, used only while the scene handle above is alive.
    Mesh* mesh = scene->GetMesh(0);
    EXPECT_EQ(mesh->GetIndexCount(), 0);
    EXPECT_EQ(mesh->GetIndexBuffer(), nullptr);
    ASSERT_EQ(mesh->GetVertexBufferCount(), 3);
    EXPECT_EQ(mesh->GetVertexBuffer(0)->ElementSize, 12);
    EXPECT_EQ(mesh->GetVertexBuffer(1)->ElementSize, 8);
    EXPECT_EQ(bytesOf(mesh->GetVertexBuffer(0)), pattern(36, 3));
    EXPECT_EQ(bytesOf(mesh->GetVertexBuffer(1)), pattern(24, 50));
    EXPECT_EQ(bytesOf(mesh->GetVertexBuffer(2)), pattern(24, 99));
    EXPECT_EQ(mesh->GetPlacement(2).BufferIndex, 2);
    EXPECT_EQ(mesh->GetPlacement(2).Offset, 4);
    EXPECT_EQ(mesh->GetPlacement(2).Format, Quor::FormatRGBA_8_8_8_8_UInt_Normalize);
}

TEST(PsgMesh, ThirtyTwoBitIndicesAndEmptyVertexBuffers)
{
    PsgWriter::Mesh m;
    m.VertexCount = 0;
    m.PrimitiveType = 7; // kept as read
    m.AddAttribute("POSITION", 3, PsgWriter::Format::RGB32Float, 0, 0);
    // No data but a stride of 12: the buffer must still exist and keep its element size.
    m.AddVertexBuffer(12, {});
    // 70000 does not fit in 16 bits and would come back as 4464 if the indices were narrowed.
    m.SetIndices({70000, 1, 2}, 4);
    Quor::Local<Mesh> mesh = readMesh(m);
    EXPECT_EQ(mesh->GetPrimitiveType(), 7);
    EXPECT_EQ(mesh->GetVertexBuffer(0)->GetSizeInBytes(), 0);
    EXPECT_EQ(mesh->GetVertexBuffer(0)->ElementSize, 12);
    EXPECT_EQ(mesh->GetIndexBuffer()->ElementSize, 4);
    ASSERT_EQ(mesh->GetIndexBuffer()->GetSizeInBytes(), 12);
    const uint32_t* indices = static_cast<const uint32_t*>(mesh->GetIndexBuffer()->GetData());
    EXPECT_EQ(indices[0], 70000u);
    EXPECT_EQ(indices[2], 2u);
}

TEST(PsgMesh, Decoders)
{
    // Covers no components, some and all four. Both arrays hold as many values as there are
    // components.
    struct Case {
        int components;
        std::vector<float> first, second;
    } cases[] = {{0, {}, {}}, {2, {1.5f, -2}, {3, 4}}, {4, {1, 2, 3, 4}, {5, 6, 7, 8}}};
    for (const Case& c : cases) {
        PsgWriter::Mesh m;
        m.VertexCount = 1;
        m.AddAttribute("POSITION", c.components, PsgWriter::Format::RGBA16Float, 0, 0);
        m.Attributes[0].DecoderType = 1;
        m.Attributes[0].DecoderFirst = c.first;
        m.Attributes[0].DecoderSecond = c.second;
        // Decoder data varies in length with the component count, so a second attribute shows
        // whether the reader stopped at the right byte.
        m.AddAttribute("PLAIN", 1, PsgWriter::Format::R32Float, 0, 8);
        m.AddVertexBuffer(12, pattern(12, 0));
        Quor::Local<Mesh> mesh = readMesh(m);
        auto* decoder = dynamic_cast<Plexa::Psg::ArrayDecoder*>(mesh->GetAttribute(0).Decoder.GetPointer());
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->GetType(), 1);
        // All four slots are checked, and those past the component count must be zero. The
        // conditional also keeps the shorter case vectors from being indexed past their end: with
        // 2 components, slots 2 and 3 compare with 0.0f.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(decoder->First[i], i < c.components ? c.first[i] : 0.0f);
            EXPECT_EQ(decoder->Second[i], i < c.components ? c.second[i] : 0.0f);
        }
        // The attribute after it is read from the right place.
        EXPECT_EQ(narrow(mesh->GetAttribute(1).Name), "PLAIN");
        EXPECT_EQ(mesh->GetAttribute(1).Decoder->GetType(), 0);
        EXPECT_EQ(mesh->GetPlacement(1).Offset, 8);
    }
}

TEST(PsgMesh, UnknownDecoderType)
{
    // Covers the value just above the known types 0 and 1, a negative one and a large one. The
    // message must show the number as signed.
    for (int type : {2, -1, 1000}) {
        PsgWriter::Mesh m = triangleMesh();
        m.Attributes[0].DecoderType = type;
        PsgWriter::Scene w;
        w.AddMesh(m);
        EXPECT_EQ(readError(w.Write()),
                  "Unsupported Decoder Type: " + std::to_string(type) + " @ Plexa::Psg::Reader::ReadMesh");
    }
}

TEST(PsgMesh, PlacementsNeedNotMatchAttributes)
{
    PsgWriter::Mesh m = triangleMesh();
    // Adds a second placement with no attribute to go with it. Its buffer index is kept as read,
    // so code that uses placements must not assume one per attribute.
    m.Placements.push_back({PsgWriter::Format::RG32Float, 3, 40});
    Quor::Local<Mesh> mesh = readMesh(m);
    EXPECT_EQ(mesh->GetAttributeCount(), 1);
    ASSERT_EQ(mesh->GetPlacementCount(), 2);
    EXPECT_EQ(mesh->GetPlacement(1).BufferIndex, 3);
    // The index equals the count, the first one out of range.
    EXPECT_THROW(mesh->GetPlacement(2), Quor::IndexOutOfBoundsException);
}
