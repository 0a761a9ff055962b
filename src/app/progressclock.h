#pragma once
// Wall-clock time for the renderer's progress lines, and how a duration reads in them.

#include <chrono>
#include <cstdio>
#include <string>

namespace Nimbra {

// Seconds on a steady clock: only differences mean anything.
inline double RealSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// "m:ss", or "h:mm:ss" from an hour on; "--:--" when not known or past 99:59:59.
inline std::string ClockText(double seconds)
{
    if (!(seconds >= 0.0) || seconds > 359999.0)
        return "--:--";
    const int s = static_cast<int>(seconds + 0.5);
    char buffer[32];
    if (s >= 3600)
        std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%d:%02d", s / 60, s % 60);
    return buffer;
}

} // namespace Nimbra
