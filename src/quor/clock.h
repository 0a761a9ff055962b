#pragma once
// The library's high-resolution clock and a simple timer over it.

#include <functional>

#include "quor/object.h"

namespace Quor {

// Seconds since the first call in the process (or the time source's reading).
double GetTime();

// Replaces the clock behind GetTime with a driven one (offline rendering drives
// it frame by frame); an empty function restores the real clock.
void SetTimeSource(std::function<double()> source);

class Timer : public Object {
public:
    // Starts at the current reading of GetTime().
    Timer();

    // Seconds since the start.
    double GetElapsed() const;
    // Seconds since the previous call (or the start); advances the last time.
    double GetDelta();
    // Restarts at the current reading.
    void Reset();

    double StartTime;
    double LastTime;
};

} // namespace Quor
