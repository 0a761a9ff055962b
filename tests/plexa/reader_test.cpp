// The file frame: header, sections, drawables and their bindings, shared
// objects and cut-off files.

#include "testutil.h"

using namespace plexatest;
using Plexa::Psg::Drawable;
using Plexa::Psg::Scene;

// Builds small scenes with PsgWriter::Scene, or spells out the bytes by hand, reads them back
// through Plexa::Psg::Reader and checks the resulting objects or the error raised. Parameters and
// meshes are named by the index their Add call returns, so the order of the Add calls fixes the
// numbers written to the file. Reads mostly go through readScene, which drops reader and stream
// before returning; reference counts checked after it therefore cover only what the scene holds.
// Failures come back from readError and readMessage as text, with an empty string for a clean
// read.
TEST(PsgReader, EmptySceneIsValid)
{
    Quor::Local<Scene> scene = readScene(withHeader({127, 127, 0, 0, 0, 0}));
    EXPECT_EQ(scene->GetMeshCount(), 0);
    EXPECT_EQ(scene->GetDrawableCount(), 0);
    EXPECT_EQ(scene->GetRefCount(), 1);
    // The writer's empty scene is the same file.
    EXPECT_EQ(PsgWriter::Scene().Write(), withHeader({127, 127, 0, 0, 0, 0}));
}

TEST(PsgReader, HeaderIsChecked)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {{'P', 'S', 'G', 0, 3, 127, 127, 0, 0, 0, 0}, "Unsupported PSG file @ Plexa::Psg::Reader::Reader"},
        {{'P', 'S', 'G', 1, 2, 127, 127, 0, 0, 0, 0}, "Unsupported PSG file @ Plexa::Psg::Reader::Reader"},
        {{'P', 'S', 'X', 0, 2, 127, 127, 0, 0, 0, 0}, "Invalid PSG file @ Plexa::Psg::Reader::Reader"},
        {{'p', 's', 'g', 0, 2, 127, 127, 0, 0, 0, 0}, "Invalid PSG file @ Plexa::Psg::Reader::Reader"},
        {{'P', 'S'}, "End of Stream reached"},
        {{'P', 'S', 'G', 0}, "End of Stream reached"},
    };
    for (const Case& c : cases) {
        for (bool seekable : {true, false}) {
            // The result is cut to the length of the expected text, so a case may give message and
            // function or the message alone. The two short files use the latter, which leaves open
            // where the stream ran out.
            std::string e = readError(c.bytes, seekable);
            EXPECT_EQ(e.substr(0, std::strlen(c.error)), c.error) << "seekable " << seekable;
        }
    }
}

TEST(PsgReader, ReaderNeedsReadableStream)
{
    Quor::Local<Quor::Stream> unreadable(new Quor::Stream());
    EXPECT_THROW(Plexa::Psg::Reader r(unreadable.Get()), Quor::StreamCantReadException);
    EXPECT_THROW(Plexa::Psg::Reader r(nullptr), Quor::NullPointerException);
}

TEST(PsgReader, DrawablesBindNamesToSharedParameters)
{
    PsgWriter::Scene w;
    int colour = w.AddConstantVector4(1, 0.5f, 0.25f, 1);
    int factor = w.AddConstantFloat(3);
    int mesh0 = w.AddMesh(triangleMesh(3));
    int mesh1 = w.AddMesh(triangleMesh(6));
    // Changes the mesh already added as mesh1, whose index is 1; the marker must not disturb the
    // reads below.
    w.Meshes()[1].Marker = 5;
    // Drawables name the meshes out of order (1, 0, 1), so a reader that paired them by position
    // would fail the pointer checks below.
    w.AddDrawable({{{"Colour", colour}, {"Factor", factor}, {"", factor}}, mesh1});
    w.AddDrawable({{{"Tint", colour}}, mesh0});
    w.AddDrawable({{{"Colour", colour}}, mesh1});
    ASSERT_TRUE(w.Check().empty());

    Quor::Local<Scene> scene = readScene(w);
    ASSERT_EQ(scene->GetMeshCount(), 2);
    ASSERT_EQ(scene->GetDrawableCount(), 3);
    EXPECT_EQ(scene->GetMesh(0)->GetVertexCount(), 3);
    EXPECT_EQ(scene->GetMesh(1)->GetVertexCount(), 6);

    Drawable* d0 = scene->GetDrawable(0);
    Drawable* d1 = scene->GetDrawable(1);
    Drawable* d2 = scene->GetDrawable(2);
    EXPECT_EQ(d0->GetMesh(), scene->GetMesh(1));
    EXPECT_EQ(d1->GetMesh(), scene->GetMesh(0));
    EXPECT_EQ(d2->GetMesh(), d0->GetMesh());
    // Counts bindings, not distinct parameters: two of the three names share the factor.
    EXPECT_EQ(d0->GetParameterCount(), 3);

    // One parameter object, seen under every name that binds it.
    Plexa::Parameter* c = d0->Get(wide("Colour"));
    EXPECT_EQ(c, d1->Get(wide("Tint")));
    EXPECT_EQ(c, d2->Get(wide("Colour")));
    EXPECT_EQ(d0->Get(wide("")), d0->Get(wide("Factor")));
    EXPECT_NE(c, d0->Get(wide("Factor")));
    // Colour in d0, Tint in d1 and Colour in d2 make three. Get has been called on this parameter
    // three times by now, so the count also shows that Get hands out a borrowed pointer the caller
    // must not release.
    EXPECT_EQ(c->GetRefCount(), 3); // the three bindings; the reader and its table are gone
    // An unbound name gives null from TryGet but an exception from Get, even though another
    // drawable binds that name.
    EXPECT_EQ(d0->TryGet(wide("Tint")), nullptr);
    EXPECT_THROW(d0->Get(wide("Tint")), Quor::Exception);

    // Iteration visits each pair once.
    int seen = 0;
    // The position is used only as Begin and Next hand it out, and each name is looked up again,
    // so no iteration order is assumed.
    for (int i = d0->Begin(); i != d0->End(); i = d0->Next(i)) {
        ++seen;
        EXPECT_EQ(d0->GetParameter(i), d0->Get(d0->GetName(i)));
    }
    EXPECT_EQ(seen, 3);

    auto* value = dynamic_cast<Plexa::Vector4Parameter*>(c);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetValue(), Quor::Vector4(1, 0.5f, 0.25f, 1));
}

TEST(PsgReader, SceneOutlivesReaderAndStream)
{
    PsgWriter::Scene w;
    int p = w.AddConstantFloat(2);
    w.AddDrawable({{{"A", p}}, w.AddMesh(triangleMesh())});
    Quor::Local<Scene> scene = readScene(w);
    // The reader and its stream are gone; the scene holds the only references.
    EXPECT_EQ(scene->GetRefCount(), 1);
    // One binding, one reference.
    EXPECT_EQ(scene->GetDrawable(0)->Get(wide("A"))->GetRefCount(), 1);
    // The scene's own mesh list and the drawable that uses the mesh each count for one.
    EXPECT_EQ(scene->GetMesh(0)->GetRefCount(), 2);
}

TEST(PsgReader, NamesWidenAsSignedBytes)
{
    PsgWriter::Scene w;
    int p = w.AddConstantFloat(1);
    w.AddDrawable({{{std::string("A\xE9", 2), p}}, w.AddMesh(triangleMesh())});
    Quor::Local<Scene> scene = readScene(w);
    Drawable* d = scene->GetDrawable(0);
    const Quor::String& name = d->GetName(d->Begin());
    ASSERT_EQ(name.Length(), 2);
    EXPECT_EQ(name[0], 'A');
    // The byte E9 is -23 as a signed char, and sign extension to 16 bits gives FFE9 rather than
    // 00E9. A lookup for such a name has to widen its text the same way.
    EXPECT_EQ(name[1], 0xFFE9);
}

TEST(PsgReader, ReferencesMustPointBackwards)
{
    PsgWriter::Scene w;
    int v = w.AddConstantVector3(1, 2, 3);
    // The vector is parameter 0 and the translation parameter 1, so the reference points to an
    // entry already read.
    w.AddTranslation(v);
    EXPECT_EQ(readError(w.Write()), "");

    // A translation of the parameter after it: not in the table yet.
    PsgWriter::Scene later;
    // Here the translation is parameter 0 and refers to 1. The table is still empty when it is
    // read, so the index fails although the vector would later take that place.
    later.AddTranslation(1);
    later.AddConstantVector3(1, 2, 3);
    EXPECT_EQ(readMessage(later.Write()), "Index out of bounds");
}

TEST(PsgReader, DrawableIndicesAreRangeChecked)
{
    struct Case {
        int parameter, mesh;
        const char* error;
    } cases[] = {{0, 0, ""},
                 {1, 0, "Index out of bounds"},
                 {-1, 0, "Index out of bounds"},
                 {0, 1, "Index out of bounds"},
                 {0, -1, "Index out of bounds"}};
    for (const Case& c : cases) {
        PsgWriter::Scene w;
        w.AddConstantFloat(1);
        w.AddMesh(triangleMesh());
        w.AddDrawable({{{"A", c.parameter}}, c.mesh});
        EXPECT_EQ(readMessage(w.Write()), c.error) << c.parameter << " " << c.mesh;
    }
}

TEST(PsgReader, RepeatedNameInDrawableIsRejected)
{
    PsgWriter::Scene w;
    int a = w.AddConstantFloat(1);
    int b = w.AddConstantFloat(2);
    w.AddDrawable({{{"Same", a}, {"Same", b}}, w.AddMesh(triangleMesh())});
    // The two bindings carry different parameters, yet neither the first nor the last wins: the
    // whole read fails.
    EXPECT_EQ(readMessage(w.Write()), "HashMap::Add(): Map already contains the given key");
}

TEST(PsgReader, MeshMarkersAreNotInterpreted)
{
    std::vector<uint8_t> files[3];
    const uint8_t markers[] = {0, 5, 200};
    for (int i = 0; i < 3; ++i) {
        PsgWriter::Scene w;
        PsgWriter::Mesh m = triangleMesh();
        m.Marker = markers[i];
        w.AddDrawable({{}, w.AddMesh(m)});
        files[i] = w.Write();
        Quor::Local<Scene> scene = readScene(files[i]);
        ASSERT_EQ(scene->GetMeshCount(), 1);
        EXPECT_EQ(scene->GetMesh(0)->GetIndexCount(), 3);
    }
}

// A scene with something of every kind, used for cut-off files.
static PsgWriter::Scene everything()
{
    PsgWriter::Scene w;
    // Each later call takes indices returned by earlier ones, which keeps every reference pointing
    // backwards. A new kind added here must follow that order too, or the full file stops reading
    // cleanly.
    int f = w.AddAnimated(PsgWriter::ValueType::Float, {{0.0, {0}}, {2.0, {10}}});
    int v = w.AddConstantVector3(0, 0, 1);
    int t = w.AddTranslation(v);
    int r = w.AddRotation(v, f);
    int s = w.AddScale(v);
    int p = w.AddProduct(t, r);
    w.AddMatrixList({PsgWriter::IdentityMatrix(), PsgWriter::IdentityMatrix()}, {{1, p}});
    PsgWriter::Mesh m = triangleMesh();
    m.Attributes[0].DecoderType = 1;
    m.Attributes[0].DecoderFirst = {1, 2, 3};
    m.Attributes[0].DecoderSecond = {4, 5, 6};
    int mesh = w.AddMesh(m);
    w.AddDrawable({{{"World", p}, {"Scale", s}}, mesh});
    return w;
}

TEST(PsgReader, EveryCutOffFileEndsTheStream)
{
    const std::vector<uint8_t> full = everything().Write();
    // The uncut file has to read cleanly first; otherwise an error in the loop would prove nothing
    // about the cut.
    ASSERT_EQ(readError(full), "");
    for (bool seekable : {true, false}) {
        // Runs from the empty file to one byte short of the full one, so no byte at the end may be
        // optional.
        for (size_t n = 0; n < full.size(); ++n) {
            std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
            ASSERT_EQ(readMessage(cut, seekable), "End of Stream reached")
                << n << " of " << full.size() << " bytes, seekable " << seekable;
        }
    }
}

TEST(PsgReader, CutInsideDrawablesRaisesEndOfStream)
{
    const std::vector<uint8_t> full = everything().Write();
    // The last drawable's mesh index is the last field.
    std::vector<uint8_t> cut(full.begin(), full.end() - 2);
    try {
        // Not seekable, so the shortage shows up in the read itself. The scene is read directly
        // because readError catches the base exception and would lose the type; any other type
        // escapes the catch and fails the test.
        readScene(cut, false);
        FAIL() << "read a cut-off file";
    } catch (const Quor::EndOfStreamException& e) {
        EXPECT_EQ(narrow(e.GetFunction()), "Quor::Stream::ReadSafe");
    }
}

TEST(PsgReader, TransformIndexGivesMatricesOnly)
{
    PsgWriter::Scene w;
    w.AddConstantFloat(1);
    int m = w.AddConstantMatrix(PsgWriter::IdentityMatrix());
    // The inner call runs first, so the table is 0 float, 1 matrix, 2 vector, 3 translation.
    w.AddTranslation(w.AddConstantVector3(1, 2, 3));
    w.AddDrawable({{{"M", m}}, w.AddMesh(triangleMesh())});
    // Indices after the scene, read once the table is complete.
    PsgWriter::ByteWriter tail;
    for (int32_t i : {-1, 0, 1, 2, 3, 4})
        tail.I32(i);
    std::vector<uint8_t> bytes = w.Write();
    bytes.insert(bytes.end(), tail.Data().begin(), tail.Data().end());

    Quor::Local<ByteStream> stream(new ByteStream(bytes, true));
    // Built by hand instead of through readScene, because the reader and its parameter table must
    // outlive ReadScene for the calls below.
    Quor::Local<Plexa::Psg::Reader> reader(new Plexa::Psg::Reader(stream.Get()));
    Quor::Local<Scene> scene(reader->ReadScene());
    ASSERT_EQ(reader->GetParameterCount(), 4);
    Plexa::Parameter* matrix = scene->GetDrawable(0)->Get(wide("M"));

    // Each call consumes the next index of the tail, so these checks must stay in the order -1 to
    // 4. Unlike a drawable's index, -1 gives null here instead of an error.
    EXPECT_EQ(reader->ReadTransformIndex(), nullptr); // -1
    EXPECT_EQ(reader->ReadTransformIndex(), nullptr); // a float
    // Taken as a baseline because the reader is still alive and may hold references of its own;
    // only the difference matters.
    const int before = matrix->GetRefCount();
    // The returned pointer carries a reference of its own, which Managed releases; a raw pointer
    // would leak it.
    Quor::Managed<Plexa::MatrixParameter> got(reader->ReadTransformIndex());
    EXPECT_EQ(got.GetPointer(), matrix);
    EXPECT_EQ(matrix->GetRefCount(), before + 1);
    EXPECT_EQ(reader->ReadTransformIndex(), nullptr); // a 3-vector
    Quor::Managed<Plexa::MatrixParameter> translation(reader->ReadTransformIndex());
    ASSERT_FALSE(translation.IsNull());
    // A translation counts as a matrix parameter although it was not written as a constant matrix.
    EXPECT_EQ(translation->GetKind(), Plexa::ParameterKindTranslation);
    // Index 4 is one past the last of the four parameters: out of range throws, while a valid
    // index of the wrong kind gave null.
    EXPECT_THROW(reader->ReadTransformIndex(), Quor::IndexOutOfBoundsException);
}
