#pragma once
// How an effect plugs into the demo's "Part" dispatch. An effect's own source file
// registers its class with the part number it plays, e.g. in curlnoise.cpp:
//
//     NIMBRA_REGISTER_PART(0, Nimbra::CurlNoise);
//
// The demo object constructs the registered effects in its member order (parts 0,
// 3, 1, 2: curl noise, cloud noise, cone scene, mechanical objects) and each frame
// calls the selected one: Update() (when the class has one) and Draw(output) for
// parts 0 and 2, Draw(output) only for parts 1 and 3. A part with no registered
// effect draws nothing.

#include <type_traits>
#include <utility>

namespace Rastel {
class DrawOutput;
}

namespace Nimbra {

// Number of parts; the "Part" track selects 0 to PartCount - 1.
constexpr int PartCount = 4;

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

// Registers the factory for a part number 0 to 3; a later registration for the same
// part replaces the earlier one. Returns true (for use in static initialisers).
bool RegisterPart(int part, PartFactory factory);
// The factory registered for a part, or null.
PartFactory GetPartFactory(int part);

// The part index for a "Part" value: truncated toward zero.
int PartIndexFromValue(float value);
// Whether the frame calls Update before Draw for this part.
bool PartUpdatesBeforeDraw(int part);
// The order in which the demo object constructs the parts.
extern const int PartConstructionOrder[PartCount];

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

// Selects and calls the part for each frame.
class PartSequencer {
public:
    PartSequencer() = default;
    ~PartSequencer();
    PartSequencer(const PartSequencer&) = delete;
    PartSequencer& operator=(const PartSequencer&) = delete;

    // Constructs every registered part in the construction order.
    void ConstructRegistered();
    // Puts a part in a slot (taking ownership); a slot holds at most one part.
    void SetPart(int index, Part* part);
    Part* GetPart(int index) const;
    // Destroys the parts in reverse construction order.
    void DestroyAll();

    // Runs the part that value selects: Update (parts 0 and 2) and Draw. Returns the
    // index drawn, or -1 when the index selects no part or no part is registered.
    int Run(float value, Rastel::DrawOutput* output);
    // The same frame without drawing: Update where Run calls it, then SkipDraw.
    int Advance(float value);

private:
    Part* mParts[PartCount] = {};
};

} // namespace Nimbra

#define NIMBRA_PART_CONCAT2(a, b) a##b
#define NIMBRA_PART_CONCAT(a, b) NIMBRA_PART_CONCAT2(a, b)
// Registers Effect as the effect of part number N (0 to 3).
#define NIMBRA_REGISTER_PART(N, Effect)                                                             \
    static const bool NIMBRA_PART_CONCAT(nimbraPartRegistered_, __LINE__) =                       \
        ::Nimbra::RegisterPart((N), &::Nimbra::PartOf<Effect>::Create)
