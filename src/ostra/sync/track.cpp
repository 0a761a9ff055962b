#include "ostra/sync/track.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Sync
{
namespace
{
uint32_t readU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

void Track::SetKey(uint32_t row, float value, int type)
{
    Key& key = keys_[row];
    key.value = value;
    key.type = type;
}

bool Track::Load(const std::string& fileName)
{
    FILE* f = std::fopen(fileName.c_str(), "rb");
    if (!f)
        return false;
    bool complete = false;
    unsigned char header[4];
    if (std::fread(header, 1, 4, f) == 4)
    {
        const uint32_t count = readU32(header);
        uint32_t i = 0;
        // Bounded by the file's contents: the first short read ends the loop.
        for (; i < count; ++i)
        {
            unsigned char record[9];
            if (std::fread(record, 1, 9, f) != 9)
                break;
            const uint32_t bits = readU32(record + 4);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            SetKey(readU32(record), value, static_cast<signed char>(record[8]));
        }
        complete = i == count;
    }
    std::fclose(f);
    return complete;
}

float Track::GetValue(float row) const
{
    if (keys_.empty())
        return 0.0f;
    // Rows before the timeline's start (and NaN) hold the first key's value.
    if (!(row >= 0.0f))
        return keys_.begin()->second.value;
    const float whole = std::floor(row);
    const uint32_t r = whole >= 4294967295.0f ? UINT32_MAX : static_cast<uint32_t>(whole);

    auto next = keys_.upper_bound(r);
    if (next == keys_.begin())
        return next->second.value;
    if (next == keys_.end())
        return keys_.rbegin()->second.value;
    auto prev = std::prev(next);

    const Key& p = prev->second;
    const float t = (row - static_cast<float>(prev->first)) /
                    (static_cast<float>(next->first) - static_cast<float>(prev->first));
    const float d = next->second.value - p.value;
    switch (p.type)
    {
    case Linear:
        return p.value + t * d;
    case Smooth:
    {
        const float u = static_cast<float>((1.0 - std::cos(t * 3.14159265358979323846)) * 0.5);
        return p.value + u * d;
    }
    case Ramp:
    {
        const float u = static_cast<float>(std::pow(t, 2.0));
        return p.value + u * d;
    }
    default:
        return p.value;
    }
}
} // namespace Sync
