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
    int Warmup = 0;                   // frames rendered, not written, before each time of At
    bool DriverWarmUp = true;         // the demo draws every part once at start-up (Demo::WarmUp)
    int Width = 1280, Height = 720;
    std::vector<std::pair<std::string, float>> Tracks;  // sync tracks held at a value
    bool HasCamera = false;
    float Camera[7] = {};             // x, y, z, yaw, pitch, roll, fov for every path
    std::string RunDir = ".";         // the folder with cache/, syncdata/ and music.mp3
    std::string Ffmpeg = "ffmpeg";
    int Crf = 18;
    bool Quiet = false;
    bool Help = false;
};

// The command line help.
std::string RenderUsage();

// Reads the options (without the program name). Raises Quor::Exception naming the
// offending option for anything it does not accept.
RenderOptions ParseRenderOptions(const std::vector<std::string>& args);

// Splits text at each separator: an empty text gives no items, a trailing separator
// an empty last item.
std::vector<std::string> SplitList(const std::string& text, char separator);

} // namespace Nimbra
