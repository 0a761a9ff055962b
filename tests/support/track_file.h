#pragma once
// Track files for tests that play the production's timeline.

#include <cstdint>
#include <fstream>
#include <string>

namespace TestSupport {

// Writes "syncdata/_<name>.track" in the working folder: one key at row 0 holding
// value, with step interpolation, so the track has that value everywhere.
inline void WriteTrack(const std::string& name, float value)
{
    std::ofstream f("syncdata/_" + name + ".track", std::ios::binary);
    const uint32_t count = 1, row = 0;
    f.write(reinterpret_cast<const char*>(&count), 4);
    f.write(reinterpret_cast<const char*>(&row), 4);
    f.write(reinterpret_cast<const char*>(&value), 4);
    f.put(0);
}

} // namespace TestSupport
