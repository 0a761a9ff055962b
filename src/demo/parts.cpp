/*
 * Keeps one factory per part number and turns the registered ones into owned parts. Static
 * initialisers fill the table through RegisterPart, ConstructRegistered later builds a part for
 * each factory found, and Run or Advance picks one slot per frame by the track's value.
 */
#include "demo/parts.h"

namespace Nimbra {

const int PartConstructionOrder[PartCount] = {0, 3, 1, 2};

namespace {

// Filled by static initialisers of the effects' sources, so it is created on first use.
PartFactory* registry()
{
    static PartFactory factories[PartCount] = {};
    return factories;
}

} // namespace

bool RegisterPart(int part, PartFactory factory)
{
    if (part >= 0 && part < PartCount)
        registry()[part] = factory;
    return true;
}

PartFactory GetPartFactory(int part)
{
    return part >= 0 && part < PartCount ? registry()[part] : nullptr;
}

int PartIndexFromValue(float value)
{
    // The fraction is dropped: 2.9 gives 2, and -0.5 gives 0, so it still selects part 0.
    return static_cast<int>(value);
}

bool PartUpdatesBeforeDraw(int part)
{
    return part == 0 || part == 2;
}

PartSequencer::~PartSequencer()
{
    DestroyAll();
}

void PartSequencer::ConstructRegistered()
{
    for (int index : PartConstructionOrder)
        if (PartFactory factory = GetPartFactory(index))
            SetPart(index, factory());
}

void PartSequencer::SetPart(int index, Part* part)
{
    // Ownership passes even for an index without a slot, so the part is deleted here.
    if (index < 0 || index >= PartCount) {
        delete part;
        return;
    }
    delete mParts[index];
    mParts[index] = part;
}

Part* PartSequencer::GetPart(int index) const
{
    return index >= 0 && index < PartCount ? mParts[index] : nullptr;
}

void PartSequencer::DestroyAll()
{
    // Slots go in the order 2, 1, 3, 0. Nulling each one lets the destructor repeat this after an
    // explicit call without deleting twice.
    for (int i = PartCount - 1; i >= 0; --i) {
        const int index = PartConstructionOrder[i];
        delete mParts[index];
        mParts[index] = nullptr;
    }
}

int PartSequencer::Run(float value, Rastel::DrawOutput* output)
{
    const int index = PartIndexFromValue(value);
    Part* part = GetPart(index);
    if (!part)
        return -1;
    if (PartUpdatesBeforeDraw(index))
        part->Update();
    part->Draw(output);
    return index;
}

int PartSequencer::Advance(float value)
{
    const int index = PartIndexFromValue(value);
    Part* part = GetPart(index);
    if (!part)
        return -1;
    if (PartUpdatesBeforeDraw(index))
        part->Update();
    part->SkipDraw();
    return index;
}

} // namespace Nimbra
