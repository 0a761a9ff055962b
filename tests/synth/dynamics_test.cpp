// Level measurement and dynamics: the loudness meter reads the reference values, the limiter
// holds its true-peak ceiling without touching quiet material, the reverb decays in its time.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synth/dsp.h"
#include "synth/effects.h"
#include "synth/loudness.h"

using namespace synth;

namespace {

std::vector<float> sine(double hz, double amp, double seconds, double phase = 0.0)
{
    std::vector<float> x(size_t(seconds * kSampleRate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(amp * std::sin(kTwoPi * hz * double(i) / kSampleRate + phase));
    return x;
}

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(Loudness, StereoSineAtMinus20dBReadsMinus20Lufs)
{
    const auto x = sine(997.0, 0.1, 10.0);
    EXPECT_NEAR(integratedLoudness(x, x), -20.0, 0.05);
    // One channel only: 3 dB less.
    const std::vector<float> silent(x.size(), 0.0f);
    EXPECT_NEAR(integratedLoudness(x, silent), -23.01, 0.05);
}

TEST(Loudness, GatesIgnoreSilenceAndVeryQuietPassages)
{
    const auto loud = sine(997.0, 0.1, 10.0);
    const auto x = concat(concat(loud, std::vector<float>(10 * kSampleRate, 0.0f)), sine(997.0, 0.001, 10.0));
    EXPECT_NEAR(integratedLoudness(x, x), -20.0, 0.1);
}

TEST(Loudness, PerWindowLoudnessFollowsSectionLevels)
{
    const auto x = concat(sine(997.0, 0.1, 2.0), sine(997.0, 0.01, 2.0));
    const auto w = windowLoudness(x, x, 2 * kSampleRate);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_NEAR(w[0], -20.0, 0.1);
    EXPECT_NEAR(w[1], -40.0, 0.1);
}

TEST(TruePeak, FindsThePeakBetweenSamples)
{
    // A sine at a quarter of the sample rate, sampled 45 degrees off its crests: every sample
    // is at 0.707 while the waveform reaches 1.0 in between.
    const auto x = sine(kSampleRate / 4.0, 1.0, 1.0, kPi / 4);
    float sp = 0;
    for (float v : x)
        sp = std::max(sp, std::fabs(v));
    EXPECT_NEAR(gainToDb(sp), -3.01, 0.01);
    EXPECT_NEAR(truePeakDb(x, x), 0.0, 0.1);
    // A low tone's true peak is its sample peak.
    const auto y = sine(100.0, 0.5, 1.0);
    EXPECT_NEAR(truePeakDb(y, y), gainToDb(0.5), 0.01);
}

TEST(Dc, MeanOfTheSignal)
{
    std::vector<float> x = sine(50.0, 0.5, 1.0);
    EXPECT_NEAR(dcOffset(x), 0.0, 1e-6);
    for (auto& v : x)
        v += 0.01f;
    EXPECT_NEAR(dcOffset(x), 0.01, 1e-6);
}

TEST(Limiter, HoldsTheTruePeakCeiling)
{
    Rng rng(5);
    std::vector<float> l(5 * kSampleRate), r(l.size());
    for (size_t i = 0; i < l.size(); ++i) {
        const double t = double(i) / kSampleRate;
        const double beat = std::fmod(t, 0.5) < 0.02 ? 3.0 : 0.6; // loud transients twice a second
        l[i] = float(beat * (0.5 * std::sin(kTwoPi * 60 * t) + 0.3 * rng.bipolar()));
        r[i] = float(beat * (0.5 * std::sin(kTwoPi * 60 * t) + 0.3 * rng.bipolar()));
    }
    limitStereo(l, r, -1.5, 0.0015, 0.1);
    EXPECT_LE(truePeakDb(l, r), -1.45);
    for (float v : l)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(Limiter, LeavesMaterialBelowTheCeilingUntouched)
{
    auto l = sine(440.0, 0.5, 1.0), r = sine(440.0, 0.25, 1.0);
    const auto l0 = l, r0 = r;
    limitStereo(l, r, -1.0, 0.0015, 0.1);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
}

TEST(Limiter, ReducesGainBeforeThePeakNotAfterIt)
{
    // One loud burst in a quiet tone: the gain ramps down during the look-ahead so the burst
    // itself is already at the ceiling, and it recovers afterwards. Nothing is delayed.
    auto l = sine(200.0, 0.2, 1.0);
    const size_t at = kSampleRate / 2;
    for (size_t i = at; i < at + 200; ++i)
        l[i] *= 8.0f;
    auto r = l;
    const auto before = l;
    limitStereo(l, r, -6.0, 0.002, 0.05);
    const double ceiling = dbToGain(-6.0);
    float peak = 0;
    for (size_t i = at; i < at + 200; ++i)
        peak = std::max(peak, std::fabs(l[i]));
    EXPECT_LE(peak, ceiling * 1.01);
    EXPECT_GT(peak, ceiling * 0.9);
    EXPECT_EQ(l[at - 200], before[at - 200]);                   // outside the 88-sample look-ahead: untouched
    EXPECT_NE(l[at - 40], before[at - 40]);                     // inside it: already reduced
    EXPECT_NEAR(l[l.size() - 10], before[l.size() - 10], 1e-4); // recovered by the end
}

TEST(Compressor, SoftKneeCurve)
{
    EXPECT_DOUBLE_EQ(compressorGainDb(-30, -20, 4, 6), 0.0);
    EXPECT_NEAR(compressorGainDb(-10, -20, 4, 6), -7.5, 1e-9);    // 10 dB over, 4:1 -> 2.5 dB over
    EXPECT_NEAR(compressorGainDb(-20, -20, 4, 6), -0.5625, 1e-9); // middle of the knee
}

TEST(Reverb, DecaysInItsReverberationTime)
{
    ReverbSettings s;
    s.decay = 2.0;
    s.damp = 20000;
    s.predelay = 0.0;
    s.lowcut = 20;
    Reverb rev;
    rev.setup(s);
    const size_t n = 6 * kSampleRate;
    std::vector<double> e(n);
    for (size_t i = 0; i < n; ++i) {
        float l, r;
        const float in = i < 32 ? 1.0f : 0.0f;
        rev.process(in, in, l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
        e[i] = double(l) * l + double(r) * r;
    }
    // Backward-integrated energy decay; the time from -5 dB to -35 dB, doubled, is the RT60.
    std::vector<double> edc(n);
    double acc = 0;
    for (size_t i = n; i-- > 0;)
        edc[i] = acc += e[i];
    auto timeAt = [&](double db) {
        for (size_t i = 0; i < n; ++i)
            if (10 * std::log10(edc[i] / edc[0]) <= db)
                return double(i) / kSampleRate;
        return 1e9;
    };
    const double rt60 = 2.0 * (timeAt(-35) - timeAt(-5));
    EXPECT_NEAR(rt60, 2.0, 0.3);
    // Decorrelated but balanced channels.
    double le = 0, re = 0;
    {
        Reverb r2;
        r2.setup(s);
        for (size_t i = 0; i < size_t(kSampleRate); ++i) {
            float l, r;
            r2.process(i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f, l, r);
            le += double(l) * l;
            re += double(r) * r;
        }
    }
    EXPECT_NEAR(10 * std::log10(le / re), 0.0, 1.5);
}
