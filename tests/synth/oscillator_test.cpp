// Oscillators must not alias: every partial of a band-limited wave stays below Nyquist, so
// the spectrum holds energy only at the harmonics of the fundamental.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "synth/dsp.h"
#include "synth/fft.h"
#include "synth/oscillator.h"

using namespace synth;

namespace {

constexpr int kN = 1 << 16;

// Ratio (dB) of the power away from the harmonics of hz to the total power.
double inharmonicPowerDb(const std::vector<float>& x, double hz)
{
    std::vector<std::complex<double>> bins(kN);
    for (int i = 0; i < kN; ++i) {
        const double t = double(i) / (kN - 1);
        const double w = 0.35875 - 0.48829 * std::cos(kTwoPi * t) + 0.14128 * std::cos(2 * kTwoPi * t) -
                         0.01168 * std::cos(3 * kTwoPi * t); // Blackman-Harris
        bins[i] = x[size_t(i)] * w;
    }
    fft(bins, false);
    const double binHz = double(kSampleRate) / kN;
    double total = 0, off = 0;
    for (int b = 1; b < kN / 2; ++b) {
        const double p = std::norm(bins[b]);
        total += p;
        const double f = b * binHz;
        const double k = std::round(f / hz);
        if (k < 1 || std::fabs(f - k * hz) > 6 * binHz)
            off += p;
    }
    return 10 * std::log10(off / total + 1e-30);
}

std::vector<float> renderOsc(Wave w, double hz)
{
    Oscillator o;
    o.setWave(w);
    o.setFrequency(hz);
    std::vector<float> x(kN);
    for (auto& v : x)
        v = o.tick();
    return x;
}

} // namespace

struct AliasCase {
    Wave wave;
    double hz;
};

class OscillatorAliasing : public ::testing::TestWithParam<AliasCase> {};

// "Saw3951Hz": the wave and its frequency, rounded.
std::string aliasCaseName(const ::testing::TestParamInfo<AliasCase>& i)
{
    static const char* const waves[] = {"Sine", "Saw", "Square", "Triangle"};
    return std::string(waves[static_cast<int>(i.param.wave)]) +
           std::to_string(static_cast<long>(std::lround(i.param.hz))) + "Hz";
}

TEST_P(OscillatorAliasing, EnergyOnlyAtHarmonics)
{
    const AliasCase c = GetParam();
    EXPECT_LT(inharmonicPowerDb(renderOsc(c.wave, c.hz), c.hz), -85.0);
}

INSTANTIATE_TEST_SUITE_P(Waves, OscillatorAliasing,
                         ::testing::Values(AliasCase{Wave::Saw, 55.3}, AliasCase{Wave::Saw, 1244.5},
                                           AliasCase{Wave::Saw, 3951.1}, AliasCase{Wave::Saw, 8372.0},
                                           AliasCase{Wave::Square, 2637.0}, AliasCase{Wave::Square, 6644.9},
                                           AliasCase{Wave::Triangle, 4186.0}, AliasCase{Wave::Sine, 14080.0}),
                         aliasCaseName);

TEST(OscillatorAliasing, NaiveSawFailsTheSameMeasure)
{
    // A trivially generated saw folds its upper partials back and is caught by the measure.
    const double hz = 3951.1;
    std::vector<float> x(kN);
    double ph = 0;
    for (auto& v : x) {
        v = float(2 * ph - 1);
        ph += hz / kSampleRate;
        ph -= std::floor(ph);
    }
    EXPECT_GT(inharmonicPowerDb(x, hz), -40.0);
}

TEST(Oscillator, PitchAndLevelAcrossBands)
{
    // The fundamental lands on its frequency with the expected amplitude (saw: 2/pi), also right
    // at a band edge where the table changes.
    for (double hz : {110.0, WaveTables::bandTop(9), WaveTables::bandTop(9) * 1.0001, 5000.0}) {
        const std::vector<float> x = renderOsc(Wave::Saw, hz);
        std::complex<double> acc = 0;
        for (int i = 0; i < kN; ++i)
            acc += double(x[size_t(i)]) * std::polar(1.0, -kTwoPi * hz * i / kSampleRate);
        EXPECT_NEAR(2.0 * std::abs(acc) / kN, 2.0 / kPi, 0.01) << hz;
    }
}

TEST(Oscillator, SineLookupIsAccurate)
{
    double worst = 0;
    for (uint64_t p = 0; p < (1ull << 32); p += 9876543) {
        worst = std::max(worst, std::fabs(sineAt(uint32_t(p)) - std::sin(kTwoPi * double(p) / 4294967296.0)));
    }
    EXPECT_LT(worst, 1e-6);
}
