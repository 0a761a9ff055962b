/*
 * Keeps a track's keys sorted by row and computes the value between two neighbours. Load merges
 * file keys through SetKey, so keys already present at other rows stay.
 */
#include "ostra/sync/track.h"

#include "ostra/sync/syncfiles.h"

#include <cmath>
#include <iterator>
#include <vector>

namespace Sync {
void Track::SetKey(uint32_t row, float value, int type)
{
    Key& key = keys_[row];
    key.value = value;
    key.type = type;
}

bool Track::Load(const std::string& fileName)
{
    std::vector<TrackFileKey> keys;
    const TrackFileResult result = ReadTrackFile(fileName, keys);
    if (result == TrackFileResult::Missing)
        return false;
    for (const TrackFileKey& k : keys)
        SetKey(k.row, k.value, k.type);
    return result == TrackFileResult::Complete;
}

float Track::GetValue(float row) const
{
    if (keys_.empty())
        return 0.0f;
    // Rows before the timeline's start (and NaN) hold the first key's value.
    if (!(row >= 0.0f))
        return keys_.begin()->second.value;
    const float whole = std::floor(row);
    // The literal rounds up to 2^32 as a float; converting such a row to uint32_t would be
    // undefined, so it is capped.
    const uint32_t r = whole >= 4294967295.0f ? UINT32_MAX : static_cast<uint32_t>(whole);

    // The first key strictly after r, so a key exactly at r becomes prev.
    auto next = keys_.upper_bound(r);
    if (next == keys_.begin())
        return next->second.value;
    if (next == keys_.end())
        return keys_.rbegin()->second.value;
    auto prev = std::prev(next);

    const Key& p = prev->second;
    const float t =
        (row - static_cast<float>(prev->first)) / (static_cast<float>(next->first) - static_cast<float>(prev->first));
    const float d = next->second.value - p.value;
    // From value 0 at row 0 to 10 at row 8, row 2 has t = 0.25: Linear gives 2.5, Smooth about
    // 1.46, Ramp 0.625.
    switch (p.type) {
    case Linear:
        return p.value + t * d;
    case Smooth: {
        const float u = static_cast<float>((1.0 - std::cos(t * 3.14159265358979323846)) * 0.5);
        return p.value + u * d;
    }
    case Ramp: {
        const float u = static_cast<float>(std::pow(t, 2.0));
        return p.value + u * d;
    }
    default:
        return p.value;
    }
}
} // namespace Sync
