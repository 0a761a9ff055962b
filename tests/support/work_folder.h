#pragma once
// A working folder of its own over the built content folder, for tests and benchmarks
// that play the production.

#include <filesystem>
#include <string>

namespace TestSupport {

// Makes dir afresh and enters it: cache/ links the content folder's cache (the whole
// folder, or, when omit is given, every file in it but that one, so the caller decides
// whether it exists), music.mp3 links its music and syncdata/ starts empty.
inline void EnterWorkFolder(const std::filesystem::path& run, const std::filesystem::path& dir,
                            const std::string& omit = "")
{
    namespace fs = std::filesystem;
    fs::remove_all(dir);
    fs::create_directories(dir / "syncdata");
    if (omit.empty()) {
        fs::create_directory_symlink(run / "cache", dir / "cache");
    } else {
        fs::create_directories(dir / "cache");
        for (const fs::directory_entry& e : fs::directory_iterator(run / "cache"))
            if (e.path().filename() != omit)
                fs::create_symlink(e.path(), dir / "cache" / e.path().filename());
    }
    fs::create_symlink(run / "music.mp3", dir / "music.mp3");
    fs::current_path(dir);
}

} // namespace TestSupport
