/*
 * Reads the line-based score language into a Score and expands it into the note events that the
 * renderer plays. Parser handles one line at a time, either as a top-level statement or as a line
 * of the block that is open, and stops at the first error by throwing ScoreError with the line
 * number. Song placements are kept by name and only tied to tracks and patterns once the whole
 * text has been read. Times are held in beats and turned into samples from the absolute position,
 * which needs the tempo to be settled. trackEvents() relies on the indices and limits that the
 * parser has checked.
 */
#include "synth/score.h"

#include "synth/dsp.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace synth {

namespace {

// The most notes a song may play: its events are all held in memory while it renders.
constexpr size_t kMaxNoteEvents = 1000000;

// Messages quote the score's text: show control and non-ASCII bytes as \xNN and keep it short,
// so a binary file yields a readable error.
std::string printable(const std::string& s)
{
    // The length is tested before a byte is added, so the text ends soon after 160 characters even
    // if the last byte took four. Reading the bytes as unsigned keeps values from 0x80 up from
    // turning negative; a tab comes out as \x09.
    std::string out;
    for (unsigned char c : s) {
        if (out.size() > 160) {
            out += "...";
            break;
        }
        if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace

ScoreError::ScoreError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + printable(message)), file_(file),
      message_(printable(message)), line_(line)
{}

// Converting from the start of the piece, rather than adding up rounded durations, keeps rounding
// errors from growing along the song.
int64_t Score::beatToSample(double beat) const
{
    return std::llround(beat * samplesPerBeat());
}

// Returns -1 for an unknown name. The parser also uses this to refuse a second track of the same
// name, so there is at most one match.
int Score::trackIndex(const std::string& name) const
{
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].name == name)
            return int(i);
    return -1;
}

// The reverse of Parser::position(): beat 5.5 with four beats to the bar becomes "2:2.5".
std::string formatPosition(double beat, int beatsPerBar)
{
    // The small allowance keeps a beat just under a bar line in the bar it belongs to:
    // 7.9999999999 in 4 gives bar index 2 and prints as "3:1" rather than as a fifth beat of bar
    // 2.
    const int bar = int(std::floor(beat / beatsPerBar + 1e-9));
    const double inBar = beat - double(bar) * beatsPerBar + 1.0;
    char buf[64];
    if (std::fabs(inBar - std::round(inBar)) < 1e-9)
        std::snprintf(buf, sizeof buf, "%d:%d", bar + 1, int(std::lround(inBar)));
    else
        std::snprintf(buf, sizeof buf, "%d:%g", bar + 1, inBar);
    return buf;
}

namespace {

using Tokens = std::vector<std::string>;

// Splits at blanks and drops comments, so "C#4 # lead" yields the single word C#4. Carriage
// returns count as blanks, which lets files with Windows line ends parse the same. A blank or
// comment line gives no words.
Tokens tokenize(const std::string& line)
{
    Tokens out;
    std::string cur;
    for (char c : line) {
        if (c == '#' && cur.empty())
            break; // a comment starts a word; inside one it is a sharp (C#4)
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!cur.empty())
                out.push_back(cur), cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// Holds the state of one parse: the score so far, the current line for error messages, and the
// open block. An object serves for one run() only, because the score is moved out at the end.
class Parser {
public:
    Parser(const std::string& file) : file_(file) { score_.file = file; }

    Score run(const std::string& text)
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            ++line_;
            Tokens t = tokenize(line);
            if (t.empty())
                continue;
            // Inside a block the first word decides only whether the block ends; otherwise the
            // line goes to the block's own syntax. Blocks therefore cannot be nested.
            if (block_ != Block::None) {
                if (t[0] == "end") {
                    if (t.size() != 1)
                        fail("'end' takes nothing after it");
                    block_ = Block::None;
                    continue;
                }
                inBlock(t);
            } else {
                topLevel(t);
            }
        }
        if (block_ != Block::None) {
            // Points the error at the line that opened the block, as the last line of the text
            // would say nothing about where the mistake is.
            line_ = blockLine_;
            fail("this " + blockName_ + " is not closed with 'end'");
        }
        resolve();
        // A member is not moved by a plain return, so the move is spelled out to avoid copying the
        // whole score.
        return std::move(score_);
    }

private:
    enum class Block { None, Instrument, Pattern, Song, Automation };

    // Being marked as not returning lets callers leave a variable unset on the failing path, as
    // the instrument type and the grid step do.
    [[noreturn]] void fail(const std::string& msg) const { throw ScoreError(file_, line_, msg); }

    double number(const std::string& s, const char* what) const
    {
        char* end = nullptr;
        // strtod() reports overflow only through errno and does not clear it on success, so an old
        // value would make a good number fail. The test below also refuses trailing text such as
        // "12x", and "inf" and "nan", which strtod() would accept.
        errno = 0;
        const double v = std::strtod(s.c_str(), &end);
        if (s.empty() || *end != '\0' || errno != 0 || !std::isfinite(v))
            fail(std::string(what) + " must be a number, not '" + s + "'");
        return v;
    }
    double number(const std::string& s, const char* what, double lo, double hi) const
    {
        const double v = number(s, what);
        // Both limits are themselves allowed.
        if (v < lo || v > hi) {
            char buf[200];
            std::snprintf(buf, sizeof buf, "%s %g is outside %g..%g", what, v, lo, hi);
            fail(buf);
        }
        return v;
    }

    // "bar:beat" or "bar" (1-based) -> beats from the start.
    double position(const std::string& s) const
    {
        // With four beats to the bar, "3:2.5" gives (3 - 1) · 4 + 1.5 = 9.5, and "3" alone means
        // its first beat, 8. The bar must be whole but the beat may have a fraction, up to just
        // below the next bar line. The result depends on the meter in force when the line is read.
        const size_t colon = s.find(':');
        const double bar = number(s.substr(0, colon), "bar");
        const double beat = colon == std::string::npos ? 1.0 : number(s.substr(colon + 1), "beat");
        if (bar < 1 || bar != std::floor(bar))
            fail("bar in '" + s + "' must be a whole number from 1");
        if (beat < 1 || beat >= score_.beatsPerBar + 1)
            fail("beat in '" + s + "' must be from 1 to below " + std::to_string(score_.beatsPerBar + 1));
        return (bar - 1) * score_.beatsPerBar + (beat - 1);
    }

    // Accepts a number from 0 to 127, which may have a fraction for pitches between the keys, or a
    // name with its octave. C4 is 12 · (4 + 1) + 0 = 60 and Bb3 is 12 · 4 + 11 - 1 = 58.
    double noteNumber(const std::string& s) const
    {
        static const int pcs[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
        if (!s.empty() && (std::isdigit((unsigned char)s[0])))
            return number(s, "note", 0, 127);
        if (s.empty() || s[0] < 'A' || s[0] > 'G')
            fail("'" + s + "' is not a note (such as C4, F#2, Bb3)");
        int pc = pcs[s[0] - 'A'];
        size_t i = 1;
        // An accidental may carry the pitch over the octave border, and the sum below handles it:
        // Cb4 has pitch class -1 and becomes 59, the same as B3.
        if (i < s.size() && s[i] == '#')
            ++pc, ++i;
        else if (i < s.size() && s[i] == 'b')
            --pc, ++i;
        const std::string oct = s.substr(i);
        char* end = nullptr;
        const long o = std::strtol(oct.c_str(), &end, 10);
        if (oct.empty() || *end != '\0' || o < -1 || o > 9)
            fail("'" + s + "' is not a note (such as C4, F#2, Bb3)");
        const int n = int(12 * (o + 1) + pc);
        // Needed although the octave was checked: G9 is 127, so G#9 is too high, and Cb-1 would be
        // -1.
        if (n < 0 || n > 127)
            fail("note '" + s + "' is out of range");
        return n;
    }

    // Checks only the least number of words. Statements that take no more than that test for extra
    // words themselves.
    void need(const Tokens& t, size_t n, const std::string& usage) const
    {
        if (t.size() < n)
            fail("expected: " + usage);
    }
    // Expects at least from words, since the subtraction is unsigned. After it passes, the loops
    // over settings can read t[i + 1] without a further test.
    void pairs(const Tokens& t, size_t from, const std::string& what) const
    {
        if ((t.size() - from) % 2)
            fail(what + " settings come in pairs of name and value");
    }

    // Handles a statement outside a block, and cue lines passed on from a song. Settings that are
    // not named keep their present values, so a second reverb, delay, sidechain or master line
    // adds to the first.
    void topLevel(const Tokens& t)
    {
        const std::string& k = t[0];
        if (k == "tempo") {
            need(t, 2, "tempo BPM");
            // A length given as a bar position is turned into samples as soon as it is read, so a
            // later tempo would leave it wrong.
            if (haveNotes_ || lengthLine_ || !score_.cues.empty())
                fail("tempo must come before the length, cues, patterns and the song");
            score_.tempo = number(t[1], "tempo", 20, 400);
        } else if (k == "meter") {
            need(t, 2, "meter BEATS-PER-BAR");
            // Lengths, cues and patterns given in bars have been turned into beats with the old
            // meter, and that cannot be redone.
            if (haveNotes_ || lengthLine_ || !score_.cues.empty())
                fail("meter must come before the length, cues, patterns and the song");
            score_.beatsPerBar = int(number(t[1], "meter", 1, 16));
        } else if (k == "seed") {
            need(t, 2, "seed NUMBER");
            // The limit lies below 2^53, so a whole number up to it passes through a double
            // without losing digits.
            score_.seed = uint64_t(number(t[1], "seed", 0, 9e15));
        } else if (k == "length") {
            need(t, 2, "length SECONDS s | length BAR:BEAT");
            std::string v = t[1];
            // Seconds may be written "90 s" or "90s". Anything else is a position, and the piece
            // ends where that position begins: "33:1" in 4 makes 128 beats, which is 32 full bars.
            bool seconds = t.size() > 2 && t[2] == "s";
            if (!seconds && v.size() > 1 && v.back() == 's')
                seconds = true, v.pop_back();
            if (seconds)
                score_.lengthSamples = std::llround(number(v, "length", 0.1, 900) * kSampleRate);
            else
                score_.lengthSamples = score_.beatToSample(position(v));
            if (score_.lengthSamples <= 0)
                fail("length must be positive");
            // Seconds were limited when read; this catches a bar position that comes out too long
            // at the given tempo.
            if (score_.lengthSamples > int64_t(900) * kSampleRate)
                fail("length is limited to 900 seconds");
            lengthLine_ = line_;
        } else if (k == "reverb") {
            pairs(t, 1, "reverb");
            for (size_t i = 1; i < t.size(); i += 2) {
                const std::string& n = t[i];
                auto& r = score_.reverb;
                if (n == "decay")
                    r.decay = number(t[i + 1], "decay", 0.1, 30);
                else if (n == "predelay")
                    r.predelay = number(t[i + 1], "predelay", 0, 0.5);
                else if (n == "size")
                    r.size = number(t[i + 1], "size", 0.3, 3);
                else if (n == "damp")
                    r.damp = number(t[i + 1], "damp", 200, 20000);
                else if (n == "lowcut")
                    r.lowcut = number(t[i + 1], "lowcut", 5, 2000);
                else if (n == "diffusion")
                    r.diffusion = number(t[i + 1], "diffusion", 0, 0.85);
                else if (n == "modulation")
                    r.modulation = number(t[i + 1], "modulation", 0, 1);
                else if (n == "level")
                    r.level = number(t[i + 1], "level", 0, 4);
                else
                    fail("unknown reverb setting '" + n + "'");
            }
        } else if (k == "delay") {
            pairs(t, 1, "delay");
            for (size_t i = 1; i < t.size(); i += 2) {
                const std::string& n = t[i];
                auto& d = score_.delay;
                if (n == "time")
                    d.beats = number(t[i + 1], "time", 0.01, 8);
                else if (n == "feedback")
                    d.feedback = number(t[i + 1], "feedback", 0, 0.95);
                else if (n == "damp")
                    d.damp = number(t[i + 1], "damp", 200, 20000);
                else if (n == "lowcut")
                    d.lowcut = number(t[i + 1], "lowcut", 5, 5000);
                else if (n == "pingpong")
                    d.pingpong = number(t[i + 1], "pingpong", 0, 1);
                else if (n == "reverb")
                    d.reverb = number(t[i + 1], "reverb", 0, 1);
                else if (n == "level")
                    d.level = number(t[i + 1], "level", 0, 4);
                else
                    fail("unknown delay setting '" + n + "'");
            }
        } else if (k == "sidechain") {
            pairs(t, 1, "sidechain");
            for (size_t i = 1; i < t.size(); i += 2) {
                const std::string& n = t[i];
                auto& s = score_.sidechain;
                // The key track may be defined further down, so only its name and line are kept,
                // and resolve() checks it at the end.
                if (n == "key")
                    s.key = t[i + 1], sidechainLine_ = line_;
                else if (n == "threshold")
                    s.threshold = number(t[i + 1], "threshold", -80, 0);
                else if (n == "ratio")
                    s.ratio = number(t[i + 1], "ratio", 1, 100);
                else if (n == "knee")
                    s.knee = number(t[i + 1], "knee", 0, 24);
                else if (n == "attack")
                    s.attack = number(t[i + 1], "attack", 0, 0.2);
                else if (n == "release")
                    s.release = number(t[i + 1], "release", 0.005, 2);
                else
                    fail("unknown sidechain setting '" + n + "'");
            }
        } else if (k == "master") {
            // Name and value pairs; "ending" takes two values.
            for (size_t i = 1; i < t.size(); i += 2) {
                const std::string& n = t[i];
                // pairs() cannot be used for this statement, because "ending" takes two values and
                // makes the word count uneven. The test is made for the setting at hand instead.
                if (i + 1 >= t.size())
                    fail("master settings come in pairs of name and value");
                auto& m = score_.master;
                if (n == "lufs")
                    m.lufs = number(t[i + 1], "lufs", -40, -5);
                else if (n == "ceiling")
                    m.ceiling = number(t[i + 1], "ceiling", -12, 0);
                else if (n == "lowcut")
                    m.lowcut = number(t[i + 1], "lowcut", 5, 200);
                else if (n == "highcut")
                    m.highcut = number(t[i + 1], "highcut", 1000, 21000);
                else if (n == "file_peak")
                    m.filePeak = number(t[i + 1], "file_peak", -12, 0);
                else if (n == "glue_threshold")
                    m.glue.threshold = number(t[i + 1], "glue_threshold", -60, 0);
                else if (n == "glue_ratio")
                    m.glue.ratio = number(t[i + 1], "glue_ratio", 1, 20);
                else if (n == "glue_attack")
                    m.glue.attack = number(t[i + 1], "glue_attack", 0.0005, 0.5);
                else if (n == "glue_release")
                    m.glue.release = number(t[i + 1], "glue_release", 0.01, 3);
                else if (n == "lookahead")
                    m.lookahead = number(t[i + 1], "lookahead", 0.0002, 0.02);
                else if (n == "release")
                    m.release = number(t[i + 1], "release", 0.005, 2);
                else if (n == "clip")
                    m.clip = number(t[i + 1], "clip", 0, 12);
                else if (n == "fadeout")
                    m.fadeOut = number(t[i + 1], "fadeout", 0, 30);
                else if (n == "ending") {
                    // "ending FROM TO": two values, seconds.
                    if (i + 2 >= t.size())
                        fail("expected: ending FROM TO (seconds)");
                    m.endFrom = number(t[i + 1], "ending", 0, 3600);
                    m.endTo = number(t[i + 2], "ending", 0, 3600);
                    if (m.endTo <= m.endFrom)
                        fail("the ending must end after it starts");
                    // Skips the second value, so that the loop's own step of two lands on the next
                    // name.
                    ++i;
                } else
                    fail("unknown master setting '" + n + "'");
            }
        } else if (k == "instrument") {
            need(t, 3, "instrument NAME TYPE");
            if (t.size() > 3)
                fail("put instrument parameters on the lines after 'instrument NAME TYPE'");
            InstrumentType type;
            if (!parseInstrumentType(t[2], type))
                fail("unknown instrument type '" + t[2] + "' (analog, fm, kick, snare, metal, noise, thunder)");
            for (auto& in : score_.instruments)
                if (in.name == t[1])
                    fail("instrument '" + t[1] + "' is defined twice");
            // The sound starts from the defaults of its type, and the lines of the block then
            // change single parameters.
            score_.instruments.push_back({t[1], defaultPatch(type)});
            open(Block::Instrument, "instrument");
        } else if (k == "track") {
            need(t, 3, "track NAME INSTRUMENT [setting value ...]");
            pairs(t, 3, "track");
            if (score_.trackIndex(t[1]) >= 0)
                fail("track '" + t[1] + "' is defined twice");
            TrackDef tr;
            tr.name = t[1];
            tr.instrument = -1;
            // The instrument is kept as an index, which stays valid when later definitions make
            // the list grow and move. It has to be defined above the track, unlike the tracks and
            // patterns named in a song.
            for (size_t i = 0; i < score_.instruments.size(); ++i)
                if (score_.instruments[i].name == t[2])
                    tr.instrument = int(i);
            if (tr.instrument < 0)
                fail("unknown instrument '" + t[2] + "' (define it before the track)");
            for (size_t i = 3; i < t.size(); i += 2) {
                const std::string& n = t[i];
                const std::string& v = t[i + 1];
                if (n == "gain")
                    tr.gain = number(v, "gain", -80, 24);
                else if (n == "pan")
                    tr.pan = number(v, "pan", -1, 1);
                else if (n == "reverb")
                    tr.reverb = number(v, "reverb", 0, 2);
                else if (n == "delay")
                    tr.delay = number(v, "delay", 0, 2);
                else if (n == "duck")
                    tr.duck = number(v, "duck", 0, 1);
                else if (n == "width")
                    tr.width = number(v, "width", 0, 2);
                else if (n == "chorus")
                    tr.chorus = number(v, "chorus", 0, 1);
                else if (n == "chorus_rate")
                    tr.chorusRate = number(v, "chorus_rate", 0.01, 10);
                else if (n == "chorus_depth")
                    tr.chorusDepth = number(v, "chorus_depth", 0, 10);
                else if (n == "lowcut")
                    tr.lowcut = number(v, "lowcut", 0, 5000);
                else if (n == "highcut")
                    tr.highcut = number(v, "highcut", 0, 20000);
                else if (n == "poly")
                    tr.poly = int(number(v, "poly", 1, 64));
                else if (n == "humanize")
                    tr.humanize = number(v, "humanize", 0, 0.5);
                else
                    fail("unknown track setting '" + n + "'");
            }
            score_.tracks.push_back(tr);
        } else if (k == "pattern") {
            need(t, 4, "pattern NAME COUNT bars|beats");
            if (t.size() > 4)
                fail("expected: pattern NAME COUNT bars|beats");
            for (auto& p : score_.patterns)
                if (p.name == t[1])
                    fail("pattern '" + t[1] + "' is defined twice");
            Pattern p;
            p.name = t[1];
            const double count = number(t[2], "pattern length", 0.0625, 1024);
            // Patterns are stored in beats whatever the unit: "2 bars" with three beats to the bar
            // is 6.
            if (t[3] == "bars" || t[3] == "bar")
                p.beats = count * score_.beatsPerBar;
            else if (t[3] == "beats" || t[3] == "beat")
                p.beats = count;
            else
                fail("pattern length unit must be 'bars' or 'beats', not '" + t[3] + "'");
            score_.patterns.push_back(p);
            // From here on tempo and meter can no longer be changed.
            haveNotes_ = true;
            open(Block::Pattern, "pattern");
        } else if (k == "song") {
            if (t.size() != 1)
                fail("'song' starts a block and takes nothing after it");
            haveNotes_ = true;
            open(Block::Song, "song");
        } else if (k == "automation") {
            need(t, 2, "automation TRACK.PARAMETER");
            // The first dot separates the two parts, so a track whose name contains a dot cannot
            // be named here.
            const size_t dot = t[1].find('.');
            if (dot == std::string::npos)
                fail("expected: automation TRACK.PARAMETER");
            AutomationDef a;
            autoTrack_ = t[1].substr(0, dot);
            const std::string param = t[1].substr(dot + 1);
            static const std::map<std::string, TrackParam> names = {{"gain", TrackParam::Gain},
                                                                    {"pan", TrackParam::Pan},
                                                                    {"reverb", TrackParam::Reverb},
                                                                    {"delay", TrackParam::Delay},
                                                                    {"cutoff", TrackParam::Cutoff}};
            auto it = names.find(param);
            if (it == names.end())
                fail("unknown automation parameter '" + param + "' (gain, pan, reverb, delay, cutoff)");
            a.param = it->second;
            a.track = score_.trackIndex(autoTrack_);
            if (a.track < 0)
                fail("unknown track '" + autoTrack_ + "' (define it before its automation)");
            // The renderer keeps one lane per parameter of a track, so a second one would silently
            // replace the first.
            for (auto& other : score_.automations)
                if (other.track == a.track && other.param == a.param)
                    fail("automation '" + t[1] + "' is defined twice");
            score_.automations.push_back(a);
            open(Block::Automation, "automation");
        } else if (k == "cue") {
            need(t, 3, "cue BAR:BEAT NAME");
            Cue c;
            c.beat = position(t[1]);
            // The name is the rest of the line with its words joined by single spaces, however
            // they were spaced in the text.
            for (size_t i = 2; i < t.size(); ++i)
                c.name += (i > 2 ? " " : "") + t[i];
            score_.cues.push_back(c);
        } else {
            fail("unknown statement '" + k + "'");
        }
    }

    void open(Block b, const std::string& name)
    {
        block_ = b;
        blockLine_ = line_;
        blockName_ = name;
    }

    // Applies a line to the item its block opened, which is the last in its list because no other
    // definition can come in between.
    void inBlock(const Tokens& t)
    {
        switch (block_) {
        case Block::Instrument: {
            if (t.size() % 2)
                fail("instrument parameters come in pairs of name and value");
            Patch& p = score_.instruments.back().patch;
            for (size_t i = 0; i < t.size(); i += 2) {
                const std::string err = setPatchParameter(p, t[i], t[i + 1]);
                if (!err.empty())
                    fail(err + " in instrument '" + score_.instruments.back().name + "'");
            }
            break;
        }
        case Block::Pattern:
            patternLine(t);
            break;
        case Block::Song:
            songLine(t);
            break;
        case Block::Automation: {
            need(t, 2, "BAR:BEAT VALUE [linear|step|smooth|ease]");
            if (t.size() > 3)
                fail("expected: BAR:BEAT VALUE [linear|step|smooth|ease]");
            // One range serves all parameters, so it is wider than some of them allow; the
            // renderer limits the pan itself.
            AutomationDef::Point pt{position(t[0]), number(t[1], "automation value", -100, 100), Curve::Linear};
            if (t.size() == 3) {
                if (t[2] == "linear")
                    pt.curve = Curve::Linear;
                else if (t[2] == "step")
                    pt.curve = Curve::Step;
                else if (t[2] == "smooth")
                    pt.curve = Curve::Smooth;
                else if (t[2] == "ease")
                    pt.curve = Curve::Ease;
                else
                    fail("unknown curve '" + t[2] + "' (linear, step, smooth, ease)");
            }
            auto& pts = score_.automations.back().points;
            // Lanes are read forwards and need their points sorted. Two points on the same beat
            // are accepted.
            if (!pts.empty() && pt.beat < pts.back().beat)
                fail("automation points must be in time order");
            pts.push_back(pt);
            break;
        }
        // run() sends lines here only while a block is open; the case completes the switch.
        case Block::None:
            break;
        }
    }

    // Optional "len L" and "vel V" after the notes; returns the index where they start.
    size_t options(const Tokens& t, size_t from, double& len, double& vel, bool& haveLen) const
    {
        // The size of the list stands for "no option yet", and the first option lowers it. For
        // "1:1 C4 E4 len 2 vel 0.9" with from = 1 the result is 3, so the notes are words 1 and 2.
        // Once an option has been seen, only further options may follow. Values that are not named
        // keep what the caller put in, and a repeated option overrides the earlier one.
        size_t end = t.size();
        for (size_t i = from; i < t.size(); ++i)
            if (t[i] == "len" || t[i] == "vel") {
                end = std::min(end, i);
                if (i + 1 >= t.size())
                    fail("'" + t[i] + "' needs a value");
                if (t[i] == "len")
                    len = number(t[i + 1], "len", 1.0 / 64, 1024), haveLen = true;
                else
                    vel = number(t[i + 1], "vel", 0, 2);
                ++i;
            } else if (end != t.size()) {
                fail("unexpected '" + t[i] + "' after the note options");
            }
        return end;
    }

    // Adds the notes of one line to the open pattern, either as a grid of equal steps or as notes
    // at one position. Lines are independent of each other, so the notes of a pattern need not be
    // in time order.
    void patternLine(const Tokens& t)
    {
        Pattern& p = score_.patterns.back();
        if (t[0] == "grid") {
            need(t, 3, "grid NOTE STEPS [len L] [vel V]");
            const double note = noteNumber(t[1]);
            std::string steps;
            size_t i = 2;
            // The steps may be spread over several words and divided by bars for reading. They are
            // joined first, so blanks and bars take up no time.
            for (; i < t.size() && t[i] != "len" && t[i] != "vel"; ++i)
                steps += t[i];
            steps.erase(std::remove(steps.begin(), steps.end(), '|'), steps.end());
            if (steps.empty())
                fail("grid needs at least one step");
            // The steps share the whole pattern evenly: 16 steps in 4 beats are 0.25 beats each,
            // so an index of 4 falls on beat 1. Adding a step changes the timing of all the
            // others.
            const double step = p.beats / double(steps.size());
            double len = step, vel = 1.0;
            bool haveLen = false;
            options(t, i, len, vel, haveLen);
            for (size_t s = 0; s < steps.size(); ++s) {
                const char c = steps[s];
                double v;
                // A rest adds no note, but s still advances and keeps the later steps in place.
                if (c == '.')
                    continue;
                else if (c == 'x')
                    v = 0.8;
                else if (c == 'X')
                    v = 1.0;
                else if (c == 'o')
                    v = 0.5;
                else if (c >= '1' && c <= '9')
                    v = (c - '0') / 9.0;
                else
                    fail(std::string("grid step '") + c + "' is not one of . x X o 1-9");
                // Here vel scales the strength of the step: an x with vel 0.5 gives 0.4, and the
                // digits run from 1/9 to 1. On a line of notes vel is the velocity itself,
                // replacing 0.8.
                p.notes.push_back({s * step, note, len, v * vel});
            }
            return;
        }
        need(t, 2, "BAR:BEAT NOTE [NOTE...] [len BEATS] [vel V]");
        const double beat = position(t[0]);
        // Positions count from the start of the pattern, as 1:1. Only the start has to lie inside;
        // a note may ring on past the end of its pattern.
        if (beat >= p.beats)
            fail("note at " + t[0] + " starts after the end of pattern '" + p.name + "'");
        double len = 1.0, vel = 0.8;
        bool haveLen = false;
        const size_t end = options(t, 1, len, vel, haveLen);
        // Word 0 is the position, so an end of 1 means that the options follow it directly.
        if (end < 2)
            fail("expected at least one note after the position");
        // Notes on one line form a chord and share start, length and velocity.
        for (size_t i = 1; i < end; ++i)
            p.notes.push_back({beat, noteNumber(t[i]), len, vel});
    }

    // A placement whose track and pattern are still names. It keeps its line so that an unknown
    // name can be reported where it was written, although the check comes after the last line.
    struct PendingPlacement {
        Placement pl;
        std::string track, pattern;
        int line;
    };

    void songLine(const Tokens& t)
    {
        // Cues may stand among the placements. This statement opens no block, so the song stays
        // open afterwards.
        if (t[0] == "cue") {
            Tokens rest(t.begin(), t.end());
            topLevel(rest);
            return;
        }
        need(t, 3, "BAR:BEAT TRACK PATTERN [xN] [transpose S] [vel V]");
        PendingPlacement pp;
        pp.pl.beat = position(t[0]);
        pp.track = t[1];
        pp.pattern = t[2];
        pp.line = line_;
        // The extras may come in any order. Track and pattern were taken by position before this,
        // so their names may begin with x. An option without its value ends up in the error
        // branch.
        for (size_t i = 3; i < t.size(); ++i) {
            if (t[i].size() > 1 && t[i][0] == 'x') {
                pp.pl.repeat = int(number(t[i].substr(1), "repeat count", 1, 1000));
            } else if (t[i] == "transpose" && i + 1 < t.size()) {
                pp.pl.transpose = number(t[++i], "transpose", -48, 48);
            } else if (t[i] == "vel" && i + 1 < t.size()) {
                pp.pl.velocity = number(t[++i], "vel", 0, 2);
            } else {
                fail("unexpected '" + t[i] + "' in the song (xN, transpose S, vel V)");
            }
        }
        pending_.push_back(pp);
    }

    // Runs after the last line, when all names are known. It turns names into indices, so code
    // that uses the score can index its lists without checking, and refuses songs that are too
    // large before any event is stored.
    void resolve()
    {
        size_t events = 0;
        if (score_.lengthSamples <= 0) {
            line_ = 1;
            fail("the score has no 'length'");
        }
        for (const PendingPlacement& pp : pending_) {
            // fail() reports line_, so it is set back to the line of the placement being checked.
            line_ = pp.line;
            Placement pl = pp.pl;
            pl.track = score_.trackIndex(pp.track);
            if (pl.track < 0)
                fail("unknown track '" + pp.track + "'");
            pl.pattern = -1;
            for (size_t i = 0; i < score_.patterns.size(); ++i)
                if (score_.patterns[i].name == pp.pattern)
                    pl.pattern = int(i);
            if (pl.pattern < 0)
                fail("unknown pattern '" + pp.pattern + "'");
            // A placement that could not be heard at all is treated as a mistake, while one that
            // merely runs over the end is accepted and cut short later.
            if (score_.beatToSample(pl.beat) >= score_.lengthSamples)
                fail("this placement starts after the end of the piece");
            // The notes this placement plays before the end of the piece, counted
            // before any event is made.
            const Pattern& p = score_.patterns[size_t(pl.pattern)];
            // Repeats that begin after the end are not counted, so a large repeat count alone does
            // no harm. A repeat that begins before the end counts in full, even if some of its
            // notes fall outside, so the total is an upper bound.
            for (int r = 0; r < pl.repeat && score_.beatToSample(pl.beat + r * p.beats) < score_.lengthSamples; ++r)
                events += p.notes.size();
            if (events > kMaxNoteEvents)
                fail("the song plays more than " + std::to_string(kMaxNoteEvents) +
                     " notes (this placement goes past the limit)");
            score_.song.push_back(pl);
        }
        if (!score_.sidechain.key.empty() && score_.trackIndex(score_.sidechain.key) < 0) {
            line_ = sidechainLine_;
            fail("unknown sidechain key track '" + score_.sidechain.key + "'");
        }
    }

    std::string file_;
    Score score_;
    // Line numbers start at 1, so 0 in lengthLine_ means that no length has been read yet.
    int line_ = 0, blockLine_ = 0, lengthLine_ = 0, sidechainLine_ = 0;
    Block block_ = Block::None;
    std::string blockName_, autoTrack_;
    // Set by the first pattern or song; locks tempo and meter.
    bool haveNotes_ = false;
    std::vector<PendingPlacement> pending_;
};

} // namespace

Score parseScore(const std::string& text, const std::string& fileName)
{
    return Parser(fileName).run(text);
}

// Reads the whole file before parsing. Binary mode leaves the line ends alone, since tokenize()
// deals with them. An empty file gives empty text, which is refused for having no length.
Score loadScore(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ScoreError(path, 0, "cannot open the score");
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        throw ScoreError(path, 0, "cannot read the score");
    return parseScore(ss.str(), path);
}

// Plays out placements, repeats and patterns into one list of events per track, sorted by start as
// TrackRunner requires. The indices in the score must be valid, which resolve() ensures.
std::vector<std::vector<NoteEvent>> trackEvents(const Score& score)
{
    std::vector<std::vector<NoteEvent>> out(score.tracks.size());
    for (const Placement& pl : score.song) {
        const Pattern& p = score.patterns[size_t(pl.pattern)];
        for (int r = 0; r < pl.repeat; ++r) {
            const double base = pl.beat + r * p.beats;
            for (const PatternNote& n : p.notes) {
                NoteEvent e;
                e.start = score.beatToSample(base + n.beat);
                // Goes on rather than stopping, because the notes of a pattern are not sorted and
                // a later one may still start in time.
                if (e.start >= score.lengthSamples)
                    continue;
                // The end is rounded from its own beat instead of rounding the duration, so a note
                // that follows directly starts on the very sample where this one ends. A very
                // short note still gets one sample. The end may lie beyond the piece.
                e.length = std::max<int64_t>(1, score.beatToSample(base + n.beat + n.length) - e.start);
                e.note = n.note + pl.transpose;
                e.velocity = n.velocity * pl.velocity;
                // A velocity of zero, from the note or from the placement, mutes the note, and it
                // then takes up no voice.
                if (e.velocity <= 0.0)
                    continue;
                out[size_t(pl.track)].push_back(e);
            }
        }
    }
    for (size_t t = 0; t < out.size(); ++t) {
        auto& v = out[t];
        // A stable sort keeps notes with the same start in song order. The renderer numbers voices
        // in this order to seed them, so the order must not vary between runs.
        std::stable_sort(v.begin(), v.end(), [](const NoteEvent& a, const NoteEvent& b) { return a.start < b.start; });
        const double h = score.tracks[t].humanize;
        if (h > 0) {
            // The generator depends on the track's name and the score's seed, so the variation is
            // the same on each render, and adding another track does not disturb it. The draws
            // follow the sorted order, so inserting a note shifts those of the notes after it.
            Rng rng(hashString(score.tracks[t].name) ^ score.seed);
            for (NoteEvent& e : v)
                e.velocity *= 1.0 + h * rng.bipolar();
        }
    }
    return out;
}

} // namespace synth
