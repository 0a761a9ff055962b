#pragma once
// The offline renderer's command line: its options, their help text and the parser.

#include <string>
#include <utility>
#include <vector>

namespace Nimbra {

struct RenderOptions {
    enum Kind { Video, Png };
    Kind Output = Video;
    std::string Path = "nimbra.mp4";  // the MP4 file, or the PNG folder
    double Fps = 60.0;
    double From = 0.0;                // first frame's music time
    bool HasTo = false;
    double To = 0.0;                  // frames before this time (default: to the end)
    std::vector<double> At;           // single frames at these music times (PNG only)
    // Every frame before the first written one is run without drawing, so each frame
    // is the one a whole run gives (ranges unless --fresh; --at with --exact).
    bool Exact = true;
    int Warmup = 0;                   // frames rendered, not written, before each time of At (not exact)
    bool DriverWarmUp = true;         // the demo draws every part once at start-up (Demo::WarmUp)
    bool AntiAlias = true;            // edge anti-aliasing in the final pass
    double SceneScale = 1.0;          // the scene's internal resolution (Demo::SetSceneScale)
    int Width = 1280, Height = 720;
    std::vector<std::pair<std::string, float>> Tracks;  // sync tracks held at a value
    bool HasCamera = false;
    float Camera[7] = {};             // x, y, z, yaw, pitch, roll, fov for every path
    std::string RunDir = ".";         // the folder with cache/, syncdata/ and music.mp3
    std::string Ffmpeg = "ffmpeg";
    int Crf = 18;
    // --chunk I[,J...]/N: the listed parts (1 to N) of N equal parts of the range, each
    // written into the folder Path as its own segment (or as PNG frames).
    int ChunkCount = 0;
    std::vector<int> Chunks;
    std::string Join;                 // --join DIR: the segments of DIR joined into Path
    int Jobs = 0;                     // processes for a range (0: chosen for the range and machine)
    int ChunkFrames = 300;            // frames per part when --jobs divides a range
    bool Force = false;               // segments and joined videos may overwrite files
    int ProgressFd = -1;              // written frames reported on this descriptor (for --jobs)
    bool Quiet = false;
    bool Help = false;
};

// The command line help.
std::string RenderUsage();

// Reads the options (without the program name). Raises Quor::Exception naming the
// offending option for anything it does not accept.
RenderOptions ParseRenderOptions(const std::vector<std::string>& args);

// The most parts --chunk divides a range into.
constexpr int MaxChunkCount = 9999;

// Reads "I/N" or "I,J,.../N" (decimal digits only, each I from 1 to N, none twice, N
// at most MaxChunkCount) into the sorted list and the count; raises naming the text.
void ParseChunkSpec(const std::string& text, std::vector<int>& chunks, int& count);

// Splits text at each separator: an empty text gives no items, a trailing separator
// an empty last item.
std::vector<std::string> SplitList(const std::string& text, char separator);

} // namespace Nimbra
