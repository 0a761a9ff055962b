#pragma once
// The demo object's part dispatch: one slot per row of the part table, filled in
// table order from the registry, run by the "Part" track's value.

#include <functional>

#include "stage/parts.h"

namespace Nimbra {

// Selects and calls the part for each frame.
class PartSequencer {
public:
    PartSequencer() = default;
    ~PartSequencer();
    PartSequencer(const PartSequencer&) = delete;
    PartSequencer& operator=(const PartSequencer&) = delete;

    // Constructs every registered part in table order; constructed, when given, is
    // called after each one.
    void ConstructRegistered(const std::function<void(const PartInfo&)>& constructed = nullptr);
    // Puts a part in a slot (taking ownership); a slot holds at most one part.
    void SetPart(int index, Part* part);
    Part* GetPart(int index) const;
    // Destroys the parts in reverse table order.
    void DestroyAll();

    // Runs the part that value selects: Update (where the table says so) and Draw.
    // Returns the index drawn, or -1 when the index selects no part or no part is
    // registered.
    int Run(float value, Rastel::DrawOutput* output);
    // The same frame without drawing: Update where Run calls it, then SkipDraw.
    int Advance(float value);

private:
    Part* mParts[PartCount] = {};
};

} // namespace Nimbra
