#pragma once
// Timeline sources and the files the demo reads from them:
// - the sync editor's XML project, exported as one ".track" file per track;
// - camera paths written as text, one file per path, exported as ".democam".
// Parse errors are reported as "FILE:LINE: message".

#include <cstdint>
#include <string>
#include <vector>

namespace Timeline {
struct TrackKey {
    uint32_t row = 0;
    float value = 0.0f;
    int8_t interpolation = 0; // 0 step, 1 linear, 2 smooth, 3 ramp
};

struct TrackSource {
    std::string name;
    std::vector<TrackKey> keys; // sorted by row, one key per row
};

struct SyncProject {
    uint32_t rows = 0; // the editor's length setting; 0 when the project has none
    std::vector<TrackSource> tracks;
    std::vector<uint32_t> bookmarks;
};

// Reads a sync project as the editor writes and reads it: root <sync rows="N"> (rows
// optional, 0 when missing), then <tracks> with <track name="..."> elements holding
// <key row="R" value="V" interpolation="I"/>, and optionally <bookmarks> with
// <bookmark row="R"/>. A key without an interpolation steps (0); keys at or after
// row N are kept; unknown elements and attributes are ignored. Malformed numbers,
// an interpolation outside 0..3, two keys on one row and two tracks with one name
// are errors.
bool ParseSyncProject(const std::string& path, SyncProject& project, std::string& error);
bool ParseSyncProjectText(const std::string& text, const std::string& fileName, SyncProject& project,
                          std::string& error);

// The ".track" file of a track: u32 key count, then per key u32 row, f32 value,
// i8 interpolation, little-endian.
std::vector<unsigned char> EncodeTrack(const std::vector<TrackKey>& keys);

// The ".track" file name of a track in a folder: FOLDER/_NAME.track.
std::string TrackFileName(const std::string& folder, const std::string& trackName);

// One camera: position x, y, z; yaw, pitch, roll and field of view in degrees.
struct CameraValue {
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float fov = 45.0f;
};

struct CameraKeySource {
    double time = 0.0;
    int8_t interpolation = 0;
    CameraValue arrival;
    CameraValue departure;
};

// Reads a camera path written as text. One key per line:
//   key TIME TYPE [pos X Y Z] [rot YAW PITCH ROLL] [fov DEGREES] [cut [pos ...] [rot ...] [fov ...]]
// TYPE is hold, linear, smooth, catmullrom, cubic, easein (0 to 5) or a number
// from -128 to 127. A value left out of the arrival is the previous key's arrival
// value (for the first key: position 0 0 0, rotation 0 0 0, fov 45). The departure
// equals the arrival unless "cut" follows; a value left out after "cut" is this
// key's arrival value. "#" starts a comment; blank lines are ignored.
bool ParseCameraPath(const std::string& path, std::vector<CameraKeySource>& keys, std::string& error);
bool ParseCameraPathText(const std::string& text, const std::string& fileName, std::vector<CameraKeySource>& keys,
                         std::string& error);

// The ".democam" file of a path: "DEMOCAM", i32 key count, then per key f64 time,
// i8 interpolation, the arrival and the departure as 7 floats each, little-endian.
std::vector<unsigned char> EncodeDemoCam(const std::vector<CameraKeySource>& keys);

// Writes bytes to a file (through a temporary file renamed into place).
bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error);
} // namespace Timeline
