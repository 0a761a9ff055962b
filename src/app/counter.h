#pragma once
// The frame-rate counter drawn over the finished frame: "59.8 FPS X0.75" (frames per
// second and the scene's internal scale) in a small box at the top left of the back
// buffer, on its own output so only the box's pixels are shaded.

#include <string>

#include "quor/object.h"
#include "rastel/output.h"

namespace Nimbra {

class FrameCounterOverlay {
public:
    // Needs the device and the screen passes.
    FrameCounterOverlay();
    FrameCounterOverlay(const FrameCounterOverlay&) = delete;
    FrameCounterOverlay& operator=(const FrameCounterOverlay&) = delete;

    // Draws the counter over the back buffer.
    void Draw(double fps, float scale);

    // The line it shows, e.g. "59.8 FPS X0.75" (at most 16 characters).
    static std::string Text(double fps, float scale);

private:
    Quor::Managed<Rastel::DrawOutput> mOutput;
};

// The counter box's size in pixels.
constexpr int CounterBoxWidth = 16 * 12 + 12;
constexpr int CounterBoxHeight = 5 * 3 + 12;
// Its distance from the screen's top left corner.
constexpr int CounterBoxInset = 8;

} // namespace Nimbra
