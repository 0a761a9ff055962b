// In-place radix-2 complex FFT, used to build the band-limited wave tables and by analysis.
#pragma once

#include <complex>
#include <vector>

namespace synth {

// Transforms data (size must be a power of two). The inverse is scaled by 1/N.
void fft(std::vector<std::complex<double>>& data, bool inverse);

} // namespace synth
