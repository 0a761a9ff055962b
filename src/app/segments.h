#pragma once
// The segments of a range divided into chunks (--chunk) and their joining (--join).
// Each chunk is an MP4 of its own, without sound, with the encoder settings of a whole
// video, named after its part and carrying in its comment tag which render and which
// frames it holds, so that a join can name a missing, damaged or foreign segment.

#include <memory>
#include <string>
#include <vector>

#include "app/frameschedule.h"
#include "app/framesink.h"
#include "app/renderoptions.h"

namespace Nimbra {

class VideoSink;

// "segment_0003.mp4", and the name it has while being written.
std::string SegmentFileName(int chunk);
std::string PartialSegmentFileName(int chunk);

// The identity of a divided render: a hash (16 hex digits) of everything that decides
// its frames and their encoding, the number of parts included.
std::string RenderJobId(const RenderOptions& options);

// What a segment says of itself.
struct SegmentInfo {
    int Chunk = 0, ChunkCount = 0;
    FrameRange Frames, Range; // its frames, and the whole range's
    double Fps = 0.0;
    int Width = 0, Height = 0;
    std::string Job;
};

// The comment tag of a chunk's segment, and its reading (false for any other text).
std::string SegmentComment(const RenderOptions& options, int chunk);
bool ParseSegmentComment(const std::string& text, SegmentInfo& info);

// Checks a segment file: readable to its end by ffprobe, an H.264 video of the frames
// its comment names, chunk of the file name and, with a job given, of that render.
// Raises "Damaged segment ..." or "Foreign segment ..." naming the file.
SegmentInfo ProbeSegment(const RenderOptions& options, const std::string& path, int chunk, const std::string& job = "");

// Writes the frames of each chunk of the schedule into folder/segment_NNNN.mp4 (the
// folder is created). A segment is written under its partial name and renamed when
// all its frames are in, so an interrupted or failed run leaves no segment that looks
// finished. Refuses, before anything is written, to replace an existing segment
// without options.Force.
class SegmentSink : public FrameSink {
public:
    SegmentSink(const RenderOptions& options, const std::string& folder);
    ~SegmentSink() override;
    void Write(const ScheduledFrame& frame, const uint8_t* rgba, int width, int height) override;
    void Finish() override;
    void Abandon() override;

private:
    void close(bool keep);

    RenderOptions mOptions;
    std::string mFolder;
    FrameRange mRange;
    std::unique_ptr<VideoSink> mVideo;
    int mChunk = 0;
    long mFrames = 0;
};

// Joins the segments of options.Join into the video options.Path without re-encoding
// and adds the music of the run folder once, from the range's start. Raises naming
// the first missing, damaged or foreign segment, or when the video exists and
// options.Force is not given.
void JoinSegments(const RenderOptions& options);

// Runs a program (no shell) and collects its standard output and error; the exit
// status, or -1 when it could not be started.
int RunProgram(const std::vector<std::string>& argv, std::string& output);

} // namespace Nimbra
