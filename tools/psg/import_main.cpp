// nimbra-psg-import: a model from a common 3D format into a PSG scene.
//
//   nimbra-psg-import SOURCE -o NAME.psg [--scale S] [--up y|z] [--flip-winding] [--merge]
//   nimbra-psg-import SOURCE --list [same options]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "psg/import.h"

namespace {

// Turns a command line into one import: the arguments are parsed into a source path, an output
// path and a set of options, which are checked before any model is read. PsgImport::Import then
// builds the whole result in memory, and PsgImport::WriteOutputs puts it on disk only when an
// output was named. The exit status is 0 for success or help, 1 when importing or writing throws,
// and 2 for a bad command line.
const char* const kUsage =
    "usage: nimbra-psg-import SOURCE -o NAME.psg [options]\n"
    "       nimbra-psg-import SOURCE --list [options]\n"
    "Reads a glTF 2.0 (.gltf, .glb), COLLADA (.dae), FBX, OBJ, PLY or STL model and writes a PSG\n"
    "scene the engine loads; base-colour textures (JPEG, PNG) are copied next to it.\n"
    "  -o FILE          the scene to write (NAME.psg; textures become NAME.<texture>)\n"
    "  --list           print what the model holds and what is written (without -o: nothing)\n"
    "  --scale S        multiply every length by S (> 0; default 1)\n"
    "  --up y|z         the model's up axis (default: the file's, else y)\n"
    "  --flip-winding   reverse every triangle (for models whose faces come out inside out)\n"
    "  --merge          one mesh and one drawable with every node transform baked in\n"
    "                   (what the production's effects draw)\n";

// Returns the exit status, so a parse error can be reported and end main in one return statement.
int usage(const std::string& why)
{
    std::fprintf(stderr, "nimbra-psg-import: %s\n%s", why.c_str(), kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string source, output;
    bool list = false;
    PsgImport::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Advances the loop's own i, so the value is not parsed again as an option. It is taken
        // whatever it looks like: "-o --list" names an output called "--list".
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "-o") {
            if (!value(output))
                return usage("-o needs a file name");
        } else if (a == "--list") {
            list = true;
        } else if (a == "--scale") {
            if (!value(v))
                return usage("--scale needs a number");
            char* end = nullptr;
            options.Scale = std::strtod(v.c_str(), &end);
            // The end pointer catches trailing text: "2x" stops at the x. "inf" and "nan" do
            // parse, so they need the isfinite test.
            if (v.empty() || *end || !std::isfinite(options.Scale) || !(options.Scale > 0))
                return usage("--scale needs a positive number, not \"" + v + "\"");
        } else if (a == "--up") {
            if (!value(v) || (v != "y" && v != "z"))
                return usage("--up takes y or z");
            options.Up = v[0];
        } else if (a == "--flip-winding") {
            options.FlipWinding = true;
        } else if (a == "--merge") {
            options.Merge = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            // A lone "-" does not come here; it is taken as a source name.
            return usage("unknown option " + a);
        } else if (source.empty()) {
            source = a;
        } else {
            return usage("more than one source file");
        }
    }
    if (source.empty())
        return usage("no source file");
    if (output.empty() && !list)
        return usage("no output file (-o NAME.psg) and no --list");

    // Texture names start with this. "-o out/ship.psg" gives "ship"; listing "ship.glb" without -o
    // gives "ship.glb", as only ".psg" is cut.
    std::string name = output.empty() ? std::filesystem::path(source).filename().string()
                                      : std::filesystem::path(output).filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".psg") == 0)
        name.resize(name.size() - 4);
    try {
        PsgImport::Result result = PsgImport::Import(source, name, options);
        if (list) {
            std::fputs(result.Listing.c_str(), stdout);
            if (output.empty())
                return 0;
        }
        // The output is not empty here: parsing requires -o or --list, and a bare --list has
        // returned.
        PsgImport::WriteOutputs(result, output);
        if (!list) {
            for (const std::string& n : result.Notes)
                std::fprintf(stderr, "nimbra-psg-import: %s: not kept: %s\n", source.c_str(), n.c_str());
            std::printf("%s: %zu drawable(s), %zu vertices, %zu triangles, %zu texture(s)\n", output.c_str(),
                        result.Scene.Drawables().size(), result.Vertices, result.Triangles, result.Textures.size());
        }
        return 0;
    } catch (const PsgImport::ImportError& e) {
        // An ImportError message already names the file, so no source is added. This handler must
        // stay ahead of the std::exception one, which would also match it.
        std::fprintf(stderr, "nimbra-psg-import: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nimbra-psg-import: %s: %s\n", source.c_str(), e.what());
    }
    return 1;
}
