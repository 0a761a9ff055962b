#pragma once
// Engine globals: one instance each for the whole run, reached by every part of the
// engine and the effects.

#include "quor/vector.h"

namespace Ostra {

class SyncDevice;
class CameraSpline;

// The camera: ten floats in this order.
struct CameraState {
    float Fov;               // vertical field of view, degrees
    Quor::Vector3 Rotation;  // yaw, pitch, roll in degrees
    float Aspect;            // width divided by height
    float Near;              // near plane distance
    float Far;               // far plane distance
    Quor::Vector3 Position;  // eye position
};
static_assert(sizeof(CameraState) == 10 * sizeof(float), "CameraState is ten packed floats");

// Number of camera paths.
constexpr int CameraPathCount = 16;

// Width and height of the window's client area and of every screen-sized target: 1280 by 720.
extern Quor::Vector2t<int> ScreenSize;
// The current camera; starts with Fov 45, rotation 0, Aspect 1.7777778, Near 1, Far 10000,
// position at the origin.
extern CameraState Camera;
// Music position of the current frame, seconds.
extern double Time;
// Wall-clock seconds between the current and the previous frame.
extern double DeltaTime;
// Music and sync tracks; set by InitSync, cleared by ShutdownSync.
extern SyncDevice* Sync;
// Camera paths 0 to 15; created by InitSync, released by ShutdownSync.
extern CameraSpline* CameraPaths[CameraPathCount];

} // namespace Ostra
