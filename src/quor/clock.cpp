/*
 * Gives time in seconds from an installed function or, without one, from the steady clock; timers
 * subtract such readings.
 */
#include "quor/clock.h"

#include <chrono>
#include <cstdint>

namespace Quor {

namespace {

std::function<double()>& timeSource()
{
    static std::function<double()> source;
    return source;
}

double realTime()
{
    typedef std::chrono::steady_clock Clock;
    // Fixed on the first call that reaches this function, so 1500000000 ticks later the result is
    // 1.5.
    static const Clock::time_point base = Clock::now();
    const int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - base).count();
    return static_cast<double>(ticks) * 1e-9;
}

} // namespace

double GetTime()
{
    const std::function<double()>& source = timeSource();
    return source ? source() : realTime();
}

void SetTimeSource(std::function<double()> source)
{
    timeSource() = std::move(source);
}

Timer::Timer() : StartTime(GetTime()), LastTime(StartTime) {}

double Timer::GetElapsed() const
{
    return GetTime() - StartTime;
}

double Timer::GetDelta()
{
    // One reading serves both uses, so no time falls between deltas: readings 2.0, 2.5 and 3.25
    // give 0.5 and 0.75.
    const double now = GetTime();
    const double delta = now - LastTime;
    LastTime = now;
    return delta;
}

void Timer::Reset()
{
    StartTime = LastTime = GetTime();
}

} // namespace Quor
