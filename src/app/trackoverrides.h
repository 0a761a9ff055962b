#pragma once
// The files that hold a sync track or the camera paths at one value, written into
// the working folder for --track and --camera.

#include <string>

namespace Nimbra {

// Writes a track file holding one value from row 0.
void WriteConstantTrack(const std::string& path, float value);
// Writes a camera path file with one key: position, rotation (yaw, pitch, roll), fov.
void WriteConstantCamera(const std::string& path, const float camera[7]);

} // namespace Nimbra
