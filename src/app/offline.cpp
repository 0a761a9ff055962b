/*
 * Renders a list of scheduled frames with clocks driven by the frame index rather than by real
 * time. RenderMain parses the options, then joins finished segments, hands the range to several
 * processes, or renders it here. In the last case it sets up device, sink and demo in that order
 * and lets RunFrameLoop drive an OfflineFrameHost. The host's methods share mNext: the music time
 * is set from that entry, the demo draws or advances it, and Present passes the pixels to the sink
 * and moves on. A signal only sets a flag, which the host reports as Escape.
 */
#include "app/offline.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include "app/jobs.h"
#include "app/production.h"
#include "app/segments.h"
#include "demo/demo.h"
#include "ostra/globals.h"
#include "ostra/sync/syncdevice.h"
#include "platform/audio/bass.h"
#include "platform/d3d10/d3d10.h"
#include "quor/clock.h"
#include "quor/messagebox.h"
#include "rastel/device.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/texture.h"
#include "rastel/view.h"

namespace fs = std::filesystem;

namespace Nimbra {

namespace {

[[noreturn]] void fail(const std::string& message)
{
    throw Quor::Exception(message.c_str());
}

// Real time for measurements, kept apart from Quor's clock, which follows the schedule here. The
// steady clock can not jump when the system time is set.
double realSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string clockText(double seconds)
{
    // The negated test also catches NaN, besides the -1 that printProgress passes for an unknown
    // time. The upper limit, 359999 s, is 99:59:59.
    if (!(seconds >= 0.0) || seconds > 359999.0)
        return "--:--";
    // Rounds to the nearest second: 75.4 becomes 75 and prints as 1:15, 3725 prints as 1:02:05.
    const int s = static_cast<int>(seconds + 0.5);
    char buffer[32];
    if (s >= 3600)
        std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%d:%02d", s / 60, s % 60);
    return buffer;
}

// Set by Ctrl+C (or a termination request): the run ends after the current frame,
// so a video written so far is finished properly.
volatile std::sig_atomic_t interrupted = 0;

// Does no more than set the flag, since very little is allowed inside a signal handler;
// IsEscapeHeld polls it between frames.
void onInterrupt(int)
{
    interrupted = 1;
}

// Shows an exception on standard error rather than in a box.
int errorToStderr(const Quor::MessageBoxRequest& request)
{
    std::fprintf(stderr, "nimbra-render: %s\n", request.Message.GetData());
    std::fflush(stderr);
    return Quor::MessageBoxResultOK;
}

} // namespace

// ---------------------------------------------------------------------------------
// The frame host

OfflineFrameHost::OfflineFrameHost(Demo& demo, const RenderOptions& options, std::vector<ScheduledFrame> schedule,
                                   FrameSink& sink)
    : mDemo(demo), mOptions(options), mSchedule(std::move(schedule)), mSink(sink)
{
    mStartReal = realSeconds();
    mTerminal = !options.Quiet && isatty(2);
    // Write counts as 0 or 1, so the total leaves out the entries that are only run through.
    for (const ScheduledFrame& f : mSchedule)
        mToWrite += f.Write;
}

// UpdateMusic, Render and Present index the schedule at mNext without a check, so the loop must
// not call them once this is true.
bool OfflineFrameHost::IsEscapeHeld()
{
    return mNext >= mSchedule.size() || interrupted;
}

// Both clocks are set before the base class runs, so whatever it reads from them belongs to this
// frame.
void OfflineFrameHost::UpdateMusic()
{
    mWallTime = mSchedule[mNext].Time;
    Audio::SetClock(mWallTime);
    EngineFrameHost::UpdateMusic();
}

// Computed from the index instead of summed up, so no rounding error accumulates: at 60 fps entry
// 90 reads exactly 1.5 s. It counts schedule entries from 0, wherever in the music the range
// begins.
double OfflineFrameHost::GetClock()
{
    return static_cast<double>(mNext) / mOptions.Fps;
}

// Makes the first frame's step as long as the others: from -1/60 to 0 at 60 fps.
double OfflineFrameHost::GetStartClock() const
{
    return -1.0 / mOptions.Fps;
}

void OfflineFrameHost::Render()
{
    if (mSchedule[mNext].Draw)
        mDemo.Render();
    else
        mDemo.Advance();
}

// Ends a frame on both paths by moving mNext on, the only place that does so; anything that needs
// the current entry must come before that.
void OfflineFrameHost::Present()
{
    const ScheduledFrame& frame = mSchedule[mNext];
    if (!frame.Draw) {
        // Nothing was drawn: no flush, no read-back.
        if (mSeekStart < 0.0)
            mSeekStart = realSeconds();
        ++mAdvanced;
        ++mNext;
        // The seek time is closed when the next entry is drawn, so several undrawn stretches add
        // up. The comma keeps the reset under the same condition.
        if (mNext < mSchedule.size() && mSchedule[mNext].Draw)
            mSeekSeconds += realSeconds() - mSeekStart, mSeekStart = -1.0;
        printProgress(mNext == mSchedule.size());
        return;
    }
    Ostra::Device->Present(false);
    if (frame.Write) {
        auto* device = static_cast<Rastel::DX10Device*>(Ostra::Device);
        auto* texture = static_cast<Rastel::DX10Texture2D*>(device->GetBackbufferRenderTargetView()->GetTexture());
        NativeGL::SubresourceLayout layout;
        // The sink is told the size from the options, so a back buffer of another size would be
        // read with the wrong row length; it is refused instead.
        if (NativeGL::ReadSubresource(device->GetNativeDevice(), texture->GetNativeTexture(), 0, mPixels, &layout) !=
                NativeGL::S_OK ||
            static_cast<int>(layout.width) != mOptions.Width || static_cast<int>(layout.height) != mOptions.Height)
            fail("Can not read the back buffer");
        mSink.Write(frame, mPixels.data(), mOptions.Width, mOptions.Height);
        ++mWritten;
    }
    ++mNext;
    printProgress(mNext == mSchedule.size());
}

// Runs after mNext has moved on, so the entry just finished is mNext - 1.
void OfflineFrameHost::printProgress(bool last)
{
    if (!mTerminal && mOptions.ProgressFd < 0)
        return;
    const double now = realSeconds();
    // At most five updates a second, but the last one gets through so that the final count is
    // reported.
    if (!last && now - mLastPrint < 0.2)
        return;
    mLastPrint = now;
    if (mOptions.ProgressFd >= 0) {
        // The parent of --jobs adds these up; it may be gone, which is no error here.
        char line[32];
        // The line carries the running total, not an increment, so the updates left out above lose
        // nothing.
        const int n = std::snprintf(line, sizeof line, "%d\n", mWritten);
        (void)!write(mOptions.ProgressFd, line, static_cast<size_t>(n));
    }
    if (!mTerminal)
        return;
    const double t = mSchedule[mNext - 1].Time;
    if (!mSchedule[mNext - 1].Draw) {
        std::fprintf(stderr, "\rseeking  t %.3f s   ", t);
    } else {
        // Seeking is taken out of both time and frame count. With 130 entries done, 30 of them
        // undrawn, and 12 s elapsed, 2 s of them seeking, the rate is 100 / 10 = 10 fps; 50 frames
        // still to write then show as 0:05.
        const double elapsed = now - mStartReal - mSeekSeconds;
        const int drawn = static_cast<int>(mNext) - mAdvanced;
        const double fps = elapsed > 0.0 ? drawn / elapsed : 0.0;
        const double left = fps > 0.0 ? (mToWrite - mWritten) / fps : -1.0;
        // The carriage return redraws the same line, and the trailing spaces cover what is left of
        // a slightly longer one.
        std::fprintf(stderr, "\rframe %d/%d  t %.3f s  %.1f fps  left %s   ", mWritten, mToWrite, t, fps,
                     clockText(left).c_str());
    }
    if (last)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

// ---------------------------------------------------------------------------------

int RenderMain(const Arguments& args)
{
    // Installed before the options are parsed, so that their errors are covered too.
    Quor::SetMessageBoxBackend(errorToStderr);
    std::vector<std::string> list;
    for (int i = 1; i < args.Count(); ++i)
        list.push_back(Quor::NarrowString(args[i]).GetData());
    const RenderOptions options = ParseRenderOptions(list);
    if (options.Help) {
        std::fputs(RenderUsage().c_str(), stdout);
        return 0;
    }
    RenderOptions resolved = options;
    // Made absolute early, so the path no longer depends on the working directory, here or in the
    // processes that RunJobs starts.
    resolved.Path = fs::absolute(options.Path).string();
    if (!resolved.Join.empty()) {
        JoinSegments(resolved);
        if (!resolved.Quiet)
            std::fprintf(stderr, "nimbra-render: joined the segments of %s into %s\n", resolved.Join.c_str(),
                         resolved.Path.c_str());
        return 0;
    }
    // symlink_status does not follow links, so even a link to a missing file counts as existing.
    if (resolved.Output == RenderOptions::Video && resolved.ChunkCount == 0 && !resolved.Force &&
        fs::exists(fs::symlink_status(resolved.Path)))
        fail(resolved.Path + " exists: give --force to overwrite it");
    // A process that was given chunks must not divide its work again, or each child would start
    // children of its own.
    if (resolved.At.empty() && resolved.ChunkCount == 0) {
        const int jobs = ChooseJobs(resolved, RangeFrames(resolved).Count, AvailableCores());
        if (jobs > 1) {
            std::error_code ec;
            // The link names the running executable itself, whatever argv[0] or the search path
            // say.
            const fs::path self = fs::read_symlink("/proc/self/exe", ec);
            if (ec)
                fail("Can not find this program to start its processes: " + ec.message());
            return RunJobs(resolved, jobs, self.string());
        }
    }
    // More parts than frames would leave some empty, as with 5 frames in 8 parts.
    if (resolved.ChunkCount > RangeFrames(resolved).Count)
        fail("--chunk: the range's " + std::to_string(RangeFrames(resolved).Count) + " frames can not be divided into " +
             std::to_string(resolved.ChunkCount) + " parts");
    const std::vector<ScheduledFrame> schedule = ScheduleFrames(resolved);
    // A process of --jobs reports to its parent, which may be gone: no error here.
    if (resolved.ProgressFd >= 0)
        std::signal(SIGPIPE, SIG_IGN);

    const double startReal = realSeconds();
    RunFolder folder(resolved);

    // Every clock the production reads follows the schedule: the wall clock reads the
    // music time of the frame being rendered, 0 while the production is built.
    Quor::SetTimeSource([]() { return 0.0; });
    Audio::SetOutput(Audio::Output::ExternalClock);

    // SetupEngine creates the scene target from the screen size and the device, so both must be
    // set first.
    Ostra::ScreenSize = Quor::Vector2t<int>(resolved.Width, resolved.Height);
    Ostra::Device = Rastel::CreateGraphicsDevice(resolved.Width, resolved.Height);
    SetupEngine();

    std::unique_ptr<FrameSink> sink;
    if (resolved.Output == RenderOptions::Png)
        sink.reset(new PngSink(resolved));
    else if (resolved.ChunkCount > 0)
        sink.reset(new SegmentSink(resolved, resolved.Path));
    else
        sink.reset(new VideoSink(resolved, (fs::current_path() / "music.mp3").string()));

    int frames = 0, advanced = 0;
    double seekSeconds = 0.0;
    {
        // The warm-up ends the demo's construction, as in the production; run apart
        // here only to time it.
        Demo demo(false);
        // Set before the warm-up, so that it runs with the settings of the real frames.
        demo.SetAntiAlias(resolved.AntiAlias);
        demo.SetSceneScale(static_cast<float>(resolved.SceneScale));
        const double warmStart = realSeconds();
        // -1 stands for no warm-up, which keeps it apart from a warm-up of 0 parts.
        const int warmed = resolved.DriverWarmUp ? demo.WarmUp() : -1;
        const double warmSeconds = realSeconds() - warmStart;
        Ostra::InitSync(Tempo);
        Quor::Timer* timer = new Quor::Timer();
        const double startup = realSeconds() - startReal;
        if (!resolved.Quiet) {
            char warmText[96] = "no warm-up";
            if (warmed >= 0)
                std::snprintf(warmText, sizeof warmText, "warm-up of %d parts %.2f s", warmed, warmSeconds);
            // Counted from the schedule for this message only; this advanced hides the outer one,
            // which takes the host's count after the loop.
            size_t written = 0, advanced = 0;
            for (const ScheduledFrame& f : schedule)
                written += f.Write, advanced += !f.Draw;
            std::fprintf(stderr, "nimbra-render: started in %.2f s (%s); %zu frames at %g fps", startup, warmText,
                         written, resolved.Fps);
            if (advanced > 0)
                std::fprintf(stderr, " after %zu run without drawing", advanced);
            std::fputc('\n', stderr);
        }

        OfflineFrameHost host(demo, resolved, schedule, *sink);
        Quor::SetTimeSource([&host]() { return host.GetWallTime(); });
        // Cleared before the handlers are installed, so that a signal arriving from then on is not
        // lost.
        interrupted = 0;
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);
        RunFrameLoop(host, host.GetStartClock());
        // Copied out because the host ends with this block, while the closing messages still need
        // the numbers.
        frames = host.GetWrittenCount();
        advanced = host.GetAdvancedCount();
        seekSeconds = host.GetSeekSeconds();
        // With the default action back, another Ctrl+C while the output is being finished ends the
        // process at once.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);

        Ostra::ShutdownSync();
        timer->Release();
    }
    if (interrupted)
        sink->Abandon();
    else
        sink->Finish();
    Quor::SetTimeSource(nullptr);
    if (interrupted) {
        if (resolved.ChunkCount > 0 && resolved.Output == RenderOptions::Video)
            std::fprintf(stderr, "\nnimbra-render: interrupted after %d frames (the finished segments are kept)\n",
                         frames);
        else
            std::fprintf(stderr, "\nnimbra-render: interrupted after %d frames (the output holds them)\n", frames);
        // The shell's convention for an end by Ctrl+C: 128 plus signal number 2. SIGTERM gives the
        // same status here.
        return 130;
    }
    if (!resolved.Quiet) {
        std::fprintf(stderr, "nimbra-render: %d frames in %.1f s", frames, realSeconds() - startReal);
        if (advanced > 0)
            std::fprintf(stderr, " (%d frames before them run without drawing in %.2f s)", advanced, seekSeconds);
        std::fputc('\n', stderr);
    }
    return 0;
}

} // namespace Nimbra
