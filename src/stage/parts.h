#pragma once
// The parts of the production and how an effect plugs in as one. PartTable below is
// the one list of parts; an effect's own source file registers its class with the
// part number it plays, e.g. in curlnoise.cpp:
//
//     NIMBRA_REGISTER_PART(0, Nimbra::CurlNoise);
//
// The demo object constructs the registered effects in table order and each frame
// calls the one the "Part" track selects: Update() (when the table says so and the
// class has one), then Draw(output). A part with no registered effect draws nothing.
// This layer sits below the effects and the demo object; it knows no concrete effect.

#include <type_traits>
#include <utility>

namespace Rastel {
class DrawOutput;
}

namespace Nimbra {

// One row of the part table.
struct PartInfo {
    // The value of the "Part" track that selects it (0 to PartCount - 1).
    int Number;
    // What the production calls it.
    const char* Name;
    // The bars of the timeline it plays in, counted from 1, both included.
    int FirstBar;
    int LastBar;
    // Whether the frame calls Update before Draw.
    bool UpdatesBeforeDraw;
    // The earliest music time (seconds) at which every draw the part gates on music
    // time is made; the start-up warm-up draws at the latest of these.
    double AllDrawsFrom;
};

// Every part, in the order the demo object constructs them (and destroys them in
// reverse): the cloud noise needs the curl texture the curl noise publishes, so the
// storm comes right after genesis. Adding a part is one row here and one
// NIMBRA_REGISTER_PART in the effect's source.
inline constexpr PartInfo PartTable[] = {
    {0, "Genesis", 1, 12, true, 0.0},
    {3, "Storm", 39, 52, false, 0.0},
    {1, "Arena", 25, 38, false, 0.0},
    // The makers' logo appears from 46 s on.
    {2, "Machine", 13, 24, true, 46.0},
};

// Number of parts; the "Part" track selects 0 to PartCount - 1.
inline constexpr int PartCount = static_cast<int>(sizeof(PartTable) / sizeof(PartTable[0]));

// The row of a part number, or null for a number outside 0 to PartCount - 1.
constexpr const PartInfo* FindPart(int number)
{
    for (const PartInfo& info : PartTable)
        if (info.Number == number)
            return &info;
    return nullptr;
}

// The compile-time checks index the table: GCC's null-pointer sanitizer makes a
// reference bound to it (a range-for) non-constant.
namespace detail {
constexpr bool hasPart(int number)
{
    for (int i = 0; i < PartCount; ++i)
        if (PartTable[i].Number == number)
            return true;
    return false;
}
constexpr bool partNumbersAreDense()
{
    for (int number = 0; number < PartCount; ++number)
        if (!hasPart(number))
            return false;
    return true;
}
constexpr double latestAllDrawsFrom()
{
    double latest = 0.0;
    for (int i = 0; i < PartCount; ++i)
        latest = PartTable[i].AllDrawsFrom > latest ? PartTable[i].AllDrawsFrom : latest;
    return latest;
}
} // namespace detail
static_assert(detail::partNumbersAreDense(), "the part table numbers its parts 0 to PartCount - 1, each once");

// The music time of the start-up warm-up frames: late enough for every draw a part
// gates on music time.
inline constexpr double PartsWarmUpTime = detail::latestAllDrawsFrom();

// One constructed effect behind the dispatch.
class Part {
public:
    // Effects hold library objects, whose destructors may throw.
    virtual ~Part() noexcept(false) {}
    virtual void Update() = 0;
    virtual void Draw(Rastel::DrawOutput* output) = 0;
    // For a frame that is not drawn: advances what Draw advances besides the picture
    // (accumulators driven by the frame's time), so later frames come out as if this
    // one had been drawn. Nothing by default.
    virtual void SkipDraw() {}
};

// Constructs the effect registered for a part (called once by the demo object).
typedef Part* (*PartFactory)();

// Registers the factory for a part number 0 to PartCount - 1; a later registration
// for the same part replaces the earlier one. Returns true (for use in static
// initialisers).
bool RegisterPart(int part, PartFactory factory);
// The factory registered for a part, or null.
PartFactory GetPartFactory(int part);

// The part index for a "Part" value: truncated toward zero.
int PartIndexFromValue(float value);

namespace detail {
template <class T, class = void> struct HasUpdate : std::false_type {};
template <class T> struct HasUpdate<T, std::void_t<decltype(std::declval<T&>().Update())>> : std::true_type {};
template <class T, class = void> struct HasSkipDraw : std::false_type {};
template <class T> struct HasSkipDraw<T, std::void_t<decltype(std::declval<T&>().SkipDraw())>> : std::true_type {};
} // namespace detail

// Adapts an effect class with Draw(output) and optionally Update() and SkipDraw() to
// a Part.
template <class Effect> class PartOf : public Part {
public:
    ~PartOf() noexcept(false) override {}
    void Update() override
    {
        if constexpr (detail::HasUpdate<Effect>::value)
            mEffect.Update();
    }
    void Draw(Rastel::DrawOutput* output) override { mEffect.Draw(output); }
    void SkipDraw() override
    {
        if constexpr (detail::HasSkipDraw<Effect>::value)
            mEffect.SkipDraw();
    }
    Effect& Get() { return mEffect; }

    static Part* Create() { return new PartOf<Effect>(); }

private:
    Effect mEffect;
};

} // namespace Nimbra

#define NIMBRA_PART_CONCAT2(a, b) a##b
#define NIMBRA_PART_CONCAT(a, b) NIMBRA_PART_CONCAT2(a, b)
// Registers Effect as the effect of part number N (a row of PartTable).
#define NIMBRA_REGISTER_PART(N, Effect)                                                      \
    static_assert(::Nimbra::detail::hasPart(N), "no row for this part number in PartTable"); \
    static const bool NIMBRA_PART_CONCAT(nimbraPartRegistered_, __LINE__) =                  \
        ::Nimbra::RegisterPart((N), &::Nimbra::PartOf<Effect>::Create)
