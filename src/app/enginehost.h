#pragma once
// The frame-loop operations the production and the offline renderer share: music,
// sync tracks, camera paths and frame times through the engine globals.

#include "app/frameloop.h"

namespace Nimbra {

class EngineFrameHost : public FrameHost {
public:
    void UpdateMusic() override;
    double GetMusicSeconds() override;
    double GetMusicRow() override;
    float GetCameraTrackValue(float row) override;
    void UpdateCamera(int index, double seconds) override;
    void SetFrameTimes(double seconds, double deltaTime) override;
    // Quor::GetTime.
    double GetClock() override;
};

} // namespace Nimbra
