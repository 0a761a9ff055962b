// Basic signal-processing pieces shared by the synthesizer: constants, a deterministic
// random generator, one-pole and state-variable filters, biquads and a soft clipper.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace synth {

constexpr int kSampleRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

inline double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}
inline double gainToDb(double g)
{
    return 20.0 * std::log10(std::max(g, 1e-20));
}
inline double noteToHz(double note)
{
    return 440.0 * std::exp2((note - 69.0) / 12.0);
}

// FNV-1a, used to derive per-track seeds from names so the output never depends on order.
inline uint64_t hashString(const std::string& s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// xorshift64*: small and fast; the same seed gives the same sequence on every machine.
class Rng {
public:
    explicit Rng(uint64_t seed = 1) { reseed(seed); }
    void reseed(uint64_t seed)
    {
        // splitmix64 scrambles weak seeds (0, 1, 2...) into well-mixed states.
        uint64_t z = seed + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        state_ = (z ^ (z >> 31)) | 1ull;
    }
    uint64_t next()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    float bipolar() { return float(uniform() * 2.0 - 1.0); }                       // [-1, 1)

private:
    uint64_t state_ = 1;
};

// Cheap saturator: tanh-like, exact 0 at 0, slope 1 at the origin, limited to +-1.
inline float softClip(float x)
{
    if (x > 3.0f)
        return 1.0f;
    if (x < -3.0f)
        return -1.0f;
    float x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

// Drive amount 0..1 -> saturating gain stage normalised so small signals keep their level.
inline float drive(float x, float amount)
{
    if (amount <= 0.0f)
        return x;
    float k = 1.0f + amount * 6.0f;
    return softClip(x * k) / k * (1.0f + amount);
}

// Sine LFO by rotating a unit phasor: one complex multiply per sample instead of a sin().
// The amplitude is renormalised every sample (first-order correction), so it never drifts.
class SineLfo {
public:
    void setup(double hz, double phaseCycles)
    {
        c_ = std::cos(kTwoPi * phaseCycles);
        s_ = std::sin(kTwoPi * phaseCycles);
        cr_ = std::cos(kTwoPi * hz / kSampleRate);
        sr_ = std::sin(kTwoPi * hz / kSampleRate);
    }
    double value() const { return s_; }
    double next()
    {
        const double c = c_ * cr_ - s_ * sr_;
        const double s = s_ * cr_ + c_ * sr_;
        const double k = 1.5 - 0.5 * (c * c + s * s);
        c_ = c * k;
        s_ = s * k;
        return s_;
    }

private:
    double c_ = 1, s_ = 0, cr_ = 1, sr_ = 0;
};

// One-pole smoother / low-pass: y += a (x - y).
struct OnePole {
    double a = 1.0, y = 0.0;
    void setCutoff(double hz) { a = 1.0 - std::exp(-kTwoPi * std::max(hz, 0.01) / kSampleRate); }
    void setTime(double seconds) { a = seconds <= 0 ? 1.0 : 1.0 - std::exp(-1.0 / (seconds * kSampleRate)); }
    double lowpass(double x) { return y += a * (x - y); }
    double highpass(double x) { return x - lowpass(x); }
};

// Resonance 0..1 mapped to a quality factor from 0.5 (no peak) to 25 (near self-oscillation).
inline double resonanceToQ(double reso)
{
    return 0.5 * std::pow(50.0, std::clamp(reso, 0.0, 1.0));
}

// Trapezoidal (topology-preserving) state-variable filter. Its state stays bounded for any
// cutoff below Nyquist and any positive damping, also when both change every sample.
class Svf {
public:
    enum Mode { Lowpass, Bandpass, Highpass, Notch };
    void setup(double hz, double q)
    {
        hz = std::clamp(hz, 5.0, 0.49 * kSampleRate);
        q = std::max(q, 0.05);
        g_ = std::tan(kPi * hz / kSampleRate);
        k_ = 1.0 / q;
        a1_ = 1.0 / (1.0 + g_ * (g_ + k_));
        a2_ = g_ * a1_;
        a3_ = g_ * a2_;
    }
    void reset() { ic1_ = ic2_ = 0.0; }
    double process(double v0, Mode mode)
    {
        double v3 = v0 - ic2_;
        double v1 = a1_ * ic1_ + a2_ * v3;
        double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
        ic1_ = 2.0 * v1 - ic1_;
        ic2_ = 2.0 * v2 - ic2_;
        switch (mode) {
        case Lowpass:
            return v2;
        case Bandpass:
            return v1 * k_; // unity gain at the centre frequency
        case Highpass:
            return v0 - k_ * v1 - v2;
        case Notch:
            return v0 - k_ * v1;
        }
        return v2;
    }

private:
    double g_ = 0.1, k_ = 1.4, a1_ = 0, a2_ = 0, a3_ = 0;
    double ic1_ = 0.0, ic2_ = 0.0;
};

// Direct-form-I biquad in double precision (used where exact coefficients are given).
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double process(double x)
    {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

} // namespace synth
