#pragma once
// The frames an offline run renders, in order of music time, and the names of the
// files they are written to.

#include <string>
#include <vector>

#include "app/renderoptions.h"

namespace Nimbra {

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

} // namespace Nimbra
