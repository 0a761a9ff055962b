/*
 * Moves the process into the renderer's working directory for the lifetime of a RunFolder and back
 * afterwards. With overrides, that directory is a temporary one made of links, in which the
 * overridden files are written anew. The current directory is process-wide, so relative paths
 * given by the user must be resolved before construction.
 */
#include "app/runfolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/fail.h"
#include "app/trackoverrides.h"
#include "ostra/globals.h"

namespace fs = std::filesystem;

namespace Nimbra {

RunFolder::RunFolder(const RenderOptions& o)
{
    mPrevious = fs::current_path().string();
    // Absolute, because the links made below lie in another folder.
    const fs::path run = fs::absolute(o.RunDir);
    if (!fs::is_directory(run))
        fail("The run folder " + o.RunDir + " does not exist");
    if (o.Tracks.empty() && !o.HasCamera) {
        fs::current_path(run);
        return;
    }
    char pattern[] = "/tmp/nimbra-render-XXXXXX";
    if (!mkdtemp(pattern))
        fail(std::string("Can not create a temporary folder: ") + std::strerror(errno));
    mTemporary = pattern;
    const fs::path tmp(mTemporary);
    std::error_code ec;
    for (const char* name : {"cache", "music.mp3"})
        if (fs::exists(run / name))
            fs::create_symlink(run / name, tmp / name, ec);
    fs::create_directory(tmp / "syncdata");
    if (fs::is_directory(run / "syncdata"))
        for (const fs::directory_entry& e : fs::directory_iterator(run / "syncdata"))
            fs::create_symlink(e.path(), tmp / "syncdata" / e.path().filename(), ec);
    for (const auto& [name, value] : o.Tracks) {
        const fs::path file = tmp / "syncdata" / ("_" + name + ".track");
        // Removes the link first: writing through it would change the run folder's own file.
        fs::remove(file, ec);
        WriteConstantTrack(file.string(), value);
    }
    if (o.HasCamera) {
        for (int i = 0; i < Ostra::CameraPathCount; ++i) {
            const fs::path file = tmp / "syncdata" / (std::to_string(i) + ".democam");
            fs::remove(file, ec);
            WriteConstantCamera(file.string(), o.Camera);
        }
    }
    fs::current_path(tmp);
}

RunFolder::~RunFolder()
{
    std::error_code ec;
    // Leaves the folder before deleting it. remove_all deletes the links, not their targets.
    fs::current_path(mPrevious, ec);
    if (!mTemporary.empty())
        fs::remove_all(mTemporary, ec);
}

} // namespace Nimbra
