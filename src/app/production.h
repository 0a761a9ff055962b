#pragma once
// The production's main routine and the start-up steps it shares with the offline
// renderer.

#include "app/enginehost.h"
#include "app/entry.h"
#include "app/framestats.h"

namespace Nimbra {

class Demo;
class FrameCounterOverlay;

// The window title, also the caption of the display question.
extern const char* const WindowTitle;
// Tempo of the music, beats per minute.
constexpr float Tempo = 70.0f;

// The production: asks "Fullscreen?" (Cancel exits with 0 at once), opens the
// window, sets up the engine, constructs the demo, starts the music and runs the
// frame loop. Returns 0 after an orderly end.
int Main(const Arguments& args);

// With Ostra::Device set: the file system over "cache/", the scene target and its
// output, the screen passes and the camera's aspect.
void SetupEngine();

// With Ostra::Device on a window: switches the device's swap chain to the pipelined
// presentation where the renderer is the CPU's (NativeGL::PipelinePresentation), unless
// NIMBRA_PRESENT=swap asks for the plain swap. Returns whether it did.
bool PipelinePresentation();

// The frame loop's operations in the production's window. It counts the presented
// frames (FrameStats), shows the frame-rate counter while CounterKey has toggled it
// on, and times each frame's work for the scene-scale controller, whose step sets the
// demo's scene scale for the next frame: the player holds its frame rate on a slow
// renderer by drawing the scene smaller. pipelined: the device presents pipelined
// (PipelinePresentation); each frame is then timed from the start of its calls to the
// end of its present, without finishing it first.
class WindowFrameHost : public EngineFrameHost {
public:
    explicit WindowFrameHost(Demo& demo, bool pipelined = false);
    ~WindowFrameHost() override;
    bool IsEscapeHeld() override;
    bool IsWindowClosed() override;
    void Render() override;
    void Present() override;
    void PumpMessages() override;

    const FrameStats& GetStats() const { return mStats; }
    bool IsCounterShown() const { return mCounterKey.IsOn(); }

private:
    Demo& mDemo;
    FrameStats mStats;
    KeyToggle mCounterKey;
    SceneScaleController mScale;
    FrameCounterOverlay* mCounter;
    int mEventsSeen;
    double mFrameStart;
    bool mPipelined;
};

} // namespace Nimbra
