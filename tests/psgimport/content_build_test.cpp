// The content build's model folder: a small CMake project of the test's own, with the
// production's content/models build file over a folder the test fills, and a stand-in for
// the scene generator.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import_models.h"
#include "process.h"

namespace fs = std::filesystem;
using namespace importtest;

namespace {

std::string readText(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class ContentBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        mRoot = MakeTempFolder("nimbra-models-build");
        fs::create_directories(mRoot / "src/models");
        fs::create_directories(mRoot / "src/content/scenes");
        WriteText(mRoot / "src/content/scenes/cubethingy.scene", "name cubethingy.dae\ntype greeble\n");
        WriteText(mRoot / "src/generated.psg", "generated");
        WriteText(mRoot / "src/CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.20)
project(ModelsBuild NONE)
set(NIMBRA_RUN_DIR "${CMAKE_BINARY_DIR}/run")
file(MAKE_DIRECTORY "${NIMBRA_RUN_DIR}/cache")
function(nimbra_content_target name)
endfunction()
add_executable(nimbra-psg-import IMPORTED)
set_target_properties(nimbra-psg-import PROPERTIES IMPORTED_LOCATION ")" NIMBRA_PSG_IMPORT R"(")
set(NIMBRA_MODELS_DIR "${CMAKE_SOURCE_DIR}/models")
add_subdirectory(")" NIMBRA_SOURCE_DIR R"(/content/models" models)
# The scene generator's stand-in.
add_custom_command(OUTPUT "${NIMBRA_RUN_DIR}/cache/cubethingy.dae.psg"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/generated.psg" "${NIMBRA_RUN_DIR}/cache/cubethingy.dae.psg"
  DEPENDS "${CMAKE_SOURCE_DIR}/generated.psg" ${NIMBRA_REPLACED_SCENES_FILE}
  COMMENT "Generating scenes" VERBATIM)
add_custom_target(content_scenes ALL DEPENDS "${NIMBRA_RUN_DIR}/cache/cubethingy.dae.psg")
if(TARGET content_models)
  add_custom_target(everything ALL)
  add_dependencies(everything content_models)
endif()
)");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(mRoot, ec);
    }
    // Configures and builds; returns the combined output, or fails.
    std::string build()
    {
        const std::string src = "'" + (mRoot / "src").string() + "'", bin = "'" + (mRoot / "build").string() + "'";
        TestSupport::Outcome c = TestSupport::run("cmake -S " + src + " -B " + bin + " 2>&1");
        EXPECT_EQ(c.status, 0) << c.output;
        TestSupport::Outcome b = TestSupport::run("cmake --build " + bin + " 2>&1");
        EXPECT_EQ(b.status, 0) << b.output;
        return c.output + b.output;
    }
    fs::path cache(const std::string& name) const { return mRoot / "build/run/cache" / name; }
    void model(const std::string& name, const std::string& text) const { WriteText(mRoot / "src/models" / name, text); }

    fs::path mRoot;
};

} // namespace

TEST_F(ContentBuild, ModelsAreImportedAndReplaceAGeneratedSceneOnlyWhenAsked)
{
    // An empty folder: nothing is imported.
    std::string out = build();
    EXPECT_EQ(out.find("Importing"), std::string::npos) << out;
    EXPECT_EQ(readText(cache("cubethingy.dae.psg")), "generated");

    // A model of its own name is imported; one named like a generated scene is left out.
    model("quad.obj", QuadObjBody("none"));
    model("block.obj", QuadObjBody("none"));
    model("block.obj.import", "# the arena block\nname cubethingy.dae\nscale 2\n");
    out = build();
    EXPECT_NE(out.find("block.obj is not imported"), std::string::npos) << out;
    EXPECT_EQ(readText(cache("quad.obj.psg")).substr(0, 3), "PSG");
    EXPECT_EQ(readText(cache("cubethingy.dae.psg")), "generated");

    // Asked to, it replaces the generated scene, and a build with nothing changed does nothing.
    model("block.obj.import", "name cubethingy.dae\nscale 2\nreplace\n");
    out = build();
    EXPECT_NE(out.find("Importing block.obj as cubethingy.dae"), std::string::npos) << out;
    const std::string imported = readText(cache("cubethingy.dae.psg"));
    EXPECT_EQ(imported.substr(0, 3), "PSG");
    out = build();
    EXPECT_EQ(out.find("Importing"), std::string::npos) << out;
    EXPECT_EQ(out.find("Generating scenes"), std::string::npos) << out;

    // Generated again, the scene is imported over again.
    WriteText(mRoot / "src/generated.psg", "generated again");
    out = build();
    EXPECT_NE(out.find("Importing block.obj"), std::string::npos) << out;
    EXPECT_EQ(readText(cache("cubethingy.dae.psg")), imported);

    // Without the model, the generated scene comes back.
    fs::remove(mRoot / "src/models/block.obj");
    fs::remove(mRoot / "src/models/block.obj.import");
    out = build();
    EXPECT_EQ(readText(cache("cubethingy.dae.psg")), "generated again");

    // Options the build file cannot read stop the configuration, naming the file.
    model("quad.obj.import", "scale two\n");
    TestSupport::Outcome c =
        TestSupport::run("cmake -S '" + (mRoot / "src").string() + "' -B '" + (mRoot / "build").string() + "' 2>&1");
    EXPECT_NE(c.status, 0);
    EXPECT_NE(c.output.find("quad.obj.import: cannot read the line \"scale two\""), std::string::npos) << c.output;
}
