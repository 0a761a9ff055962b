// Instrument patches: the sound of one instrument as a set of named parameters, and the
// automation lanes that change track parameters over time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth/oscillator.h"

namespace synth {

enum class InstrumentType { Analog, Fm, Kick, Snare, Metal, Noise, Thunder };
enum class FilterMode { Off, Lowpass, Lowpass4, Bandpass, Highpass };

struct Patch {
    InstrumentType type = InstrumentType::Analog;
    double level = 0.0; // dB
    // amplitude envelope
    double attack = 0.005, decay = 0.5, sustain = 0.8, release = 0.3, velocity = 0.8;
    // oscillators
    Wave osc1 = Wave::Saw, osc2 = Wave::Saw;
    double osc2Level = 0.0, osc2Semi = 0.0, osc2Cents = 0.0, sub = 0.0, noise = 0.0;
    double unison = 1.0, spread = 0.0, drift = 0.0, width = 0.0;
    // pitch
    double pitchEnv = 0.0, pitchDecay = 0.05, vibrato = 0.0, lfoRate = 0.5, tremolo = 0.0;
    // filter
    FilterMode filter = FilterMode::Off;
    double cutoff = 20000.0, reso = 0.0, keytrack = 0.0, fenv = 0.0, velcut = 0.0, lfoCut = 0.0;
    double fattack = 0.005, fdecay = 0.4, fsustain = 0.0, frelease = 0.4;
    double driveAmt = 0.0;
    // frequency modulation
    double carrier = 1.0, ratio = 1.0, index = 0.0, indexDecay = 1.0, indexSustain = 0.0;
    double ratio2 = 1.0, index2 = 0.0, feedback = 0.0, detune = 0.0;
    // drums and noises
    double tone = 150.0, toneEnd = 45.0, click = 0.3, noiseDecay = 0.2, color = 0.0;
    double crack = 0.5, rumble = 1.0, flicker = 6.0;
};

Patch defaultPatch(InstrumentType type);
bool parseInstrumentType(const std::string& name, InstrumentType& out);
const char* instrumentTypeName(InstrumentType type);

// Sets a named parameter from its text; returns an empty string or the reason it failed.
std::string setPatchParameter(Patch& patch, const std::string& name, const std::string& value);

// Segment shapes: straight, held, cosine (eases in and out), quadratic (starts slow).
enum class Curve { Linear, Step, Smooth, Ease };

struct AutoPoint {
    int64_t sample = 0;
    double value = 0.0;
    Curve curve = Curve::Linear; // shape of the segment that starts at this point
};

// Values of one parameter over time; before the first point and after the last the value holds.
class Lane {
public:
    std::vector<AutoPoint> points;
    bool empty() const { return points.empty(); }
    // cursor keeps the segment between calls; access is fastest when pos only grows.
    double valueAt(int64_t pos, size_t& cursor) const;
};

} // namespace synth
