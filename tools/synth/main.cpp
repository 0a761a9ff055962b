// nimbra-synth: renders a score to an MP3 file and reports its loudness and timing.
//
//   nimbra-synth SCORE -o OUT.mp3 [--wav OUT.wav] [--threads N] [--bars] [--cues]
//                [--tracks] [--events TRACK] [--solo T1,T2 --raw] [--quiet]
//
// --raw prints the loudness of each bar of the mix before the master bus; with --solo only
// the listed tracks play.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "synth/loudness.h"
#include "synth/mp3.h"
#include "synth/render.h"
#include "synth/score.h"

using namespace synth;

namespace {

void usage()
{
    std::fprintf(stderr, "usage: nimbra-synth SCORE -o OUT.mp3 [--wav OUT.wav] [--threads N] [--bars] [--cues]\n"
                         "                    [--tracks] [--events TRACK] [--solo T1,T2 --raw] [--quiet]\n");
}

// Stores the mix as interleaved 32-bit float stereo, so each frame takes 8 bytes. The chunk sizes
// stand ahead of the samples and are therefore computed from the frame count, with no seeking back
// to patch them.
void writeWav(const std::string& path, const Audio& a)
{
    std::ofstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot create '" + path + "'");
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(a.frames() * 8);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk with
    // its header and 8 for the data header make 36.
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(kSampleRate);
    // Bytes per second, 44100 * 8 = 352800; it has to agree with the frame size of 8 and the 32
    // bits per sample written next.
    u32(kSampleRate * 8);
    u16(8);
    u16(32);
    f.write("data", 4);
    u32(bytes);
    for (size_t i = 0; i < a.frames(); ++i) {
        f.write(reinterpret_cast<const char*>(&a.left[i]), 4);
        f.write(reinterpret_cast<const char*>(&a.right[i]), 4);
    }
    // Stream errors stick, so this one test covers a failure reported by any write above.
    if (!f)
        throw std::runtime_error("cannot write '" + path + "'");
}

// A position as bar:beat, seconds and sync row (8 rows per beat).
void printTime(const Score& s, double beat)
{
    const double sec = double(s.beatToSample(beat)) / kSampleRate;
    std::printf("%-9s %9.3f s  row %7.1f", formatPosition(beat, s.beatsPerBar).c_str(), sec, beat * 8.0);
}

} // namespace

int main(int argc, char** argv)
{
    std::string scorePath, out, wav, eventsTrack, solo;
    bool raw = false;
    int threads = 0;
    bool bars = false, cues = false, quiet = false, levels = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference: taking an option's value also advances the argument loop, so
        // the value is not parsed again as an option or as the score path. A missing value ends
        // the program with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-o")
            out = value();
        else if (a == "--wav")
            wav = value();
        else if (a == "--threads")
            threads = std::atoi(value().c_str());
        else if (a == "--events")
            eventsTrack = value();
        else if (a == "--bars")
            bars = true;
        else if (a == "--cues")
            cues = true;
        else if (a == "--tracks")
            levels = true;
        else if (a == "--solo")
            solo = "," + value() + ",";
        else if (a == "--raw")
            raw = true;
        else if (a == "--quiet")
            quiet = true;
        else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] != '-' && scorePath.empty())
            scorePath = a;
        else {
            usage();
            return 2;
        }
    }
    if (scorePath.empty()) {
        usage();
        return 2;
    }
    try {
        Score score = loadScore(scorePath);
        if (!solo.empty()) {
            // Keep only the placements of the listed tracks (for balancing a mix).
            std::vector<Placement> kept;
            // solo was stored with a comma on both ends, so a name matches only as a whole list
            // entry: ",bass," is found in ",bass,lead," but not in ",bass2,". Spaces around the
            // commas would break the match.
            for (const Placement& p : score.song)
                if (solo.find("," + score.tracks[size_t(p.track)].name + ",") != std::string::npos)
                    kept.push_back(p);
            // Only the placements are replaced. The track list stays complete, so the indices held
            // by placements and the lookup for --events keep their meaning.
            score.song = kept;
        }
        // Returns before the cue and event listings and before any output file is written, so
        // --raw needs no -o.
        if (raw) {
            // The mix before the master bus, loudness per bar: for comparing parts of a mix.
            const Audio mix = renderMix(score, threads, 2048);
            // Frames in one bar, rounded once: 22050 samples per beat and 4 beats give windows of
            // 88200 frames.
            const size_t bar = size_t(std::llround(score.samplesPerBeat() * score.beatsPerBar));
            const auto loud = windowLoudness(mix.left, mix.right, bar);
            for (size_t b = 0; b < loud.size(); ++b)
                std::printf("%zu:%.1f ", b + 1, loud[b]);
            std::printf("\n");
            return 0;
        }
        if (cues) {
            for (const Cue& c : score.cues) {
                printTime(score, c.beat);
                std::printf("  %s\n", c.name.c_str());
            }
        }
        if (!eventsTrack.empty()) {
            // The sign must be tested before the cast to size_t below, where a negative index
            // would turn into a huge one.
            const int t = score.trackIndex(eventsTrack);
            if (t < 0)
                throw std::runtime_error("no track '" + eventsTrack + "' in the score");
            // auto without a reference copies the track's list, so the loop does not depend on how
            // long the result of trackEvents lives.
            const auto events = trackEvents(score)[size_t(t)];
            for (const NoteEvent& e : events) {
                // Event starts are in samples; dividing by the samples per beat gives the beat
                // that printTime expects.
                printTime(score, double(e.start) / score.samplesPerBeat());
                std::printf("  note %5.1f  vel %.2f\n", e.note, e.velocity);
            }
        }
        // Listing runs end here without rendering. --tracks and --bars are handled further down,
        // so they print only when an MP3 or WAV is requested.
        if (out.empty() && wav.empty())
            return 0;

        const auto t0 = std::chrono::steady_clock::now();
        std::vector<TrackLevel> trackLevels;
        Audio mix = renderMix(score, threads, 2048, levels ? &trackLevels : nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        Audio master;
        MasterReport rep;
        double offset = 0.0, fileTp = -100.0;
        size_t decodedFrames = 0;
        // At most four rounds of master, encode, decode and measure. With filePeak at -1.0 a file
        // passes at -1.05 dB or lower; a reading of -0.7 moves offset by -0.45, aiming at -1.15 so
        // that the next round lands inside the limit. The corrections add up over the rounds.
        for (int attempt = 0; attempt < 4; ++attempt) {
            // Each round starts again from the untouched mix, since masterBus works in place and
            // would otherwise process its own output.
            master = mix;
            rep = masterBus(score.master, master, offset);
            // Without an MP3 there is no decoded peak to correct for, so one pass is enough.
            if (out.empty())
                break;
            encodeMp3(out, master);
            const Audio dec = decodeMp3(out);
            decodedFrames = dec.frames();
            fileTp = truePeakDb(dec.left, dec.right);
            // Encoding can lift peaks a little; lower the ceiling by the excess and redo the master.
            if (fileTp <= score.master.filePeak - 0.05)
                break;
            offset -= fileTp - (score.master.filePeak - 0.15);
        }
        const auto t2 = std::chrono::steady_clock::now();
        // master still holds the samples of the last round, so the WAV matches what was last given
        // to the encoder.
        if (!wav.empty())
            writeWav(wav, master);
        // Checked only when an MP3 was made, because decodedFrames otherwise stays 0.
        if (!out.empty() && decodedFrames != master.frames())
            throw std::runtime_error("decoded length " + std::to_string(decodedFrames) + " differs from the rendered " +
                                     std::to_string(master.frames()));
        if (!quiet) {
            const double secs = double(master.frames()) / kSampleRate;
            std::printf("length          %.4f s (%zu samples)\n", secs, master.frames());
            std::printf("render          %.2f s (mix), %.2f s (master and encoding)\n",
                        std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count());
            std::printf(
                "loudness        %.2f LUFS integrated (mix before master %.2f LUFS, limiter input gain %.2f dB)\n",
                rep.lufs, rep.mixLufs, rep.gainDb);
            std::printf("true peak       %.2f dBTP (PCM)", std::max(rep.truePeakDb, -200.0));
            if (!out.empty())
                std::printf(", %.2f dBTP (decoded MP3)", std::max(fileTp, -200.0));
            std::printf("\nDC offset       L %.2e  R %.2e\n", dcOffset(master.left), dcOffset(master.right));
            if (!out.empty())
                std::printf("decoded length  %zu samples\n", decodedFrames);
        }
        // Rows pair trackLevels with score.tracks by index. --quiet silences only the report
        // above, not this table or the bar list.
        if (levels) {
            // Relative to the raw mix; the master bus shifts everything by the same gain.
            std::printf("%-12s %9s %9s %9s\n", "track", "rms dB", "active dB", "peak dB");
            for (size_t i = 0; i < trackLevels.size(); ++i)
                std::printf("%-12s %9.1f %9.1f %9.1f\n", score.tracks[i].name.c_str(), trackLevels[i].rmsDb,
                            trackLevels[i].activeRmsDb, trackLevels[i].peakDb);
        }
        if (bars) {
            // Same bar windows as --raw, but measured on the finished master.
            const size_t bar = size_t(std::llround(score.samplesPerBeat() * score.beatsPerBar));
            const auto loud = windowLoudness(master.left, master.right, bar);
            for (size_t b = 0; b < loud.size(); ++b)
                std::printf("bar %3zu  %7.2f LUFS\n", b + 1, loud[b]);
        }
    } catch (const std::exception& e) {
        // Run-time failures return 1, while command-line mistakes return 2, so scripts can tell
        // them apart.
        std::fprintf(stderr, "nimbra-synth: %s\n", e.what());
        return 1;
    }
    return 0;
}
