#pragma once
// Helpers of the tests that run the offline renderer: the program, the content
// folder, scratch folders and the files and videos it writes.

#include "process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef NIMBRA_RUN_DIR_PATH
#error "NIMBRA_RUN_DIR_PATH must name the content folder"
#endif
#ifndef NIMBRA_RENDER_PATH
#error "NIMBRA_RENDER_PATH must name nimbra-render"
#endif

namespace OfflineRuns {

namespace fs = std::filesystem;
using TestSupport::Outcome;
using TestSupport::run;

inline std::string renderer()
{
    return NIMBRA_RENDER_PATH;
}

inline std::string runDir()
{
    return fs::absolute(NIMBRA_RUN_DIR_PATH).string();
}

inline bool contentBuilt()
{
    return fs::exists(fs::path(runDir()) / "music.mp3") &&
           fs::exists(fs::path(runDir()) / "cache" / "postproc2.hlsl.compiled");
}

inline bool haveFfmpeg()
{
    return run("command -v ffmpeg && command -v ffprobe").status == 0;
}

// A word for the shell: in single quotes, each quote in it closed, escaped and reopened.
inline std::string shellQuoted(const std::string& text)
{
    std::string word = "'";
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

inline std::string shellQuoted(const fs::path& p)
{
    return shellQuoted(p.string());
}

inline std::string shellQuoted(const char* text)
{
    return shellQuoted(std::string(text));
}

// The renderer with the content folder, quiet, at 320 x 180, and the given options.
inline std::string render(const std::string& options)
{
    return shellQuoted(renderer()) + " -q --run-dir " + shellQuoted(runDir()) + " --size 320x180 " + options;
}

inline std::vector<uint8_t> readFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A fresh folder below the test program's own folder in the working directory.
inline fs::path scratch(const std::string& root, const std::string& name)
{
    const fs::path p = fs::absolute(root) / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// The frames of a video decoded to raw YUV 4:2:0, the number of frames beside.
struct Decoded {
    int status = -1;
    std::string pixels;
    std::string messages;
};

inline Decoded decode(const fs::path& video)
{
    Decoded d;
    const fs::path raw = fs::path(video.string() + ".yuv");
    const Outcome r = run("ffmpeg -v error -nostdin -y -i " + shellQuoted(video) +
                          " -map 0:v:0 -f rawvideo -pix_fmt yuv420p " + shellQuoted(raw));
    d.status = r.status;
    d.messages = r.output;
    const std::vector<uint8_t> bytes = readFile(raw);
    d.pixels.assign(bytes.begin(), bytes.end());
    fs::remove(raw);
    return d;
}

// "codec,frames" lines of a video's streams, as ffprobe counts them.
inline std::string streams(const fs::path& video)
{
    return run("ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of csv=p=0 " +
               shellQuoted(video))
        .output;
}

} // namespace OfflineRuns
