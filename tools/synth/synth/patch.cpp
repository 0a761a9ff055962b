/*
 * Turns named text settings into a range-checked instrument patch and evaluates automation lanes.
 * A patch starts from the defaults of its type, then setPatchParameter applies one name and value
 * at a time: waves and filters are matched by word, while numbers go through a table holding the
 * target field, the limits and the instrument types allowed. Errors come back as text, an empty
 * string means success, and a refused value leaves the patch as it was. Lane lookup interpolates
 * between points, and the caller keeps the cursor so that a forward scan need not search from the
 * start.
 */
#include "synth/patch.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

namespace synth {

namespace {

// Gives each type its own bit, so one AND tells whether a parameter applies to it.
constexpr unsigned bit(InstrumentType t)
{
    return 1u << unsigned(t);
}
// Seven bits, one for each of the seven named instrument types; an added type would need a wider
// mask.
constexpr unsigned kAll = 0x7F;
constexpr unsigned kTonal = bit(InstrumentType::Analog) | bit(InstrumentType::Fm);
constexpr unsigned kFiltered = kAll;

struct Param {
    // A pointer to member names the field without being tied to a patch, so one shared table
    // serves them all. The fields must be doubles, even for whole-number settings such as unison.
    double Patch::*field;
    double min, max;
    unsigned types;
};

// Built on the first call and only read afterwards. A new numeric parameter needs just a row here,
// giving its field, lowest value, highest value and types. Both limits are allowed values:
// tone_end accepts 20 and 2000, and only for a kick.
const std::map<std::string, Param>& params()
{
    using T = InstrumentType;
    static const std::map<std::string, Param> table = {
        {"level", {&Patch::level, -60, 12, kAll}},
        {"attack", {&Patch::attack, 0, 20, kAll}},
        {"decay", {&Patch::decay, 0.001, 30, kAll}},
        {"sustain", {&Patch::sustain, 0, 1, kAll}},
        {"release", {&Patch::release, 0.001, 30, kAll}},
        {"velocity", {&Patch::velocity, 0, 1, kAll}},
        {"osc2_level", {&Patch::osc2Level, 0, 2, bit(T::Analog)}},
        {"osc2_semi", {&Patch::osc2Semi, -36, 36, bit(T::Analog)}},
        {"osc2_cents", {&Patch::osc2Cents, -100, 100, bit(T::Analog)}},
        {"sub", {&Patch::sub, 0, 2, bit(T::Analog)}},
        {"noise", {&Patch::noise, 0, 4, bit(T::Analog) | bit(T::Snare) | bit(T::Metal)}},
        {"unison", {&Patch::unison, 1, 8, bit(T::Analog)}},
        {"spread", {&Patch::spread, 0, 100, bit(T::Analog)}},
        {"drift", {&Patch::drift, 0, 30, bit(T::Analog)}},
        {"width", {&Patch::width, 0, 1, kAll}},
        {"pitch_env", {&Patch::pitchEnv, -48, 48, kTonal | bit(T::Snare)}},
        {"pitch_decay", {&Patch::pitchDecay, 0.001, 10, kTonal | bit(T::Kick) | bit(T::Snare)}},
        {"vibrato", {&Patch::vibrato, 0, 100, kTonal}},
        {"lfo", {&Patch::lfoRate, 0.01, 30, kAll}},
        {"tremolo", {&Patch::tremolo, 0, 1, kAll}},
        {"cutoff", {&Patch::cutoff, 20, 20000, kFiltered}},
        {"reso", {&Patch::reso, 0, 1, kFiltered}},
        {"keytrack", {&Patch::keytrack, 0, 1.5, kFiltered}},
        {"fenv", {&Patch::fenv, -10, 10, kFiltered}},
        {"velcut", {&Patch::velcut, -6, 6, kFiltered}},
        {"lfo_cut", {&Patch::lfoCut, 0, 6, kFiltered}},
        {"fattack", {&Patch::fattack, 0, 30, kFiltered}},
        {"fdecay", {&Patch::fdecay, 0.001, 30, kFiltered}},
        {"fsustain", {&Patch::fsustain, 0, 1, kFiltered}},
        {"frelease", {&Patch::frelease, 0.001, 30, kFiltered}},
        {"drive", {&Patch::driveAmt, 0, 1, kAll}},
        {"carrier", {&Patch::carrier, 0.125, 16, bit(T::Fm)}},
        {"ratio", {&Patch::ratio, 0.125, 32, bit(T::Fm)}},
        {"index", {&Patch::index, 0, 30, bit(T::Fm)}},
        {"index_decay", {&Patch::indexDecay, 0.001, 30, bit(T::Fm)}},
        {"index_sustain", {&Patch::indexSustain, 0, 1, bit(T::Fm)}},
        {"ratio2", {&Patch::ratio2, 0.125, 32, bit(T::Fm)}},
        {"index2", {&Patch::index2, 0, 30, bit(T::Fm)}},
        {"feedback", {&Patch::feedback, 0, 1, bit(T::Fm)}},
        {"detune", {&Patch::detune, 0, 100, bit(T::Fm)}},
        {"tone", {&Patch::tone, 20, 12000, bit(T::Kick) | bit(T::Snare) | bit(T::Metal)}},
        {"tone_end", {&Patch::toneEnd, 20, 2000, bit(T::Kick)}},
        {"click", {&Patch::click, 0, 4, bit(T::Kick)}},
        {"noise_decay", {&Patch::noiseDecay, 0.001, 10, bit(T::Snare)}},
        {"color", {&Patch::color, 0, 1, bit(T::Noise)}},
        {"crack", {&Patch::crack, 0, 4, bit(T::Thunder)}},
        {"rumble", {&Patch::rumble, 0, 4, bit(T::Thunder)}},
        {"flicker", {&Patch::flicker, 0.1, 40, bit(T::Thunder)}},
    };
    return table;
}

// The match is exact and case-sensitive, and w is written only on success.
bool parseWave(const std::string& s, Wave& w)
{
    static const std::map<std::string, Wave> names = {
        {"sine", Wave::Sine}, {"saw", Wave::Saw}, {"square", Wave::Square}, {"triangle", Wave::Triangle}};
    auto it = names.find(s);
    if (it == names.end())
        return false;
    w = it->second;
    return true;
}

bool parseFilter(const std::string& s, FilterMode& f)
{
    static const std::map<std::string, FilterMode> names = {{"off", FilterMode::Off},
                                                            {"lowpass", FilterMode::Lowpass},
                                                            {"lowpass4", FilterMode::Lowpass4},
                                                            {"bandpass", FilterMode::Bandpass},
                                                            {"highpass", FilterMode::Highpass}};
    auto it = names.find(s);
    if (it == names.end())
        return false;
    f = it->second;
    return true;
}

} // namespace

bool parseInstrumentType(const std::string& name, InstrumentType& out)
{
    static const std::map<std::string, InstrumentType> names = {
        {"analog", InstrumentType::Analog},  {"fm", InstrumentType::Fm},       {"kick", InstrumentType::Kick},
        {"snare", InstrumentType::Snare},    {"metal", InstrumentType::Metal}, {"noise", InstrumentType::Noise},
        {"thunder", InstrumentType::Thunder}};
    auto it = names.find(name);
    if (it == names.end())
        return false;
    out = it->second;
    return true;
}

const char* instrumentTypeName(InstrumentType type)
{
    // Indexed by the enum value, so the order must follow InstrumentType, and the spellings must
    // agree with parseInstrumentType for a name to survive the round trip.
    static const char* names[] = {"analog", "fm", "kick", "snare", "metal", "noise", "thunder"};
    return names[int(type)];
}

Patch defaultPatch(InstrumentType type)
{
    // Each case lists only what differs from Patch's own initial values, which analog takes
    // unchanged. These assignments bypass the limits in params(), so a new default has to be kept
    // within them by hand.
    Patch p;
    p.type = type;
    switch (type) {
    case InstrumentType::Analog:
        break;
    case InstrumentType::Fm:
        p.attack = 0.002;
        p.decay = 2.5;
        p.sustain = 0.0;
        p.release = 1.0;
        break;
    case InstrumentType::Kick:
        p.attack = 0.0005;
        p.decay = 0.45;
        p.sustain = 0.0;
        p.release = 0.02;
        p.pitchDecay = 0.045;
        break;
    case InstrumentType::Snare:
        p.attack = 0.0005;
        p.decay = 0.14;
        p.sustain = 0.0;
        p.release = 0.03;
        p.tone = 185.0;
        p.pitchEnv = 3.0;
        p.pitchDecay = 0.03;
        p.noise = 1.0;
        p.noiseDecay = 0.22;
        p.filter = FilterMode::Highpass;
        p.cutoff = 1800.0;
        break;
    case InstrumentType::Metal:
        p.attack = 0.0;
        p.decay = 0.06;
        p.sustain = 0.0;
        p.release = 0.02;
        p.tone = 420.0;
        p.filter = FilterMode::Bandpass;
        p.cutoff = 9000.0;
        p.reso = 0.2;
        break;
    case InstrumentType::Noise:
        p.filter = FilterMode::Lowpass;
        p.cutoff = 4000.0;
        break;
    case InstrumentType::Thunder:
        p.attack = 0.08;
        p.decay = 5.0;
        p.sustain = 0.0;
        p.release = 1.0;
        p.cutoff = 140.0;
        break;
    }
    return p;
}

std::string setPatchParameter(Patch& patch, const std::string& name, const std::string& value)
{
    // These settings are enums, not doubles, so they cannot go through the parameter table and are
    // handled before the lookup.
    if (name == "osc1" || name == "osc2") {
        Wave w;
        if (!parseWave(value, w))
            return "unknown wave '" + value + "' (sine, saw, square, triangle)";
        (name == "osc1" ? patch.osc1 : patch.osc2) = w;
        return "";
    }
    if (name == "filter") {
        if (!parseFilter(value, patch.filter))
            return "unknown filter '" + value + "' (off, lowpass, lowpass4, bandpass, highpass)";
        return "";
    }
    auto it = params().find(name);
    if (it == params().end())
        return "unknown parameter '" + name + "'";
    const Param& p = it->second;
    // The type is checked before the number is parsed, so a parameter that does not apply gets
    // this message even if its value is malformed too.
    if (!(p.types & bit(patch.type)))
        return "parameter '" + name + "' does not apply to instrument type '" + instrumentTypeName(patch.type) + "'";
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(value.c_str(), &end);
    // strtod stops at the first character it cannot use, so "3x" leaves end on the x and is
    // refused. An empty value would pass that test and needs its own. errno is cleared beforehand
    // because strtod sets it only on failure, and isfinite turns away "inf" and "nan", which
    // strtod accepts.
    if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(v))
        return "parameter '" + name + "' needs a number, not '" + value + "'";
    if (v < p.min || v > p.max) {
        // The name has matched a table key by now, so it is short and the message fits the buffer.
        char buf[160];
        std::snprintf(buf, sizeof buf, "value %g of '%s' is outside %g..%g", v, name.c_str(), p.min, p.max);
        return buf;
    }
    patch.*(p.field) = v;
    return "";
}

// Expects points in ascending sample order. The value is held flat before the first point and
// after the last, and an empty lane gives 0. The cursor is only a hint: positions that move
// forward resume from it, so a whole pass walks the points once, and an unusable cursor is reset.
double Lane::valueAt(int64_t pos, size_t& cursor) const
{
    if (points.empty())
        return 0.0;
    if (pos <= points.front().sample)
        return points.front().value;
    if (pos >= points.back().sample)
        return points.back().value;
    // Starts over when the cursor is not at the start of a segment or pos has moved back before
    // it. The subtraction cannot wrap, because an empty lane has already returned.
    if (cursor >= points.size() - 1 || points[cursor].sample > pos)
        cursor = 0;
    // Stops at the last point at or before pos. Of several points on one sample the last is taken,
    // so the next point lies strictly later and the division below never has a zero divisor.
    while (cursor + 1 < points.size() && points[cursor + 1].sample <= pos)
        ++cursor;
    const AutoPoint& a = points[cursor];
    const AutoPoint& b = points[cursor + 1];
    // With points at samples 100 and 300, position 150 gives t = 0.25.
    const double t = double(pos - a.sample) / double(b.sample - a.sample);
    // The point that opens the segment decides its shape. Going from 0 to 1 at t = 0.25, Step
    // gives 0, Linear 0.25, Smooth about 0.146 and Ease 0.0625.
    switch (a.curve) {
    case Curve::Step:
        return a.value;
    case Curve::Linear:
        return a.value + (b.value - a.value) * t;
    case Curve::Smooth:
        return a.value + (b.value - a.value) * (0.5 - 0.5 * std::cos(3.14159265358979 * t));
    case Curve::Ease:
        return a.value + (b.value - a.value) * t * t;
    }
    return a.value;
}

} // namespace synth
