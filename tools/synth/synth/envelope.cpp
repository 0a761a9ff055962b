#include "synth/envelope.h"

#include <algorithm>
#include <cmath>

namespace synth {

namespace {
constexpr double kCurvature = 5.0; // the curve falls to e^-5 (about -43 dB) before its final bend
}

void Adsr::set(double attack, double decay, double sustain, double release, double rate)
{
    attackN_ = std::max<int64_t>(0, std::llround(attack * rate));
    decayN_ = std::max<int64_t>(1, std::llround(decay * rate));
    releaseN_ = std::max<int64_t>(1, std::llround(release * rate));
    sustain_ = std::clamp(sustain, 0.0, 1.0);
}

void Adsr::beginCurve(int64_t n)
{
    pos_ = 0;
    e_ = 1.0;
    end_ = std::exp(-kCurvature);
    r_ = std::exp(-kCurvature / double(n));
}

void Adsr::noteOn()
{
    from_ = level_;
    pos_ = 0;
    if (attackN_ == 0) {
        level_ = 1.0;
        stage_ = Stage::Decay;
        beginCurve(decayN_);
        // The first tick of an instant attack is the peak itself.
        pos_ = -1;
    } else {
        stage_ = Stage::Attack;
    }
}

void Adsr::noteOff()
{
    if (stage_ == Stage::Idle)
        return;
    from_ = level_;
    stage_ = Stage::Release;
    beginCurve(releaseN_);
}

float Adsr::tick()
{
    switch (stage_) {
    case Stage::Idle:
        level_ = 0.0;
        break;
    case Stage::Attack:
        ++pos_;
        level_ = from_ + (1.0 - from_) * double(pos_) / double(attackN_);
        if (pos_ >= attackN_) {
            level_ = 1.0;
            stage_ = Stage::Decay;
            beginCurve(decayN_);
        }
        break;
    case Stage::Decay:
        if (pos_ < 0) { // instant attack: hold the peak for this one tick
            pos_ = 0;
            level_ = 1.0;
            break;
        }
        ++pos_;
        e_ *= r_;
        level_ = sustain_ + (1.0 - sustain_) * curve();
        if (pos_ >= decayN_) {
            level_ = sustain_;
            // A percussive envelope (no sustain) is finished once its decay is.
            stage_ = sustain_ > 0.0 ? Stage::Sustain : Stage::Idle;
        }
        break;
    case Stage::Sustain:
        level_ = sustain_;
        break;
    case Stage::Release:
        ++pos_;
        e_ *= r_;
        level_ = from_ * curve();
        if (pos_ >= releaseN_) {
            level_ = 0.0;
            stage_ = Stage::Idle;
        }
        break;
    }
    return float(level_);
}

} // namespace synth
