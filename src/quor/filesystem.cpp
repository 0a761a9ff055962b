#include "quor/filesystem.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quor {

void FileSystem::CreateDirectory(const String&)
{
    QUOR_THROW(NotSupportedException, "Quor::FileSystem::CreateDirectory");
}

void FileSystem::DeleteDirectory(const String&)
{
    QUOR_THROW(NotSupportedException, "Quor::FileSystem::DeleteDirectory");
}

void FileSystem::DeleteFile(const String&)
{
    QUOR_THROW(NotSupportedException, "Quor::FileSystem::DeleteFile");
}

void FileSystem::MoveDirectory(const String&, const String&)
{
    QUOR_THROW(NotSupportedException, "Quor::FileSystem::MoveDirectory");
}

void FileSystem::MoveFile(const String&, const String&)
{
    QUOR_THROW(NotSupportedException, "Quor::FileSystem::MoveFile");
}

bool FileSystem::FileExists(const String&)
{
    QUOR_THROW(NotSupportedException, "Quor::FileSystem::FileExists");
}

FileInfo FileSystem::GetFileInfo(const String&)
{
    QUOR_THROW(NotSupportedException, "Quor::FileSystem::GetFileInfo");
}

void FileSystem::GetFiles(const String&, Array<FileInfo>&)
{
    QUOR_THROW(NotSupportedException, "Quor::FileSystem::GetFiles");
}

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
const long long kEpochDifference = 11644473600LL;

uint64_t toFileTime(long long seconds, long long nanoseconds)
{
    long long s = seconds + kEpochDifference;
    if (s < 0)
        return 0;
    return static_cast<uint64_t>(s) * 10000000ULL + static_cast<uint64_t>(nanoseconds / 100);
}

// Fills size, flags and times of info from the entry at path (relative to dirFd),
// following symbolic links. Returns false when the entry cannot be examined.
bool fillInfo(int dirFd, const char* path, FileInfo& info)
{
    struct statx sx;
    if (statx(dirFd, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    info.Size = sx.stx_size;
    info.Flags = 0;
    // Read-only: nobody may write it, as the read-only attribute says.
    if ((sx.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        info.Flags |= FileInfo::FlagReadOnly;
    if (S_ISDIR(sx.stx_mode))
        info.Flags |= FileInfo::FlagDirectory;
    // File systems without a birth time report the last status change instead.
    const struct statx_timestamp& created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
    info.CreationTime = toFileTime(created.tv_sec, created.tv_nsec);
    info.LastAccessTime = toFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    info.LastWriteTime = toFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    return true;
}

bool isDirectory(const NarrowString& path)
{
    struct stat st;
    return stat(path.GetData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

NativeFileSystem::NativeFileSystem(const String& root) : mPrefix(root + "/") {}

Stream* NativeFileSystem::OpenFile(const String& name, FileMode mode)
{
    return new File(NarrowString(mPrefix + name), mode);
}

void NativeFileSystem::CreateDirectory(const String& name)
{
    NarrowString path(mPrefix + name);
    if (mkdir(path.GetData(), 0777) == 0)
        return;
    // Only an existing folder counts as success, not a file of that name.
    if (errno == EEXIST && isDirectory(path))
        return;
    QUOR_THROW(Exception, String("Couldn't create directory: ") + mPrefix + name);
}

bool NativeFileSystem::FileExists(const String& name)
{
    NarrowString path(mPrefix + name);
    struct stat st;
    return stat(path.GetData(), &st) == 0;
}

FileInfo NativeFileSystem::GetFileInfo(const String& name)
{
    NarrowString path(mPrefix + name);
    FileInfo info;
    if (!fillInfo(AT_FDCWD, path.GetData(), info))
        QUOR_THROW(FileNotFoundException, name);
    info.Name = name;
    return info;
}

void NativeFileSystem::GetFiles(const String& folder, Array<FileInfo>& list)
{
    NarrowString path(folder.IsEmpty() ? mPrefix : mPrefix + folder);
    DIR* dir = opendir(path.GetData());
    if (!dir)
        return;
    int fd = dirfd(dir);
    while (struct dirent* entry = readdir(dir)) {
        FileInfo info;
        info.Name = String(entry->d_name);
        // An entry that vanished or is a dangling link keeps zero size and times.
        if (!fillInfo(fd, entry->d_name, info) && entry->d_type == DT_DIR)
            info.Flags = FileInfo::FlagDirectory;
        list.Add(info);
    }
    closedir(dir);
}

} // namespace Quor
