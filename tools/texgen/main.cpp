// texgen: generates the production's textures from parameter files.
//
//   texgen [--threads N] [--panorama] -o OUTPUT_DIR FILE.tex...
//
// Each parameter file "<name>.tex" produces "<name>" (for example "floor.jpg.tex" makes
// "floor.jpg") in the output folder. Files are written under a temporary name and renamed,
// so a failed run never leaves a partial texture. --panorama also writes
// "<name>.panorama.png" for cube strips, to look at the sky.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "encode.h"
#include "generators.h"

namespace {

void WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw Texgen::Error("cannot write " + temp);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            throw Texgen::Error("cannot write " + temp);
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        throw Texgen::Error("cannot rename " + temp + " to " + path);
    }
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Usage()
{
    std::fprintf(stderr, "usage: texgen [--threads N] [--panorama] -o OUTPUT_DIR FILE.tex...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Texgen::Options options;
    std::string outDir;
    bool panorama = false;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) {
            outDir = argv[++i];
        } else if (a == "--threads" && i + 1 < argc) {
            char* end = nullptr;
            long t = std::strtol(argv[++i], &end, 10);
            if (!end || *end || t < 0 || t > 256)
                return Usage();
            options.threads = static_cast<int>(t);
        } else if (a == "--panorama") {
            panorama = true;
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            inputs.push_back(a);
        }
    }
    if (outDir.empty() || inputs.empty())
        return Usage();
    try {
        for (const std::string& input : inputs) {
            std::string name = BaseName(input);
            if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".tex") != 0)
                throw Texgen::Error(input + ": parameter files are named <texture>.tex");
            name.resize(name.size() - 4);
            Texgen::Params params = Texgen::Params::Load(input);
            Texgen::Image image;
            Texgen::EncodedFile file = Texgen::GenerateTexture(name, params, options, panorama ? &image : nullptr);
            WriteAtomically(outDir + "/" + file.name, file.bytes);
            if (panorama && image.width == 6 * image.height)
                WriteAtomically(outDir + "/" + file.name + ".panorama.png",
                                Texgen::EncodePng(Texgen::CubePanorama(image, 2048), false));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "texgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
