// Band-limited oscillators read from mip-mapped wave tables: every table holds only the
// harmonics that stay below 0.45 of the sample rate for the highest pitch it serves, so
// no partial ever folds back (aliases) below Nyquist.
#pragma once

#include <cstdint>
#include <vector>

namespace synth {

enum class Wave { Sine, Saw, Square, Triangle };

class WaveTables {
public:
    static constexpr int kBits = 14;
    static constexpr int kSize = 1 << kBits; // samples per cycle
    static constexpr int kBands = 22;        // half-octave bands from 20 Hz upward

    static const WaveTables& instance();

    // Table (kSize + 1 samples, the last repeats the first) for a fundamental of hz.
    const float* table(Wave wave, double hz) const;
    static int bandFor(double hz);
    static double bandTop(int band); // highest fundamental served by a band
    static int harmonicsFor(int band);

private:
    WaveTables();
    std::vector<float> data_;
};

class Oscillator {
public:
    void setWave(Wave w)
    {
        wave_ = w;
        table_ = nullptr;
    }
    void setPhase(double cycles) { phase_ = uint32_t(int64_t(cycles * 4294967296.0)); }
    // Chooses the table for the pitch and the per-sample phase increment.
    void setFrequency(double hz);
    float tick()
    {
        const uint32_t idx = phase_ >> (32 - WaveTables::kBits);
        const float frac =
            float(phase_ & ((1u << (32 - WaveTables::kBits)) - 1)) * (1.0f / float(1u << (32 - WaveTables::kBits)));
        const float a = table_[idx], b = table_[idx + 1];
        phase_ += inc_;
        return a + (b - a) * frac;
    }
    uint32_t phase() const { return phase_; }

private:
    Wave wave_ = Wave::Saw;
    const float* table_ = nullptr;
    int band_ = -1;
    uint32_t phase_ = 0, inc_ = 0;
};

// Sine lookup with a 32-bit phase (one full cycle = 2^32); error below -140 dB.
float sineAt(uint32_t phase);

} // namespace synth
