/*
 * Reads the steady clock and the processor-time clocks as seconds in a double, and reduces a list
 * of samples to one figure; to time an interval, take a Seconds() reading first and hand it back
 * to SecondsSince() or MsSince().
 */
#include "timing.h"

#include <time.h>

#include <algorithm>
#include <chrono>

namespace BenchSupport {

double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double SecondsSince(double start)
{
    return Seconds() - start;
}

double MsSince(double start)
{
    return (Seconds() - start) * 1000.0;
}

double ProcessSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double ThreadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double Median(std::vector<double> samples)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    return n % 2 ? samples[n / 2] : 0.5 * (samples[n / 2 - 1] + samples[n / 2]);
}

double Minimum(const std::vector<double>& samples)
{
    return samples.empty() ? 0.0 : *std::min_element(samples.begin(), samples.end());
}

double Percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    // Adding 0.5 before the cast rounds to the nearest rank: 5 samples at p = 0.9 give 3.6 + 0.5 =
    // 4.1, so index 4.
    const size_t i = std::min(samples.size() - 1, static_cast<size_t>(p * (samples.size() - 1) + 0.5));
    return samples[i];
}

} // namespace BenchSupport
