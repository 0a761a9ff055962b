#pragma once
// The two timeline file formats the player reads, read and written in one place:
// ".track" (one sync track) and ".democam" (one camera path). Plain data and the
// standard library only, so the content tools share these with the engine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Sync {
// One key of a ".track" file.
struct TrackFileKey {
    uint32_t row = 0;
    float value = 0.0f;
    int8_t type = 0; // 0 step, 1 linear, 2 smooth, 3 ramp
};

// The bytes of a ".track" file: a u32 key count, then per key a u32 row, the f32
// value and a signed byte interpolation type, all little-endian. Keys are written in
// the order given.
std::vector<unsigned char> EncodeTrack(const std::vector<TrackFileKey>& keys);

enum class TrackFileResult {
    Missing,  // the file cannot be opened
    Short,    // the file ends inside the header or a key; the keys before are kept
    Complete, // every key the count announces
};

// Reads a ".track" file into keys (cleared first). A count larger than the file only
// reads what is there: the first short read ends reading.
TrackFileResult ReadTrackFile(const std::string& path, std::vector<TrackFileKey>& keys);

// The ".track" file of a track in a folder: FOLDER/_NAME.track (a slash is added
// after a folder that does not end in one; an empty folder is the working folder).
std::string TrackFileName(const std::string& folder, const std::string& trackName);

// One key of a ".democam" file: the time in seconds, the interpolation of the segment
// that starts at the key, and the camera at the key (arrival) and where the segment
// starts (departure) as x, y, z, yaw, pitch, roll, fov.
struct DemoCamFileKey {
    double time = 0.0;
    int8_t interpolation = 0;
    float arrival[7] = {0, 0, 0, 0, 0, 0, 45};
    float departure[7] = {0, 0, 0, 0, 0, 0, 45};
};

// The bytes of a ".democam" file: "DEMOCAM", an i32 key count, then per key the f64
// time, the i8 interpolation and the arrival and departure values as seven f32
// each, little-endian. (Read by Ostra::CameraSpline::Load.)
std::vector<unsigned char> EncodeDemoCam(const std::vector<DemoCamFileKey>& keys);

// Writes bytes to path so that path always holds either its old contents or all
// the new ones: the bytes go to a new temporary file in the same folder, which is
// flushed to disk and renamed over path. On failure the temporary file is removed,
// path is unchanged and error says "PATH: cannot write the file (reason)".
bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error);

// WriteFileAtomically of EncodeTrack / EncodeDemoCam.
bool WriteTrackFile(const std::string& path, const std::vector<TrackFileKey>& keys, std::string& error);
bool WriteDemoCamFile(const std::string& path, const std::vector<DemoCamFileKey>& keys, std::string& error);
} // namespace Sync
