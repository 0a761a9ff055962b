// The player's frame statistics, the counter's key and the scene-scale controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/framestats.h"

namespace {

using Nimbra::FrameStats;
using Nimbra::KeyToggle;
using Nimbra::SceneScaleController;

TEST(FrameStats, MeanRatePerPartAndTheScaleShownLongest)
{
    FrameStats stats;
    double t = 10.0;
    stats.AddFrame(t, 0, 1.0f);
    // Genesis: 30 frames at 50 fps, the last 10 at scale 0.75.
    for (int i = 1; i <= 30; ++i)
        stats.AddFrame(t += 0.02, 0, i > 20 ? 0.75f : 1.0f);
    // The machine: 20 frames at 40 fps at scale 0.625.
    for (int i = 0; i < 20; ++i)
        stats.AddFrame(t += 0.025, 2, 0.625f);

    EXPECT_EQ(stats.GetFrameCount(), 51);
    EXPECT_EQ(stats.GetPartFrames(0), 31);
    EXPECT_EQ(stats.GetPartFrames(2), 20);
    EXPECT_NEAR(stats.GetPartFps(0), 50.0, 1e-6);
    EXPECT_NEAR(stats.GetPartFps(2), 40.0, 1e-6);
    EXPECT_FLOAT_EQ(stats.GetPartScale(0), 1.0f);
    EXPECT_FLOAT_EQ(stats.GetPartScale(2), 0.625f);
    EXPECT_EQ(stats.GetPartFrames(1), 0);
    EXPECT_EQ(stats.GetPartFps(1), 0.0);
    // The last half second: 20 frames 25 ms apart.
    EXPECT_NEAR(stats.GetRecentFps(), 40.0, 1e-6);

    const std::string summary = stats.Summary();
    EXPECT_EQ(summary.find("nimbra: 51 frames in 1.1 s"), 0u) << summary;
    EXPECT_NE(summary.find("genesis 50.0 fps at scale 1"), std::string::npos) << summary;
    EXPECT_NE(summary.find("machine 40.0 fps at scale 0.625"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("arena"), std::string::npos) << summary;
    EXPECT_LT(summary.find("genesis"), summary.find("machine"));
}

TEST(FrameStats, EmptyRunSaysSo)
{
    FrameStats stats;
    EXPECT_EQ(stats.GetRecentFps(), 0.0);
    EXPECT_EQ(stats.Summary(), "nimbra: 0 frames in 0.0 s, 0.0 fps");
}

TEST(KeyToggle, EachPressTogglesRepeatsAndReleasesDoNot)
{
    KeyToggle counter(Nimbra::CounterKey);
    EXPECT_FALSE(counter.IsOn()); // off by default
    struct Event {
        int Key;
        bool Down;
        bool Toggles;
        bool OnAfter;
    };
    const Event events[] = {
        {'F', true, true, true},   // press: on
        {'F', true, false, true},  // held: the repeat does nothing
        {'F', true, false, true},  //
        {'F', false, false, true}, // release
        {'G', true, false, true},  // another key
        {257, true, false, true},  //
        {'F', true, true, false},  // press again: off
        {'F', false, false, false},
        {'F', false, false, false}, // a release without a press
        {'F', true, true, true},
    };
    for (const Event& e : events) {
        EXPECT_EQ(counter.OnKey(e.Key, e.Down), e.Toggles) << e.Key << (e.Down ? " down" : " up");
        EXPECT_EQ(counter.IsOn(), e.OnAfter);
    }
}

// Feeds frames of the given milliseconds; returns the step after them.
int feed(SceneScaleController& c, int frames, double ms)
{
    for (int i = 0; i < frames; ++i)
        c.AddFrame(ms / 1000.0);
    return c.GetStep();
}

TEST(SceneScaleController, Decisions)
{
    const int W = SceneScaleController::Window, S = SceneScaleController::Settle;
    struct Case {
        const char* What;
        int StartStep;   // reached first by frames far over the budget
        double Ms;       // then frames of this time
        int Frames;
        int Expected;
    };
    // A window at 16 ms fits: no change. Over by a little: one step; far over: two.
    const Case cases[] = {
        {"fits at the full size", 0, 16.0, 5 * W, 0},
        {"a little over: one step down", 0, 18.0, W, 1},
        {"far over: two steps down", 0, 30.0, W, 2},
        {"never below half", 0, 100.0, 10 * (W + S), 4},
        {"one window decides nothing before it is full", 0, 100.0, W - 1, 0},
    };
    for (const Case& c : cases) {
        SceneScaleController controller;
        EXPECT_EQ(feed(controller, c.Frames, c.Ms), c.Expected) << c.What;
    }
}

TEST(SceneScaleController, StepsBackUpWithHeadroomButWaitsAfterAStepDown)
{
    const int W = SceneScaleController::Window, S = SceneScaleController::Settle;
    SceneScaleController c;
    ASSERT_EQ(feed(c, W, 20.0), 1); // over: down to 7/8
    // 8 ms at 7/8 would be 10.4 ms at the full size: room, but the step up waits for
    // more windows after a step down.
    EXPECT_EQ(feed(c, S + W, 8.0), 1);
    EXPECT_EQ(feed(c, (SceneScaleController::UpHoldAfterDown - 1) * W, 8.0), 1);
    EXPECT_EQ(feed(c, W, 8.0), 0);
    // At the full size a window that would not fit at a larger step is simply kept.
    EXPECT_EQ(feed(c, S + 3 * W, 16.0), 0);

    // At half size, 12 ms would be 18.8 ms at 5/8 (over 80 % of the budget): stays.
    SceneScaleController d;
    ASSERT_EQ(feed(d, 5 * (W + S), 100.0), 4);
    EXPECT_EQ(feed(d, 20 * W, 12.0), 4);
    // A slow window in between starts the wait again.
    SceneScaleController e;
    ASSERT_EQ(feed(e, W, 20.0), 1);
    feed(e, S, 8.0);
    EXPECT_EQ(feed(e, (SceneScaleController::UpHoldAfterDown - 1) * W, 8.0), 1);
    EXPECT_EQ(feed(e, W, 15.0), 1); // fits, but no room at the full size
    EXPECT_EQ(feed(e, W, 8.0), 1);  // the count of windows with room starts over
}

TEST(SceneScaleController, MedianIgnoresSingleSpikes)
{
    SceneScaleController c;
    for (int w = 0; w < 5; ++w) {
        for (int i = 0; i < SceneScaleController::Window; ++i)
            c.AddFrame(i == 3 ? 0.200 : 0.012);
    }
    EXPECT_EQ(c.GetStep(), 0);
}

} // namespace
