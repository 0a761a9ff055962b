// Loudness and level measurements of a stereo signal: integrated loudness with the
// K-weighting and two-stage gating of ITU-R BS.1770, true peak (4x oversampled), DC.
#pragma once

#include <cstddef>
#include <vector>

namespace synth {

// Integrated loudness in LUFS (-70 gate, then -10 LU relative gate; 400 ms blocks, 75 % overlap).
double integratedLoudness(const std::vector<float>& l, const std::vector<float>& r);

// Ungated loudness (LUFS) of consecutive windows of 'window' samples (e.g. one per bar).
std::vector<double> windowLoudness(const std::vector<float>& l, const std::vector<float>& r, size_t window);

// Highest true peak over both channels, in dBTP.
double truePeakDb(const std::vector<float>& l, const std::vector<float>& r);

// Mean value of a channel (DC offset) as a fraction of full scale.
double dcOffset(const std::vector<float>& x);

} // namespace synth
