#pragma once
// File systems: where streams are opened by name.

#include <cstdint>

#include "quor/array.h"
#include "quor/file.h"
#include "quor/string.h"

namespace Quor {

// What the file system knows about one entry.
struct FileInfo {
    enum { FlagReadOnly = 1, FlagDirectory = 2 };

    String Name;
    uint64_t Size = 0;
    uint32_t Flags = 0;
    // 100-nanosecond units since 1601-01-01 (UTC).
    uint64_t CreationTime = 0;
    uint64_t LastAccessTime = 0;
    uint64_t LastWriteTime = 0;
};

// Every operation except OpenFile raises NotSupportedException naming itself
// unless an implementation overrides it.
class FileSystem : public Object {
public:
    // A new stream on the named file (one reference for the caller).
    virtual Stream* OpenFile(const String& name, FileMode mode) = 0;
    virtual void CreateDirectory(const String& name);
    virtual void DeleteDirectory(const String& name);
    virtual void DeleteFile(const String& name);
    virtual void MoveDirectory(const String& oldName, const String& newName);
    virtual void MoveFile(const String& oldName, const String& newName);
    virtual bool FileExists(const String& name);
    virtual FileInfo GetFileInfo(const String& name);
    // Appends one entry per item of folder ("" for the root) to list.
    virtual void GetFiles(const String& folder, Array<FileInfo>& list);
};

// Resolves names below a root folder of the native file system.
class NativeFileSystem : public FileSystem {
public:
    // The prefix is root followed by "/".
    explicit NativeFileSystem(const String& root);

    Stream* OpenFile(const String& name, FileMode mode) override;
    // Succeeds also when the folder already exists.
    void CreateDirectory(const String& name) override;
    // True for files and folders.
    bool FileExists(const String& name) override;
    FileInfo GetFileInfo(const String& name) override;
    // Includes "." and ".."; a folder that cannot be listed adds nothing.
    void GetFiles(const String& folder, Array<FileInfo>& list) override;

    const String& GetPrefix() const { return mPrefix; }

private:
    String mPrefix;
};

} // namespace Quor
