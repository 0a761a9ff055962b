// Attack-decay-sustain-release envelope with sample-exact stage lengths. The attack is a
// linear ramp; decay and release follow an exponential-shaped curve that is bent so it
// lands exactly on its target at the stated time (no endless tails).
#pragma once

#include <cstdint>

namespace synth {

class Adsr {
public:
    enum class Stage { Idle, Attack, Decay, Sustain, Release };

    // Times in seconds; rate is ticks per second (the sample rate, or a control rate).
    void set(double attack, double decay, double sustain, double release, double rate);
    void noteOn();  // starts the attack from the current level (retrigger without a click)
    void noteOff(); // starts the release from the current level
    float tick();   // advances one tick and returns the level after it
    Stage stage() const { return stage_; }
    bool active() const { return stage_ != Stage::Idle; }
    float level() const { return float(level_); }
    int64_t attackTicks() const { return attackN_; }
    int64_t decayTicks() const { return decayN_; }
    int64_t releaseTicks() const { return releaseN_; }

private:
    void beginCurve(int64_t n);
    double curve() const { return (e_ - end_) / (1.0 - end_); }

    int64_t attackN_ = 0, decayN_ = 1, releaseN_ = 1;
    double sustain_ = 1.0;
    Stage stage_ = Stage::Idle;
    int64_t pos_ = 0;
    double level_ = 0.0, from_ = 0.0;
    double e_ = 1.0, r_ = 1.0, end_ = 0.0;
};

} // namespace synth
