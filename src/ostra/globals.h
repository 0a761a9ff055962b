#pragma once
// Engine globals: one instance each for the whole run, reached by every part of the
// engine and the effects.

#include "quor/string.h"
#include "quor/vector.h"
#include "quor/window.h"

namespace Quor {
class FileSystem;
}

namespace Rastel {
class GraphicsDevice;
class Texture2D;
class DrawOutput;
} // namespace Rastel

namespace Ostra {

class SyncDevice;
class CameraSpline;

// The camera: ten floats in this order.
struct CameraState {
    float Fov;              // vertical field of view, degrees
    Quor::Vector3 Rotation; // yaw, pitch, roll in degrees
    float Aspect;           // width divided by height
    float Near;             // near plane distance
    float Far;              // far plane distance
    Quor::Vector3 Position; // eye position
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

// Render side, set up once by the main routine and kept for the whole run.
// Receives the window's events; its key-state table is what the frame loop reads.
extern Quor::WindowEventQueue EventQueue;
// The production's window.
extern Quor::Window* Window;
// The graphics device.
extern Rastel::GraphicsDevice* Device;
// Device for code that needs one: raises "Use of non-initialized GraphicsDevice"
// (function "Ostra::GetDevice") while there is none.
Rastel::GraphicsDevice* GetDevice();
// The root folder of every content file: "cache/".
extern const Quor::String CacheRoot;
// File system rooted at CacheRoot; every program, texture and scene is opened through it.
extern Quor::FileSystem* CacheFileSystem;
// Screen-sized colour texture (RGBA8, render target and shader resource, one level).
extern Rastel::Texture2D* SceneTarget;
// Renders into SceneTarget with the device's own depth-stencil view.
extern Rastel::DrawOutput* SceneOutput;

} // namespace Ostra
