/*
 * Turns one note of a patch into sound. makeVoice picks a synthesis class by patch type; its
 * constructor derives gains, rates and starting phases, and render then adds samples to the
 * caller's left and right buffers until it returns false. For each sample, stepTiming runs first:
 * it releases the note when due and says whether the slow modulation must be recomputed, which
 * happens every 16 samples. The counter age_ drives this timing and must advance once per sample.
 * Random values come from one seeded generator per voice, so the order of draws is part of the
 * sound.
 */
#include "synth/voice.h"

#include <algorithm>
#include <cmath>

#include "synth/dsp.h"
#include "synth/envelope.h"

namespace synth {

namespace {

// Counting from the voice's age rather than from the start of a buffer keeps the result
// independent of how rendering is split into blocks: after a break at age 100 the next update
// still comes at 112.
constexpr int kControl = 16; // samples per control update (aligned on the voice's age)
constexpr double kControlRate = double(kSampleRate) / kControl;
// 2^32, one full cycle of a 32-bit phase accumulator, so unsigned overflow wraps the phase without
// a test.
constexpr double kPhaseScale = 4294967296.0;

// Stereo pair of state-variable filters in one of the patch's modes.
class FilterPair {
public:
    void init(FilterMode mode) { mode_ = mode; }
    bool enabled() const { return mode_ != FilterMode::Off; }
    void setup(double hz, double q)
    {
        for (auto& f : a_)
            f.setup(hz, q);
        // The second stage keeps a fixed, low Q, so the patch's resonance acts in the first stage
        // only and does not peak twice. The b_ filters are set up and used in this mode alone.
        if (mode_ == FilterMode::Lowpass4)
            for (auto& f : b_)
                f.setup(hz, 0.54);
    }
    float process(int ch, float x)
    {
        switch (mode_) {
        case FilterMode::Off:
            return x;
        case FilterMode::Lowpass:
            return float(a_[ch].process(x, Svf::Lowpass));
        case FilterMode::Lowpass4:
            return float(b_[ch].process(a_[ch].process(x, Svf::Lowpass), Svf::Lowpass));
        case FilterMode::Bandpass:
            return float(a_[ch].process(x, Svf::Bandpass));
        case FilterMode::Highpass:
            return float(a_[ch].process(x, Svf::Highpass));
        }
        return x;
    }

private:
    FilterMode mode_ = FilterMode::Off;
    Svf a_[2], b_[2];
};

// What every voice shares: note timing, amplitude envelope, filter and its modulation.
class VoiceBase : public Voice {
public:
    // The patch is held by reference and the lane by pointer, so both must outlive the voice; the
    // lane may be null. Velocity is clamped to 0..2, where the part above 1 acts as extra gain.
    VoiceBase(const Patch& p, const NoteEvent& e, uint64_t seed, const Lane* lane)
        : p_(p), rng_(seed), lane_(lane), note_(e.note), vel_(std::clamp(e.velocity, 0.0, 2.0)), length_(e.length)
    {
        start_ = e.start;
        amp_.set(p.attack, p.decay, p.sustain, p.release, kSampleRate);
        amp_.noteOn();
        // The filter envelope is ticked once per control update, not once per sample, so it is
        // given the control rate; with kSampleRate its times would come out 16 times too long.
        fenv_.set(p.fattack, p.fdecay, p.fsustain, p.frelease, kControlRate);
        fenv_.noteOn();
        filter_.init(p.filter);
        // Below 1, velocity lowers the gain by the patch's sensitivity: sensitivity 0.5 and
        // velocity 0.6 give 1 - 0.5 * 0.4 = 0.8. Above 1 it multiplies the gain directly, whatever
        // the sensitivity, so 1.5 gives 1.5.
        gain_ = float(dbToGain(p.level) * (1.0 - p.velocity * (1.0 - std::min(vel_, 1.0))) * std::max(vel_, 1.0));
        // A random start keeps the LFOs of simultaneous notes from moving in step. It is the first
        // draw from rng_, and derived constructors draw after it, so adding or moving a draw
        // changes the later random values.
        lfoPhase_ = rng_.uniform();
        lfoInc_ = p.lfoRate / kControlRate;
        q_ = resonanceToQ(p.reso);
    }
    // Swaps the amplitude release for a 5 ms one and starts it at once, so the voice fades quickly
    // instead of being cut with a click. A length of -1 can never equal age_, which stops
    // stepTiming from releasing the note again.
    void steal() override
    {
        amp_.set(p_.attack, p_.decay, p_.sustain, 0.005, kSampleRate);
        amp_.noteOff();
        length_ = -1;
    }

protected:
    // Called every kControl samples: filter envelope, LFO and the filter's cutoff.
    void controlCommon()
    {
        // Modulation sources are updated before their users: the cutoff and tremolo below, and the
        // vibrato in controlHz, read the values set here.
        fenvLevel_ = fenv_.tick();
        lfo_ = std::sin(kTwoPi * lfoPhase_);
        lfoPhase_ += lfoInc_;
        // One subtraction is enough as long as the LFO advances less than a full cycle per control
        // update.
        if (lfoPhase_ >= 1.0)
            lfoPhase_ -= 1.0;
        if (filter_.enabled()) {
            // All the terms are in octaves, so they add up before a single exp2. With keytrack 1,
            // note 72 adds one octave; with velcut 2, velocity 0.5 takes one away. Velocities
            // above 1 do not open the filter further.
            double oct = p_.keytrack * (note_ - 60.0) / 12.0 + p_.fenv * fenvLevel_ +
                         p_.velcut * (std::min(vel_, 1.0) - 1.0) + p_.lfoCut * lfo_;
            // The lane is read at the absolute sample position, start plus age, and its value is
            // added as an octave offset, so automation moves the cutoff relative to the patch's
            // own modulation.
            if (lane_ && !lane_->empty())
                oct += lane_->valueAt(start_ + age_, laneCursor_);
            filter_.setup(p_.cutoff * std::exp2(oct), q_);
        }
        // Tremolo only lowers the level: the factor runs from 1 at the LFO's minimum down to 1 -
        // tremolo at its maximum.
        trem_ = float(1.0 - p_.tremolo * 0.5 * (1.0 + lfo_));
    }
    // Release at the note's end; true when this sample is the control point.
    bool stepTiming()
    {
        // This is an equality test, so age_ must pass through every value without skipping. A note
        // of length 0 is released before its first sample.
        if (age_ == length_) {
            amp_.noteOff();
            fenv_.noteOff();
        }
        // True at age 0 as well, so filter and pitch are set before the first sample is computed.
        return age_ % kControl == 0;
    }

    // Drives and filters one stereo sample, scales it by the amplitude envelope, gain
    // and tremolo and adds it at index i; false once the amplitude envelope has ended.
    bool emitStereo(float l, float r, float drv, float* left, float* right, int i)
    {
        l = filter_.process(0, drive(l, drv));
        r = filter_.process(1, drive(r, drv));
        const float env = amp_.tick() * gain_ * trem_;
        left[i] += l * env;
        right[i] += r * env;
        // Callers of emitStereo must not advance age_ themselves; the render methods that do their
        // own output do it there instead.
        ++age_;
        return amp_.active();
    }

    const Patch& p_;
    Rng rng_;
    const Lane* lane_;
    size_t laneCursor_ = 0;
    double note_, vel_;
    int64_t length_, age_ = 0;
    Adsr amp_, fenv_;
    FilterPair filter_;
    float gain_ = 1.0f, trem_ = 1.0f;
    double fenvLevel_ = 0, lfo_ = 0, lfoPhase_ = 0, lfoInc_ = 0, q_ = 0.7;
};

// A voice at the note's pitch with a decaying pitch envelope and vibrato.
class PitchedVoice : public VoiceBase {
public:
    PitchedVoice(const Patch& p, const NoteEvent& e, uint64_t seed, const Lane* lane) : VoiceBase(p, e, seed, lane)
    {
        baseHz_ = noteToHz(note_);
        pitch_ = p.pitchEnv;
        // The pitch offset is multiplied by this once per control update, hence kControl in the
        // exponent. After pitchDecay seconds about 37% is left: an offset of 12 semitones has
        // shrunk to about 4.4.
        pitchMul_ = std::exp(-double(kControl) / (p.pitchDecay * kSampleRate));
    }

protected:
    // The frequency at this control point; advances the pitch envelope.
    double controlHz()
    {
        // Vibrato depth is in cents, so dividing by 100 gives semitones. lfo_ must be current, so
        // controlCommon has to run before this method.
        const double semis = pitch_ + p_.vibrato / 100.0 * lfo_;
        pitch_ *= pitchMul_;
        return baseHz_ * std::exp2(semis / 12.0);
    }

    double baseHz_ = 440, pitch_ = 0, pitchMul_ = 1;
};

// Up to eight detuned copies of two oscillators, plus a centred sine sub-oscillator and noise.
// Tuning ratios and pan gains are fixed per copy in the constructor, so a control update only
// multiplies them by the current pitch.
class AnalogVoice : public PitchedVoice {
public:
    AnalogVoice(const Patch& p, const NoteEvent& e, uint64_t seed, const Lane* lane) : PitchedVoice(p, e, seed, lane)
    {
        // The upper limit matches the size of the per-copy arrays.
        units_ = std::clamp(int(p.unison), 1, 8);
        // Detuned copies add up roughly in power rather than amplitude, so the level is divided by
        // the square root of their number: four copies are scaled by 0.5.
        const double norm = 1.0 / std::sqrt(double(units_));
        for (int u = 0; u < units_; ++u) {
            // Spreads the copies evenly over -1..1; three copies land on -1, 0 and 1. A single
            // copy sits at 0, which also avoids a division by zero.
            const double pos = units_ > 1 ? 2.0 * u / (units_ - 1) - 1.0 : 0.0;
            const double cents = p.spread * pos + p.drift * rng_.bipolar();
            det1_[u] = std::exp2(cents / 1200.0);
            // The second oscillator follows its copy's detuning, adds its own interval and gets a
            // separate drift draw, so the two do not drift in parallel. An osc2Semi of 12 alone
            // makes 1200 cents, a ratio of 2.
            det2_[u] =
                std::exp2((cents + p.osc2Cents + 100.0 * p.osc2Semi) / 1200.0 - p.drift * rng_.bipolar() / 1200.0);
            const double pan = p.width * pos * (u % 2 ? -1.0 : 1.0);
            // Equal-power panning, scaled by the square root of 2 so that a centred copy has gain
            // 1 in both channels before the unison scaling.
            gl_[u] = float(std::cos((pan + 1.0) * kPi / 4.0) * std::sqrt(2.0) * norm);
            gr_[u] = float(std::sin((pan + 1.0) * kPi / 4.0) * std::sqrt(2.0) * norm);
            o1_[u].setWave(p.osc1);
            o2_[u].setWave(p.osc2);
            // A single copy starts at phase 0, so its attack is the same for each note. Several
            // copies get random phases, otherwise they would start aligned and add up to a peak.
            o1_[u].setPhase(units_ > 1 ? rng_.uniform() : 0.0);
            o2_[u].setPhase(units_ > 1 ? rng_.uniform() : 0.0);
        }
        sub_.setWave(Wave::Sine);
    }

    bool render(float* left, float* right, int n) override
    {
        const float o2 = float(p_.osc2Level), sub = float(p_.sub), noise = float(p_.noise), drv = float(p_.driveAmt);
        for (int i = 0; i < n; ++i) {
            if (stepTiming())
                control();
            float sl = 0, sr = 0;
            for (int u = 0; u < units_; ++u) {
                float s = o1_[u].tick();
                if (o2 != 0.0f)
                    s += o2 * o2_[u].tick();
                sl += s * gl_[u];
                sr += s * gr_[u];
            }
            if (sub != 0.0f) {
                const float s = sub * sub_.tick();
                sl += s;
                sr += s;
            }
            if (noise != 0.0f) {
                // Separate draws for left and right make the noise stereo. Without noise nothing
                // is drawn, so turning it on also shifts later draws.
                sl += noise * rng_.bipolar();
                sr += noise * rng_.bipolar();
            }
            if (!emitStereo(sl, sr, drv, left, right, i))
                return false;
        }
        return true;
    }

private:
    void control()
    {
        controlCommon();
        const double hz = controlHz();
        for (int u = 0; u < units_; ++u) {
            o1_[u].setFrequency(hz * det1_[u]);
            if (p_.osc2Level != 0.0)
                o2_[u].setFrequency(hz * det2_[u]);
        }
        // Half the frequency places the sub-oscillator one octave below the note.
        if (p_.sub != 0.0)
            sub_.setFrequency(hz * 0.5);
    }

    int units_ = 1;
    Oscillator o1_[8], o2_[8], sub_;
    double det1_[8], det2_[8];
    float gl_[8], gr_[8];
};

// Phase modulation with one or two sine modulators feeding a carrier. The first modulator also
// feeds back on itself, and with detune above 0 a second carrier takes the same modulation. Pitch
// changes at control updates, while the modulation index decays per sample.
class FmVoice : public PitchedVoice {
public:
    FmVoice(const Patch& p, const NoteEvent& e, uint64_t seed, const Lane* lane) : PitchedVoice(p, e, seed, lane)
    {
        idxMul_ = std::exp(-1.0 / (p.indexDecay * kSampleRate));
        // Softer notes get less modulation and so a duller tone: the factor runs from 0.4 at
        // velocity 0 to 1 at full velocity.
        velIdx_ = 0.4 + 0.6 * std::min(vel_, 1.0);
        c2_ = uint32_t(rng_.next());
    }

    bool render(float* left, float* right, int n) override
    {
        const double toPhase = kPhaseScale / kTwoPi;
        const bool pair = p_.detune > 0.0;
        // The two weights add up to 1. Width 1 puts one carrier on each side; width 0 gives both
        // sides the same even mix.
        const float wl = float(0.5 + 0.5 * p_.width), wr = float(0.5 - 0.5 * p_.width);
        for (int i = 0; i < n; ++i) {
            if (stepTiming())
                control();
            // The index falls from full depth towards indexSustain: with a sustain of 0.2 and the
            // envelope at 0.5 it is 0.2 + 0.8 * 0.5 = 0.6, before velocity.
            const double idx = (p_.indexSustain + (1.0 - p_.indexSustain) * idxEnv_) * velIdx_;
            idxEnv_ *= idxMul_;
            // Feedback uses the modulator's previous output; at feedback 1 a full-scale sample
            // shifts the phase by a quarter cycle. The cast goes through int64_t because
            // converting a negative double straight to unsigned is undefined, while this wraps:
            // -0.25 cycle becomes 0.75.
            const float s1 = sineAt(m1_ + uint32_t(int64_t(fbPrev_ * p_.feedback * 0.25 * kPhaseScale)));
            fbPrev_ = s1;
            double mod = p_.index * idx * s1;
            if (p_.index2 != 0.0)
                mod += p_.index2 * idx * sineAt(m2_);
            // The modulation is in radians here and is converted to units of the 32-bit phase.
            const uint32_t off = uint32_t(int64_t(mod * toPhase));
            const float a = sineAt(c1_ + off);
            float l = a, r = a;
            if (pair) {
                const float b = sineAt(c2_ + off);
                // The two constants multiply to about 1, so the weights alone set the level.
                l = 0.7071f * (a * wl + b * wr) * 1.4142f;
                r = 0.7071f * (a * wr + b * wl) * 1.4142f;
            }
            m1_ += im1_;
            m2_ += im2_;
            c1_ += ic1_;
            c2_ += ic2_;
            if (!emitStereo(l, r, float(p_.driveAmt), left, right, i))
                return false;
        }
        return true;
    }

private:
    void control()
    {
        controlCommon();
        const double hz = controlHz();
        const double k = kPhaseScale / kSampleRate;
        ic1_ = uint32_t(int64_t(hz * p_.carrier * k));
        ic2_ = uint32_t(int64_t(hz * p_.carrier * std::exp2(p_.detune / 1200.0) * k));
        // Modulators are capped at half the sample rate, which is an increment of half a cycle per
        // sample.
        im1_ = uint32_t(int64_t(std::min(hz * p_.ratio, 0.5 * kSampleRate) * k));
        im2_ = uint32_t(int64_t(std::min(hz * p_.ratio2, 0.5 * kSampleRate) * k));
    }

    double idxEnv_ = 1.0, idxMul_ = 1.0, velIdx_ = 1.0;
    float fbPrev_ = 0;
    uint32_t c1_ = 0, c2_ = 0, m1_ = 0, m2_ = 0, ic1_ = 0, ic2_ = 0, im1_ = 0, im2_ = 0;
};

// A sine whose pitch falls exponentially from tone to toneEnd, plus a short noise click. The
// output is mono, so it uses one filter channel and writes the same sample to both sides, without
// tremolo.
class KickVoice : public VoiceBase {
public:
    KickVoice(const Patch& p, const NoteEvent& e, uint64_t seed, const Lane* lane) : VoiceBase(p, e, seed, lane)
    {
        // Note 60 plays the patch's frequencies as given; each octave above doubles both ends of
        // the sweep.
        const double tune = std::exp2((note_ - 60.0) / 12.0);
        f0_ = p.tone * tune;
        f1_ = p.toneEnd * tune;
        pMul_ = std::exp(-1.0 / (p.pitchDecay * kSampleRate));
        // The click dies away with a time constant of 4 ms, independent of the amplitude
        // envelope's settings.
        clickMul_ = std::exp(-1.0 / (0.004 * kSampleRate));
        clickHp_.setCutoff(1200.0);
    }
    bool render(float* left, float* right, int n) override
    {
        const double k = kPhaseScale / kSampleRate;
        for (int i = 0; i < n; ++i) {
            if (stepTiming())
                controlCommon();
            // pe_ falls from 1 towards 0 per sample. With f0_ 200, f1_ 50 and pe_ at 0.5 the pitch
            // is 50 + 150 * 0.5 = 125 Hz.
            const double hz = f1_ + (f0_ - f1_) * pe_;
            pe_ *= pMul_;
            float s = sineAt(phase_);
            phase_ += uint32_t(int64_t(hz * k));
            const float c = float(clickHp_.highpass(rng_.bipolar())) * float(clickEnv_ * p_.click);
            clickEnv_ *= clickMul_;
            s = filter_.process(0, drive(s + c, float(p_.driveAmt)));
            const float out = s * amp_.tick() * gain_;
            left[i] += out;
            right[i] += out;
            ++age_;
            if (!amp_.active())
                return false;
        }
        return true;
    }

private:
    double f0_, f1_, pe_ = 1.0, pMul_, clickEnv_ = 1.0, clickMul_;
    uint32_t phase_ = 0;
    OnePole clickHp_;
};

// Two sine partials form the body and filtered noise the rattle, each with its own envelope, so
// either can outlast the other. The filter shapes the noise only; both parts then share the drive
// and gain.
class SnareVoice : public VoiceBase {
public:
    SnareVoice(const Patch& p, const NoteEvent& e, uint64_t seed, const Lane* lane) : VoiceBase(p, e, seed, lane)
    {
        hz_ = p.tone * std::exp2((note_ - 60.0) / 12.0);
        pMul_ = std::exp(-1.0 / (p.pitchDecay * kSampleRate));
        // Sustain is 0, so the noise dies out after noiseDecay even while the note is held.
        nenv_.set(p.attack, p.noiseDecay, 0.0, p.release, kSampleRate);
        nenv_.noteOn();
    }
    bool render(float* left, float* right, int n) override
    {
        const double k = kPhaseScale / kSampleRate;
        const float w = float(p_.width);
        for (int i = 0; i < n; ++i) {
            // stepTiming releases only the base class's envelopes, so the noise envelope needs its
            // own release at the same sample.
            if (age_ == length_)
                nenv_.noteOff();
            if (stepTiming())
                controlCommon();
            const double hz = hz_ * std::exp2(p_.pitchEnv * pe_ / 12.0);
            pe_ *= pMul_;
            const float body = 0.65f * sineAt(ph1_) + 0.35f * sineAt(ph2_);
            ph1_ += uint32_t(int64_t(hz * k));
            ph2_ += uint32_t(int64_t(hz * 1.62 * k));
            const float na = rng_.bipolar(), nb = rng_.bipolar();
            const float ne = nenv_.tick() * float(p_.noise);
            const float nl = filter_.process(0, na) * ne;
            // Width blends the right channel from the left's noise at 0 to an independent noise at
            // 1.
            const float nr = filter_.process(1, na * (1.0f - w) + nb * w) * ne;
            const float be = amp_.tick();
            const float l = drive(body * be + nl, float(p_.driveAmt)) * gain_;
            const float r = drive(body * be + nr, float(p_.driveAmt)) * gain_;
            left[i] += l;
            right[i] += r;
            ++age_;
            // Both envelopes must have ended; testing amp_ alone would cut off a noise tail longer
            // than the body.
            if (!amp_.active() && !nenv_.active())
                return false;
        }
        return true;
    }

private:
    double hz_, pe_ = 1.0, pMul_;
    uint32_t ph1_ = 0, ph2_ = 0;
    Adsr nenv_;
};

// Six detuned square waves at inharmonic ratios, band-passed: hats, ticks and clanks.
class MetalVoice : public VoiceBase {
public:
    MetalVoice(const Patch& p, const NoteEvent& e, uint64_t seed, const Lane* lane) : VoiceBase(p, e, seed, lane)
    {
        static const double ratios[6] = {1.0, 1.483, 1.932, 2.546, 2.974, 3.897};
        const double base = p.tone * std::exp2((note_ - 60.0) / 12.0);
        for (int i = 0; i < 6; ++i) {
            osc_[i].setWave(Wave::Square);
            osc_[i].setPhase(rng_.uniform());
            // Frequencies are set once from the note, so the oscillators do not follow any pitch
            // envelope.
            osc_[i].setFrequency(base * ratios[i]);
        }
        // Sits below the band at 0.6 of the patch's cutoff, 4800 Hz for 8000, and stays there
        // while filter_ is modulated. The cap keeps it under half the sample rate.
        hp_.setup(std::min(p.cutoff * 0.6, 0.45 * kSampleRate), 0.7);
    }
    bool render(float* left, float* right, int n) override
    {
        const float nz = float(p_.noise);
        for (int i = 0; i < n; ++i) {
            if (stepTiming())
                controlCommon();
            float s = 0;
            for (auto& o : osc_)
                s += o.tick();
            // Dividing by six keeps the level of the summed squares near that of one oscillator.
            s = s * (1.0f / 6.0f) + nz * rng_.bipolar();
            // The band-pass keeps only a slice of the spectrum; bring it back to a usable level.
            s = 4.0f * float(hp_.process(filter_.process(0, s), Svf::Highpass));
            const float out = drive(s, float(p_.driveAmt)) * amp_.tick() * gain_ * trem_;
            left[i] += out;
            right[i] += out;
            ++age_;
            if (!amp_.active())
                return false;
        }
        return true;
    }

private:
    Oscillator osc_[6];
    Svf hp_;
};

// Filtered noise: swells, risers, hiss and bursts.
class NoiseVoice : public VoiceBase {
public:
    NoiseVoice(const Patch& p, const NoteEvent& e, uint64_t seed, const Lane* lane) : VoiceBase(p, e, seed, lane)
    {
        // Color darkens the noise on a logarithmic scale: 0 gives 20000 Hz, 0.5 gives 2000 and 1
        // gives 200. The gain below rises from 1 to 5 to make up for the level this removes.
        const double hz = 20000.0 * std::pow(0.01, p.color);
        colorL_.setCutoff(hz);
        colorR_.setCutoff(hz);
        colorGain_ = float(1.0 + 4.0 * p.color);
    }
    bool render(float* left, float* right, int n) override
    {
        const float w = float(p_.width);
        for (int i = 0; i < n; ++i) {
            if (stepTiming())
                controlCommon();
            const float a = rng_.bipolar(), b = rng_.bipolar();
            float l = float(colorL_.lowpass(a)) * colorGain_;
            float r = float(colorR_.lowpass(a * (1.0f - w) + b * w)) * colorGain_;
            // Drive comes after the filter here, the reverse of emitStereo, so the distortion acts
            // on the shaped noise and its harmonics are not filtered out.
            l = drive(filter_.process(0, l), float(p_.driveAmt));
            r = drive(filter_.process(1, r), float(p_.driveAmt));
            const float env = amp_.tick() * gain_ * trem_;
            left[i] += l * env;
            right[i] += r * env;
            ++age_;
            if (!amp_.active())
                return false;
        }
        return true;
    }

private:
    OnePole colorL_, colorR_;
    float colorGain_ = 1;
};

// Thunder: a crackling broadband strike followed by a long, flickering low rumble.
class ThunderVoice : public VoiceBase {
public:
    ThunderVoice(const Patch& p, const NoteEvent& e, uint64_t seed, const Lane* lane) : VoiceBase(p, e, seed, lane)
    {
        crackHp_.setCutoff(700.0);
        crackLp_.setCutoff(7000.0);
        burstMul_ = std::exp(-1.0 / (0.018 * kSampleRate));
        strikeMul_ = std::exp(-1.0 / (0.07 * kSampleRate));
        for (int c = 0; c < 2; ++c) {
            lp_[c].setup(p.cutoff, 0.8);
            lp2_[c].setup(p.cutoff * 2.5, 0.6);
            // The smoothing time is half the interval between new targets, so the rumble glides
            // towards each level instead of stepping.
            mod_[c].setTime(0.5 / p.flicker);
            target_[c] = rng_.uniform();
        }
        // At least 1, because render takes age_ modulo this value.
        hold_ = std::max(1, int(kSampleRate / p.flicker));
    }
    bool render(float* left, float* right, int n) override
    {
        for (int i = 0; i < n; ++i) {
            if (stepTiming())
                controlCommon();
            // Crackle: random bursts, dense at the strike and thinning out over the first second.
            const double t = double(age_) / kSampleRate;
            // The chance per sample is a rate divided by the sample rate: about 60 bursts a second
            // at the strike, 22 after 0.3 s and 2 after 1 s. Taking the maximum lets a new burst
            // raise the level without piling up on the previous one.
            if (rng_.uniform() < 60.0 * std::exp(-t / 0.3) / kSampleRate)
                burst_ = std::max(burst_, 0.3 + 0.7 * rng_.uniform());
            const double crackEnv = strike_ + burst_;
            strike_ *= strikeMul_;
            burst_ *= burstMul_;
            const float crack =
                float(crackLp_.lowpass(crackHp_.highpass(rng_.bipolar())) * crackEnv * p_.crack * std::min(vel_, 1.5));
            if (age_ % hold_ == 0)
                for (double& tg : target_)
                    tg = rng_.uniform();
            const float env = amp_.tick();
            float out[2];
            for (int c = 0; c < 2; ++c) {
                // A leaky sum of white noise gives the low-heavy rumble; the factor 0.997 pulls it
                // back towards 0 so that it cannot wander off.
                brown_[c] = brown_[c] * 0.997 + 0.03 * rng_.bipolar();
                const double low =
                    lp_[c].process(brown_[c], Svf::Lowpass) * 0.7 + lp2_[c].process(brown_[c], Svf::Lowpass) * 0.3;
                // The flicker never silences the rumble: its factor stays between 0.3 and 1.
                const double m = 0.3 + 0.7 * mod_[c].lowpass(target_[c]);
                // The amplitude envelope shapes the rumble only. The crack has its own decay and
                // is the same in both channels, while the rumble differs between them.
                out[c] = float(low * m * 4.0 * p_.rumble) * env + crack;
            }
            left[i] += drive(out[0], float(p_.driveAmt)) * gain_;
            right[i] += drive(out[1], float(p_.driveAmt)) * gain_;
            ++age_;
            // The crack can still be sounding when the amplitude envelope ends, so the voice waits
            // until it has faded too.
            if (!amp_.active() && crackEnv < 1e-4)
                return false;
        }
        return true;
    }

private:
    OnePole crackHp_, crackLp_, mod_[2];
    Svf lp_[2], lp2_[2];
    double brown_[2] = {0, 0}, target_[2] = {0, 0};
    double strike_ = 1.0, burst_ = 0.0, burstMul_, strikeMul_;
    int hold_ = 1;
};

} // namespace

// The voice keeps referring to the patch and lane passed in, so the caller must keep both alive
// while it plays. A type outside the listed cases gives a null pointer.
std::unique_ptr<Voice> makeVoice(const Patch& p, const NoteEvent& e, uint64_t seed, const Lane* lane)
{
    switch (p.type) {
    case InstrumentType::Analog:
        return std::make_unique<AnalogVoice>(p, e, seed, lane);
    case InstrumentType::Fm:
        return std::make_unique<FmVoice>(p, e, seed, lane);
    case InstrumentType::Kick:
        return std::make_unique<KickVoice>(p, e, seed, lane);
    case InstrumentType::Snare:
        return std::make_unique<SnareVoice>(p, e, seed, lane);
    case InstrumentType::Metal:
        return std::make_unique<MetalVoice>(p, e, seed, lane);
    case InstrumentType::Noise:
        return std::make_unique<NoiseVoice>(p, e, seed, lane);
    case InstrumentType::Thunder:
        return std::make_unique<ThunderVoice>(p, e, seed, lane);
    }
    return nullptr;
}

} // namespace synth
