// Content reload on a headless device: a program in use is rebuilt by the shader
// compiler when its source (or an include) changes under a temporary content copy,
// and the same draw call draws with the new code; a broken source keeps the old
// program and reports the compiler's error line until it is fixed.
#include "app/contentreload.h"
#include "app/edit.h"
#include "app/overlaytext.h"

#include "ostra/globals.h"
#include "ostra/render/resources.h"
#include "ostra/render/scene.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/editordevice.h"
#include "quor/filesystem.h"
#include "quor/rect.h"
#include "rastel/device.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/program.h"
#include "rastel/dx10/texture.h"
#include "rastel/dx10/shader.h"
#include "rastel/layout.h"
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

// Small enough that reading the target back for each check stays cheap. draw() samples pixel (16,
// 9) unless told otherwise.
const int kWidth = 32, kHeight = 18;

// The colour comes only from the include, so changing probe_color.hlsli alone must change what
// this program draws.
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
// Valid code, but it reads its colour from a constant buffer that the other probe sources do not
// have, so it compiles and still cannot replace them.
const char* const kNewParameter = R"(
cbuffer Probe { float4 Tint; };
float4 VSMain(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }
float4 PSMain() : SV_Target0 { return Tint; }
)";

// Replaces a content file in one step, so a watcher finds either the old text or the whole new
// text. For probe.hlsl the temporary file is .probe.hlsl.swp; names with a leading dot are not
// built, as the job test below checks.
void writeText(const fs::path& path, const std::string& text)
{
    // Written next to it and renamed, as editors save.
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".swp");
    {
        // The inner scope closes and flushes the stream before the rename; otherwise the renamed
        // file could still be incomplete.
        std::ofstream out(temporary, std::ios::binary);
        out << text;
    }
    // Both names are in the same folder, hence on one file system, where a rename replaces an
    // existing target.
    fs::rename(temporary, path);
}

// The device, work folder and render target are made once and shared by the tests of this suite,
// along with the current directory and the Ostra globals. The reloader and its log are new for
// each test. Files a test leaves in the content folder are still there for the next one.
class ContentReload : public ::testing::Test {
protected:
    // Order matters here: the work folder comes first because later paths lie in it, and the
    // device must exist before the texture and the draw output are created from it.
    static void SetUpTestSuite()
    {
        // Has to be read before the work folder is entered, since TearDownTestSuite returns to it.
        previous = fs::current_path();
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() / ("nimbra-reload-test-" + std::to_string(getpid()));
        // cache/ links each built file, so what the reload writes stays in this folder.
        TestSupport::EnterWorkFolder(NIMBRA_RUN_DIR_PATH, dir, "probe.hlsl.compiled");
        // Its own syncdata/ (the tracks test exports into it).
        fs::remove(dir / "syncdata");
        // The remove above deletes a symbolic link itself and not what it points to, so this then
        // makes a real, empty folder in its place.
        fs::create_directories(dir / "syncdata");
        for (const char* folder : {"shaders", "textures", "scenes", "timeline/cameras"})
            fs::create_directories(dir / "content" / folder);
        Ostra::ScreenSize = Quor::Vector2t<int>(kWidth, kHeight);
        Ostra::Device = Rastel::CreateGraphicsDevice(kWidth, kHeight);
        // Resources are loaded from the same cache/ folder in which the first test finds the built
        // shader, which is how a rebuild reaches the running program.
        Ostra::CacheFileSystem = new Quor::NativeFileSystem(Quor::String((dir / "cache").string().c_str()));
        Ostra::SetupScreenPasses();
        // Bound both ways: draw() renders into it and then reads it back.
        target = Ostra::Device->CreateTexture2D(Rastel::BindRenderTarget | Rastel::BindShaderResource,
                                                Quor::FormatRGBA_8_8_8_8_UInt_Normalize, kWidth, kHeight, 1);
        Rastel::RenderTargetView* view = target->GetRenderTargetView();
        const Quor::Recti rect(0, 0, kWidth, kHeight);
        output = Ostra::Device->CreateDrawOutput(nullptr, 1, &view, 1, &rect, &rect);
    }
    static void TearDownTestSuite()
    {
        // Leaves the work folder before deleting it. The error_code overload below makes a failed
        // removal harmless to the test result instead of throwing.
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void SetUp() override
    {
        // The last argument is the track device. These tests need none, so it is null; the track
        // check further down makes its own reloader with one.
        reloader.reset(new Nimbra::ContentReloader((dir / "content").string(), Nimbra::BuiltContentTools(), nullptr));
        reloader->SetLog([this](const std::string& line) { log.push_back(line); });
        std::string error;
        // A fatal failure in SetUp makes gtest skip the test body, so tests can rely on a started
        // reloader.
        ASSERT_TRUE(reloader->Start(error)) << error;
    }

    // Frames until the reloader has seen a change and finished building (bounded).
    bool waitForBuild()
    {
        // A steady clock, so a change of the system time cannot shorten or stretch the limit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Remembers that the reloader was busy at least once. Without it the first pass would
        // return true while the change is still unnoticed, because an idle reloader looks just
        // like a finished one.
        bool started = false;
        while (std::chrono::steady_clock::now() < deadline) {
            reloader->Poll();
            started = started || reloader->IsBusy();
            // True means that building ended, not that it succeeded: a source that does not
            // compile also gets here, and GetErrorLine() tells the two apart.
            if (started && !reloader->IsBusy())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The colour the draw call draws at a point (by default the centre).
    std::vector<uint8_t> draw(Rastel::DrawCall* call, int x = kWidth / 2, int y = kHeight / 2)
    {
        // Cleared to opaque black, so a point the draw call does not cover reads 0, 0, 0. The
        // scene test relies on this to see where the box ends.
        target->GetRenderTargetView()->Clear(Quor::Vector4(0, 0, 0, 1));
        call->SetDrawOutput(output);
        call->Draw();
        const TestSupport::Image image = TestSupport::ReadTexture(target);
        const uint8_t* p = image.at(x, y);
        // Copies red, green and blue out while the image still owns the pixels; alpha is left out
        // of the comparisons.
        return {p[0], p[1], p[2]};
    }

    // Writes a content file and waits for its build.
    void change(const std::string& relative, const std::string& text)
    {
        fs::create_directories((dir / "content" / relative).parent_path());
        writeText(dir / "content" / relative, text);
        // ASSERT returns only from this helper, which must therefore return void. The calling test
        // goes on after a failure here and its later checks run against the old content.
        ASSERT_TRUE(waitForBuild()) << relative << " was not built";
    }

    // Static because gtest makes a new fixture object for each test, while these must last for the
    // suite.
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

// One draw call is fetched once and followed through five states of the source: red, green,
// broken, red again, then blue through the include. A last source that compiles but cannot be
// swapped in must leave it blue.
TEST_F(ContentReload, AChangedShaderIsUsedByTheNextFrameAndABrokenOneKeepsTheOld)
{
    const fs::path shaders = dir / "content" / "shaders";
    // Written before probe.hlsl, which cannot compile without it.
    writeText(shaders / "probe_color.hlsli", "float4 ProbeColor() { return float4(1, 0, 0, 1); }\n");
    writeText(shaders / "probe.hlsl", kProbe);
    ASSERT_TRUE(waitForBuild()) << "the new source was not built";
    // The built file is named after the source with .compiled added, and must exist before the
    // Program below is made from that name.
    ASSERT_TRUE(fs::is_regular_file(dir / "cache" / "probe.hlsl.compiled"));
    const Ostra::Program program("probe.hlsl");
    // Kept for the whole test and never fetched again, so each new colour shows that the swap
    // happened beneath an existing draw call.
    Rastel::DrawCall* call = Ostra::GetScreenPass(program);
    EXPECT_EQ(draw(call), (std::vector<uint8_t>{255, 0, 0}));

    writeText(shaders / "probe.hlsl", kGreen);
    ASSERT_TRUE(waitForBuild());
    EXPECT_EQ(draw(call), (std::vector<uint8_t>{0, 255, 0})) << "the same draw call draws with the new code";
    // Asking for the name again gives an equal program, so the reload did not register a second
    // one beside the first.
    EXPECT_EQ(Ostra::Program("probe.hlsl"), program);
    EXPECT_EQ(reloader->GetErrorLine(), "");

    writeText(shaders / "probe.hlsl", kBroken);
    ASSERT_TRUE(waitForBuild());
    // Only the start of the message is fixed: path, line and the word error. The wording after
    // that belongs to the compiler, so the checks compare just this prefix.
    const std::string expected = (shaders / "probe.hlsl").string() + ":3: error";
    EXPECT_EQ(reloader->GetErrorLine().compare(0, expected.size(), expected), 0) << reloader->GetErrorLine();
    EXPECT_EQ(draw(call), (std::vector<uint8_t>{0, 255, 0})) << "the old program stays in use";
    bool reported = false;
    for (const std::string& line : log)
        reported = reported || line.compare(0, expected.size(), expected) == 0;
    EXPECT_TRUE(reported) << "the compiler's error goes to the log";

    // Fixed, through the include this time: an include change rebuilds its programs.
    writeText(shaders / "probe.hlsl", kProbe);
    // The include still returns red, so restoring the first source brings red back, and the
    // successful build must also clear the error line.
    ASSERT_TRUE(waitForBuild());
    EXPECT_EQ(draw(call), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(reloader->GetErrorLine(), "");
    // probe.hlsl is not touched here; the blue below can only come from rebuilding the program
    // that includes this file.
    writeText(shaders / "probe_color.hlsli", "float4 ProbeColor() { return float4(0, 0, 1, 1); }\n");
    ASSERT_TRUE(waitForBuild());
    EXPECT_EQ(draw(call), (std::vector<uint8_t>{0, 0, 255}));

    // Code whose parameters bind differently cannot take the old one's place.
    writeText(shaders / "probe.hlsl", kNewParameter);
    ASSERT_TRUE(waitForBuild());
    // The build itself succeeds and the refusal comes when the new code is to be swapped in, so
    // the message names the changed constant buffers instead of a source line.
    EXPECT_NE(reloader->GetErrorLine().find("probe.hlsl: the constant buffers changed; restart to use it"),
              std::string::npos)
        << reloader->GetErrorLine();
    EXPECT_EQ(draw(call), (std::vector<uint8_t>{0, 0, 255}));
}

// For each kind of content the test takes an object or pointer first, changes the file, and then
// looks through that same handle. Fetching anew would not show that code already holding the
// object sees the change.
TEST_F(ContentReload, ScenesTexturesCameraPathsAndTracksAreSwappedInPlace)
{
    // A scene drawn by a program of its own: a box of half size 1 covers the middle
    // 40 % of the picture, one of half size 2 the middle 80 %.
    change("shaders/probe_box.hlsl", R"(
float4 VSMain(float3 p : POSITION) : SV_Position { return float4(p.xy * 0.4, 0.5, 1); }
float4 PSMain() : SV_Target0 { return float4(1, 1, 0, 1); }
)");
    // The shader multiplies positions by 0.4, so half size 1 reaches 0.4 in clip space and half
    // size 2 reaches 0.8, where the picture's edge is 1.
    change("scenes/probebox.scene", "name probebox.dae\ntype box\nhalfsize 1\n");
    const Ostra::Scene box("probebox.dae", Ostra::Program("probe_box.hlsl"));
    Rastel::DrawCall* call = box.GetDrawCall(0);
    // The shader flattens the box to one depth, so without culling the covered area does not
    // depend on which way its faces wind.
    call->SetCullFace(Rastel::PolygonFaceNone);
    // 32 * 85 / 100 is 27 in whole numbers. The centre of pixel 27 lies at 27.5 / 32 * 2 - 1,
    // about 0.72 in clip space: outside the small box (0.4) and inside the large one (0.8).
    const int outer = kWidth * 85 / 100;
    EXPECT_EQ(draw(call), (std::vector<uint8_t>{255, 255, 0}));
    EXPECT_EQ(draw(call, outer), (std::vector<uint8_t>{0, 0, 0}));
    change("scenes/probebox.scene", "name probebox.dae\ntype box\nhalfsize 2\n");
    EXPECT_EQ(reloader->GetErrorLine(), "");
    EXPECT_EQ(draw(box.GetDrawCall(0), outer), (std::vector<uint8_t>{255, 255, 0})) << "the same draw call, new geometry";
    // Checks the pointer too, since the draw above fetched the call again from the scene.
    EXPECT_EQ(box.GetDrawCall(0), call);

    // A texture in use takes the new picture; one of another size is refused.
    change("textures/probe.png.tex", "generator gradient\nalpha 0\nwidth 8\nheight 2\nstops 0 1 0 0  1 1 0 0\n");
    const Ostra::Texture2D texture("probe.png");
    EXPECT_EQ(TestSupport::ReadTexture(texture.Get()).at(3, 1)[0], 255);
    change("textures/probe.png.tex", "generator gradient\nalpha 0\nwidth 8\nheight 2\nstops 0 0 0 1  1 0 0 1\n");
    const TestSupport::Image blue = TestSupport::ReadTexture(texture.Get());
    EXPECT_EQ(blue.at(3, 1)[0], 0);
    EXPECT_EQ(blue.at(3, 1)[2], 255);
    // Twice as wide as the texture in use. The reloader must report both sizes and leave the
    // existing texture as it is.
    change("textures/probe.png.tex", "generator gradient\nalpha 0\nwidth 16\nheight 2\nstops 0 1 1 1  1 1 1 1\n");
    EXPECT_NE(reloader->GetErrorLine().find("probe.png: the new picture is 16 x 2, the one in use 8 x 2"),
              std::string::npos)
        << reloader->GetErrorLine();
    EXPECT_EQ(TestSupport::ReadTexture(texture.Get()).at(3, 1)[2], 255);

    // A cube map too: a strip of six 2 x 2 faces.
    change("textures/probecube.png.tex", "generator gradient\nalpha 0\nwidth 12\nheight 2\nstops 0 1 0 0  1 1 0 0\n");
    const Ostra::TextureCube cube("probecube.png");
    // Goes down to the native texture because the check needs single faces.
    auto* native = static_cast<Rastel::DX10TextureCube*>(cube.Get())->GetNativeTexture();
    // Uses the face number as the subresource number, which fits Direct3D 10 numbering when a face
    // has one mip level. Returns the first texel's red, green and blue.
    auto faceTexel = [&](int face) {
        std::vector<uint8_t> texels;
        NativeGL::SubresourceLayout layout;
        EXPECT_EQ(NativeGL::ReadSubresource(static_cast<Rastel::DX10Device*>(Ostra::Device)->GetNativeDevice(), native,
                                            static_cast<uint32_t>(face), texels, &layout),
                  NativeGL::S_OK);
        return std::vector<uint8_t>(texels.begin(), texels.begin() + 3);
    };
    // Face 5 is the last of the strip, so this shows that the whole 12 texel width was split up.
    EXPECT_EQ(faceTexel(5), (std::vector<uint8_t>{255, 0, 0}));
    change("textures/probecube.png.tex", "generator gradient\nalpha 0\nwidth 12\nheight 2\nstops 0 0 1 0  1 0 1 0\n");
    // The first and last face are both read, so an update that stopped after the first face would
    // be caught.
    EXPECT_EQ(faceTexel(0), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(faceTexel(5), (std::vector<uint8_t>{0, 255, 0}));

    // A program that streams out is loaded again the way it was first loaded.
    const char* streamed = R"(
struct V { float4 p : POSITION; };
V VSMain(float4 p : POSITION) { V v; v.p = p * SCALE; return v; }
[maxvertexcount(1)] void GSMain(point V i[1], inout PointStream<V> s) { s.Append(i[0]); }
)";
    // Puts the define ahead of the common text, so the two versions differ in the scale alone and
    // keep the same inputs and outputs.
    const auto withScale = [&](const char* scale) {
        return std::string("#define SCALE ") + scale + "\n" + streamed;
    };
    change("shaders/probe_so.hlsl", withScale("1.0"));
    Quor::Managed<Rastel::OutputLayout> layout(Ostra::Device->CreateOutputLayout());
    layout->AddAttribute(Quor::Selector("POSITION"), 0, 0, 0, 4);
    // The layout has one attribute of four floats, 4 * 4 = 16 bytes, which matches the 16 passed
    // here.
    const Ostra::Program so("probe_so.hlsl", layout.GetPointer(), 16);
    // The cast gives null if the program was loaded with an ordinary geometry shader, so the
    // assert below also proves that it streams out before the reload.
    auto* gs = dynamic_cast<Rastel::DX10GeometryShaderWithStreamOutput*>(so->GetGeometryShader());
    ASSERT_NE(gs, nullptr);
    // Held only to compare addresses afterwards: the shader object must stay the same while its
    // bytecode buffer is another one.
    Quor::Buffer* bytecode = static_cast<Rastel::DX10Program*>(so.Get())->GetVertexShader()->GetBytecode();
    // Emptied so the check below can compare the entire log: one reloaded line and no error or
    // second build.
    log.clear();
    change("shaders/probe_so.hlsl", withScale("2.0"));
    EXPECT_EQ(log, std::vector<std::string>{"shaders/probe_so.hlsl: reloaded"});
    EXPECT_EQ(so->GetGeometryShader(), gs) << "the same shader objects, with the new code";
    EXPECT_NE(static_cast<Rastel::DX10Program*>(so.Get())->GetVertexShader()->GetBytecode(), bytecode);

    // A camera path is read again into the live path.
    for (int i = 0; i < Ostra::CameraPathCount; ++i)
        Ostra::CameraPaths[i] = new Ostra::CameraSpline();
    // The number in the file name picks the path: 3.cam ends up in CameraPaths[3]. The path
    // objects are created first so the reload has a live one to read into.
    change("timeline/cameras/3.cam", "key 0 linear pos 1 2 3\nkey 10 linear pos 11 2 3\n");
    ASSERT_EQ(Ostra::CameraPaths[3]->GetKeyCount(), 2);
    // Row 5 is halfway between the keys at 0 and 10, so x is 1 + (11 - 1) * 0.5 = 6.
    EXPECT_FLOAT_EQ(Ostra::CameraPaths[3]->SampleValue(5.0).Position.x, 6.0f);

    // The tracks are read again in place while no editor is connected.
    Sync::EditorDevice tracks("syncdata/", nullptr, "127.0.0.1", 1);
    Nimbra::ContentReloader withTracks((dir / "content").string(), Nimbra::BuiltContentTools(), &tracks);
    std::string error;
    ASSERT_TRUE(withTracks.Start(error)) << error;
    // Drops the fixture's reloader, which watches the same content folder, so that only the one
    // with the tracks answers the next change. From here on waitForBuild() and change() cannot be
    // used, as both go through it.
    reloader.reset();
    // Taken before the file is written; the value must arrive in this same track object.
    const Sync::Track& probe = tracks.GetTrack("Probe");
    writeText(dir / "content" / "timeline" / "timeline.xml",
              "<sync rows=\"100\"><tracks><track name=\"Probe\"><key row=\"0\" value=\"2.5\"/></track></tracks></sync>");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the value itself, with the same time limit as waitForBuild(). 2.5 is exact in a
    // float, so comparing with != is sound.
    while (probe.GetValue(0.0f) != 2.5f && std::chrono::steady_clock::now() < deadline) {
        withTracks.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(probe.GetValue(0.0f), 2.5f);
    // The paths are global and outlive the test, so they are released and set to null to leave no
    // dangling pointers for later tests.
    for (int i = 0; i < Ostra::CameraPathCount; ++i) {
        Ostra::CameraPaths[i]->Release();
        Ostra::CameraPaths[i] = nullptr;
    }
}

// Calls JobsForChange directly and runs none of the commands, so files holding just a newline are
// enough: only the path decides what is expected here.
TEST_F(ContentReload, OnlyContentFilesAreBuiltWithTheToolsForThem)
{
    const std::string content = (dir / "content").string();
    // Must outlive the table below, which keeps c_str() pointers into its strings.
    const Nimbra::ContentTools tools = Nimbra::BuiltContentTools();
    fs::create_directories(dir / "content" / "timeline" / "cameras");
    fs::create_directories(dir / "content" / "textures");
    for (const char* f : {"timeline/cameras/3.cam", "timeline/timeline.xml", "textures/egg.jpg.tex",
                          "textures/notes.txt", "shaders/.hidden.hlsl"})
        writeText(dir / "content" / f, "\n");
    // The link has a proper shader name and lies in the right folder; only resolving it shows that
    // it leads outside the content folder.
    fs::create_symlink("/etc/hostname", dir / "content" / "shaders" / "outside.hlsl");

    // Zero jobs are expected for a file of an unknown type, a hidden one, a link leading out, a
    // path that climbs out with .. even though it comes back in, and a file that does not exist.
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
        // Stops the test on a wrong count, so jobs[0] below is never read from an empty list.
        ASSERT_EQ(jobs.size(), c.jobs) << c.changed;
        if (!c.jobs)
            continue;
        EXPECT_EQ(jobs[0].Command[0], c.tool) << c.changed;
        EXPECT_EQ(jobs[0].Target, c.target) << c.changed;
        // The source goes to the tool as an absolute path: never read as an option.
        bool absoluteSource = false;
        // Compares with the canonical path, in which links are resolved, since the temporary
        // folder may itself be reached through one.
        for (const std::string& a : jobs[0].Command)
            absoluteSource = absoluteSource || a == fs::canonical(dir / "content" / c.changed).string();
        EXPECT_TRUE(absoluteSource) << c.changed;
    }
}

// Covers the command line parser first, then the row stepping used to move through the timeline.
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
    // An IPv6 address has colons of its own, so brackets mark where it ends: [::1]:99 gives host
    // ::1 and port 99.
    EXPECT_EQ(Nimbra::ParseEditOptions({"--host", "[::1]:99"}).Host, "::1");
    EXPECT_EQ(Nimbra::ParseEditOptions({"--host", "[::1]:99"}).Port, 99);
    EXPECT_EQ(Nimbra::ParseEditOptions({"--host", "otherbox"}).Port, 1338);
    // Port 0 and 70000 lie outside 1 to 65535, and a colon must be followed by a number. The other
    // cases are an option without its value, a host that looks like an option, a size without a
    // height, start rows out of range and an unknown option.
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"--host", "a:0"}, {"--host", "a:70000"}, {"--host", "a:"}, {"--host", "-x"}, {"--host"},
             {"--size", "640"}, {"--from", "-1"}, {"--from", "500"}, {"--wat"}}) {
        EXPECT_THROW(Nimbra::ParseEditOptions(bad), Quor::Exception) << bad[0];
    }

    // A step goes to the next or previous multiple of the step size, not by a fixed distance: 3.5
    // forward by 8 gives 8, 12 back gives 8, and 0 back stays at 0. A row a hair below a multiple
    // counts as being on it: 279.99998 is taken as 280, so forward gives 288 and back 272. 63.99
    // is too far off for that and still steps to 64.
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

TEST(OverlayText, TheErrorLineIsWhiteOnADarkBandAtTheBottom)
{
    const int width = 320, height = 180;
    // The vector starts as all zeros, so a pixel with alpha 0 is one Rasterize left transparent.
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    const std::string font = Nimbra::BuiltContentTools().FontDir + "/DejaVuSansMono.ttf";
    ASSERT_TRUE(Nimbra::OverlayText::Rasterize(font, "probe.hlsl:3: error: 'x' : unknown", width, height, rgba.data()));
    // Four bytes per pixel, rows from the top: the last pixel (319, 179) starts at (179 * 320 +
    // 319) * 4 = 230396, four bytes before the end of the buffer.
    auto at = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; };
    int white = 0, opaqueAbove = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows 0 to 159 must stay transparent; the band may use only the lowest 20 rows.
            if (y < height - 20 && at(x, y)[3] != 0)
                ++opaqueAbove;
            // Red alone is enough to tell the white glyphs from the dark band.
            if (at(x, y)[0] > 200)
                ++white;
        }
    EXPECT_EQ(opaqueAbove, 0) << "the picture above the band is untouched";
    EXPECT_GT(white, 100) << "the glyphs are drawn";
    // The short message does not reach the bottom right corner, so this pixel shows the bare band:
    // alpha 192 of 255, about three quarters opaque.
    EXPECT_EQ(at(width - 1, height - 1)[3], 192) << "the band";
    // A font that cannot be opened is reported by the return value, not by an exception.
    EXPECT_FALSE(Nimbra::OverlayText::Rasterize("/no/such/font.ttf", "x", width, height, rgba.data()));
}
