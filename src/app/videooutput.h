#pragma once
// Video output of the offline renderer: the frames piped to an ffmpeg process.

#include <cstdint>
#include <string>
#include <vector>

#include "app/framesink.h"
#include "app/renderoptions.h"

namespace Nimbra {

// Pipes raw frames to ffmpeg, which encodes H.264 and muxes the music (from the
// range's start) into an MP4. Raises when ffmpeg cannot be found or started, when
// it exits while receiving frames, or when it ends with a failure.
class VideoSink : public FrameSink {
public:
    VideoSink(const RenderOptions& options, const std::string& musicPath);
    // A video at path; without musicPath one without sound, with the comment tag (the
    // segments of --chunk).
    VideoSink(const RenderOptions& options, const std::string& path, const std::string& musicPath,
              const std::string& comment);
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

// The encoder's settings, the same for whole videos and for every segment.
std::vector<std::string> VideoEncoderArguments(const RenderOptions& options);

// Finds a program the way the shell does (a name with a slash is used as it is);
// empty when there is none.
std::string FindExecutable(const std::string& name);
// The ffprobe beside the ffmpeg of the options (from PATH when that is a bare name).
std::string FindFfprobe(const RenderOptions& options);

} // namespace Nimbra
