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

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    // Mean of one channel over a rectangle.
    double mean(int channel, int x0, int y0, int x1, int y1) const
    {
        double sum = 0.0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += at(x, y)[channel];
        return sum / ((x1 - x0) * (y1 - y0));
    }
    bool operator==(const Image& o) const { return width == o.width && height == o.height && rgba == o.rgba; }
};

inline Image ReadTexture(Rastel::Texture2D* texture)
{
    auto* device = static_cast<Rastel::DX10Device*>(Ostra::Device);
    auto* native = static_cast<Rastel::DX10Texture2D*>(texture)->GetNativeTexture();
    Image image;
    NativeGL::SubresourceLayout layout;
    EXPECT_EQ(NativeGL::ReadSubresource(device->GetNativeDevice(), native, 0, image.rgba, &layout), NativeGL::S_OK);
    image.width = static_cast<int>(layout.width);
    image.height = static_cast<int>(layout.height);
    return image;
}

inline Image ReadBackBuffer()
{
    return ReadTexture(Ostra::Device->GetBackbufferRenderTargetView()->GetTexture());
}

inline void WriteTrack(const std::string& name, float value)
{
    std::ofstream f("syncdata/_" + name + ".track", std::ios::binary);
    const uint32_t count = 1, row = 0;
    f.write(reinterpret_cast<const char*>(&count), 4);
    f.write(reinterpret_cast<const char*>(&row), 4);
    f.write(reinterpret_cast<const char*>(&value), 4);
    f.put(0);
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
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir / "syncdata");
        std::filesystem::create_directory_symlink(run / "cache", mDir / "cache");
        std::filesystem::create_symlink(run / "music.mp3", mDir / "music.mp3");
        std::filesystem::current_path(mDir);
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

#define NIMBRA_REQUIRE_ENGINE()                                                                      \
    do {                                                                                             \
        if (!::AppTest::Engine::Ready)                                                               \
            FAIL() << "The content folder " NIMBRA_RUN_DIR_PATH " is not built (build the target content)"; \
    } while (0)

} // namespace AppTest
