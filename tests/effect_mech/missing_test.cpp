// The mechanical objects refuse to build from a cache folder that lacks one of their
// programs, with the loader's own error and no crash. The resource cache keeps what
// it has loaded for the whole process, so this runs in a process of its own against
// a copy of the content folder without "mechegg.hlsl.compiled".

#include "effects/mechobjects.h"

#include "app/production.h"
#include "ostra/globals.h"
#include "quor/exception.h"
#include "quor/window.h"
#include "rastel/device.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(MechObjectsMissingContent, MissingEggProgramRaisesTheLoadersError)
{
    const fs::path cache = fs::path(NIMBRA_RUN_DIR) / "cache";
    if (!fs::exists(cache / "mechegg.hlsl.compiled"))
        FAIL() << "The content folder " NIMBRA_RUN_DIR " is not built (build the target content)";
    const fs::path old = fs::current_path();
    const fs::path dir = fs::absolute("effect_mech_missing_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cache");
    for (const auto& entry : fs::directory_iterator(cache))
        if (entry.path().filename() != "mechegg.hlsl.compiled")
            fs::create_symlink(fs::absolute(entry.path()), dir / "cache" / entry.path().filename());
    fs::current_path(dir);

    Quor::InitWindowSystem();
    Ostra::ScreenSize = Quor::Vector2t<int>(64, 36);
    Ostra::Device = Rastel::CreateGraphicsDevice(64, 36);
    Nimbra::SetupEngine();
    std::string message;
    try {
        Nimbra::MechObjects mech;
    } catch (const Quor::Exception& e) {
        for (int i = 0; i < e.GetMessage().Length(); ++i)
            message += static_cast<char>(e.GetMessage().GetData()[i]);
    }
    EXPECT_EQ(message, "Couldn't open file: cache/mechegg.hlsl.compiled");

    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
