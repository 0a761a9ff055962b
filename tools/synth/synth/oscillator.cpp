/*
 * Builds a table for each wave and half-octave band by an inverse FFT of its harmonic series, and
 * picks the one that suits a pitch. The shared set is built on first use and then only read, so
 * oscillators can hold bare pointers into it. After setWave, setFrequency must run before the next
 * tick, because setWave clears the table pointer.
 */
#include "synth/oscillator.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "synth/dsp.h"
#include "synth/fft.h"

namespace synth {

namespace {

constexpr int kWaves = 4;

// Sine-series amplitude of harmonic k. The triangle's sign alternates over the odd harmonics: plus
// for 1, minus for 3, plus for 5.
double harmonicAmplitude(Wave w, int k)
{
    switch (w) {
    case Wave::Sine:
        return k == 1 ? 1.0 : 0.0;
    case Wave::Saw:
        return (k % 2 ? 2.0 : -2.0) / (kPi * k);
    case Wave::Square:
        return k % 2 ? 4.0 / (kPi * k) : 0.0;
    case Wave::Triangle:
        return k % 2 ? ((k / 2) % 2 ? -8.0 : 8.0) / (kPi * kPi * double(k) * k) : 0.0;
    }
    return 0.0;
}

} // namespace

double WaveTables::bandTop(int band)
{
    return 20.0 * std::exp2(0.5 * band);
}

int WaveTables::harmonicsFor(int band)
{
    // Band 10 tops out at 640 Hz, so 0.45 * 44100 / 640 gives 31 harmonics. The lower clamp keeps
    // the fundamental in the highest bands.
    int h = int(0.45 * kSampleRate / bandTop(band));
    return std::clamp(h, 1, kSize / 2 - 1);
}

int WaveTables::bandFor(double hz)
{
    if (hz <= 20.0)
        return 0;
    // Rounding up picks a band whose top is not below hz. The small subtraction keeps an exact
    // top, such as 40 Hz for band 2, from slipping into the next band.
    int b = int(std::ceil(2.0 * std::log2(hz / 20.0) - 1e-9));
    return std::clamp(b, 0, kBands - 1);
}

WaveTables::WaveTables() : data_(size_t(kWaves) * kBands * (kSize + 1))
{
    std::vector<std::complex<double>> bins(kSize);
    for (int w = 0; w < kWaves; ++w) {
        for (int b = 0; b < kBands; ++b) {
            std::fill(bins.begin(), bins.end(), std::complex<double>(0.0, 0.0));
            const int harmonics = harmonicsFor(b);
            // x[n] = sum a_k sin(2 pi k n / N): bin k = -i N a_k / 2, mirrored conjugate at N - k.
            for (int k = 1; k <= harmonics; ++k) {
                const double a = harmonicAmplitude(Wave(w), k);
                bins[k] = std::complex<double>(0.0, -0.5 * a * kSize);
                bins[kSize - k] = std::conj(bins[k]);
            }
            fft(bins, true);
            float* t = &data_[(size_t(w) * kBands + b) * (kSize + 1)];
            for (int i = 0; i < kSize; ++i)
                t[i] = float(bins[i].real());
            t[kSize] = t[0];
        }
    }
}

const WaveTables& WaveTables::instance()
{
    static const WaveTables tables;
    return tables;
}

const float* WaveTables::table(Wave wave, double hz) const
{
    const int b = wave == Wave::Sine ? kBands - 1 : bandFor(hz);
    return &data_[(size_t(int(wave)) * kBands + b) * (kSize + 1)];
}

void Oscillator::setFrequency(double hz)
{
    hz = std::clamp(hz, 0.0, 0.5 * kSampleRate);
    const int band = wave_ == Wave::Sine ? 0 : WaveTables::bandFor(hz);
    if (!table_ || band != band_) {
        table_ = WaveTables::instance().table(wave_, hz);
        band_ = band;
    }
    // The increment is the fraction of a cycle per sample scaled to 2^32: 11025 Hz gives 2^30, a
    // quarter cycle.
    inc_ = uint32_t(int64_t(hz / kSampleRate * 4294967296.0));
}

float sineAt(uint32_t phase)
{
    const float* t = WaveTables::instance().table(Wave::Sine, 0.0);
    const uint32_t idx = phase >> (32 - WaveTables::kBits);
    const float frac =
        float(phase & ((1u << (32 - WaveTables::kBits)) - 1)) * (1.0f / float(1u << (32 - WaveTables::kBits)));
    return t[idx] + (t[idx + 1] - t[idx]) * frac;
}

} // namespace synth
