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

// The start-up progress bar: a thin bar across the middle of the black window, filled
// by the share of the start-up steps done. Drawn with two small passes and shown at
// most every ShowInterval seconds (and at the last step), so it costs the start-up
// little; the window's messages are handled at each showing, so it never looks hung.
class LoadingBar {
public:
    // Needs the device and the screen passes.
    LoadingBar();
    LoadingBar(const LoadingBar&) = delete;
    LoadingBar& operator=(const LoadingBar&) = delete;

    // Shows done of total steps (draws, presents and handles the window's messages
    // when due); returns whether it showed.
    bool Show(int done, int total);
    int GetShownCount() const { return mShown; }

    static constexpr double ShowInterval = 0.2;

private:
    void fill(int x0, int x1, float r, float g, float b);

    double mLastShown;
    int mShown;
};

// The bar's size in pixels (centred on the screen).
constexpr int LoadingBarWidth = 480;
constexpr int LoadingBarHeight = 6;

// The counter box's size in pixels.
constexpr int CounterBoxWidth = 16 * 12 + 12;
constexpr int CounterBoxHeight = 5 * 3 + 12;
// Its distance from the screen's top left corner.
constexpr int CounterBoxInset = 8;

} // namespace Nimbra
