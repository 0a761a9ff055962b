// The score: instruments, mixer tracks, patterns, the song arrangement, automation and cue
// points, read from a line-based text file (see content/music/nimbra.score for the format).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "synth/effects.h"
#include "synth/patch.h"
#include "synth/voice.h"

namespace synth {

// A problem in a score, with the file and line it was found at ("file:line: message").
class ScoreError : public std::runtime_error {
public:
    ScoreError(const std::string& file, int line, const std::string& message);
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    const std::string& message() const { return message_; }

private:
    std::string file_, message_;
    int line_;
};

struct Instrument {
    std::string name;
    Patch patch;
};

struct TrackDef {
    std::string name;
    int instrument = 0;
    double gain = 0.0; // dB
    double pan = 0.0, reverb = 0.0, delay = 0.0, duck = 0.0, width = 1.0;
    double chorus = 0.0, chorusRate = 0.4, chorusDepth = 3.0;
    double lowcut = 0.0, highcut = 0.0; // Hz, 0 = off
    double humanize = 0.0;              // random velocity spread (fraction), the same on every render
    int poly = 16;
};

struct PatternNote {
    double beat = 0.0; // from the start of the pattern
    double note = 60.0;
    double length = 1.0; // beats
    double velocity = 0.8;
};

struct Pattern {
    std::string name;
    double beats = 4.0;
    std::vector<PatternNote> notes;
};

struct Placement {
    int track = 0, pattern = 0;
    double beat = 0.0;
    int repeat = 1;
    double transpose = 0.0, velocity = 1.0;
};

enum class TrackParam { Gain, Pan, Reverb, Delay, Cutoff };

struct AutomationDef {
    int track = 0;
    TrackParam param = TrackParam::Gain;
    struct Point {
        double beat, value;
        Curve curve;
    };
    std::vector<Point> points;
};

struct Cue {
    double beat = 0.0;
    std::string name;
};

struct SidechainSettings {
    std::string key; // track whose signal drives the ducking (empty: none)
    double threshold = -30.0, ratio = 6.0, knee = 6.0, attack = 0.002, release = 0.2;
};

struct MasterSettings {
    double lufs = -14.0;     // integrated loudness target
    double ceiling = -1.5;   // true-peak ceiling of the limiter, dBTP
    double filePeak = -1.0;  // highest true peak allowed in the decoded MP3, dBTP
    double lowcut = 25.0;    // high-pass on the master, Hz (also removes any DC)
    double highcut = 0.0;    // low-pass on the master, Hz (0 = off)
    CompressorSettings glue; // bus compressor before the limiter
    double preLufs = -18.0;  // level the mix is brought to before the bus compressor
    double lookahead = 0.0015, release = 0.12;
    double clip = 0.0;    // soft clipper before the limiter: its limit in dB above the ceiling (0 = off)
    double fadeOut = 0.0; // seconds of fade at the very end (so a cut tail never clicks)
    // The ending: the whole mix, reverb and delay tails included, fades out from
    // endFrom to endTo seconds (a raised cosine) and is silent after it, before it is
    // levelled, so the loudness target holds for what is heard. endTo 0 = no ending.
    double endFrom = 0.0, endTo = 0.0;
};

struct Score {
    std::string file;
    double tempo = 120.0;
    int beatsPerBar = 4;
    int64_t lengthSamples = 0;
    uint64_t seed = 1;
    ReverbSettings reverb;
    DelaySettings delay;
    SidechainSettings sidechain;
    MasterSettings master;
    std::vector<Instrument> instruments;
    std::vector<TrackDef> tracks;
    std::vector<Pattern> patterns;
    std::vector<Placement> song;
    std::vector<AutomationDef> automations;
    std::vector<Cue> cues;

    double samplesPerBeat() const { return 60.0 / tempo * kSampleRate; }
    int64_t beatToSample(double beat) const;
    int trackIndex(const std::string& name) const; // -1 when absent
};

Score parseScore(const std::string& text, const std::string& fileName);
Score loadScore(const std::string& path);

// Every note of every track in samples, sorted by start.
std::vector<std::vector<NoteEvent>> trackEvents(const Score& score);

// "bar:beat" (1-based, beat may be fractional) of a position in beats.
std::string formatPosition(double beat, int beatsPerBar);

} // namespace synth
