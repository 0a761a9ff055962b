#pragma once
// A headless production environment for the demo and skybox tests: a working folder
// that links the content folder's cache/ and music.mp3 beside its own syncdata/, a
// headless device of a chosen size with the engine set up, and readback helpers.

#include "app/production.h"
#include "ostra/globals.h"
#include "ostra/sync/syncdevice.h"
#include "platform/audio/bass.h"
#include "platform/d3d10/d3d10.h"
#include "quor/window.h"
#include "rastel/device.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/texture.h"
#include "rastel/view.h"
#include "readback.h"
#include "track_file.h"
#include "work_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef NIMBRA_RUN_DIR_PATH
#error "NIMBRA_RUN_DIR_PATH must name the content folder"
#endif

namespace AppTest {

using TestSupport::Image;
using TestSupport::ReadTexture;
using TestSupport::WriteTrack;

inline Image ReadBackBuffer()
{
    return ReadTexture(Ostra::Device->GetBackbufferRenderTargetView()->GetTexture());
}

inline bool ContentAvailable()
{
    const std::filesystem::path run(NIMBRA_RUN_DIR_PATH);
    return std::filesystem::exists(run / "music.mp3") && std::filesystem::exists(run / "cache" / "nimbra.jpg") &&
           std::filesystem::exists(run / "cache" / "skybox.hlsl.compiled");
}

// Sets up the engine once per process at width x height.
class Engine : public ::testing::Environment {
public:
    Engine(int width, int height) : mWidth(width), mHeight(height) {}
    void SetUp() override
    {
        if (!ContentAvailable())
            return;
        const std::filesystem::path run = std::filesystem::absolute(NIMBRA_RUN_DIR_PATH);
        mOld = std::filesystem::current_path();
        mDir = std::filesystem::absolute("app_render_test_" + std::to_string(getpid()));
        TestSupport::EnterWorkFolder(run, mDir);
        Quor::InitWindowSystem();
        Audio::SetOutput(Audio::Output::ExternalClock);
        Ostra::ScreenSize = Quor::Vector2t<int>(mWidth, mHeight);
        Ostra::Device = Rastel::CreateGraphicsDevice(mWidth, mHeight);
        Nimbra::SetupEngine();
        Ready = true;
    }
    void TearDown() override
    {
        if (!Ready)
            return;
        std::filesystem::current_path(mOld);
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }
    static inline bool Ready = false;

private:
    int mWidth, mHeight;
    std::filesystem::path mOld, mDir;
};

// Starts the music and tracks with the given track files (every other track empty),
// at a music time.
inline void StartSync(const std::vector<std::pair<std::string, float>>& tracks, double seconds)
{
    std::filesystem::remove_all("syncdata");
    std::filesystem::create_directory("syncdata");
    for (const auto& [name, value] : tracks)
        WriteTrack(name, value);
    Audio::SetClock(0.0);
    Ostra::InitSync(Nimbra::Tempo);
    Audio::SetClock(seconds);
    Ostra::Sync->Update();
    Ostra::Time = Ostra::Sync->GetSeconds();
}

#define NIMBRA_REQUIRE_ENGINE()                                                                             \
    do {                                                                                                    \
        if (!::AppTest::Engine::Ready)                                                                      \
            FAIL() << "The content folder " NIMBRA_RUN_DIR_PATH " is not built (build the target content)"; \
    } while (0)

} // namespace AppTest
