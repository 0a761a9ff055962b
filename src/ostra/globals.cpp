#include "ostra/globals.h"

namespace Ostra {

Quor::Vector2t<int> ScreenSize(1280, 720);
CameraState Camera = {45.0f, Quor::Vector3(0.0f, 0.0f, 0.0f), 1.7777778f, 1.0f, 10000.0f,
                      Quor::Vector3(0.0f, 0.0f, 0.0f)};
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

} // namespace Ostra
