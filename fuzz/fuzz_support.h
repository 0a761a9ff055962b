#pragma once
// Shared by the fuzz targets: each input is written to a scratch file of the
// process's own, so the readers run on real files exactly as the program opens them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace fuzz {

inline std::string& scratchPath()
{
    static std::string path;
    return path;
}

// A folder of this process's own under TMPDIR (or /tmp), made on first use and
// removed with what it holds when the process exits.
inline const std::string& ScratchFolder()
{
    std::string& folder = scratchPath();
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nimbra-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchPath(), ignored);
        });
    }
    return folder;
}

// Writes the input to ScratchFolder()/name and returns the file's path.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = ScratchFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

} // namespace fuzz
