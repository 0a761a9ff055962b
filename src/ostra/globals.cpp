/*
 * Defines the engine's shared state; the pointers start null and stay so until start-up code fills
 * them in.
 */
#include "ostra/globals.h"

#include "quor/exception.h"

namespace Ostra {

Quor::Vector2t<int> ScreenSize(1280, 720);
// Initialised by position, so the values must follow the field order of CameraState; 1.7777778 is
// 1280 / 720.
CameraState Camera = {45.0f,    Quor::Vector3(0.0f, 0.0f, 0.0f), 1.7777778f, 1.0f,
                      10000.0f, Quor::Vector3(0.0f, 0.0f, 0.0f)};
double Time = 0.0;
double DeltaTime = 0.0;
SyncDevice* Sync = nullptr;
CameraSpline* CameraPaths[CameraPathCount] = {};

Quor::WindowEventQueue EventQueue;
Quor::Window* Window = nullptr;
Rastel::GraphicsDevice* Device = nullptr;
const Quor::String CacheRoot("cache/");
Quor::FileSystem* CacheFileSystem = nullptr;
Rastel::Texture2D* SceneTarget = nullptr;
Rastel::DrawOutput* SceneOutput = nullptr;

Rastel::GraphicsDevice* GetDevice()
{
    if (!Device)
        QUOR_THROW_IN("Ostra::GetDevice", Quor::Exception, "Use of non-initialized GraphicsDevice");
    return Device;
}

} // namespace Ostra
