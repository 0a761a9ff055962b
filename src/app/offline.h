#pragma once
// The offline renderer: the production run headless at a fixed frame rate with an
// exact music clock, every frame read back and written as PNG files or piped to
// ffmpeg for an MP4 with the music. Every clock the production reads advances by
// exactly one frame per frame, so a run always gives the same frames.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/enginehost.h"
#include "app/entry.h"

namespace Nimbra {

class Demo;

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
    bool AntiAlias = true;            // edge anti-aliasing in the final pass
    double SceneScale = 1.0;          // the scene's internal resolution (Demo::SetSceneScale)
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

struct ScheduledFrame {
    double Time;  // music seconds
    bool Write;   // written to the output (warm-up frames are not)
    int Number;   // frame number of a range, or the index into At
};

// The frames to render, in order of music time. A range runs from From in steps of
// one frame until To (exclusive) or, without To, like the production: through the
// first frame past its end time. Times of At are sorted, each preceded by its
// warm-up frames that come after the previous frame.
std::vector<ScheduledFrame> ScheduleFrames(const RenderOptions& options);

// The file name of a written frame: "frame_000123.png" in a range, "at_12.500.png"
// for a time of At.
std::string FrameFileName(const RenderOptions& options, const ScheduledFrame& frame);

// Receives the written frames (RGBA8, rows top first).
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void Write(const ScheduledFrame& frame, const uint8_t* rgba, int width, int height) = 0;
    // Called once after the last frame.
    virtual void Finish() {}
};

// Writes each frame as an RGB PNG into a folder (created when missing).
class PngSink : public FrameSink {
public:
    PngSink(const RenderOptions& options);
    void Write(const ScheduledFrame& frame, const uint8_t* rgba, int width, int height) override;

private:
    RenderOptions mOptions;
};

// Writes an RGBA8 image as an RGB PNG; raises Quor::Exception on failure.
void WritePng(const std::string& path, const uint8_t* rgba, int width, int height);

// Pipes raw frames to ffmpeg, which encodes H.264 and muxes the music (from the
// range's start) into an MP4. Raises when ffmpeg cannot be found or started, when
// it exits while receiving frames, or when it ends with a failure.
class VideoSink : public FrameSink {
public:
    VideoSink(const RenderOptions& options, const std::string& musicPath);
    ~VideoSink() override;
    void Write(const ScheduledFrame& frame, const uint8_t* rgba, int width, int height) override;
    void Finish() override;

    // The ffmpeg command line used.
    const std::vector<std::string>& GetCommand() const { return mCommand; }

private:
    int waitForExit();

    std::vector<std::string> mCommand;
    int mPipe = -1;
    int mPid = -1;
};

// Finds a program the way the shell does (a name with a slash is used as it is);
// empty when there is none.
std::string FindExecutable(const std::string& name);

// Prepares the working folder and enters it: the run folder itself, or, with track
// or camera overrides, a temporary folder that links cache/ and music.mp3 and holds
// a syncdata/ with the overridden files written in; removed again on destruction.
class RunFolder {
public:
    explicit RunFolder(const RenderOptions& options);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::string& GetTemporaryPath() const { return mTemporary; }

private:
    std::string mPrevious;
    std::string mTemporary;
};

// Writes a track file holding one value from row 0.
void WriteConstantTrack(const std::string& path, float value);
// Writes a camera path file with one key: position, rotation (yaw, pitch, roll), fov.
void WriteConstantCamera(const std::string& path, const float camera[7]);

// The frame loop's operations for an offline run: the schedule stands in for the
// music position, the window never closes, and the run ends ("Escape") when the
// schedule is done. Present reads the back buffer back into the sink.
class OfflineFrameHost : public EngineFrameHost {
public:
    OfflineFrameHost(Demo& demo, const RenderOptions& options, std::vector<ScheduledFrame> schedule, FrameSink& sink);

    bool IsEscapeHeld() override;
    bool IsWindowClosed() override { return false; }
    void UpdateMusic() override;
    double GetClock() override;
    void Render() override;
    void Present() override;
    void PumpMessages() override {}

    // The clock reading before the first frame: one frame before it.
    double GetStartClock() const;
    int GetRenderedCount() const { return mNext; }
    // The music time that Quor::GetTime reports (the current frame's).
    double GetWallTime() const { return mWallTime; }

private:
    void printProgress(bool last);

    Demo& mDemo;
    RenderOptions mOptions;
    std::vector<ScheduledFrame> mSchedule;
    FrameSink& mSink;
    size_t mNext = 0;
    double mWallTime = 0.0;
    std::vector<uint8_t> mPixels;
    double mStartReal = 0.0;
    double mLastPrint = -1.0;
    int mWritten = 0;
    bool mTerminal = false;
};

// The offline renderer's main routine.
int RenderMain(const Arguments& args);

} // namespace Nimbra
