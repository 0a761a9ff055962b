/*
 * Checks NativeFileSystem against a temporary folder, and the defaults of the FileSystem base
 * class. The fixture gives each test its own folder and a file system rooted there; tests create
 * files directly through the folder helper and read them back through the file system, so the two
 * sides are independent. Paths given to the file system are relative to that root. File times are
 * compared as 100-nanosecond counts, converted from POSIX times by a helper here. Operations a
 * class does not provide must raise NotSupportedException naming the function.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/stat.h>

#include "quor/filesystem.h"
#include "testutil.h"

using namespace Quor;
using iotest::raised;
using iotest::text;

namespace {

String wide(const std::string& s)
{
    return String(s.c_str());
}

// The 100-nanosecond count since 1601-01-01 of a POSIX time.
uint64_t fileTime(long long seconds, long nanoseconds)
{
    // Shifts the epoch by the 11644473600 seconds between the two starting points, then scales to
    // ten million ticks per second. For 1 s and 500000000 ns this is 11644473601 * 10000000 +
    // 5000000 = 116444736015000000. The sum is signed until after the shift, so seconds before
    // 1970 work too; fractions below 100 ns are dropped.
    return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL + static_cast<uint64_t>(nanoseconds / 100);
}

// Gives each test a fresh folder with a file system rooted in it.
class NativeFileSystemTest : public ::testing::Test {
protected:
    // Members are initialised in order of declaration, so dir must stay declared before fs: the
    // path is read from it here. Destruction runs the other way, releasing fs before the folder
    // object goes.
    NativeFileSystemTest() : fs(new NativeFileSystem(wide(dir.path()))) {}
    iotest::TempDir dir;
    Local<NativeFileSystem> fs;
};

} // namespace

TEST_F(NativeFileSystemTest, OpensFilesBelowItsRoot)
{
    dir.write("data.bin", "payload");
    // The separator is part of the prefix, so a relative name can be appended directly; the
    // messages below show the joined path.
    EXPECT_EQ(text(fs->GetPrefix()), dir.path() + "/");
    Local<Stream> s(fs->OpenFile("data.bin", FileModeRead));
    EXPECT_EQ(s->GetLength(), 7);
    Exception e = raised<FileCantOpenException>([&] { Local<Stream> m(fs->OpenFile("nope.bin", FileModeRead)); });
    EXPECT_EQ(text(e.GetMessage()), "Couldn't open file: " + dir.path() + "/nope.bin");

    // A root given with its own trailing slash gives a doubled separator, which resolves the same.
    Local<NativeFileSystem> slashed(new NativeFileSystem(wide(dir.path() + "/")));
    Local<Stream> t(slashed->OpenFile("data.bin", FileModeRead));
    EXPECT_EQ(t->GetLength(), 7);
}

TEST_F(NativeFileSystemTest, CreatesFoldersAndAcceptsExistingOnes)
{
    // The repeated call must pass quietly: a folder that already exists counts as success.
    fs->CreateDirectory("sub");
    fs->CreateDirectory("sub");
    EXPECT_TRUE(fs->FileExists("sub"));
    EXPECT_TRUE(fs->GetFileInfo("sub").Flags & FileInfo::FlagDirectory);

    dir.write("plain", "x");
    // An existing name is accepted only if it is a folder, so the file "plain" fails. The second
    // name fails because missing parents are not created.
    for (const char* name : {"plain", "missing/child"}) {
        Exception e = raised<Exception>([&] { fs->CreateDirectory(name); });
        EXPECT_EQ(text(e.GetMessage()), "Couldn't create directory: " + dir.path() + "/" + name);
        EXPECT_EQ(text(e.GetFunction()), "Quor::NativeFileSystem::CreateDirectory");
    }
}

TEST_F(NativeFileSystemTest, ExistenceCountsFilesAndFolders)
{
    dir.write("a.txt", "abc");
    fs->CreateDirectory("folder");
    EXPECT_TRUE(fs->FileExists("a.txt"));
    EXPECT_TRUE(fs->FileExists("folder"));
    // An empty name leaves just the prefix, which is the root folder itself.
    EXPECT_TRUE(fs->FileExists(""));
    EXPECT_FALSE(fs->FileExists("b.txt"));
}

TEST_F(NativeFileSystemTest, FileInfoOfFilesAndFolders)
{
    dir.write("five.bin", "12345");
    // 1970-01-01 00:00:01.5 written, 1980-01-01 accessed: exact conversions to file times.
    struct timespec times[2] = {{315532800, 0}, {1, 500000000}};
    // The first element of the array is the access time and the second the write time, the order
    // utimensat expects. Setting different values shows up a reader that swaps them.
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "five.bin").c_str(), times, 0), 0);
    FileInfo info = fs->GetFileInfo("five.bin");
    EXPECT_EQ(text(info.Name), "five.bin");
    EXPECT_EQ(info.Size, 5u);
    EXPECT_EQ(info.Flags, 0u);
    // Written out as a literal so that this check does not depend on the fileTime helper.
    EXPECT_EQ(info.LastWriteTime, 116444736015000000ULL);
    EXPECT_EQ(info.LastAccessTime, fileTime(315532800, 0));
    // Creation is now (or the last status change, where the file system keeps no birth time).
    const uint64_t now = fileTime(std::time(nullptr), 0);
    // The times are unsigned, so the smaller is taken from the larger to avoid wrapping. The
    // tolerance is 600 seconds, ten minutes, in ticks.
    EXPECT_LT(std::max(info.CreationTime, now) - std::min(info.CreationTime, now), 600ULL * 10000000ULL);

    // Mode 0444 has no write bit for anyone, which must show as the read-only flag and nothing
    // else.
    ASSERT_EQ(chmod((dir / "five.bin").c_str(), 0444), 0);
    EXPECT_EQ(fs->GetFileInfo("five.bin").Flags, static_cast<uint32_t>(FileInfo::FlagReadOnly));

    fs->CreateDirectory("sub");
    EXPECT_EQ(fs->GetFileInfo("sub").Flags, static_cast<uint32_t>(FileInfo::FlagDirectory));

    Exception e = raised<FileNotFoundException>([&] { fs->GetFileInfo("sub/none.txt"); });
    // The message holds the name as the caller gave it, whereas a failed OpenFile reports the full
    // path.
    EXPECT_EQ(text(e.GetMessage()), "File not found: sub/none.txt");
    EXPECT_EQ(text(e.GetFunction()), "Quor::NativeFileSystem::GetFileInfo");
}

TEST_F(NativeFileSystemTest, ListsFoldersWithTheirDotEntries)
{
    dir.write("a.txt", "abc");
    fs->CreateDirectory("sub");
    dir.write("sub/inner.bin", "12345678");

    Array<FileInfo> root;
    fs->GetFiles("", root);
    // The order of directory entries is not defined, so they are looked up by name.
    std::map<std::string, FileInfo> byName;
    for (const FileInfo& f : root)
        byName[text(f.Name)] = f;
    // The two dot entries, a.txt and sub. The file inside sub is not counted, as the listing does
    // not descend.
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_TRUE(byName.count(".") && byName.count(".."));
    EXPECT_EQ(byName["a.txt"].Size, 3u);
    EXPECT_EQ(byName["a.txt"].Flags, 0u);
    EXPECT_EQ(byName["sub"].Flags, static_cast<uint32_t>(FileInfo::FlagDirectory));
    EXPECT_EQ(byName["."].Flags, static_cast<uint32_t>(FileInfo::FlagDirectory));

    // Entries are appended to what the list already holds.
    Array<FileInfo> sub;
    // This blank entry plus ".", ".." and inner.bin make the four expected below; a listing that
    // cleared the array first would give three.
    sub.Add(FileInfo());
    fs->GetFiles("sub", sub);
    ASSERT_EQ(sub.Count(), 4);
    bool found = false;
    for (const FileInfo& f : sub)
        if (text(f.Name) == "inner.bin")
            found = f.Size == 8 && f.LastWriteTime > 0;
    EXPECT_TRUE(found);

    Array<FileInfo> none;
    // A folder that does not exist yields no entries and raises nothing, unlike GetFileInfo on a
    // missing name.
    fs->GetFiles("absent", none);
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(NativeFileSystemTest, DeletingAndMovingAreNotSupported)
{
    // The expected names belong to the base class although the calls go through NativeFileSystem,
    // so these four must end in the inherited versions. Nothing called x exists, yet the error is
    // about support and not about a missing file.
    std::pair<const char*, std::function<void()>> ops[] = {
        {"Quor::FileSystem::DeleteDirectory", [&] { fs->DeleteDirectory("x"); }},
        {"Quor::FileSystem::DeleteFile", [&] { fs->DeleteFile("x"); }},
        {"Quor::FileSystem::MoveDirectory", [&] { fs->MoveDirectory("x", "y"); }},
        {"Quor::FileSystem::MoveFile", [&] { fs->MoveFile("x", "y"); }},
    };
    for (auto& op : ops) {
        Exception e = raised<NotSupportedException>(op.second);
        EXPECT_EQ(text(e.GetMessage()), std::string("Not supported: ") + op.first);
        EXPECT_EQ(text(e.GetFunction()), op.first);
    }
}

TEST(FileSystem, BaseSupportsOnlyOpening)
{
    // Overrides OpenFile and nothing else, so the calls below reach the base class.
    struct OpenOnly : FileSystem {
        Stream* OpenFile(const String&, FileMode) override { return new Stream(); }
    };
    Local<OpenOnly> fs(new OpenOnly());
    Array<FileInfo> list;
    std::pair<const char*, std::function<void()>> ops[] = {
        {"Quor::FileSystem::CreateDirectory", [&] { fs->CreateDirectory("x"); }},
        {"Quor::FileSystem::FileExists", [&] { fs->FileExists("x"); }},
        {"Quor::FileSystem::GetFileInfo", [&] { fs->GetFileInfo("x"); }},
        {"Quor::FileSystem::GetFiles", [&] { fs->GetFiles("", list); }},
    };
    for (auto& op : ops) {
        Exception e = raised<NotSupportedException>(op.second);
        EXPECT_EQ(text(e.GetMessage()), std::string("Not supported: ") + op.first);
    }
}
