/*
 * Converts timeline keys to and from bytes and puts the bytes on disk. The encoders build a whole
 * file in memory from the small put helpers, and WriteFileAtomically then replaces the target in
 * one rename, so a reader never meets a half-written file. ReadTrackFile goes the other way,
 * record by record, and keeps the whole keys it got when the file ends early.
 */
#include "ostra/sync/syncfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Sync {
namespace {
void put32(std::vector<unsigned char>& out, uint32_t v)
{
    // Shifting gives little-endian bytes on any host: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void putFloat(std::vector<unsigned char>& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(out, bits);
}

void putDouble(std::vector<unsigned char>& out, double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    // The low half goes first, so all eight bytes together are little-endian.
    put32(out, static_cast<uint32_t>(bits));
    put32(out, static_cast<uint32_t>(bits >> 32));
}

uint32_t get32(const unsigned char* p)
{
    // Each byte is widened to unsigned before its shift; a promoted int could run into the sign
    // bit at 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

std::vector<unsigned char> EncodeTrack(const std::vector<TrackFileKey>& keys)
{
    std::vector<unsigned char> out;
    // Four bytes of count and 4 + 4 + 1 per key: two keys take 22 bytes.
    out.reserve(4 + 9 * keys.size());
    put32(out, static_cast<uint32_t>(keys.size()));
    for (const TrackFileKey& k : keys) {
        put32(out, k.row);
        putFloat(out, k.value);
        out.push_back(static_cast<unsigned char>(k.type));
    }
    return out;
}

TrackFileResult ReadTrackFile(const std::string& path, std::vector<TrackFileKey>& keys)
{
    keys.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return TrackFileResult::Missing;
    // Only a loop that reaches the announced count changes this, so a count of 0 is Complete and a
    // cut header stays Short.
    TrackFileResult result = TrackFileResult::Short;
    unsigned char header[4];
    if (std::fread(header, 1, 4, f) == 4) {
        const uint32_t count = get32(header);
        uint32_t i = 0;
        // Bounded by the file's contents: the first short read ends the loop.
        for (; i < count; ++i) {
            unsigned char record[9];
            if (std::fread(record, 1, 9, f) != 9)
                break;
            TrackFileKey key;
            key.row = get32(record);
            const uint32_t bits = get32(record + 4);
            std::memcpy(&key.value, &bits, sizeof key.value);
            key.type = static_cast<int8_t>(record[8]);
            keys.push_back(key);
        }
        if (i == count)
            result = TrackFileResult::Complete;
    }
    std::fclose(f);
    return result;
}

std::string TrackFileName(const std::string& folder, const std::string& trackName)
{
    std::string out = folder;
    // An empty folder gets no slash, which would make the path start at the root directory.
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out + "_" + trackName + ".track";
}

std::vector<unsigned char> EncodeDemoCam(const std::vector<DemoCamFileKey>& keys)
{
    std::vector<unsigned char> out;
    // The header is 7 + 4 bytes; a key is 8 + 1 + 28 + 28 = 65.
    out.reserve(11 + 65 * keys.size());
    static const char magic[7] = {'D', 'E', 'M', 'O', 'C', 'A', 'M'};
    out.insert(out.end(), magic, magic + 7);
    put32(out, static_cast<uint32_t>(keys.size()));
    for (const DemoCamFileKey& k : keys) {
        putDouble(out, k.time);
        out.push_back(static_cast<unsigned char>(k.interpolation));
        for (float v : k.arrival)
            putFloat(out, v);
        for (float v : k.departure)
            putFloat(out, v);
    }
    return out;
}

bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error)
{
    // The temporary file is made next to path, so the rename stays within one file system.
    std::string temporary = path + ".XXXXXX";
    // mkstemp overwrites the X characters with the name it chose, so it needs the string's own
    // writable buffer.
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        error = path + ": cannot write the file (" + std::strerror(errno) + ")";
        return false;
    }
    bool ok = true;
    int failure = 0;
    size_t done = 0;
    // write may take only part of the data, so each round continues from done.
    while (ok && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so EIO is reported for it.
            failure = n < 0 ? errno : EIO;
            ok = false;
        } else
            done += static_cast<size_t>(n);
    }
    // mkstemp makes the file private; give it the mode a new file would have.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives the
    // file mode 0644.
    umask(mask);
    if (ok && fchmod(fd, 0666 & ~mask) != 0)
        failure = errno, ok = false;
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    if (ok && fsync(fd) != 0)
        failure = errno, ok = false;
    // Closed after a failure too, but then the earlier error is the one kept.
    if (close(fd) != 0 && ok)
        failure = errno, ok = false;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0)
        failure = errno, ok = false;
    if (!ok) {
        std::remove(temporary.c_str());
        error = path + ": cannot write the file (" + std::strerror(failure) + ")";
    }
    return ok;
}

bool WriteTrackFile(const std::string& path, const std::vector<TrackFileKey>& keys, std::string& error)
{
    return WriteFileAtomically(path, EncodeTrack(keys), error);
}

bool WriteDemoCamFile(const std::string& path, const std::vector<DemoCamFileKey>& keys, std::string& error)
{
    return WriteFileAtomically(path, EncodeDemoCam(keys), error);
}
} // namespace Sync
