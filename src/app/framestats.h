#pragma once
// What the player knows about its own frame rate: the frames presented in each part
// with the time between them, the rate of the last half second for the on-screen
// counter, the key that shows and hides the counter, and the controller that picks
// the scene's internal resolution from the time the frames take.

#include <string>
#include <vector>

namespace Nimbra {

// The scene's internal resolution steps, as a fraction of the screen size in each
// direction: from the full size down to half, in eighths (1280 x 720 ... 640 x 360).
constexpr int SceneScaleSteps = 5;
extern const float SceneScales[SceneScaleSteps];

// Counts presented frames. AddFrame is called once per presented frame with the
// clock reading at the present, the part drawn (-1 for none) and the scene scale.
class FrameStats {
public:
    void AddFrame(double now, int part, float scale);

    int GetFrameCount() const { return mFrames; }
    // Frames per second over the last half second, or over the last three frames when
    // they span more (0 before two frames).
    double GetRecentFps() const;
    // Frames presented while the part was shown, and their mean rate (0 without any).
    int GetPartFrames(int part) const;
    double GetPartFps(int part) const;
    // The scale the part was shown at longest (1 when it was never shown).
    float GetPartScale(int part) const;

    // One line: "nimbra: 10742 frames in 179.0 s, 60.0 fps; genesis 58.3 fps at scale
    // 0.75, machine ..., arena ..., storm ..." (the parts in the order they play;
    // a part never shown is left out).
    std::string Summary() const;

private:
    struct PartTotals {
        int Frames = 0;
        int TimedFrames = 0; // frames with a time since the previous present
        double Seconds = 0.0;
        double SecondsAtStep[SceneScaleSteps] = {};
    };
    PartTotals mParts[4];
    int mFrames = 0;
    double mFirst = 0.0;
    double mLast = 0.0;
    std::vector<double> mRecent; // present times of the last half second (at least three)
};

// Shows and hides the frame-rate counter with one key: each press toggles it; the
// repeats a held key sends do not, nor does its release.
class KeyToggle {
public:
    explicit KeyToggle(int key, bool on = false) : mKey(key), mOn(on) {}
    // Feeds one key event (down or up); returns whether it toggled.
    bool OnKey(int key, bool down);
    bool IsOn() const { return mOn; }

private:
    int mKey;
    bool mOn;
    bool mHeld = false;
};

// The key that shows and hides the frame-rate counter ('F').
constexpr int CounterKey = 'F';

// Picks the scene's internal resolution step from the time each frame takes (the
// renderer's work from the start of a frame until it is finished, before the swap).
// It judges the median of a window of frames: over the budget it goes one step
// down (two when far over); when the frame would still fit the budget, with a
// margin, at the next larger step (its time scaled by the pixels), it goes one step
// up. After a step down the next step up waits longer, so it does not swing between
// two steps; the frames right after a change are not judged.
class SceneScaleController {
public:
    // budget: seconds per frame (1/60).
    explicit SceneScaleController(double budget = 1.0 / 60.0);

    // Feeds one frame's time in seconds; returns the step for the next frame.
    int AddFrame(double seconds);
    int GetStep() const { return mStep; }
    float GetScale() const { return SceneScales[mStep]; }

    // Frames judged together, and frames skipped after a change.
    static constexpr int Window = 10;
    static constexpr int Settle = 3;
    // Judged windows with room to spare before a step up after a step down.
    static constexpr int UpHoldAfterDown = 6;
    // A step up needs the frame to fit this share of the budget at the larger step.
    static constexpr double UpMargin = 0.8;
    // Over this many budgets the controller goes down two steps at once.
    static constexpr double FarOver = 1.5;

private:
    double mBudget;
    int mStep = 0;
    int mSkip = 0;
    int mHold = 0;      // windows with room to spare needed beyond the first before a step up
    int mUpWindows = 0; // such windows in a row so far
    std::vector<double> mTimes;
};

} // namespace Nimbra
