/*
 * Exercises the library's streams from the base class up: files, growing memory, buffers, the
 * readers and writers layered on a stream, and the console. A failing call runs as a lambda inside
 * raised, which checks the exception type and hands the exception back, so that its message and
 * function name can be compared through text. File tests declare their TempDir before the File
 * objects, so the files go away before the folder does. Heap objects mostly sit in a Local, and
 * the reference counts show who still holds a stream.
 */
#include <gtest/gtest.h>

#include <functional>

#include "quor/binaryreader.h"
#include "quor/buffer.h"
#include "quor/console.h"
#include "quor/file.h"
#include "quor/memorystream.h"
#include "testutil.h"

using namespace Quor;
using iotest::raised;
using iotest::text;

namespace {

// A stream that delivers nothing and is not at its end: an unreadable source.
class StuckStream : public Stream {
public:
    // Claims to be readable, so a failure can only come from what Read delivers.
    bool CanRead() override { return true; }
    // Zero elements while the inherited End still answers false: the pair of answers that ReadSafe
    // must report as unreadable, not as end of stream.
    int Read(void*, int, int) override { return 0; }
};

// Reads through the C library instead of File, so a fault in File can't hide itself. A file that
// can't be opened gives an empty string, the same as an empty file.
std::string readAll(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string s;
    // Must be an int: in a char, a 0xFF byte could compare equal to EOF and cut the content short.
    int c;
    while (f && (c = std::fgetc(f)) != EOF)
        s += static_cast<char>(c);
    if (f)
        std::fclose(f);
    return s;
}

} // namespace

TEST(Stream, BaseOperationsRaiseNamingThemselves)
{
    Stream s;
    char b[4];
    EXPECT_EQ(text(raised<StreamCantReadException>([&] { s.Read(b, 1, 4); }).GetFunction()), "Quor::Stream::Read");
    EXPECT_EQ(text(raised<StreamCantWriteException>([&] { s.Write(b, 1, 4); }).GetFunction()), "Quor::Stream::Write");
    EXPECT_EQ(text(raised<StreamCantSeekException>([&] { s.Seek(0, 0); }).GetFunction()), "Quor::Stream::Seek");
    EXPECT_EQ(text(raised<StreamCantSeekException>([&] { s.GetPosition(); }).GetFunction()),
              "Quor::Stream::GetPosition");
    EXPECT_EQ(text(raised<StreamCantSeekException>([&] { s.GetLength(); }).GetFunction()), "Quor::Stream::GetLength");
    // The base class answers false to every query, so a derived stream has to override the ones it
    // supports, as StuckStream does with CanRead.
    EXPECT_FALSE(s.End() || s.IsClosed() || s.CanRead() || s.CanWrite() || s.CanSeek());
}

TEST(Stream, ReadSafeTellsEndOfStreamFromUnreadable)
{
    iotest::TempDir dir;
    dir.write("six.bin", "abcdef");
    // 6 bytes: the first 4-byte read succeeds, the second finds 2 bytes, the third none.
    File f(dir / "six.bin", FileModeRead);
    char b[4];
    // One element of 4 bytes, so 2 remaining bytes don't make a whole element and count as nothing
    // read.
    f.ReadSafe(b, 4, 1);
    EXPECT_EQ(std::string(b, 4), "abcd");
    // The second round starts with the stream already at its end and must raise the same exception
    // as the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Exception e = raised<EndOfStreamException>([&] { f.ReadSafe(b, 4, 1); });
        EXPECT_EQ(text(e.GetMessage()), "End of Stream reached");
        // File is the object used, but the name is that of the base class, where the check is
        // made.
        EXPECT_EQ(text(e.GetFunction()), "Quor::Stream::ReadSafe");
    }

    // End stays false here, so the same shortfall that meant end of stream for the file now gives
    // the other exception type.
    StuckStream stuck;
    Exception e = raised<StreamCantReadException>([&] { stuck.ReadSafe(b, 1, 4); });
    EXPECT_EQ(text(e.GetMessage()), "Stream not readable");
    EXPECT_EQ(text(e.GetFunction()), "Quor::Stream::ReadSafe");
    // A negative count (from corrupt data) is never satisfiable.
    raised<StreamCantReadException>([&] { stuck.ReadSafe(b, 1, -1); });
}

TEST(File, ModesGiveTheirAccess)
{
    iotest::TempDir dir;
    struct Case {
        FileMode mode;
        const char* name;
        bool read, write;
    } cases[] = {
        {FileModeRead, "FileModeRead", true, false},
        {FileModeWrite, "FileModeWrite", false, true},
        {FileModeReadWrite, "FileModeReadWrite", true, true},
        {FileModeAppend, "FileModeAppend", false, true},
        {FileModeReadAppend, "FileModeReadAppend", true, true},
        {FileModeReadWriteNew, "FileModeReadWriteNew", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh for each mode, because an earlier round may have changed the file and the
        // reading modes need it to exist.
        dir.write("f.bin", "xyz");
        EXPECT_EQ(std::string(FileModeToString(c.mode)), c.name);
        File f(dir / "f.bin", c.mode);
        EXPECT_EQ(f.CanRead(), c.read);
        EXPECT_EQ(f.CanWrite(), c.write);
        EXPECT_TRUE(f.CanSeek());
        EXPECT_FALSE(f.IsClosed());
    }
    // A number without a name gets a placeholder text instead of an exception.
    EXPECT_EQ(std::string(FileModeToString(FileMode(7))), "<Unknown FileMode>");
}

// Having a name is not enough to open a file: 16 prints as FileModeNew and is refused just like
// the unnamed 7 and 0.
TEST(File, RefusesModesWithoutOpenString)
{
    iotest::TempDir dir;
    dir.write("f.bin", "xyz");
    struct Case {
        int mode;
        const char* message;
    } cases[] = {{16, "Invalid file mode: FileModeNew"},
                 {7, "Invalid file mode: <Unknown FileMode>"},
                 {0, "Invalid file mode: <Unknown FileMode>"}};
    for (const Case& c : cases) {
        Exception e = raised<Exception>([&] { File f(dir / "f.bin", FileMode(c.mode)); });
        EXPECT_EQ(text(e.GetMessage()), c.message);
        EXPECT_EQ(text(e.GetFunction()), "Quor::File::File");
        EXPECT_GT(e.GetLine(), 0);
    }
}

TEST(File, UnopenableNamesRaiseWithTheName)
{
    iotest::TempDir dir;
    // The second name is the folder itself. It exists, but must fail just like the missing file.
    for (std::string name : {std::string(dir / "missing.bin"), dir.path()}) {
        Exception e = raised<FileCantOpenException>([&] { File f(name.c_str(), FileModeRead); });
        EXPECT_EQ(text(e.GetMessage()), "Couldn't open file: " + name);
        EXPECT_EQ(text(e.GetFunction()), "Quor::File::File");
    }
}

TEST(File, AccessIsEnforced)
{
    iotest::TempDir dir;
    dir.write("f.bin", "abc");
    char b[3] = {'x', 'y', 'z'};
    File reading(dir / "f.bin", FileModeRead);
    // The mode alone decides: the buffer and counts are valid, and the file is open.
    Exception w = raised<StreamCantWriteException>([&] { reading.Write(b, 1, 3); });
    EXPECT_EQ(text(w.GetMessage()), "Stream not writeable");
    EXPECT_EQ(text(w.GetFunction()), "Quor::File::Write");
    File writing(dir / "g.bin", FileModeWrite);
    Exception r = raised<StreamCantReadException>([&] { writing.Read(b, 1, 3); });
    EXPECT_EQ(text(r.GetFunction()), "Quor::File::Read");
}

TEST(File, ClosedFileRefusesEveryOperation)
{
    iotest::TempDir dir;
    dir.write("f.bin", "abc");
    File f(dir / "f.bin", FileModeReadWrite);
    f.Close();
    EXPECT_TRUE(f.IsClosed());
    EXPECT_FALSE(f.CanRead() || f.CanWrite() || f.CanSeek());
    char b[1];
    // Pairs each operation with the function name expected in its exception. Close is in the list
    // too, so closing twice is an error and not a silent no-op.
    std::pair<const char*, std::function<void()>> ops[] = {
        {"Quor::File::Flush", [&] { f.Flush(); }},
        {"Quor::File::Close", [&] { f.Close(); }},
        {"Quor::File::End", [&] { f.End(); }},
        {"Quor::File::GetPosition", [&] { f.GetPosition(); }},
        {"Quor::File::GetLength", [&] { f.GetLength(); }},
        {"Quor::File::Read", [&] { f.Read(b, 1, 1); }},
        {"Quor::File::Write", [&] { f.Write(b, 1, 1); }},
        {"Quor::File::Seek", [&] { f.Seek(0, 0); }},
    };
    for (auto& op : ops) {
        Exception e = raised<StreamClosedException>(op.second);
        EXPECT_EQ(text(e.GetMessage()), "Stream has closed");
        EXPECT_EQ(text(e.GetFunction()), op.first);
    }
}

TEST(File, SeekAndLength)
{
    iotest::TempDir dir;
    dir.write("f.bin", "0123456789");
    File f(dir / "f.bin", FileModeRead);
    // Moves off the start first, so that GetLength is seen to return 10 without disturbing
    // position 3.
    f.Seek(0, 3);
    EXPECT_EQ(f.GetLength(), 10);
    EXPECT_EQ(f.GetPosition(), 3);
    char c;
    f.ReadSafe(&c, 1, 1);
    EXPECT_EQ(c, '3');
    // Origin 2 counts from the end: 10 - 2 = 8, so the next byte is '8' and the position becomes
    // 9.
    f.Seek(2, -2);
    f.ReadSafe(&c, 1, 1);
    EXPECT_EQ(c, '8');
    // Origin 1 counts from the current position: 9 - 3 = 6.
    f.Seek(1, -3);
    EXPECT_EQ(f.GetPosition(), 6);

    // Two origins outside 0 to 2, then a target before the start of the file.
    for (auto bad : {std::make_pair(3, 0), std::make_pair(-1, 0), std::make_pair(0, -1)}) {
        Exception e = raised<StreamCantSeekException>([&] { f.Seek(bad.first, bad.second); });
        EXPECT_EQ(text(e.GetMessage()), "Stream not seekable");
        EXPECT_EQ(text(e.GetFunction()), "Quor::File::Seek");
    }
    // A refused seek leaves the position where it was.
    EXPECT_EQ(f.GetPosition(), 6);

    // At the end of the data the length is still right and the position kept.
    char rest[8];
    // From position 6 only 4 of the 8 requested bytes are left. Read returns the short count,
    // where ReadSafe would raise.
    EXPECT_EQ(f.Read(rest, 1, 8), 4);
    EXPECT_TRUE(f.End());
    EXPECT_EQ(f.GetLength(), 10);
    EXPECT_EQ(f.GetPosition(), 10);
}

TEST(File, MixedReadsAndWritesSeeTheirOwnData)
{
    iotest::TempDir dir;
    File f(dir / "f.bin", FileModeReadWriteNew);
    f.Write("abcdef", 1, 6);
    f.Seek(0, 0);
    char b[2];
    f.ReadSafe(b, 1, 2);
    EXPECT_EQ(std::string(b, 2), "ab");
    // No seek separates the read, this write and the next read. All share one position: the read
    // leaves it at 2, "XY" replaces bytes 2 and 3, and the following read starts at 4.
    f.Write("XY", 1, 2);
    f.ReadSafe(b, 1, 2);
    EXPECT_EQ(std::string(b, 2), "ef");
    // Closed before the check, so that no written bytes are still held back when readAll opens the
    // file separately.
    f.Close();
    EXPECT_EQ(readAll(dir / "f.bin"), "abXYef");

    File append(dir / "f.bin", FileModeAppend);
    // Write returns elements, not bytes: one element of 2 bytes gives 1.
    EXPECT_EQ(append.Write("!!", 2, 1), 1);
    append.Close();
    EXPECT_EQ(readAll(dir / "f.bin"), "abXYef!!");
}

TEST(MemoryStream, GrowsByDoublingOnceHalfFull)
{
    MemoryStream m;
    EXPECT_TRUE(m.CanWrite());
    EXPECT_FALSE(m.CanRead() || m.CanSeek());
    EXPECT_EQ(m.Write("abc", 1, 3), 3);
    EXPECT_EQ(m.GetPosition(), 3);
    EXPECT_EQ(m.GetLength(), 3);
    EXPECT_EQ(m.GetCapacity(), 4);
    // One element of 2 bytes returns 1, yet the length grows by 2 to 5. That no longer fits in 4
    // bytes, so the capacity doubles to 8.
    EXPECT_EQ(m.Write("de", 2, 1), 1);
    EXPECT_EQ(m.GetLength(), 5);
    EXPECT_EQ(m.GetCapacity(), 8);
    // A write beyond the doubled capacity moves to a block of exactly the needed size.
    std::string big(40, 'z');
    // 10 elements of 4 bytes are 40, and 5 + 40 = 45 is more than twice the capacity of 8.
    m.Write(big.data(), 4, 10);
    EXPECT_EQ(m.GetCapacity(), 45);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.GetData()), 45), "abcde" + big);

    Local<Buffer> copy(m.CreateBuffer());
    EXPECT_EQ(copy->GetSizeInBytes(), 45);
    EXPECT_EQ(std::memcmp(copy->GetData(), m.GetData(), 45), 0);
    // The buffer has its own copy of the bytes, so it doesn't depend on the stream's block, which
    // moves as it grows.
    EXPECT_NE(copy->GetData(), static_cast<const void*>(m.GetData()));

    char b[1];
    raised<StreamCantReadException>([&] { m.Read(b, 1, 1); });
    raised<StreamCantSeekException>([&] { m.Seek(0, 0); });
    // A negative count is refused although the stream is writable.
    raised<StreamCantWriteException>([&] { m.Write("a", 1, -1); });

    MemoryStream reserved(100);
    EXPECT_EQ(reserved.GetCapacity(), 100);
    // Reserving sets the capacity only; the stream still starts out empty.
    EXPECT_EQ(reserved.GetLength(), 0);
}

TEST(Buffer, BytesLiveDirectlyBehindTheObject)
{
    Buffer* b = Buffer::Create("hello", 5);
    // The data address follows from the object's own address, so object and bytes must stay in one
    // allocation.
    EXPECT_EQ(static_cast<char*>(b->GetData()), reinterpret_cast<char*>(b) + sizeof(Buffer));
    EXPECT_EQ(b->GetSizeInBytes(), 5);
    EXPECT_EQ(std::memcmp(b->GetData(), "hello", 5), 0);
    b->Release(); // freed as one block; the sanitizers check it

    // Size zero is valid and still gives an object that must be released.
    Local<Buffer> empty(Buffer::Create(0));
    EXPECT_EQ(empty->GetSizeInBytes(), 0);
}

TEST(BufferPointer, FreesOnlyOwnedBytes)
{
    char local[4] = {1, 2, 3, 4};
    {
        // With false the bytes stay the caller's. They are on the stack here, so freeing them
        // along with the object would be an error.
        Local<BufferPointer> view(new BufferPointer(local, 4, false));
        EXPECT_EQ(view->GetData(), static_cast<void*>(local));
        EXPECT_EQ(view->GetSizeInBytes(), 4);
    }
    EXPECT_EQ(local[3], 4);
    // Owned bytes are released with the object (a leak would show under the sanitizers).
    Local<BufferPointer> owned(new BufferPointer(std::malloc(16), 16, true));
    EXPECT_EQ(owned->GetSizeInBytes(), 16);
}

TEST(BinaryReader, ReadsLittleEndianValuesAndCountedTexts)
{
    std::vector<uint8_t> bytes = {0x78, 0x56, 0x34, 0x12, 0xAB, 5,   0,   0,   0, 'h', 'e',  'l', 'l',
                                  'o',  0,    0,    0,    0,    'x', 'y', 'z', 0, 0,   0x80, 0x3F};
    Local<iotest::ByteStream> stream(new iotest::ByteStream(bytes));
    BinaryReader r(stream.Get());
    // One reference belongs to the Local and one to the reader, which keeps the stream alive by
    // itself.
    EXPECT_EQ(stream->GetRefCount(), 2);
    EXPECT_EQ(r.ReadInt32(), 0x12345678);
    EXPECT_EQ(r.ReadUInt8(), 0xAB);
    NarrowString hello = r.ReadString();
    EXPECT_EQ(hello.Length(), 5);
    EXPECT_STREQ(hello.GetData(), "hello");
    EXPECT_EQ(r.ReadString().Length(), 0);
    // 4 for the integer, 1 for the byte, 4 + 5 for the counted text and 4 for the empty one make
    // 18; a text has no terminator in the stream.
    EXPECT_EQ(stream->GetPosition(), 18);
    // ReadCStr takes its length from the caller, so no count precedes these 3 bytes.
    EXPECT_STREQ(r.ReadCStr(3).GetData(), "xyz");
    EXPECT_EQ(r.ReadFloat(), 1.0f);
    Exception e = raised<EndOfStreamException>([&] { r.ReadUInt8(); });
    EXPECT_EQ(text(e.GetFunction()), "Quor::Stream::ReadSafe");
}

TEST(BinaryReader, CorruptCountsRaiseInsteadOfAllocating)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool endOfStream;
    } cases[] = {
        {{10, 0, 0, 0, 'a', 'b', 'c'}, true}, // count beyond the data
        {{0xFF, 0xFF, 0xFF, 0x7F}, true},     // a huge count
        {{0xFF, 0xFF, 0xFF, 0xFF}, false},    // a negative count
        {{3, 0}, true},                       // the count itself is cut off
    };
    for (const Case& c : cases) {
        Local<iotest::ByteStream> stream(new iotest::ByteStream(c.bytes));
        BinaryReader r(stream.Get());
        // The expected type is a template argument of raised, so it has to be chosen by a branch
        // and can't be stored in the table.
        if (c.endOfStream)
            raised<EndOfStreamException>([&] { r.ReadString(); });
        else
            raised<StreamCantReadException>([&] { r.ReadString(); });
    }
}

TEST(StreamReader, NeedsAReadableStreamAndKeepsIt)
{
    iotest::TempDir dir;
    dir.write("f.bin", "abc");
    Local<MemoryStream> memory(new MemoryStream());
    Exception r = raised<StreamCantReadException>([&] { StreamReader reader(memory.Get()); });
    EXPECT_EQ(text(r.GetFunction()), "Quor::StreamReader::StreamReader");
    // The failed constructor must not keep a reference, or the stream would never be freed.
    EXPECT_EQ(memory->GetRefCount(), 1);

    Local<File> file(new File(dir / "f.bin", FileModeRead));
    Exception w = raised<StreamCantWriteException>([&] { StreamWriter writer(file.Get()); });
    EXPECT_EQ(text(w.GetFunction()), "Quor::StreamWriter::StreamWriter");

    Exception n = raised<NullPointerException>([&] { BinaryReader reader(nullptr); });
    // The null is caught by Local, not by the reader. Comparing only the start of the name leaves
    // out the template argument that follows.
    EXPECT_EQ(text(n.GetFunction()).rfind("Quor::Local<", 0), 0u) << text(n.GetFunction());

    // Created on the heap so that Release can end it mid-test and show the count falling from 2
    // back to 1.
    StreamReader* reader = new StreamReader(file.Get());
    EXPECT_EQ(file->GetRefCount(), 2);
    reader->Release();
    EXPECT_EQ(file->GetRefCount(), 1);

    StreamWriter writer(memory.Get());
    writer.Write("abc");
    // Three bytes arrive, so the string's terminating zero is not written.
    EXPECT_EQ(memory->GetLength(), 3);
}

// Start-ups nest: the second InitConsole keeps the same StdErr object, the first shutdown leaves
// it in place, and only the second one sets the three pointers to null. The child reports twice,
// by text on standard error and by exit code, since the text is written before the shutdowns are
// checked.
TEST(Console, StartUpsAreCounted)
{
    // A shutdown without a matching start-up raises, so this must run while the parent process has
    // no console started.
    Exception e = raised<BadDeleteException>([] { ShutdownConsole(); });
    EXPECT_EQ(text(e.GetFunction()), "Quor::ShutdownConsole");
    // Shutting down closes the standard files, so the full cycle runs in a child process.
    EXPECT_EXIT(
        {
            InitConsole();
            StreamWriter* first = StdErr;
            InitConsole();
            bool ok = StdOut && StdIn && StdErr == first && StdErr->GetStream()->CanWrite() &&
                      StdIn->GetStream()->CanRead() && !StdIn->GetStream()->CanWrite();
            StdErr->Write(ok ? "console-ok\n" : "console-bad\n");
            StdErr->Flush();
            ShutdownConsole();
            ok = ok && StdErr == first;
            ShutdownConsole();
            ok = ok && !StdOut && !StdErr && !StdIn;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "console-ok");
}
