// Filters: correct response and bounded output under any modulation. Envelopes: every stage
// takes exactly its time, and retriggering continues from the current level.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "synth/dsp.h"
#include "synth/envelope.h"

using namespace synth;

namespace {

// Gain (dB) of the filter for a steady sine at hz.
double sineGainDb(Svf::Mode mode, double cutoff, double q, double hz)
{
    Svf f;
    f.setup(cutoff, q);
    double in = 0, out = 0;
    const int settle = kSampleRate / 2, n = kSampleRate;
    for (int i = 0; i < settle + n; ++i) {
        const double x = std::sin(kTwoPi * hz * i / kSampleRate);
        const double y = f.process(x, mode);
        if (i >= settle)
            in += x * x, out += y * y;
    }
    return 10 * std::log10(out / in);
}

} // namespace

struct ResponseCase {
    Svf::Mode mode;
    double cutoff, q, hz, expectDb, tolDb;
};

class FilterResponse : public ::testing::TestWithParam<ResponseCase> {};

// "Lowpass1000_At8000Hz": the mode, the cutoff and the frequency measured.
std::string responseCaseName(const ::testing::TestParamInfo<ResponseCase>& i)
{
    static const char* const modes[] = {"Lowpass", "Bandpass", "Highpass", "Notch"};
    return std::string(modes[i.param.mode]) + std::to_string(static_cast<int>(i.param.cutoff)) + "_At" +
           std::to_string(static_cast<int>(i.param.hz)) + "Hz";
}

TEST_P(FilterResponse, MatchesTheSecondOrderCurve)
{
    const ResponseCase c = GetParam();
    EXPECT_NEAR(sineGainDb(c.mode, c.cutoff, c.q, c.hz), c.expectDb, c.tolDb);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FilterResponse,
    ::testing::Values(ResponseCase{Svf::Lowpass, 1000, 0.7071, 1000, -3.01, 0.1}, // Butterworth corner
                      ResponseCase{Svf::Lowpass, 1000, 0.7071, 100, 0.0, 0.05},   // pass band
                      ResponseCase{Svf::Lowpass, 1000, 0.7071, 8000, -38.1, 0.3}, // 12 dB per octave, warped
                      ResponseCase{Svf::Highpass, 200, 0.7071, 200, -3.01, 0.1},
                      ResponseCase{Svf::Highpass, 200, 0.7071, 25, -36.1, 1.5},
                      ResponseCase{Svf::Bandpass, 3000, 4.0, 3000, 0.0, 0.1},   // unity at centre
                      ResponseCase{Svf::Lowpass, 2000, 10.0, 2000, 20.0, 0.2}), // resonance peak = Q
    responseCaseName);

TEST(Filter, StaysBoundedUnderWildModulation)
{
    // Full resonance, a full-scale noise input and the cutoff jumping anywhere up to Nyquist
    // every sample: a fragile filter topology blows up here.
    Rng rng(7);
    Svf f;
    double peak = 0;
    for (int i = 0; i < 10 * kSampleRate; ++i) {
        const double hz = 20.0 * std::pow(1100.0, rng.uniform());
        f.setup(hz, resonanceToQ(1.0));
        const double y = f.process(rng.bipolar(), Svf::Mode(i % 3));
        ASSERT_TRUE(std::isfinite(y));
        peak = std::max(peak, std::fabs(y));
    }
    EXPECT_LT(peak, 100.0);
}

TEST(Filter, SweepsAcrossTheRangeWithoutLeavingState)
{
    // A slow sweep from 20 Hz to Nyquist and back leaves the filter at rest once the input stops.
    Svf f;
    Rng rng(3);
    const int n = 4 * kSampleRate;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        f.setup(20.0 * std::pow(1100.0, t < 0.5 ? 2 * t : 2 - 2 * t), resonanceToQ(0.9));
        f.process(rng.bipolar(), Svf::Lowpass);
    }
    f.setup(1000, resonanceToQ(0.9));
    double y = 0;
    for (int i = 0; i < kSampleRate; ++i)
        y = f.process(0.0, Svf::Lowpass);
    EXPECT_LT(std::fabs(y), 1e-9);
}

TEST(Envelope, StagesTakeExactlyTheirTime)
{
    Adsr e;
    e.set(0.01, 0.1, 0.5, 0.2, kSampleRate); // 441, 4410 and 8820 samples
    e.noteOn();
    float prev = 0;
    for (int i = 1; i < 441; ++i) {
        const float v = e.tick();
        ASSERT_GT(v, prev);
        ASSERT_LT(v, 1.0f);
        prev = v;
    }
    EXPECT_EQ(e.tick(), 1.0f); // peak on the attack's last sample
    prev = 1.0f;
    for (int i = 1; i < 4410; ++i) {
        const float v = e.tick();
        ASSERT_LE(v, prev);
        ASSERT_GT(v, 0.5f);
        prev = v;
    }
    EXPECT_FLOAT_EQ(e.tick(), 0.5f);
    EXPECT_EQ(e.stage(), Adsr::Stage::Sustain);
    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ(e.tick(), 0.5f);
    e.noteOff();
    for (int i = 1; i < 8820; ++i) {
        const float v = e.tick();
        ASSERT_GT(v, 0.0f);
        ASSERT_LE(v, prev);
        prev = v;
    }
    EXPECT_EQ(e.tick(), 0.0f);
    EXPECT_FALSE(e.active());
}

TEST(Envelope, RetriggerAndEarlyReleaseContinueFromTheCurrentLevel)
{
    Adsr e;
    e.set(0.05, 0.2, 0.6, 0.3, kSampleRate);
    e.noteOn();
    for (int i = 0; i < 1000; ++i)
        e.tick(); // inside the attack
    const float mid = e.level();
    e.noteOff(); // released before the attack ended
    const float first = e.tick();
    EXPECT_LT(first, mid);
    EXPECT_GT(first, mid * 0.99f);
    for (int i = 0; i < 3000; ++i)
        e.tick();
    const float low = e.level();
    e.noteOn(); // retrigger during the release: ramps up from where it is
    const float next = e.tick();
    EXPECT_GT(next, low);
    EXPECT_LT(next - low, 1.0f / 2205 + 1e-6f);
}

TEST(Envelope, PercussiveEnvelopeEndsAfterItsDecay)
{
    Adsr e;
    e.set(0.0, 0.25, 0.0, 0.1, kSampleRate);
    e.noteOn();
    EXPECT_EQ(e.tick(), 1.0f); // an instant attack starts at full level on the note's first sample
    int n = 1;
    while (e.active())
        e.tick(), ++n;
    EXPECT_EQ(n, 1 + 11025);
}
