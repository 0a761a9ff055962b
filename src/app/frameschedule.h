#pragma once
// The frames an offline run renders, in order of music time, and the names of the
// files they are written to.

#include <string>
#include <vector>

#include "app/renderoptions.h"

namespace Nimbra {

struct ScheduledFrame {
    double Time;      // music seconds
    bool Write;       // written to the output (warm-up and seek frames are not)
    int Number;       // frame number of a range, or the index into At
    bool Draw = true; // false: run without drawing (Demo::Advance), to reach a later frame
    int Chunk = 0;    // the part of the range (1 to ChunkCount) a written frame belongs to
};

// The frames of a range before it is divided: numbers First to First + Count - 1.
struct FrameRange {
    long First = 0;
    long Count = 0;
};

// A range runs from From in steps of one frame until To (exclusive) or, without To,
// like the production: through the first frame past its end time.
FrameRange RangeFrames(const RenderOptions& options);
// Part chunk (1 to count) of count equal parts of a range, on frame boundaries: the
// frames First + (chunk - 1) * Count / count up to First + chunk * Count / count.
FrameRange ChunkFrames(const FrameRange& range, int chunk, int count);

// The frames to render, in order of music time. A range: its frames, or those of
// the listed chunks; with Exact, preceded by every frame from 0 on, run without
// drawing (as are the frames between chunks), so each frame equals the whole run's.
// Times of At are sorted; without Exact each is preceded by its warm-up frames that
// come after the previous frame; with Exact each is taken to the frame shown at that
// moment (the last at or before it) and every frame from 0 is run, the others
// without drawing.
std::vector<ScheduledFrame> ScheduleFrames(const RenderOptions& options);

// The file name of a written frame: "frame_000123.png" in a range, "at_12.500.png"
// for a time of At.
std::string FrameFileName(const RenderOptions& options, const ScheduledFrame& frame);

} // namespace Nimbra
