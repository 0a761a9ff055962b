// Renders a score: every track's voices and inserts (in parallel, one track per task),
// then the mixer with sidechain ducking, the delay and reverb returns, and the master bus
// (high-pass, bus compressor, loudness normalisation, true-peak limiter).
#pragma once

#include <cstdint>
#include <vector>

#include "synth/score.h"

namespace synth {

struct Audio {
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
};

struct RenderOptions {
    int threads = 0;            // 0: one per core, at most 4
    int blockSize = 2048;       // samples per mixing block; the output does not depend on it
    bool master = true;         // false: return the raw mix without the master bus
    double ceilingOffset = 0.0; // dB added to the score's limiter ceiling (lowered after encoding checks)
};

struct MasterReport {
    double mixLufs = 0.0;    // loudness of the raw mix
    double gainDb = 0.0;     // gain into the limiter
    double lufs = 0.0;       // integrated loudness of the result
    double truePeakDb = 0.0; // true peak of the result
    int iterations = 0;
};

// Dry level of one track in the mix (after its fader and ducking), for balancing.
struct TrackLevel {
    double rmsDb = -200.0; // over the whole piece
    double peakDb = -200.0;
    double activeRmsDb = -200.0; // over the 100 ms windows where the track is sounding
};

// The mix of all tracks with effect returns, before the master bus.
Audio renderMix(const Score& score, int threads, int blockSize, std::vector<TrackLevel>* levels = nullptr);

// The master bus, in place.
MasterReport masterBus(const MasterSettings& m, Audio& audio, double ceilingOffset = 0.0);

Audio render(const Score& score, const RenderOptions& options, MasterReport* report = nullptr);

} // namespace synth
