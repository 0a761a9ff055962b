/*
 * Measures presented frames, handles the counter's key and picks the scene's resolution step from
 * frame times. FrameStats charges each interval between presents to the part and scale shown at
 * its end, and its rates divide intervals by their summed time. SceneScaleController works apart
 * from it: it gathers times into separate windows, judges each by its median and then starts
 * afresh.
 */
#include "app/framestats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Nimbra {

const float SceneScales[SceneScaleSteps] = {1.0f, 0.875f, 0.75f, 0.625f, 0.5f};

namespace {

// The parts in the order they play, with their names.
const int PlayOrder[4] = {0, 2, 1, 3};
// Indexed by part number; PlayOrder makes the summary read genesis, machine, arena, storm.
const char* const PartNames[4] = {"genesis", "arena", "machine", "storm"};

// Finds the nearest step; on a tie the larger scale wins, so 0.9375 gives step 0.
int stepOf(float scale)
{
    int best = 0;
    for (int i = 1; i < SceneScaleSteps; ++i)
        if (std::abs(SceneScales[i] - scale) < std::abs(SceneScales[best] - scale))
            best = i;
    return best;
}

} // namespace

// ---- FrameStats -------------------------------------------------------------------------

void FrameStats::AddFrame(double now, int part, float scale)
{
    if (mFrames == 0)
        mFirst = now;
    else if (part >= 0 && part < 4) {
        // The time since the previous present belongs to the frame presented now.
        PartTotals& totals = mParts[part];
        const double dt = now - mLast;
        totals.Seconds += dt;
        totals.SecondsAtStep[stepOf(scale)] += dt;
        ++totals.TimedFrames;
    }
    // Counts the very first frame too, which has no interval and so is missing from TimedFrames.
    if (part >= 0 && part < 4)
        ++mParts[part].Frames;
    ++mFrames;
    mLast = now;
    mRecent.push_back(now);
    // The last half second, but at least the last two intervals (slow frames).
    while (mRecent.size() > 3 && mRecent.front() < now - 0.5)
        mRecent.erase(mRecent.begin());
}

double FrameStats::GetRecentFps() const
{
    if (mRecent.size() < 2)
        return 0.0;
    // n present times enclose n - 1 intervals: 31 times over 0.5 s give 60 fps.
    const double span = mRecent.back() - mRecent.front();
    return span > 0.0 ? (mRecent.size() - 1) / span : 0.0;
}

int FrameStats::GetPartFrames(int part) const
{
    return part >= 0 && part < 4 ? mParts[part].Frames : 0;
}

double FrameStats::GetPartFps(int part) const
{
    if (part < 0 || part >= 4 || mParts[part].Seconds <= 0.0)
        return 0.0;
    return mParts[part].TimedFrames / mParts[part].Seconds;
}

float FrameStats::GetPartScale(int part) const
{
    if (part < 0 || part >= 4)
        return 1.0f;
    const double* at = mParts[part].SecondsAtStep;
    // The first of equal maxima is taken, so a part without any time gives step 0, which is scale
    // 1.
    return SceneScales[std::max_element(at, at + SceneScaleSteps) - at];
}

std::string FrameStats::Summary() const
{
    char text[512];
    const double seconds = mLast - mFirst;
    int n = std::snprintf(text, sizeof text, "nimbra: %d frames in %.1f s, %.1f fps", mFrames, seconds,
                          seconds > 0.0 ? (mFrames - 1) / seconds : 0.0);
    const char* separator = "; ";
    for (int part : PlayOrder) {
        // snprintf returns the length it wanted, so n can pass the buffer's size; this check keeps
        // text + n inside it.
        if (mParts[part].Frames == 0 || n >= static_cast<int>(sizeof text))
            continue;
        n += std::snprintf(text + n, sizeof text - n, "%s%s %.1f fps at scale %.3g", separator, PartNames[part],
                           GetPartFps(part), GetPartScale(part));
        separator = ", ";
    }
    return text;
}

// ---- KeyToggle --------------------------------------------------------------------------

bool KeyToggle::OnKey(int key, bool down)
{
    if (key != mKey)
        return false;
    if (!down) {
        // Only a release arms the key again, which is how the repeats of a held key are ignored.
        mHeld = false;
        return false;
    }
    if (mHeld)
        return false;
    mHeld = true;
    mOn = !mOn;
    return true;
}

// ---- SceneScaleController ---------------------------------------------------------------

SceneScaleController::SceneScaleController(double budget) : mBudget(budget) {}

int SceneScaleController::AddFrame(double seconds)
{
    if (mSkip > 0) {
        --mSkip;
        return mStep;
    }
    mTimes.push_back(seconds);
    if (static_cast<int>(mTimes.size()) < Window)
        return mStep;
    std::vector<double> sorted = mTimes;
    mTimes.clear();
    // Ten sorted times have two middle ones; index 5 takes the slower. The median keeps one stray
    // slow frame from changing the step.
    std::nth_element(sorted.begin(), sorted.begin() + Window / 2, sorted.end());
    const double median = sorted[Window / 2];

    int next = mStep;
    if (median > mBudget) {
        // With a budget of 16.7 ms, a median of 20 ms goes down one step and 30 ms, over the 25 ms
        // limit, goes down two, stopping at the smallest scale.
        next = std::min(SceneScaleSteps - 1, mStep + (median > FarOver * mBudget ? 2 : 1));
        mHold = next != mStep ? UpHoldAfterDown : mHold;
        mUpWindows = 0;
    } else if (mStep > 0) {
        // Cost is taken to grow with the pixel count, the square of the scale: from 0.875 to 1
        // that is a factor of 1.31, so the median must be at most about 10.2 ms.
        const double ratio = SceneScales[mStep - 1] / SceneScales[mStep];
        if (median * ratio * ratio <= UpMargin * mBudget) {
            // With no hold the first roomy window steps up; after a step down it takes the seventh
            // in a row.
            if (++mUpWindows > mHold) {
                next = mStep - 1;
                mHold = 0;
                mUpWindows = 0;
            }
        } else {
            mUpWindows = 0;
        }
    }
    if (next != mStep) {
        mStep = next;
        mSkip = Settle;
    }
    return mStep;
}

} // namespace Nimbra
