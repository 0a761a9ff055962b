// Content reload on a headless device: a program in use is rebuilt by the shader
// compiler when its source (or an include) changes under a temporary content copy,
// and the same draw call draws with the new code; a broken source keeps the old
// program and reports the compiler's error line until it is fixed.
#include "app/contentreload.h"
#include "app/edit.h"

#include "ostra/globals.h"
#include "ostra/render/resources.h"
#include "ostra/render/screenpass.h"
#include "quor/filesystem.h"
#include "quor/rect.h"
#include "rastel/device.h"
#include "rastel/drawcall.h"
#include "rastel/texture.h"
#include "rastel/view.h"

#include "readback.h"
#include "work_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const int kWidth = 32, kHeight = 18;

const char* const kProbe = R"(#include "probe_color.hlsli"
float4 VSMain(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }
float4 PSMain() : SV_Target0 { return ProbeColor(); }
)";
const char* const kGreen = R"(
float4 VSMain(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }
float4 PSMain() : SV_Target0 { return float4(0, 1, 0, 1); }
)";
// Line 3 uses a name that does not exist.
const char* const kBroken = R"(
float4 VSMain(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }
float4 PSMain() : SV_Target0 { return float4(0, 1, 0, 1) * undefinedTint; }
)";
const char* const kNewParameter = R"(
cbuffer Probe { float4 Tint; };
float4 VSMain(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }
float4 PSMain() : SV_Target0 { return Tint; }
)";

void writeText(const fs::path& path, const std::string& text)
{
    // Written next to it and renamed, as editors save.
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".swp");
    {
        std::ofstream out(temporary, std::ios::binary);
        out << text;
    }
    fs::rename(temporary, path);
}

class ContentReload : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        previous = fs::current_path();
        dir = fs::temp_directory_path() / ("nimbra-reload-test-" + std::to_string(getpid()));
        // cache/ links each built file, so what the reload writes stays in this folder.
        TestSupport::EnterWorkFolder(NIMBRA_RUN_DIR_PATH, dir, "probe.hlsl.compiled");
        fs::create_directories(dir / "content" / "shaders");
        Ostra::ScreenSize = Quor::Vector2t<int>(kWidth, kHeight);
        Ostra::Device = Rastel::CreateGraphicsDevice(kWidth, kHeight);
        Ostra::CacheFileSystem = new Quor::NativeFileSystem(Quor::String((dir / "cache").string().c_str()));
        Ostra::SetupScreenPasses();
        target = Ostra::Device->CreateTexture2D(Rastel::BindRenderTarget | Rastel::BindShaderResource,
                                                Quor::FormatRGBA_8_8_8_8_UInt_Normalize, kWidth, kHeight, 1);
        Rastel::RenderTargetView* view = target->GetRenderTargetView();
        const Quor::Recti rect(0, 0, kWidth, kHeight);
        output = Ostra::Device->CreateDrawOutput(nullptr, 1, &view, 1, &rect, &rect);
    }
    static void TearDownTestSuite()
    {
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void SetUp() override
    {
        reloader.reset(new Nimbra::ContentReloader((dir / "content").string(), Nimbra::BuiltContentTools(), nullptr));
        reloader->SetLog([this](const std::string& line) { log.push_back(line); });
        std::string error;
        ASSERT_TRUE(reloader->Start(error)) << error;
    }

    // Frames until the reloader has seen a change and finished building (bounded).
    bool waitForBuild()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool started = false;
        while (std::chrono::steady_clock::now() < deadline) {
            reloader->Poll();
            started = started || reloader->IsBusy();
            if (started && !reloader->IsBusy())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The colour the program's screen pass draws, at the centre.
    std::vector<uint8_t> draw(Rastel::DrawCall* call)
    {
        target->GetRenderTargetView()->Clear(Quor::Vector4(0, 0, 0, 1));
        call->SetDrawOutput(output);
        call->Draw();
        const TestSupport::Image image = TestSupport::ReadTexture(target);
        const uint8_t* p = image.at(kWidth / 2, kHeight / 2);
        return {p[0], p[1], p[2]};
    }

    static fs::path previous, dir;
    static Rastel::Texture2D* target;
    static Rastel::DrawOutput* output;
    std::unique_ptr<Nimbra::ContentReloader> reloader;
    std::vector<std::string> log;
};

fs::path ContentReload::previous, ContentReload::dir;
Rastel::Texture2D* ContentReload::target = nullptr;
Rastel::DrawOutput* ContentReload::output = nullptr;

} // namespace

TEST_F(ContentReload, AChangedShaderIsUsedByTheNextFrameAndABrokenOneKeepsTheOld)
{
    const fs::path shaders = dir / "content" / "shaders";
    writeText(shaders / "probe_color.hlsli", "float4 ProbeColor() { return float4(1, 0, 0, 1); }\n");
    writeText(shaders / "probe.hlsl", kProbe);
    ASSERT_TRUE(waitForBuild()) << "the new source was not built";
    ASSERT_TRUE(fs::is_regular_file(dir / "cache" / "probe.hlsl.compiled"));
    const Ostra::Program program("probe.hlsl");
    Rastel::DrawCall* call = Ostra::GetScreenPass(program);
    EXPECT_EQ(draw(call), (std::vector<uint8_t>{255, 0, 0}));

    writeText(shaders / "probe.hlsl", kGreen);
    ASSERT_TRUE(waitForBuild());
    EXPECT_EQ(draw(call), (std::vector<uint8_t>{0, 255, 0})) << "the same draw call draws with the new code";
    EXPECT_EQ(Ostra::Program("probe.hlsl"), program);
    EXPECT_EQ(reloader->GetErrorLine(), "");

    writeText(shaders / "probe.hlsl", kBroken);
    ASSERT_TRUE(waitForBuild());
    const std::string expected = (shaders / "probe.hlsl").string() + ":3: error";
    EXPECT_EQ(reloader->GetErrorLine().compare(0, expected.size(), expected), 0) << reloader->GetErrorLine();
    EXPECT_EQ(draw(call), (std::vector<uint8_t>{0, 255, 0})) << "the old program stays in use";
    bool reported = false;
    for (const std::string& line : log)
        reported = reported || line.compare(0, expected.size(), expected) == 0;
    EXPECT_TRUE(reported) << "the compiler's error goes to the log";

    // Fixed, through the include this time: an include change rebuilds its programs.
    writeText(shaders / "probe.hlsl", kProbe);
    ASSERT_TRUE(waitForBuild());
    EXPECT_EQ(draw(call), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(reloader->GetErrorLine(), "");
    writeText(shaders / "probe_color.hlsli", "float4 ProbeColor() { return float4(0, 0, 1, 1); }\n");
    ASSERT_TRUE(waitForBuild());
    EXPECT_EQ(draw(call), (std::vector<uint8_t>{0, 0, 255}));

    // Code whose parameters bind differently cannot take the old one's place.
    writeText(shaders / "probe.hlsl", kNewParameter);
    ASSERT_TRUE(waitForBuild());
    EXPECT_NE(reloader->GetErrorLine().find("probe.hlsl: the constant buffers changed; restart to use it"),
              std::string::npos)
        << reloader->GetErrorLine();
    EXPECT_EQ(draw(call), (std::vector<uint8_t>{0, 0, 255}));
}

TEST_F(ContentReload, OnlyContentFilesAreBuiltWithTheToolsForThem)
{
    const std::string content = (dir / "content").string();
    const Nimbra::ContentTools tools = Nimbra::BuiltContentTools();
    fs::create_directories(dir / "content" / "timeline" / "cameras");
    fs::create_directories(dir / "content" / "textures");
    for (const char* f : {"timeline/cameras/3.cam", "timeline/timeline.xml", "textures/egg.jpg.tex",
                          "textures/notes.txt", "shaders/.hidden.hlsl"})
        writeText(dir / "content" / f, "\n");
    fs::create_symlink("/etc/hostname", dir / "content" / "shaders" / "outside.hlsl");

    struct Case {
        const char* changed;
        size_t jobs;
        const char* tool;
        const char* target;
    } cases[] = {
        {"timeline/cameras/3.cam", 1, tools.CameraExporter.c_str(), "syncdata"},
        {"timeline/timeline.xml", 1, tools.TrackExporter.c_str(), "syncdata"},
        {"textures/egg.jpg.tex", 1, tools.TextureGenerator.c_str(), "cache"},
        {"textures/notes.txt", 0, "", ""},
        {"shaders/.hidden.hlsl", 0, "", ""},
        {"shaders/outside.hlsl", 0, "", ""},       // a link out of the content folder
        {"../content/shaders/x.hlsl", 0, "", ""},
        {"shaders/missing.hlsl", 0, "", ""},
    };
    for (const Case& c : cases) {
        const std::vector<Nimbra::ContentJob> jobs = Nimbra::JobsForChange(content, c.changed, tools, "/stage");
        ASSERT_EQ(jobs.size(), c.jobs) << c.changed;
        if (!c.jobs)
            continue;
        EXPECT_EQ(jobs[0].Command[0], c.tool) << c.changed;
        EXPECT_EQ(jobs[0].Target, c.target) << c.changed;
        // The source goes to the tool as an absolute path: never read as an option.
        bool absoluteSource = false;
        for (const std::string& a : jobs[0].Command)
            absoluteSource = absoluteSource || a == fs::canonical(dir / "content" / c.changed).string();
        EXPECT_TRUE(absoluteSource) << c.changed;
    }
}

TEST(EditOptions, ParseAndSteps)
{
    const Nimbra::EditOptions defaults = Nimbra::ParseEditOptions({});
    EXPECT_FALSE(defaults.Fullscreen);
    EXPECT_EQ(defaults.Host, "127.0.0.1");
    EXPECT_EQ(defaults.Port, 1338);
    const Nimbra::EditOptions o =
        Nimbra::ParseEditOptions({"--fullscreen", "--size", "640x360", "--host", "studio.local:4000", "--from", "41.5"});
    EXPECT_TRUE(o.Fullscreen);
    EXPECT_EQ(o.Width, 640);
    EXPECT_EQ(o.Height, 360);
    EXPECT_EQ(o.Host, "studio.local");
    EXPECT_EQ(o.Port, 4000);
    EXPECT_EQ(o.From, 41.5);
    EXPECT_EQ(Nimbra::ParseEditOptions({"--host", "[::1]:99"}).Host, "::1");
    EXPECT_EQ(Nimbra::ParseEditOptions({"--host", "[::1]:99"}).Port, 99);
    EXPECT_EQ(Nimbra::ParseEditOptions({"--host", "otherbox"}).Port, 1338);
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"--host", "a:0"}, {"--host", "a:70000"}, {"--host", "a:"}, {"--host", "-x"}, {"--host"},
             {"--size", "640"}, {"--from", "-1"}, {"--from", "500"}, {"--wat"}}) {
        EXPECT_THROW(Nimbra::ParseEditOptions(bad), Quor::Exception) << bad[0];
    }

    struct Step {
        double row;
        int step;
        bool forward;
        double expected;
    } steps[] = {
        {0, 8, true, 8},     {3.5, 8, true, 8},  {8, 8, true, 16},   {8, 8, false, 0},
        {12, 8, false, 8},   {3, 8, false, 0},   {0, 8, false, 0},   {40, 32, true, 64},
        {40, 32, false, 32}, {64, 32, false, 32}, {63.99, 32, true, 64}, {279.99998, 8, true, 288},
        {279.99998, 32, true, 288}, {279.99998, 8, false, 272},
    };
    for (const Step& s : steps)
        EXPECT_EQ(Nimbra::SteppedRow(s.row, s.step, s.forward), s.expected) << s.row << " " << s.step;
}
