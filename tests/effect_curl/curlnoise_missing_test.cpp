// The curl-noise particles refuse to build with a clear error when one of their
// programs is missing from "cache/" (a process of its own, since the resource cache
// keeps every program it has loaded).

#include "effects/curlnoise.h"

#include "curl_engine.h"
#include "ostra/globals.h"
#include "platform/audio/bass.h"
#include "quor/exception.h"
#include "quor/string.h"
#include "quor/window.h"
#include "rastel/device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(CurlNoiseMissingContent, MissingOcclusionProgramRaisesAClearError)
{
    const fs::path run = fs::absolute(NIMBRA_RUN_DIR_PATH);
    if (!fs::exists(run / "cache" / "sphere_aov.hlsl.compiled"))
        FAIL() << "The content folder " NIMBRA_RUN_DIR_PATH " is not built (build the target content)";
    const fs::path old = fs::current_path();
    const fs::path dir = fs::absolute("effect_curl_missing_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cache");
    for (const fs::directory_entry& e : fs::directory_iterator(run / "cache"))
        if (e.path().filename() != "sphere_aov.hlsl.compiled")
            fs::create_symlink(e.path(), dir / "cache" / e.path().filename());
    fs::current_path(dir);

    Quor::InitWindowSystem();
    Audio::SetOutput(Audio::Output::ExternalClock);
    CurlTest::SetupEngine(64, 36);

    std::string message;
    try {
        Nimbra::CurlNoise curl;
    } catch (const Quor::Exception& e) {
        message = Quor::NarrowString(e.Message).GetData();
    }
    // The cache's own error naming the file, or the empty handle's.
    EXPECT_TRUE(message.find("sphere_aov.hlsl") != std::string::npos || message == "Use of non-initialized Program")
        << message;
    // Nothing stays published from the failed construction.
    EXPECT_EQ(Nimbra::GlobalCurlTexture, nullptr);

    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
