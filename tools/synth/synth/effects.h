// Time-based and dynamics effects: chorus, tempo-synced ping-pong delay, a feedback-delay-
// network reverb, an envelope follower / compressor gain computer and the master limiter.
#pragma once

#include <cstdint>
#include <vector>

#include "synth/dsp.h"

namespace synth {

// Fractional delay line with cubic (Hermite) interpolation.
class DelayLine {
public:
    void resize(int samples);
    void write(float x)
    {
        buf_[pos_] = x;
        pos_ = (pos_ + 1) & mask_;
    }
    // Sample written 'delay' samples ago (delay >= 1; 1 is the most recent sample).
    float read(int delay) const { return buf_[(pos_ - delay) & mask_]; }
    float readFrac(double delay) const
    {
        delay = std::max(delay, 2.0);
        const int i = int(delay);
        const float f = float(delay - i);
        const float xm1 = read(i - 1), x0 = read(i), x1 = read(i + 1), x2 = read(i + 2);
        const float c1 = 0.5f * (x1 - xm1);
        const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
        const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
        return ((c3 * f + c2) * f + c1) * f + x0;
    }

private:
    std::vector<float> buf_;
    int mask_ = 0, pos_ = 0;
};

// Three-voice stereo chorus (modulated short delays), mixed with the dry signal.
class Chorus {
public:
    void setup(double rateHz, double depthMs, double mix, uint64_t seed);
    void process(float& l, float& r);

private:
    DelayLine dl_, dr_;
    SineLfo lfoL_[3], lfoR_[3];
    double depth_ = 0, base_ = 0;
    float mix_ = 0;
};

struct DelaySettings {
    double beats = 0.75;   // echo time in beats
    double feedback = 0.4; // 0..0.95
    double damp = 4500.0;  // low-pass in the feedback path, Hz
    double lowcut = 250.0; // high-pass in the feedback path, Hz
    double pingpong = 1.0; // 0 = straight stereo echo, 1 = echoes alternate left / right
    double reverb = 0.3;   // how much of the echo is also sent into the reverb
    double level = 1.0;    // return level
};

class StereoDelay {
public:
    void setup(const DelaySettings& s, double samplesPerBeat);
    void process(float inL, float inR, float& outL, float& outR);

private:
    DelaySettings s_;
    DelayLine l_, r_;
    int delay_ = 1;
    OnePole lpL_, lpR_, hpL_, hpR_;
};

struct ReverbSettings {
    double decay = 3.5;      // RT60 in seconds at low and mid frequencies
    double predelay = 0.02;  // seconds
    double size = 1.0;       // scales the delay lengths (0.5..2)
    double damp = 6000.0;    // high frequencies fade faster above this, Hz
    double lowcut = 120.0;   // high-pass on the reverb input, Hz
    double diffusion = 0.7;  // input all-pass gain
    double modulation = 0.5; // depth of the slow delay modulation (0..1)
    double level = 1.0;      // return level
};

// Eight-line feedback delay network with a Hadamard mixing matrix, per-line damping and
// slowly modulated lengths, fed through a chain of input all-pass diffusers.
class Reverb {
public:
    static constexpr int kLines = 8;
    void setup(const ReverbSettings& s);
    void process(float inL, float inR, float& outL, float& outR);

private:
    struct Allpass {
        std::vector<float> buf;
        int pos = 0;
        float g = 0.7f;
        float process(float x)
        {
            float d = buf[pos];
            float y = d - g * x;
            buf[pos] = x + g * y;
            if (++pos == int(buf.size()))
                pos = 0;
            return y;
        }
    };
    ReverbSettings s_;
    DelayLine pre_;
    int preN_ = 1;
    Svf hpL_, hpR_;
    Allpass apL_[4], apR_[4];
    DelayLine line_[kLines];
    double len_[kLines] = {}, gain_[kLines] = {};
    OnePole damp_[kLines];
    SineLfo lfo_[kLines];
    double modDepth_ = 0;
};

// Peak envelope follower with separate attack and release times.
class EnvelopeFollower {
public:
    void setup(double attackSec, double releaseSec);
    double process(double x)
    {
        const double a = std::fabs(x);
        env_ += (a > env_ ? att_ : rel_) * (a - env_);
        return env_;
    }

private:
    double att_ = 1, rel_ = 1, env_ = 0;
};

// Static compressor curve with a soft knee: gain change in dB (<= 0) for a level in dB.
double compressorGainDb(double levelDb, double thresholdDb, double ratio, double kneeDb);

struct CompressorSettings {
    double threshold = -18.0, ratio = 2.0, knee = 6.0; // dB, ratio, dB
    double attack = 0.02, release = 0.25;              // seconds
    double rms = 0.01;                                 // RMS detector time, seconds
};

// Stereo-linked RMS compressor over a whole buffer (in place).
void compressStereo(std::vector<float>& l, std::vector<float>& r, const CompressorSettings& s);

// Soft clipper: unchanged below 60 % of limit, then a smooth (tanh) curve towards the limit.
void softClipStereo(std::vector<float>& l, std::vector<float>& r, double limit);

// True-peak estimate per sample: max of |x| over both channels at the sample and at the
// three 4x-oversampled points after it.
std::vector<float> truePeakEnvelope(const std::vector<float>& l, const std::vector<float>& r);

// Look-ahead brick-wall limiter on true peaks (offline, in place). Gain reaches its target
// at each peak through a linear ramp of 'lookahead' seconds; it recovers exponentially.
void limitStereo(std::vector<float>& l, std::vector<float>& r, double ceilingDb, double lookaheadSec,
                 double releaseSec);
// The same with a precomputed true-peak envelope of the input, scaled by peakScale (the
// input's gain relative to when the envelope was measured).
void limitStereo(std::vector<float>& l, std::vector<float>& r, const std::vector<float>& peak, double peakScale,
                 double ceilingDb, double lookaheadSec, double releaseSec);

} // namespace synth
