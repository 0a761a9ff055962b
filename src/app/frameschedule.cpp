#include "app/frameschedule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/frameloop.h"

namespace Nimbra {

std::vector<ScheduledFrame> ScheduleFrames(const RenderOptions& o)
{
    std::vector<ScheduledFrame> frames;
    if (o.At.empty()) {
        const long first = static_cast<long>(std::ceil(o.From * o.Fps - 1e-6));
        for (long k = first;; ++k) {
            const double t = k / o.Fps;
            if (o.HasTo && t >= o.To - 1e-9)
                break;
            frames.push_back(ScheduledFrame{t, true, static_cast<int>(k)});
            if (t > EndTime)
                break;
        }
        return frames;
    }
    std::vector<std::pair<double, int>> times;
    for (size_t i = 0; i < o.At.size(); ++i)
        times.emplace_back(o.At[i], static_cast<int>(i));
    std::stable_sort(times.begin(), times.end());
    double previous = -1.0;
    for (const auto& [t, index] : times) {
        if (!frames.empty() && t == previous)
            continue; // the same time twice is one frame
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
