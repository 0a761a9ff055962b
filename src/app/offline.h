#pragma once
// The offline renderer: the production run headless at a fixed frame rate with an
// exact music clock, every frame read back and written as PNG files or piped to
// ffmpeg for an MP4 with the music. Every clock the production reads advances by
// exactly one frame per frame, so a run always gives the same frames.

#include <cstdint>
#include <vector>

#include "app/enginehost.h"
#include "app/entry.h"
#include "app/frameschedule.h"
#include "app/framesink.h"
#include "app/pngoutput.h"
#include "app/renderoptions.h"
#include "app/runfolder.h"
#include "app/trackoverrides.h"
#include "app/videooutput.h"

namespace Nimbra {

class Demo;

// The frame loop's operations for an offline run: the schedule stands in for the
// music position, the window never closes, and the run ends ("Escape") when the
// schedule is done. Present reads the back buffer back into the sink. Frames of the
// schedule that are not drawn run through Demo::Advance and are not presented.
class OfflineFrameHost : public EngineFrameHost {
public:
    OfflineFrameHost(Demo& demo, const RenderOptions& options, std::vector<ScheduledFrame> schedule, FrameSink& sink);

    bool IsEscapeHeld() override;
    bool IsWindowClosed() override { return false; }
    void UpdateMusic() override;
    double GetClock() override;
    void Render() override;
    void Present() override;
    void PumpMessages() override {}

    // The clock reading before the first frame: one frame before it.
    double GetStartClock() const;
    int GetRenderedCount() const { return mNext; }
    int GetWrittenCount() const { return mWritten; }
    // Frames run without drawing, and the real seconds they took.
    int GetAdvancedCount() const { return mAdvanced; }
    double GetSeekSeconds() const { return mSeekSeconds; }
    // The music time that Quor::GetTime reports (the current frame's).
    double GetWallTime() const { return mWallTime; }

private:
    void printProgress(bool last);

    Demo& mDemo;
    RenderOptions mOptions;
    std::vector<ScheduledFrame> mSchedule;
    FrameSink& mSink;
    size_t mNext = 0;
    double mWallTime = 0.0;
    std::vector<uint8_t> mPixels;
    double mStartReal = 0.0;
    double mLastPrint = -1.0;
    int mWritten = 0;
    int mToWrite = 0;
    int mAdvanced = 0;
    double mSeekStart = -1.0;
    double mSeekSeconds = 0.0;
    bool mTerminal = false;
};

// The offline renderer's main routine.
int RenderMain(const Arguments& args);

} // namespace Nimbra
