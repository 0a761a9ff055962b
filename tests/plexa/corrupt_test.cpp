// Corrupt and hostile files: every count and size is checked before anything
// is allocated or read, so absurd, negative and overflowing values end in a clear
// error. Run under the address and undefined-behaviour sanitizers as well.

#include <climits>
#include <cmath>
#include <functional>

#include "testutil.h"

using namespace plexatest;

namespace {

// Expected where a count is legal in itself but the bytes run out. It names no function, so head()
// compares the message alone.
const char* const kEnd = "End of Stream reached";

// A mesh record with one of everything, each field open to corruption. Lists
// write at most one element however large their count, and blocks at most 64
// bytes, so a false count finds a short file.
struct RawMesh {
    // The defaults make a file that reads cleanly: one vertex of 12 bytes, one attribute with an
    // 8-letter name, no decoder, one placement, no indices. A case that changes one field
    // therefore owes its error to that field.
    int32_t primitive = 3, vertices = 1, indices = 0, attributes = 1;
    int32_t nameLength = 8;
    int32_t components = 3, decoder = 0;
    int32_t placements = 1;
    int32_t buffers = 1, stride = 12;
    int32_t indexSize = 2;

    // The order of the writes is the record's layout and must match what the reader takes. A part
    // that depends on a count is left out when the count rules it out, so a negative count is
    // followed directly by the next field.
    void write(PsgWriter::ByteWriter& out) const
    {
        out.I32(primitive);
        out.I32(vertices);
        out.I32(indices);
        out.I32(attributes);
        if (attributes > 0) {
            out.I32(nameLength);
            // A negative length writes no letters and INT_MAX writes 8, while the length field
            // keeps the false value.
            for (int i = 0; i < std::min(nameLength, 8); ++i)
                out.U8('A');
            out.I32(components);
            out.I32(decoder);
            // A decoder has two groups of floats, one float per component in each: 3 components
            // give 6 floats. The clamp to 0..4 keeps the loop bound from overflowing when
            // components is 0x40000001.
            if (decoder == 1)
                for (int i = 0; i < 2 * std::min(std::max(components, 0), 4); ++i)
                    out.F32(1.0f);
        }
        out.I32(placements);
        if (placements > 0) {
            out.I32(50);
            out.I32(0);
            out.I32(0);
        }
        out.I32(buffers);
        if (buffers > 0) {
            out.I32(stride);
            // Widened before multiplying, since INT_MAX * INT_MAX overflows an int. The result is
            // then held to 0..64: the defaults write 1 * 12 = 12 bytes, a stride of -12 writes
            // none.
            const long long n = std::min(64LL, std::max(0LL, static_cast<long long>(vertices) * stride));
            for (long long i = 0; i < n; ++i)
                out.U8(static_cast<uint8_t>(i));
        }
        // Tests for nonzero, not positive, so a negative index count is still followed by an index
        // size. With no indices the size is absent from the file, so the index size cases must set
        // indices too.
        if (indices != 0) {
            out.I32(indexSize);
            const long long n = std::min(64LL, std::max(0LL, static_cast<long long>(indices) * indexSize));
            for (long long i = 0; i < n; ++i)
                out.U8(0);
        }
    }
};

// Wraps one mesh as a scene: 127 closes the empty parameter list, 0 introduces the mesh, the
// second 127 closes the mesh list, and the last int says there are no drawables.
std::vector<uint8_t> meshFile(const RawMesh& m)
{
    PsgWriter::ByteWriter out;
    out.U8(127);
    out.U8(0);
    m.write(out);
    out.U8(127);
    out.I32(0);
    return withHeader(out.Data());
}

// Puts the record under test second, after a valid matrix, so that it can refer to parameter 0.
// The two 127 bytes then end the parameters and an empty mesh list.
std::vector<uint8_t> parameterFile(const std::function<void(PsgWriter::ByteWriter&)>& record)
{
    PsgWriter::ByteWriter out;
    out.I8(1); // parameter 0: a constant matrix
    out.I8(5);
    // Elements 0, 5, 10 and 15 are the diagonal, which makes this the identity.
    for (int i = 0; i < 16; ++i)
        out.F32(i % 5 == 0 ? 1.0f : 0.0f);
    record(out);
    out.U8(127);
    out.U8(127);
    out.I32(0);
    return withHeader(out.Data());
}

// Animated record of the value type with the given key count and (at most two) keys.
std::function<void(PsgWriter::ByteWriter&)> curve(int8_t type, int32_t count, double time = 0.0)
{
    // Captures by value because the returned function runs after curve() has ended; references to
    // its parameters would dangle.
    return [=](PsgWriter::ByteWriter& out) {
        out.I8(2);
        out.I8(2);
        out.I8(type);
        out.I32(count);
        // The value type sets the size of a key: an 8-byte time plus 4 bytes per float. A matrix
        // key is 8 + 16 * 4 = 72 bytes.
        const int floats = PsgWriter::FloatCount(static_cast<PsgWriter::ValueType>(type));
        for (int k = 0; k < std::min(count, 2); ++k) {
            // Adding k keeps the two times increasing. A NaN stays NaN, so the first key already
            // carries it.
            out.F64(time + k);
            for (int f = 0; f < floats; ++f)
                out.F32(0.0f);
        }
    };
}

std::function<void(PsgWriter::ByteWriter&)> matrixList(int32_t matrices, int32_t bindings)
{
    return [=](PsgWriter::ByteWriter& out) {
        out.I8(8);
        out.I8(5);
        out.I32(matrices);
        if (matrices > 0)
            for (int f = 0; f < 16; ++f)
                out.F32(0.0f);
        // The binding count is written only after a complete list of 0 or 1 matrices. With a
        // larger count the file ends after the one matrix written, where the next is due.
        if (matrices >= 0 && matrices <= 1) {
            out.I32(bindings);
            if (bindings > 0) {
                out.I32(0);
                out.I32(0);
            }
        }
    };
}

// Supplies one float parameter and one default mesh ahead of the drawable, so the zero indices
// written for its binding and its mesh both refer to something that exists.
std::vector<uint8_t> drawableFile(int32_t drawables, int32_t bindings, int32_t nameLength)
{
    PsgWriter::ByteWriter out;
    out.I8(1);
    out.I8(1);
    out.F32(1.0f);
    out.U8(127);
    out.U8(0);
    RawMesh().write(out);
    out.U8(127);
    out.I32(drawables);
    if (drawables > 0) {
        out.I32(bindings);
        if (bindings > 0) {
            out.I32(nameLength);
            for (int i = 0; i < std::min(nameLength, 4); ++i)
                out.U8('N');
            out.I32(0);
        }
        out.I32(0);
    }
    return withHeader(out.Data());
}

struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // "message @ function", just the message, or "" for a clean read.
    std::string error;
    // Without a known length the reader only finds out by reading on, and may meet
    // garbage first: then any error is right. Null: the same error as above.
    const char* unknownLengthError;
};

// Starts each case from the valid default mesh, so the change passed in is the only difference.
RawMesh with(const std::function<void(RawMesh&)>& change)
{
    RawMesh m;
    change(m);
    return m;
}

// The result contains " @ ", which makes head() compare the function as well as the message.
std::string corrupt(const char* detail, const char* function)
{
    return std::string("Corrupt PSG file: ") + detail + " @ Plexa::Psg::Reader::" + function;
}

// Covers meshes, then parameters, then drawables, each kind with valid files to show that the
// builders themselves are sound. The "wraps" counts are picked to look small in 32 bits:
// 0x15555556 * 12 is 2^32 + 8, 0x038E38E4 * 72 is 2^32 + 32, and 0x04000000 * 64 is exactly 2^32.
std::vector<Case> cases()
{
    // Only its being non-null matters: it selects the "some error" check for streams of unknown
    // length, and its text is not compared.
    const char* any = "";
    return {
        {"valid mesh", meshFile(RawMesh()), "", nullptr},
        {"valid indexed mesh", meshFile(with([](RawMesh& m) { m.indices = 3; })), "", nullptr},
        {"negative vertex count", meshFile(with([](RawMesh& m) { m.vertices = -1; })),
         corrupt("vertex count -1", "ReadMesh"), nullptr},
        {"negative index count", meshFile(with([](RawMesh& m) { m.indices = -3; })),
         corrupt("index count -3", "ReadMesh"), nullptr},
        {"negative attribute count", meshFile(with([](RawMesh& m) { m.attributes = -1; })),
         corrupt("attribute count -1", "ReadMesh"), nullptr},
        {"absurd attribute count", meshFile(with([](RawMesh& m) { m.attributes = INT_MAX; })), kEnd, any},
        {"attribute count times 12 wraps", meshFile(with([](RawMesh& m) { m.attributes = 0x15555556; })), kEnd, any},
        {"negative name length", meshFile(with([](RawMesh& m) { m.nameLength = -5; })),
         corrupt("string length -5", "ReadMesh"), nullptr},
        {"absurd name length", meshFile(with([](RawMesh& m) { m.nameLength = INT_MAX; })), kEnd, nullptr},
        {"decoder with 5 components", meshFile(with([](RawMesh& m) {
             m.decoder = 1;
             m.components = 5;
         })),
         corrupt("decoder component count 5", "ReadMesh"), nullptr},
        {"decoder with negative components", meshFile(with([](RawMesh& m) {
             m.decoder = 1;
             m.components = -1;
         })),
         corrupt("decoder component count -1", "ReadMesh"), nullptr},
        {"decoder components times 4 wraps", meshFile(with([](RawMesh& m) {
             // 0x40000001 * 4 is 2^32 + 4, which 32 bits would cut to 4 bytes. The count itself
             // has to be refused, before any multiplication.
             m.decoder = 1;
             m.components = 0x40000001;
         })),
         corrupt("decoder component count 1073741825", "ReadMesh"), nullptr},
        {"negative placement count", meshFile(with([](RawMesh& m) { m.placements = -7; })),
         corrupt("placement count -7", "ReadMesh"), nullptr},
        {"absurd placement count", meshFile(with([](RawMesh& m) { m.placements = INT_MAX; })), kEnd, any},
        {"negative buffer count", meshFile(with([](RawMesh& m) { m.buffers = -1; })),
         corrupt("vertex buffer count -1", "ReadMesh"), nullptr},
        {"absurd buffer count", meshFile(with([](RawMesh& m) { m.buffers = INT_MAX; })), kEnd, any},
        {"negative stride", meshFile(with([](RawMesh& m) { m.stride = -12; })),
         corrupt("vertex stride -12", "ReadMesh"), nullptr},
        {"vertex bytes beyond 32 bits", meshFile(with([](RawMesh& m) {
             // The product still fits a signed 64-bit integer, so the message can quote it
             // exactly.
             m.vertices = INT_MAX;
             m.stride = INT_MAX;
         })),
         corrupt("vertex buffer size 4611686014132420609", "ReadMesh"), nullptr},
        {"vertex bytes wrap to 0 in 32 bits", meshFile(with([](RawMesh& m) {
             // 2^16 * 2^16 is 2^32: in 32 bits the buffer would seem to be empty and pass.
             m.vertices = 65536;
             m.stride = 65536;
         })),
         corrupt("vertex buffer size 4294967296", "ReadMesh"), nullptr},
        {"vertex bytes beyond the file", meshFile(with([](RawMesh& m) {
             // 2^20 * 2^10 is 2^30, which an int can hold. The size is legal, so only the shortage
             // of bytes stops the read, with or without a known length.
             m.vertices = 1 << 20;
             m.stride = 1 << 10;
         })),
         kEnd, nullptr},
        {"negative index size", meshFile(with([](RawMesh& m) {
             m.indices = 3;
             m.indexSize = -2;
         })),
         corrupt("index size -2", "ReadMesh"), nullptr},
        {"zero index size", meshFile(with([](RawMesh& m) {
             m.indices = 3;
             m.indexSize = 0;
         })),
         corrupt("index size 0", "ReadMesh"), nullptr},
        {"index bytes beyond 32 bits", meshFile(with([](RawMesh& m) {
             m.indices = INT_MAX;
             m.indexSize = 4;
         })),
         corrupt("index buffer size 8589934588", "ReadMesh"), nullptr},
        {"index bytes wrap to 0 in 32 bits", meshFile(with([](RawMesh& m) {
             // 2^30 indices of 4 bytes make 2^32, again 0 in 32 bits.
             m.indices = 0x40000000;
             m.indexSize = 4;
         })),
         corrupt("index buffer size 4294967296", "ReadMesh"), nullptr},
        {"index bytes beyond the file", meshFile(with([](RawMesh& m) {
             m.indices = 1 << 28;
             m.indexSize = 4;
         })),
         kEnd, nullptr},

        {"valid curve", parameterFile(curve(1, 2)), "", nullptr},
        {"negative key count", parameterFile(curve(1, -1)), corrupt("key count -1", "ReadParameter"), nullptr},
        {"curve without keys", parameterFile(curve(3, 0)), corrupt("animated parameter without keys", "ReadParameter"),
         nullptr},
        {"absurd key count", parameterFile(curve(1, INT_MAX)), kEnd, any},
        {"matrix key count times 72 wraps", parameterFile(curve(5, 0x038E38E4)), kEnd, any},
        {"key time not a number", parameterFile(curve(4, 2, std::nan(""))),
         corrupt("key time is not a number", "ReadParameter"), nullptr},
        {"valid matrix list", parameterFile(matrixList(1, 1)), "", nullptr},
        {"negative matrix count", parameterFile(matrixList(-1, 0)), corrupt("matrix count -1", "ReadParameter"),
         nullptr},
        {"absurd matrix count", parameterFile(matrixList(INT_MAX, 0)), kEnd, any},
        {"matrix count times 64 wraps", parameterFile(matrixList(0x04000000, 0)), kEnd, any},
        {"negative list binding count", parameterFile(matrixList(1, -2)),
         corrupt("matrix binding count -2", "ReadParameter"), nullptr},
        {"absurd list binding count", parameterFile(matrixList(1, INT_MAX)), kEnd, any},

        {"valid drawable", drawableFile(1, 1, 4), "", nullptr},
        {"negative drawable count", drawableFile(-1, 0, 0), corrupt("drawable count -1", "ReadScene"), nullptr},
        {"absurd drawable count", drawableFile(INT_MAX, 0, 0), kEnd, any},
        {"drawable count times 8 wraps", drawableFile(0x20000000, 0, 0), kEnd, any},
        {"negative binding count", drawableFile(1, -1, 0), corrupt("binding count -1", "ReadScene"), nullptr},
        {"absurd binding count", drawableFile(1, INT_MAX, 0), kEnd, any},
        {"negative binding name length", drawableFile(1, 1, -1), corrupt("string length -1", "ReadScene"), nullptr},
        {"absurd binding name length", drawableFile(1, 1, 0x7FFFFFF0), kEnd, nullptr},
    };
}

// An error without a separator comes through whole, because substr(0, npos) keeps everything.
std::string head(const std::string& error, const std::string& expected)
{
    // A bare message is compared without the function.
    return expected.find(" @ ") == std::string::npos ? error.substr(0, error.find(" @ ")) : error;
}

} // namespace

// Reads each case twice, with the stream's length known and unknown. The checks are EXPECTs, so
// one wrong case does not hide those after it.
TEST(PsgCorrupt, CountsAndSizesAreCheckedBeforeUse)
{
    for (const Case& c : cases()) {
        EXPECT_EQ(head(readError(c.bytes, true), c.error), c.error) << c.what;
        const std::string e = readError(c.bytes, false);
        if (!c.unknownLengthError)
            EXPECT_EQ(head(e, c.error), c.error) << c.what << " (unknown length)";
        else
            EXPECT_NE(e, "") << c.what << " (unknown length)";
    }
}

TEST(PsgCorrupt, LargeBlocksOfUnknownLengthAreReadPiecewise)
{
    // 1 GiB of vertices claimed by a file of a few bytes: without a length to check
    // against, the reader must not ask the stream (or the heap) for all of it at once.
    const std::vector<uint8_t> file = meshFile(with([](RawMesh& m) {
        m.vertices = 1 << 20;
        m.stride = 1 << 10;
    }));
    Quor::Local<ByteStream> stream(new ByteStream(file, false));
    Quor::Local<Plexa::Psg::Reader> reader(new Plexa::Psg::Reader(stream.Get()));
    EXPECT_THROW(reader->ReadScene(), Quor::EndOfStreamException);
    // The bound is 1 MiB per read, against the 1 GiB the header claims.
    EXPECT_LE(stream->LargestRead(), static_cast<size_t>(1 << 20));
}

TEST(PsgCorrupt, LargeValidBlocksOfUnknownLengthArriveWhole)
{
    // 3 MiB and a bit, read in pieces from a stream without a length, byte for byte.
    PsgWriter::Mesh m;
    // Gives 196613 vertices, or 3145808 bytes: 80 more than 3 MiB, so pieces of 1 MiB would leave
    // a short last one.
    m.VertexCount = (3 << 20) / 16 + 5;
    m.AddAttribute("POSITION", 4, PsgWriter::Format::RGBA32Float, 0, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(m.VertexCount) * 16);
    // The low byte of i alone would repeat every 256 bytes and make whole pieces look alike.
    // Mixing in the higher bits lets a repeated or swapped piece show.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    m.AddVertexBuffer(16, bytes);
    PsgWriter::Scene w;
    w.AddMesh(m);
    // Only the second round lacks a length; the first checks the same bytes by the direct route.
    for (bool seekable : {true, false}) {
        Quor::Local<Plexa::Psg::Scene> scene = readScene(w, seekable);
        Plexa::Psg::MeshBuffer* b = scene->GetMesh(0)->GetVertexBuffer(0);
        // An ASSERT, because the memcmp below would run past a shorter buffer.
        ASSERT_EQ(b->GetSizeInBytes(), static_cast<int>(bytes.size()));
        EXPECT_EQ(std::memcmp(b->GetData(), bytes.data(), bytes.size()), 0) << "seekable " << seekable;
    }
}

TEST(PsgCorrupt, EveryFlippedByteIsHandled)
{
    // Any single corrupted byte of a full scene reads cleanly or raises the
    // library's exception; nothing else escapes.
    PsgWriter::Scene w;
    // The parameters build on each other, with the rotation using the vector and the curve, and
    // the matrix list using the rotation. The indices between records are thus among the bytes
    // corrupted.
    int f = w.AddAnimated(PsgWriter::ValueType::Float, {{0.0, {0}}, {1.0, {1}}});
    int v = w.AddConstantVector3(1, 0, 0);
    int r = w.AddRotation(v, f);
    w.AddMatrixList({PsgWriter::IdentityMatrix()}, {{0, r}});
    PsgWriter::Mesh m = triangleMesh();
    // Turns the decoder on so that its floats are in the file too.
    m.Attributes[0].DecoderType = 1;
    m.Attributes[0].DecoderFirst = {1, 2, 3};
    m.Attributes[0].DecoderSecond = {4, 5, 6};
    w.AddDrawable({{{"R", r}}, w.AddMesh(m)});
    const std::vector<uint8_t> full = w.Write();
    // In the top byte of a 32-bit count, 0x7F gives a huge positive number and 0x80 or 0xFF a
    // negative one. 0x7F is also 127, the byte that ends a list.
    for (uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
        for (size_t i = 0; i < full.size(); ++i) {
            // A fresh copy each time keeps the damage to one byte. Where the value equals the
            // original byte, the intact scene is read.
            std::vector<uint8_t> bad = full;
            bad[i] = value;
            for (bool seekable : {true, false}) {
                // Both outcomes pass, as a changed float may still be valid data. An exception of
                // another type is not caught here and fails the test.
                try {
                    readScene(bad, seekable);
                } catch (const Quor::Exception&) {
                }
            }
        }
    }
}
