// Voices: one sounding note of an instrument. Each instrument type has its own voice.
#pragma once

#include <cstdint>
#include <memory>

#include "synth/patch.h"

namespace synth {

struct NoteEvent {
    int64_t start = 0;  // first sample of the note
    int64_t length = 1; // samples until the note is released
    double note = 60.0; // MIDI note number (fractional allowed)
    double velocity = 1.0;
};

class Voice {
public:
    virtual ~Voice() = default;
    // Adds n samples of the voice to left / right. Returns false once it is silent for good.
    virtual bool render(float* left, float* right, int n) = 0;
    // Ends the note quickly (voice stealing).
    virtual void steal() = 0;
    int64_t start() const { return start_; }

protected:
    int64_t start_ = 0;
};

// cutoffLane (may be null): a track automation in octaves added to every filter cutoff.
std::unique_ptr<Voice> makeVoice(const Patch& patch, const NoteEvent& note, uint64_t seed, const Lane* cutoffLane);

} // namespace synth
