#pragma once
// Clocks and sample summaries for the benchmark programs.

#include <vector>

namespace BenchSupport {

// Seconds on the steady clock; only differences mean anything.
double Seconds();
// Seconds and milliseconds from a Seconds() reading until now.
double SecondsSince(double start);
double MsSince(double start);
// Processor seconds of the whole process, every thread included (llvmpipe's
// rasterizer threads too): a measure of the work that other load on the machine
// disturbs less than wall time.
double ProcessSeconds();
// Processor seconds of the calling thread alone: on the thread that draws, the
// driver's vertex, geometry and set-up work, which llvmpipe does not spread over its
// rasterizer threads.
double ThreadSeconds();

// The median: the middle sample, or the mean of the middle two for an even count;
// 0 for no samples.
double Median(std::vector<double> samples);
// The least sample; 0 for no samples.
double Minimum(const std::vector<double>& samples);
// The sample at fraction p (0 to 1) of the sorted samples, rounded to the nearest
// rank; 0 for no samples.
double Percentile(std::vector<double> samples, double p);

} // namespace BenchSupport
