// Generates every PSG scene of the production (and the mechanical object's baked occlusion
// map) from the descriptions in a folder.
//
//   scenegen --scenes DIR --fonts DIR --out DIR [--preview DIR] [--threads N]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "image.h"
#include "preview.h"
#include "scenes.h"

namespace fs = std::filesystem;
using namespace SceneGen;

namespace {

// Binary mode passes the bytes through unchanged, so a file with CRLF line ends keeps its carriage
// returns; the scene parser treats those as blank space.
std::string readFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Writes next to the target and renames, so a failed run leaves no half-written file.
void replaceFile(const fs::path& target, const std::vector<uint8_t>& bytes)
{
    fs::path tmp = target;
    tmp += ".tmp";
    {
        // The inner block closes the stream before the rename, so the file is no longer open when
        // it takes the target's name.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f)
            throw std::runtime_error("cannot write " + tmp.string());
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f)
            throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, target);
}

// Stops at the first error by letting the exception reach main; scenes finished before it keep
// their new files, and later ones are not built.
int run(int argc, char** argv)
{
    std::string scenes, fonts, out, preview;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference and steps it, so the loop does not read the value as an option:
        // with --out at i = 1 it returns argv[2] and leaves i at 2, and the loop goes on at 3.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error("missing value after " + a);
            return argv[++i];
        };
        if (a == "--scenes")
            scenes = value();
        else if (a == "--fonts")
            fonts = value();
        else if (a == "--out")
            out = value();
        else if (a == "--preview")
            preview = value();
        else if (a == "--threads")
            threads = std::stoi(value());
        else
            throw std::runtime_error("unknown argument " + a);
    }
    if (scenes.empty() || fonts.empty() || out.empty())
        throw std::runtime_error("usage: scenegen --scenes DIR --fonts DIR --out DIR [--preview DIR] [--threads N]");
    fs::create_directories(out);
    if (!preview.empty())
        fs::create_directories(preview);

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(scenes))
        if (e.is_regular_file() && e.path().extension() == ".scene")
            files.push_back(e.path());
    // directory_iterator gives no fixed order; sorting makes the build order, the printed list and
    // the scene an error stops at the same from run to run.
    std::sort(files.begin(), files.end());
    if (files.empty())
        throw std::runtime_error("no .scene files in " + scenes);

    for (const fs::path& file : files) {
        SceneDescription d = ParseSceneDescription(readFile(file), file.filename().string());
        BuiltScene built = BuildScene(d, fonts, threads);
        PsgWriter::Scene scene = SingleMeshScene(built.Mesh);
        // Both checks run before anything is written, so a faulty scene leaves its existing output
        // alone. Only the first problem is reported.
        std::vector<std::string> problems = scene.Check();
        for (const std::string& p : PsgWriter::CheckDrawableMesh(scene.Meshes()[0]))
            problems.push_back(p);
        if (!problems.empty())
            throw std::runtime_error(d.Name + ": " + problems[0]);
        replaceFile(fs::path(out) / (d.Name + ".psg"), scene.Write());
        if (built.HasTexture) {
            // WritePng opens its path directly, so the temporary name and rename of replaceFile
            // are repeated here for the texture.
            fs::path tex = fs::path(out) / d.Texture, tmp = tex;
            tmp += ".tmp";
            WritePng(tmp.string(), built.Texture);
            fs::rename(tmp, tex);
        }
        Vec3 lo, hi;
        built.Mesh.Bounds(lo, hi);
        std::printf("%-16s %6zu vertices %6zu triangles  bounds (%.1f %.1f %.1f)..(%.1f %.1f %.1f)  volume %.1f\n",
                    d.Name.c_str(), built.Mesh.Vertices.size(), built.Mesh.Indices.size() / 3, lo.x, lo.y, lo.z, hi.x,
                    hi.y, hi.z, SignedVolume(built.Mesh));

        if (!preview.empty()) {
            int k = 0;
            for (const Vec3& dir : d.PreviewDirections) {
                // The 16:9 aspect matches the 960 by 540 picture rendered below.
                PreviewCamera cam = FrameModel(built.Mesh, dir, 16.0f / 9.0f);
                // A box is meant to be seen from its middle, so the eye moves to the origin and
                // looks along dir. Up and Near stay as FrameModel set them for the same direction.
                if (d.Type == "box") {
                    cam.Eye = Vec3(0, 0, 0);
                    cam.Target = dir;
                    cam.FovDegrees = 70;
                }
                PreviewOptions opt;
                if (built.HasTexture)
                    opt.Texture = &built.Texture;
                WritePng((fs::path(preview) / (d.Name + "." + std::to_string(k++) + ".png")).string(),
                         RenderPreview(built.Mesh, cam, 960, 540, opt));
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scenegen: %s\n", e.what());
        return 1;
    }
}
