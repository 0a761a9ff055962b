/*
 * Turns the render options into an ordered list of frames to run, marking which are drawn and
 * which are written. A range is first cut into frame numbers, then optionally into chunks, and
 * walked with one rising counter; single times are sorted and given their lead-in frames instead.
 * Frame times are mostly computed as number / Fps rather than summed, so rounding errors do not
 * build up.
 */
#include "app/frameschedule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/frameloop.h"

namespace Nimbra {

FrameRange RangeFrames(const RenderOptions& o)
{
    FrameRange range;
    // The small slack keeps a start on a frame boundary from rounding up a frame: 3.0000000001
    // gives 3, while 0.51 s at 60 fps (30.6) gives 31.
    range.First = static_cast<long>(std::ceil(o.From * o.Fps - 1e-6));
    for (long k = range.First;; ++k) {
        const double t = k / o.Fps;
        if (o.HasTo && t >= o.To - 1e-9)
            break;
        // Counted before the end test, so the first frame past EndTime is included: at 60 fps from
        // 0 the last is 10741, as 10740 is exactly 179.0.
        ++range.Count;
        if (t > EndTime)
            break;
    }
    return range;
}

FrameRange ChunkFrames(const FrameRange& range, int chunk, int count)
{
    // Neighbouring chunks compute the same boundary, so they leave no gap or overlap: 10 frames in
    // 3 chunks give 3, 3 and 4.
    const long long n = range.Count;
    const long begin = static_cast<long>((chunk - 1) * n / count);
    const long end = static_cast<long>(chunk * n / count);
    return FrameRange{range.First + begin, end - begin};
}

std::vector<ScheduledFrame> ScheduleFrames(const RenderOptions& o)
{
    std::vector<ScheduledFrame> frames;
    if (o.At.empty()) {
        const FrameRange range = RangeFrames(o);
        struct Span {
            FrameRange frames;
            int chunk;
        };
        std::vector<Span> spans;
        if (o.ChunkCount > 0) {
            for (int chunk : o.Chunks)
                spans.push_back(Span{ChunkFrames(range, chunk, o.ChunkCount), chunk});
        } else {
            spans.push_back(Span{range, 0});
        }
        // k only rises across the spans, so chunks must be listed in ascending order.
        long k = o.Exact ? 0 : range.First;
        for (const Span& span : spans) {
            for (; k < span.frames.First; ++k)
                frames.push_back(ScheduledFrame{k / o.Fps, false, static_cast<int>(k), false, 0});
            for (; k < span.frames.First + span.frames.Count; ++k)
                frames.push_back(ScheduledFrame{k / o.Fps, true, static_cast<int>(k), true, span.chunk});
        }
        return frames;
    }
    std::vector<std::pair<double, int>> times;
    // With Exact, 0.51 s at 60 fps becomes frame 30, that is 0.5 s. The index breaks ties, so of
    // equal times the one given first is kept.
    for (size_t i = 0; i < o.At.size(); ++i)
        times.emplace_back(o.Exact ? std::floor(o.At[i] * o.Fps + 1e-6) / o.Fps : o.At[i], static_cast<int>(i));
    std::stable_sort(times.begin(), times.end());
    if (o.Exact) {
        long k = 0;
        double previous = -1.0;
        for (const auto& [t, index] : times) {
            if (t == previous)
                continue;
            const long frame = std::lround(t * o.Fps);
            for (; k < frame; ++k)
                frames.push_back(ScheduledFrame{k / o.Fps, false, -1, false, 0});
            frames.push_back(ScheduledFrame{t, true, index});
            // Steps over the frame just drawn, so the next run-up does not run it again.
            ++k;
            previous = t;
        }
        return frames;
    }
    double previous = -1.0;
    for (const auto& [t, index] : times) {
        if (!frames.empty() && t == previous)
            continue; // the same time twice is one frame
        // With Warmup 2 at 60 fps, time 1.0 is led by 0.967 and 0.983; times before 0 or not after
        // the previous frame are dropped.
        for (int w = o.Warmup; w >= 1; --w) {
            const double wt = t - w / o.Fps;
            if (wt > previous && wt >= 0.0)
                frames.push_back(ScheduledFrame{wt, false, -1});
        }
        frames.push_back(ScheduledFrame{t, true, index});
        previous = t;
    }
    return frames;
}

std::string FrameFileName(const RenderOptions& o, const ScheduledFrame& frame)
{
    char name[64];
    if (o.At.empty())
        std::snprintf(name, sizeof name, "frame_%06d.png", frame.Number);
    else
        std::snprintf(name, sizeof name, "at_%.3f.png", frame.Time);
    return name;
}

} // namespace Nimbra
