/*
 * Measures loudness by running each channel through its own K-weighting filter and averaging the
 * squares. The integrated figure sums energy per 100 ms step, joins four steps into each
 * overlapping block and gates the blocks twice; the windowed figure uses the same filters over
 * adjacent windows without gates. Peak and DC are taken from the unweighted samples. The loudness
 * loops run over the left channel's length, so the right channel must be at least as long.
 */
#include "synth/loudness.h"

#include <algorithm>
#include <cmath>

#include "synth/dsp.h"
#include "synth/effects.h"

namespace synth {

namespace {

// K-weighting: a high shelf (+4 dB above about 1.7 kHz) followed by a high-pass near 38 Hz,
// designed for the sample rate from their analogue prototypes.
struct KWeighting {
    Biquad shelf, hp;
    KWeighting()
    {
        const double fs = kSampleRate;
        {
            const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
            const double k = std::tan(kPi * f0 / fs);
            const double vh = std::pow(10.0, gainDb / 20.0);
            const double vb = std::pow(vh, 0.4996667741545416);
            const double a0 = 1.0 + k / q + k * k;
            shelf.b0 = (vh + vb * k / q + k * k) / a0;
            shelf.b1 = 2.0 * (k * k - vh) / a0;
            shelf.b2 = (vh - vb * k / q + k * k) / a0;
            shelf.a1 = 2.0 * (k * k - 1.0) / a0;
            shelf.a2 = (1.0 - k / q + k * k) / a0;
        }
        {
            const double f0 = 38.13547087602444, q = 0.5003270373238773;
            const double k = std::tan(kPi * f0 / fs);
            const double a0 = 1.0 + k / q + k * k;
            // The numerator 1, -2, 1 sums to zero, so a constant offset in the signal adds nothing
            // to the loudness once the filter has settled.
            hp.b0 = 1.0;
            hp.b1 = -2.0;
            hp.b2 = 1.0;
            hp.a1 = 2.0 * (k * k - 1.0) / a0;
            hp.a2 = (1.0 - k / q + k * k) / a0;
        }
    }
    double process(double x) { return hp.process(shelf.process(x)); }
};

// Sum over both channels of the K-weighted squares, per 100 ms step.
std::vector<double> weightedEnergy(const std::vector<float>& l, const std::vector<float>& r, size_t step)
{
    KWeighting kl, kr;
    std::vector<double> out;
    out.reserve(l.size() / step + 1);
    double acc = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        const double a = kl.process(l[i]), b = kr.process(r[i]);
        acc += a * a + b * b;
        if (++count == step) {
            out.push_back(acc);
            acc = 0.0;
            count = 0;
        }
    }
    // A remainder shorter than one step is dropped here, whereas windowLoudness keeps its last
    // partial window.
    return out;
}

double toLufs(double meanSquare)
{
    // The floor avoids log10(0); pure silence reads as about -300.7.
    return -0.691 + 10.0 * std::log10(std::max(meanSquare, 1e-30));
}

} // namespace

double integratedLoudness(const std::vector<float>& l, const std::vector<float>& r)
{
    const size_t step = kSampleRate / 10; // 100 ms
    const std::vector<double> e = weightedEnergy(l, r, step);
    if (e.size() < 4)
        return -70.0;
    std::vector<double> blocks; // mean square of each 400 ms block
    // Blocks advance by one step, so 10 steps give 7 blocks.
    for (size_t i = 0; i + 4 <= e.size(); ++i)
        blocks.push_back((e[i] + e[i + 1] + e[i + 2] + e[i + 3]) / (4.0 * step));
    double sum = 0.0;
    size_t count = 0;
    for (double b : blocks)
        if (toLufs(b) > -70.0) {
            sum += b;
            ++count;
        }
    if (count == 0)
        return -70.0;
    // Averaging is done on energy, not on decibels. If the blocks above -70 average -20 LUFS, the
    // second pass keeps only those above -30.
    const double relative = toLufs(sum / count) - 10.0;
    sum = 0.0;
    count = 0;
    for (double b : blocks)
        if (toLufs(b) > -70.0 && toLufs(b) > relative) {
            sum += b;
            ++count;
        }
    return count ? toLufs(sum / count) : -70.0;
}

std::vector<double> windowLoudness(const std::vector<float>& l, const std::vector<float>& r, size_t window)
{
    KWeighting kl, kr;
    std::vector<double> out;
    double acc = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        const double a = kl.process(l[i]), b = kr.process(r[i]);
        acc += a * a + b * b;
        if (++count == window) {
            out.push_back(toLufs(acc / window));
            acc = 0.0;
            count = 0;
        }
    }
    // The tail is divided by its own sample count, so a short last window is not read as too
    // quiet.
    if (count > 0)
        out.push_back(toLufs(acc / count));
    return out;
}

double truePeakDb(const std::vector<float>& l, const std::vector<float>& r)
{
    const std::vector<float> env = truePeakEnvelope(l, r);
    float m = 0.0f;
    for (float v : env)
        m = std::max(m, v);
    return gainToDb(m);
}

double dcOffset(const std::vector<float>& x)
{
    double s = 0.0;
    for (float v : x)
        s += v;
    return x.empty() ? 0.0 : s / double(x.size());
}

} // namespace synth
