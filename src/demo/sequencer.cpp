/*
 * Owns one part per slot and runs the one that a track value selects. Slots start empty, and Run
 * and Advance return -1 until ConstructRegistered or SetPart has filled the selected one. Both
 * share updated, so a skipped frame gives the part the same Update as a drawn one.
 */
#include "demo/sequencer.h"

namespace Nimbra {

PartSequencer::~PartSequencer()
{
    DestroyAll();
}

void PartSequencer::ConstructRegistered(const std::function<void(const PartInfo&)>& constructed)
{
    for (const PartInfo& info : PartTable)
        if (PartFactory factory = GetPartFactory(info.Number)) {
            SetPart(info.Number, factory());
            // Comes after SetPart, so the listener hears only of parts already in their slots.
            if (constructed)
                constructed(info);
        }
}

void PartSequencer::SetPart(int index, Part* part)
{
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
    for (int i = PartCount - 1; i >= 0; --i) {
        const int index = PartTable[i].Number;
        delete mParts[index];
        mParts[index] = nullptr;
    }
}

namespace {

// The part in the slot, given its Update first where the part table says so; null for
// an empty slot.
Part* updated(const PartSequencer& sequencer, int index)
{
    Part* part = sequencer.GetPart(index);
    // The null test must come first: GetPart returns null for an index outside the slots, so
    // FindPart's result is dereferenced only for 0 to PartCount - 1.
    if (part && FindPart(index)->UpdatesBeforeDraw)
        part->Update();
    return part;
}

} // namespace

int PartSequencer::Run(float value, Rastel::DrawOutput* output)
{
    const int index = PartIndexFromValue(value);
    Part* part = updated(*this, index);
    if (!part)
        return -1;
    part->Draw(output);
    return index;
}

int PartSequencer::Advance(float value)
{
    const int index = PartIndexFromValue(value);
    Part* part = updated(*this, index);
    if (!part)
        return -1;
    part->SkipDraw();
    return index;
}

} // namespace Nimbra
