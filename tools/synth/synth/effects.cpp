/*
 * Processes audio in two ways: the chorus, delay and reverb work sample by sample and keep their
 * state between calls, while the compressor, clipper and limiter work in place on whole buffers.
 * The streaming effects need setup before the first process call, because it sizes their delay
 * lines and derives their coefficients. The limiter runs on a true-peak envelope, which is either
 * measured here by 4x interpolation or passed in by the caller and rescaled. The buffer functions
 * index both channels by the left one's length, so both must be equally long.
 */
#include "synth/effects.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <thread>

namespace synth {

// Rounds the size up to a power of two so that masking can wrap positions, including the negative
// ones that arise when a read reaches back past index 0. A request for 600 becomes 1024. The 4
// spare samples cover the neighbours used by readFrac, and stored audio is cleared.
void DelayLine::resize(int samples)
{
    int n = 16;
    while (n < samples + 4)
        n <<= 1;
    buf_.assign(size_t(n), 0.0f);
    mask_ = n - 1;
    pos_ = 0;
}

void Chorus::setup(double rateHz, double depthMs, double mix, uint64_t seed)
{
    Rng rng(seed);
    // The shortest delay is 12 ms, 529.2 samples. Modulation only adds to it, so the longest is
    // base_ + depth_, and the lines are sized for that.
    base_ = 0.012 * kSampleRate;
    depth_ = std::clamp(depthMs, 0.0, 10.0) * 0.001 * kSampleRate;
    for (int v = 0; v < 3; ++v) {
        // The seed picks a common starting phase, and the voices sit a third of a cycle apart. The
        // right channel runs a quarter cycle ahead of the left, which makes the two sides differ.
        const double phase = rng.uniform() + v / 3.0;
        lfoL_[v].setup(rateHz, phase);
        lfoR_[v].setup(rateHz, phase + 0.25);
    }
    mix_ = float(mix);
    dl_.resize(int(base_ + depth_ + 8));
    dr_.resize(int(base_ + depth_ + 8));
}

void Chorus::process(float& l, float& r)
{
    dl_.write(l);
    dr_.write(r);
    float wl = 0, wr = 0;
    for (int v = 0; v < 3; ++v) {
        // Maps the LFO's -1..1 onto base_..base_ + depth_.
        wl += dl_.readFrac(base_ + depth_ * 0.5 * (1.0 + lfoL_[v].next()));
        wr += dr_.readFrac(base_ + depth_ * 0.5 * (1.0 + lfoR_[v].next()));
    }
    // Dividing by 3 averages the voices. At mix 1 the output is 0.7 of the dry signal plus that
    // average.
    l = l * (1.0f - 0.3f * mix_) + wl * (mix_ / 3.0f);
    r = r * (1.0f - 0.3f * mix_) + wr * (mix_ / 3.0f);
}

void StereoDelay::setup(const DelaySettings& s, double samplesPerBeat)
{
    s_ = s;
    // Feedback stays below 1 so that echoes die away.
    s_.feedback = std::clamp(s_.feedback, 0.0, 0.95);
    // Echo time in whole samples: 0.75 beats at 22050 samples per beat is 16537.5, rounded to
    // 16538.
    delay_ = std::max(2, int(std::lround(s.beats * samplesPerBeat)));
    l_.resize(delay_ + 4);
    r_.resize(delay_ + 4);
    lpL_.setCutoff(s.damp);
    lpR_.setCutoff(s.damp);
    hpL_.setCutoff(s.lowcut);
    hpR_.setCutoff(s.lowcut);
}

void StereoDelay::process(float inL, float inR, float& outL, float& outR)
{
    // Both lines are read before they are written, so a sample returns exactly delay_ calls after
    // it went in.
    const float dl = l_.read(delay_), dr = r_.read(delay_);
    // The filters sit inside the loop: the first echo leaves unfiltered through dl and dr, and
    // each repeat loses more highs and lows.
    const float fl = float(hpL_.highpass(lpL_.lowpass(dl)));
    const float fr = float(hpR_.highpass(lpR_.lowpass(dr)));
    const float pp = float(s_.pingpong), fb = float(s_.feedback);
    // At pingpong 1 the left line gets the average of both inputs and the right line gets none;
    // the crossed feedback then makes echoes go left, right, left. At 0 each side feeds only
    // itself.
    const float inputL = (1.0f - pp) * inL + pp * 0.5f * (inL + inR);
    const float inputR = (1.0f - pp) * inR;
    // Clipping on the way in keeps the stored samples within -1..1, however loud the input and
    // feedback add up.
    l_.write(softClip(inputL + fb * (pp * fr + (1.0f - pp) * fl)));
    r_.write(softClip(inputR + fb * (pp * fl + (1.0f - pp) * fr)));
    outL = dl * float(s_.level);
    outR = dr * float(s_.level);
}

void Reverb::setup(const ReverbSettings& s)
{
    s_ = s;
    const double size = std::clamp(s.size, 0.3, 3.0);
    // Predelay in frames; the line holds two samples per frame, hence twice the length. 0.02 s
    // gives 882 frames, or 1764 samples.
    preN_ = std::max(1, int(std::lround(s.predelay * kSampleRate)));
    pre_.resize(2 * preN_ + 8);
    hpL_.setup(s.lowcut, 0.707);
    hpR_.setup(s.lowcut, 0.707);
    static const int apLenL[4] = {142, 107, 379, 277}, apLenR[4] = {151, 113, 367, 293};
    for (int i = 0; i < 4; ++i) {
        apL_[i].buf.assign(size_t(std::max(2.0, apLenL[i] * size)), 0.0f);
        apR_[i].buf.assign(size_t(std::max(2.0, apLenR[i] * size)), 0.0f);
        apL_[i].g = apR_[i].g = float(std::clamp(s.diffusion, 0.0, 0.85));
    }
    static const int lineLen[kLines] = {1103, 1327, 1523, 1759, 1997, 2239, 2473, 2719};
    modDepth_ = std::clamp(s.modulation, 0.0, 1.0) * 8.0;
    for (int i = 0; i < kLines; ++i) {
        len_[i] = lineLen[i] * size;
        line_[i].resize(int(len_[i] + modDepth_ + 8));
        // Loss per trip such that the level falls by 60 dB, a factor of 0.001, in decay seconds.
        // With a decay of 3.5 s, a length of 1103 gives about 0.952 and 2719 about 0.885: longer
        // lines lose more per trip, so all fade at the same rate.
        gain_[i] = std::pow(10.0, -3.0 * len_[i] / (kSampleRate * std::max(0.1, s.decay)));
        damp_[i].setCutoff(s.damp);
        lfo_[i].setup(0.23 + 0.11 * i, i / double(kLines));
    }
}

void Reverb::process(float inL, float inR, float& outL, float& outR)
{
    // Predelay: both channels interleaved in one line.
    pre_.write(inL);
    pre_.write(inR);
    // Left is written first, so even distances reach left samples and odd ones right. With preN_
    // at 1, distances 2 and 1 return the frame just written.
    float xl = float(hpL_.process(pre_.read(2 * preN_), Svf::Highpass));
    float xr = float(hpR_.process(pre_.read(2 * preN_ - 1), Svf::Highpass));
    for (int i = 0; i < 4; ++i) {
        xl = apL_[i].process(xl);
        xr = apR_[i].process(xr);
    }
    double y[kLines];
    for (int i = 0; i < kLines; ++i) {
        const double d = len_[i] + modDepth_ * lfo_[i].next();
        y[i] = damp_[i].lowpass(line_[i].readFrac(d)) * gain_[i];
    }
    // Fast Walsh-Hadamard transform, scaled to stay orthonormal (lossless mixing).
    double h[kLines];
    // Mix a copy, because the outputs below are taken from the unmixed y.
    std::copy(y, y + kLines, h);
    for (int len = 1; len < kLines; len <<= 1)
        for (int i = 0; i < kLines; i += 2 * len)
            for (int j = i; j < i + len; ++j) {
                // Both values must be saved before h[j] is overwritten.
                const double a = h[j], b = h[j + len];
                h[j] = a + b;
                h[j + len] = a - b;
            }
    // The three passes alone scale the signal by sqrt(8), about 2.83; without this factor the
    // feedback loop would grow instead of decaying.
    const double norm = 1.0 / std::sqrt(double(kLines));
    for (int i = 0; i < kLines; ++i)
        line_[i].write(float(h[i] * norm + ((i & 1) ? xr : xl) * 0.5));
    // The two sign patterns are orthogonal, so left and right get differently combined tails from
    // the same eight lines.
    const double l = y[0] - y[1] + y[2] - y[3] + y[4] - y[5] + y[6] - y[7];
    const double r = y[0] + y[1] - y[2] - y[3] + y[4] + y[5] - y[6] - y[7];
    outL = float(l * 0.3 * s_.level);
    outR = float(r * 0.3 * s_.level);
}

void EnvelopeFollower::setup(double attackSec, double releaseSec)
{
    // After attackSec the envelope has covered about 63 % of a step. A time of zero or less gives
    // 1, which follows the input at once.
    att_ = attackSec <= 0 ? 1.0 : 1.0 - std::exp(-1.0 / (attackSec * kSampleRate));
    rel_ = releaseSec <= 0 ? 1.0 : 1.0 - std::exp(-1.0 / (releaseSec * kSampleRate));
}

double compressorGainDb(double levelDb, double thresholdDb, double ratio, double kneeDb)
{
    const double over = levelDb - thresholdDb;
    // Ratio 2 gives a slope of -0.5, so a level 8 dB over the threshold is lowered by 4 dB. Ratios
    // under 1 count as 1 and change nothing.
    const double slope = 1.0 / std::max(ratio, 1.0) - 1.0;
    if (kneeDb > 0 && 2.0 * std::fabs(over) <= kneeDb) {
        const double t = over + 0.5 * kneeDb;
        // A parabola that joins both straight parts. With a 6 dB knee and ratio 2 it gives 0 at 3
        // dB below the threshold, -0.375 dB at it and -1.5 dB at 3 dB above, where the line takes
        // over.
        return slope * t * t / (2.0 * kneeDb);
    }
    return over > 0 ? slope * over : 0.0;
}

void compressStereo(std::vector<float>& l, std::vector<float>& r, const CompressorSettings& s)
{
    OnePole rms;
    rms.setTime(s.rms);
    const double att = 1.0 - std::exp(-1.0 / (std::max(s.attack, 1e-4) * kSampleRate));
    const double rel = 1.0 - std::exp(-1.0 / (std::max(s.release, 1e-4) * kSampleRate));
    double gr = 0.0;
    for (size_t i = 0; i < l.size(); ++i) {
        const double ms = rms.lowpass(0.5 * (double(l[i]) * l[i] + double(r[i]) * r[i]));
        // The detector yields power, hence 10 * log10. The tiny offset keeps silence at a finite
        // -300 dB.
        const double target = compressorGainDb(10.0 * std::log10(ms + 1e-30), s.threshold, s.ratio, s.knee);
        // gr is zero or negative, so a lower target means more reduction and uses the attack rate.
        // Smoothing is done in dB.
        gr += (target < gr ? att : rel) * (target - gr);
        const float g = float(std::pow(10.0, gr / 20.0));
        l[i] *= g;
        r[i] *= g;
    }
}

void softClipStereo(std::vector<float>& l, std::vector<float>& r, double limit)
{
    const double knee = 0.6 * limit, range = limit - knee;
    auto clip = [&](float x) {
        const double a = std::fabs(x);
        if (a <= knee)
            return x;
        // tanh has slope 1 at zero, so the curve leaves the straight part without a corner. With
        // limit 1, an input of 1.0 comes out near 0.905.
        const double y = knee + range * std::tanh((a - knee) / range);
        return float(x < 0 ? -y : y);
    };
    for (auto& v : l)
        v = clip(v);
    for (auto& v : r)
        v = clip(v);
}

namespace {

constexpr int kTaps = 32;              // per phase, centred between samples n and n+1
constexpr int kCentre = kTaps / 2 - 1; // tap index of sample n

// Sums the power series of the modified Bessel function, getting each term from the one before.
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

struct Interpolator {
    float c[3][kTaps]; // phases 1/4, 2/4, 3/4; taps for samples n-15 .. n+16
    Interpolator()
    {
        // Kaiser-windowed sinc: within 0.03 dB up to 0.42 of the sample rate.
        const double beta = 8.0, half = 16.5;
        for (int p = 0; p < 3; ++p) {
            const double frac = (p + 1) / 4.0;
            double sum = 0.0;
            double tmp[kTaps];
            for (int m = 0; m < kTaps; ++m) {
                const double t = frac - (m - kCentre); // distance from tap sample to the point
                const double sinc = std::fabs(t) < 1e-12 ? 1.0 : std::sin(kPi * t) / (kPi * t);
                const double u = t / half;
                const double w = std::fabs(u) >= 1.0 ? 0.0 : besselI0(beta * std::sqrt(1.0 - u * u)) / besselI0(beta);
                tmp[m] = sinc * w;
                sum += tmp[m];
            }
            // Scaling the taps to a sum of 1 lets a constant signal pass each phase at its own
            // level.
            for (int m = 0; m < kTaps; ++m)
                c[p][m] = float(tmp[m] / sum);
        }
    }
};

const Interpolator& interpolator()
{
    static const Interpolator ip;
    return ip;
}

} // namespace

std::vector<float> truePeakEnvelope(const std::vector<float>& l, const std::vector<float>& r)
{
    const Interpolator& ip = interpolator();
    const size_t n = l.size();
    std::vector<float> out(n);
    // Zero-padded copies so the filter can read past both ends.
    std::vector<float> pl(n + kTaps + 64, 0.0f), pr(n + kTaps + 64, 0.0f);
    // Sample i lands at index i + 15, so tap k reads sample i - 15 + k.
    std::copy(l.begin(), l.end(), pl.begin() + kCentre);
    std::copy(r.begin(), r.end(), pr.begin() + kCentre);
    // Outputs are computed 64 at a time with the tap loop outside, which vectorises; chunks of
    // the signal run on several threads (each output depends only on the input).
    auto work = [&](size_t from, size_t to) {
        constexpr size_t kBlock = 64;
        float al[kBlock], ar[kBlock], m[kBlock];
        for (size_t i = from; i < to; i += kBlock) {
            const size_t cnt = std::min(kBlock, to - i);
            // A short last block is still computed in full. The 64 extra zeros keep its reads in
            // bounds, and only cnt results are copied out.
            for (size_t j = 0; j < kBlock; ++j)
                m[j] = std::max(std::fabs(pl[i + j + kCentre]), std::fabs(pr[i + j + kCentre]));
            for (int p = 0; p < 3; ++p) {
                std::fill(al, al + kBlock, 0.0f);
                std::fill(ar, ar + kBlock, 0.0f);
                for (int k = 0; k < kTaps; ++k) {
                    const float c = ip.c[p][k];
                    const float* xl = &pl[i + size_t(k)];
                    const float* xr = &pr[i + size_t(k)];
                    for (size_t j = 0; j < kBlock; ++j) {
                        al[j] += c * xl[j];
                        ar[j] += c * xr[j];
                    }
                }
                for (size_t j = 0; j < kBlock; ++j)
                    m[j] = std::max(m[j], std::max(std::fabs(al[j]), std::fabs(ar[j])));
            }
            std::copy(m, m + cnt, &out[i]);
        }
    };
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    // Rounding up to a multiple of 64 makes chunk larger than n / threads, so the chunks cover the
    // whole signal: 100000 samples on 8 threads give 12544 each. Threads write separate ranges of
    // out and need no lock.
    const size_t chunk = ((n / threads) + 64) / 64 * 64;
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads && t * chunk < n; ++t)
        pool.emplace_back(work, t * chunk, std::min(n, (t + 1) * chunk));
    work(0, std::min(n, chunk));
    for (auto& t : pool)
        t.join();
    return out;
}

void limitStereo(std::vector<float>& l, std::vector<float>& r, double ceilingDb, double lookaheadSec, double releaseSec)
{
    limitStereo(l, r, truePeakEnvelope(l, r), 1.0, ceilingDb, lookaheadSec, releaseSec);
}

void limitStereo(std::vector<float>& l, std::vector<float>& r, const std::vector<float>& peakEnv, double peakScale,
                 double ceilingDb, double lookaheadSec, double releaseSec)
{
    const size_t n = l.size();
    if (n == 0)
        return;
    const double ceiling = std::pow(10.0, ceilingDb / 20.0);
    const size_t look = size_t(std::max<long>(1, std::lround(lookaheadSec * kSampleRate)));
    // Required gain at each sample, then its minimum over the look-ahead window [i, i + look].
    std::vector<double> g(n);
    // With a ceiling of -1 dB (0.891), a peak of 1.2 needs a gain of about 0.743.
    for (size_t i = 0; i < n; ++i) {
        const double pk = peakEnv[i] * peakScale;
        g[i] = pk > ceiling ? ceiling / pk : 1.0;
    }
    std::vector<double> m(n);
    std::deque<size_t> q; // indices with increasing gains
    size_t next = 0;
    for (size_t i = 0; i < n; ++i) {
        // An index is dropped once a later one needs an equal or lower gain, as it can no longer
        // be the minimum. The front is thus the window's lowest gain, and each index enters and
        // leaves at most once.
        while (next < n && next <= i + look) {
            while (!q.empty() && g[q.back()] >= g[next])
                q.pop_back();
            q.push_back(next++);
        }
        while (q.front() < i)
            q.pop_front();
        m[i] = g[q.front()];
    }
    // Instant attack onto the windowed minimum, exponential recovery.
    const double rel = std::exp(-1.0 / (std::max(releaseSec, 1e-3) * kSampleRate));
    double cur = 1.0;
    for (size_t i = 0; i < n; ++i) {
        cur = std::min(m[i], 1.0 - (1.0 - cur) * rel);
        m[i] = cur;
    }
    // Moving average over look + 1 samples: a linear ramp that ends on each peak's gain.
    // Before the start the gain is taken as the lowest needed so far, so a peak in the first
    // samples is caught as well: lead[i] sums those virtual values for window i.
    std::vector<double> lead(look + 1, 0.0);
    {
        // prefix[j] is the lowest gain among the first j + 1 samples. lead[i] sums prefix[i] to
        // prefix[look - 1], the look - i values missing from an early window.
        double pm = 1.0;
        std::vector<double> prefix(look);
        for (size_t j = 0; j < look; ++j)
            prefix[j] = pm = std::min(pm, j < n ? g[j] : 1.0);
        for (size_t j = look; j-- > 0;)
            lead[j] = lead[j + 1] + prefix[j];
    }
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sum += m[i];
        if (i > look)
            sum -= m[i - look - 1];
        // The windows averaged here each include sample i, so their mean cannot exceed the gain
        // that sample needs. With look 2, sample 0 averages m[0], prefix[0] and prefix[1].
        const double gain = (sum + (i < look ? lead[i] : 0.0)) / double(look + 1);
        l[i] = float(l[i] * gain);
        r[i] = float(r[i] * gain);
    }
}

} // namespace synth
