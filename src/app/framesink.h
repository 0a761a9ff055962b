#pragma once
// Where an offline run's written frames go.

#include <cstdint>

#include "app/frameschedule.h"

namespace Nimbra {

// Receives the written frames (RGBA8, rows top first).
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void Write(const ScheduledFrame& frame, const uint8_t* rgba, int width, int height) = 0;
    // Called once after the last frame.
    virtual void Finish() {}
    // Called instead of Finish when the run was interrupted; by default the output is
    // finished with the frames written so far.
    virtual void Abandon() { Finish(); }
};

} // namespace Nimbra
