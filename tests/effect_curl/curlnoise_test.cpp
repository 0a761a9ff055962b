// The curl-noise particles on a headless device: the curl texture from a computed
// and from a cached field, the simulation clock and its gates, the steps on the
// device against the processor's step, and the passes of a rendered frame.

#include "effects/curlnoise.h"

#include "curl_engine.h"
#include "ostra/globals.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/syncdevice.h"
#include "platform/audio/bass.h"
#include "platform/d3d10/d3d10.h"
#include "quor/exception.h"
#include "quor/window.h"
#include "rastel/buffer.h"
#include "rastel/device.h"
#include "rastel/dx10/buffer.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/texture.h"
#include "rastel/view.h"
#include "stage/skybox.h"
#include "track_file.h"
#include "work_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef NIMBRA_RUN_DIR_PATH
#error "NIMBRA_RUN_DIR_PATH must name the content folder"
#endif

namespace fs = std::filesystem;

namespace {

// Both sides scale to the 16:9 aspect set on the camera (320 / 180 = 1.7778), and the pixel-count
// limits further down are fractions of this area, so the size can change as long as the aspect is
// kept.
const int kWidth = 320, kHeight = 180;

// Probes four files of the built content as a sample. SetUp calls it before the working folder
// changes; the tests ask Engine::Ready instead, so the path is not looked up again from the new
// folder.
bool contentAvailable()
{
    const fs::path run(NIMBRA_RUN_DIR_PATH);
    return fs::exists(run / "music.mp3") && fs::exists(run / "cache" / "curl.hlsl.compiled") &&
           fs::exists(run / "cache" / "infotext.dae.psg") && fs::exists(run / "cache" / "nimbra.jpg");
}

// A working folder of its own: cache/ links every built content file except
// "curl.dat", so the tests decide whether the field file exists.
class Engine : public ::testing::Environment {
public:
    // The order matters: the working folder is entered before the engine is made, so that relative
    // paths such as "cache/" resolve inside it, and Ready is set last, after each part the tests
    // rely on exists.
    void SetUp() override
    {
        // Returning here leaves Ready false, so the tests report the missing content through
        // REQUIRE_ENGINE instead of running on an engine that was not set up.
        if (!contentAvailable())
            return;
        const fs::path run = fs::absolute(NIMBRA_RUN_DIR_PATH);
        mOld = fs::current_path();
        // The process id keeps parallel runs in separate folders. The path is made absolute
        // because TearDown deletes it after the current folder has changed again.
        mDir = fs::absolute("effect_curl_test_" + std::to_string(getpid()));
        TestSupport::EnterWorkFolder(run, mDir, "curl.dat");
        Quor::InitWindowSystem();
        Audio::SetOutput(Audio::Output::ExternalClock);
        CurlTest::SetupEngine(kWidth, kHeight);
        Sky = new Nimbra::Skybox();
        Ready = true;
    }
    void TearDown() override
    {
        if (!Ready)
            return;
        // The old folder is restored before the delete, so the process does not stand in a folder
        // being removed. The error_code overload keeps a failed clean-up from throwing.
        fs::current_path(mOld);
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }
    static inline bool Ready = false;
    static inline Nimbra::Skybox* Sky = nullptr;

private:
    fs::path mOld, mDir;
};

// Registered during static initialisation, so it is in place before the tests are run. GoogleTest
// takes ownership of the object; the pointer only gives the registering call something to
// initialise.
const auto* const engine = ::testing::AddGlobalTestEnvironment(new Engine());

// Starts music and tracks (only the given ones exist) at a music time.
void startSync(const std::vector<std::pair<std::string, float>>& tracks, double seconds)
{
    // A running sync is closed first, so that InitSync below starts over with the new track files.
    if (Ostra::Sync)
        Ostra::ShutdownSync();
    // Emptying the folder removes tracks written by an earlier call, which would otherwise still
    // exist in a test that does not name them.
    fs::remove_all("syncdata");
    fs::create_directory("syncdata");
    for (const auto& [name, value] : tracks)
        TestSupport::WriteTrack(name, value);
    // The external clock stands at 0 while the music starts and only then jumps to the wanted
    // time. Update then picks up the new time, which has to happen before Ostra::Time is copied
    // from the sync.
    Audio::SetClock(0.0);
    Ostra::InitSync(CurlTest::Tempo);
    Audio::SetClock(seconds);
    Ostra::Sync->Update();
    Ostra::Time = Ostra::Sync->GetSeconds();
}

// Reads subresource 0. A failed read is recorded as a test failure but does not stop the caller,
// which then works with whatever data holds, so callers check sizes before they index. The layout
// is filled only for callers that pass one.
std::vector<uint8_t> readResource(NativeGL::ID3D10Resource* resource, NativeGL::SubresourceLayout* layout = nullptr)
{
    auto* device = static_cast<Rastel::DX10Device*>(Ostra::Device);
    std::vector<uint8_t> data;
    EXPECT_EQ(NativeGL::ReadSubresource(device->GetNativeDevice(), resource, 0, data, layout), NativeGL::S_OK);
    return data;
}

std::vector<Nimbra::CurlParticle> readParticles(Rastel::Buffer* buffer)
{
    const std::vector<uint8_t> bytes = readResource(static_cast<Rastel::DX10Buffer*>(buffer)->GetNativeBuffer());
    // The count comes from the buffer's byte size, so a caller can compare it with the expected
    // particle count. The bytes are copied into real particles rather than reinterpreted in place.
    std::vector<Nimbra::CurlParticle> particles(bytes.size() / sizeof(Nimbra::CurlParticle));
    std::memcpy(particles.data(), bytes.data(), particles.size() * sizeof(Nimbra::CurlParticle));
    return particles;
}

struct Image {
    int width = 0, height = 0, bytesPerTexel = 0;
    std::vector<uint8_t> data;
    // Takes the rows as packed, one following the other without padding. With 320 texels of 8
    // bytes, texel (2, 1) starts at (1 * 320 + 2) * 8 = 2576. There is no range check.
    const uint8_t* at(int x, int y) const { return &data[(static_cast<size_t>(y) * width + x) * bytesPerTexel]; }
};

Image readTexture(Rastel::Texture2D* texture)
{
    NativeGL::SubresourceLayout layout;
    Image image;
    image.data = readResource(static_cast<Rastel::DX10Texture2D*>(texture)->GetNativeTexture(), &layout);
    image.width = static_cast<int>(layout.width);
    image.height = static_cast<int>(layout.height);
    // Derived from the row pitch, so the texture's format need not be known here: a pitch of 2560
    // over 320 texels gives 8. An empty texture gives 0 instead of a division by zero.
    image.bytesPerTexel = image.width > 0 ? static_cast<int>(layout.rowPitch) / image.width : 0;
    return image;
}

// Splits a 16-bit float into 1 sign, 5 exponent and 10 mantissa bits. Exponent 0 has no implicit
// leading bit, and 31 means infinity or NaN. For example 0x3800 has exponent 14 and mantissa 0,
// which gives 1024 * 2^(14 - 25) = 0.5.
float halfToFloat(uint16_t h)
{
    const int sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
    float v;
    if (exponent == 0)
        v = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        v = mantissa ? NAN : INFINITY;
    else
        v = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
    return sign ? -v : v;
}

// The camera of the production's first shot: outside the ball, looking at it.
void aimCamera()
{
    Ostra::Camera.Fov = 50.0f;
    Ostra::Camera.Position = Quor::Vector3(-110.0f, 0.0f, 30.0f);
    Ostra::Camera.Rotation = Quor::Vector3(0.0f, 344.74f, 0.0f);
    Ostra::Camera.Aspect = 1.7777778f;
    Ostra::Camera.Near = 1.0f;
    Ostra::Camera.Far = 10000.0f;
}

// A macro and not a function, because FAIL() returns only from the function it stands in; here it
// has to leave the test body itself. The do-while makes it behave as one statement.
#define REQUIRE_ENGINE()                                                                                    \
    do {                                                                                                    \
        if (!Engine::Ready)                                                                                 \
            FAIL() << "The content folder " NIMBRA_RUN_DIR_PATH " is not built (build the target content)"; \
    } while (0)

// The engine lives for the whole process, so this fixture puts back the global state a test may
// leave behind: the running sync, a held R key and the frame time. GoogleTest calls TearDown after
// a fatal assertion too, so an aborted test does not affect the next one.
class CurlNoiseTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (Ostra::Sync)
            Ostra::ShutdownSync();
        Ostra::EventQueue.OnKeyUp('R');
        Ostra::DeltaTime = 0.0;
    }
};

TEST_F(CurlNoiseTest, FieldIsComputedOnceThenReadAndPublishedAsTexture)
{
    REQUIRE_ENGINE();
    // An earlier test may have left the field file behind. Without it the first construction has
    // to compute, and the generator reset on the next line makes the number of values drawn
    // comparable with a fresh generator.
    std::remove(Nimbra::CurlFieldPath);
    Quor::SharedRandom = Quor::Random();

    std::vector<uint8_t> first, second;
    {
        Nimbra::CurlNoise curl;
        EXPECT_EQ(curl.GetFieldOrigin(), Nimbra::CurlFieldComputedWritten);
        EXPECT_EQ(fs::file_size(Nimbra::CurlFieldPath), 131072u);
        ASSERT_NE(Nimbra::GlobalCurlTexture, nullptr);
        EXPECT_EQ(Nimbra::GlobalCurlTexture, curl.GetCurlTexture());
        EXPECT_EQ(curl.GetCurlTexture()->GetFormat(), Quor::FormatRGBA_8_8_8_8_Int_Normalize);
        NativeGL::SubresourceLayout layout;
        first = readResource(static_cast<Rastel::DX10Texture3D*>(curl.GetCurlTexture())->GetNativeTexture(), &layout);
        EXPECT_EQ(layout.width, 32u);
        EXPECT_EQ(layout.height, 32u);
        EXPECT_EQ(layout.depth, 32u);
        ASSERT_EQ(first.size(), 131072u);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), curl.GetField().GetData()));
    }
    // The field drew 8 values per cell from the shared generator.
    Quor::Random expected;
    // 32 * 32 * 32 = 32768 cells with 8 values each make 262144 draws. Equal state words
    // afterwards show that the constructor drew that many from the shared generator.
    for (int i = 0; i < 8 * 32768; ++i)
        expected.Next();
    EXPECT_EQ(Quor::SharedRandom.z, expected.z);
    EXPECT_EQ(Quor::SharedRandom.w, expected.w);

    {
        Nimbra::CurlNoise curl;
        EXPECT_EQ(curl.GetFieldOrigin(), Nimbra::CurlFieldRead);
        second = readResource(static_cast<Rastel::DX10Texture3D*>(curl.GetCurlTexture())->GetNativeTexture());
    }
    EXPECT_EQ(first, second);
    // Still the state from after the first construction: reading the file must not advance the
    // generator, or later random content would depend on whether the cache file existed.
    EXPECT_EQ(Quor::SharedRandom.z, expected.z);
}

TEST_F(CurlNoiseTest, ClockAdvancesInFixedStepsOnlyWhilePlayingAndShockwaveIsPositive)
{
    REQUIRE_ENGINE();
    Nimbra::CurlNoise curl;

    // "Shockwave" 0: nothing moves however long the frame.
    startSync({{"Shockwave", 0.0f}}, 2.0);
    const std::vector<Nimbra::CurlParticle> start = readParticles(curl.GetLatestBuffer());
    // Half a second would be 30 steps, so a count of 0 can only come from the closed gate, not
    // from a frame too short for a step.
    Ostra::DeltaTime = 0.5;
    curl.Update();
    EXPECT_EQ(curl.GetStepCount(), 0);
    EXPECT_EQ(curl.GetSimulationClock(), 0.0);

    // Positive: a 0.1 s frame runs 6 steps of 1/60 s, the next one 6 more.
    startSync({{"Shockwave", 1.0f}}, 2.0);
    Ostra::DeltaTime = 0.1;
    curl.Update();
    EXPECT_EQ(curl.GetStepCount(), 6);
    EXPECT_DOUBLE_EQ(curl.GetSimulationClock(), 0.1);
    // Steps are whole sixtieths, so the step clock may run past the simulation clock but must not
    // lag behind it.
    EXPECT_GE(curl.GetStepClock(), curl.GetSimulationClock());
    curl.Update();
    EXPECT_EQ(curl.GetStepCount(), 12);
    // Six steps a frame alternate the buffers: an even count ends back on A.
    EXPECT_FALSE(curl.GetPingPong());
    // The buffer bound for drawing follows the parity of the step count as well; code that needs
    // the drawn state should read it from the drawable.
    EXPECT_EQ(curl.GetDrawable()->GetVertexBuffer(0), curl.GetParticleBuffer(1));
    const std::vector<Nimbra::CurlParticle> moved = readParticles(curl.GetLatestBuffer());
    ASSERT_EQ(moved.size(), start.size());
    EXPECT_NE(std::memcmp(moved.data(), start.data(), moved.size() * sizeof(moved[0])), 0);

    // Paused music: the clock stands still again.
    Ostra::Sync->GetTimer()->Pause();
    // The frame time is still 0.1 and "Shockwave" still 1, so the pause alone has to hold back the
    // 6 steps this call would otherwise run.
    curl.Update();
    EXPECT_EQ(curl.GetStepCount(), 12);
    EXPECT_DOUBLE_EQ(curl.GetSimulationClock(), 0.2);
}

TEST_F(CurlNoiseTest, DeviceStepsMatchTheProcessorReference)
{
    REQUIRE_ENGINE();
    Nimbra::CurlNoise curl;
    const float attractor = 0.7f;
    startSync({{"Shockwave", 1.0f}, {"Attractor", attractor}}, 1.0);

    std::vector<Nimbra::CurlParticle> reference(Nimbra::CurlParticleCount);
    Nimbra::CreateCurlParticles(reference.data(), Nimbra::CurlParticleCount, 1);
    // Byte equality, not a tolerance: the constructor must fill its buffer with the particles of
    // seed 1. A different start would make the comparison after the steps useless.
    EXPECT_EQ(std::memcmp(readParticles(curl.GetLatestBuffer()).data(), reference.data(),
                          reference.size() * sizeof(reference[0])),
              0);

    const int steps = 31;
    // Step is called directly, past the clock and gates of Update, so the device takes exactly as
    // many steps as the reference loop below.
    for (int i = 0; i < steps; ++i)
        curl.Step();
    EXPECT_TRUE(curl.GetPingPong()); // an odd count ends on B
    // A step reads only the particle itself and the field, so each particle can be carried through
    // all its steps before the next one begins.
    for (Nimbra::CurlParticle& p : reference)
        for (int i = 0; i < steps; ++i)
            p = Nimbra::CurlStep(curl.GetField(), p, attractor);

    const std::vector<Nimbra::CurlParticle> device = readParticles(curl.GetLatestBuffer());
    ASSERT_EQ(device.size(), reference.size());
    double worstPosition = 0.0, worstVelocity = 0.0, travelled = 0.0;
    std::vector<Nimbra::CurlParticle> start(Nimbra::CurlParticleCount);
    Nimbra::CreateCurlParticles(start.data(), Nimbra::CurlParticleCount, 1);
    for (size_t i = 0; i < device.size(); ++i) {
        worstPosition = std::max<double>(worstPosition, Quor::Length(device[i].Position - reference[i].Position));
        worstVelocity = std::max<double>(worstVelocity, Quor::Length(device[i].Velocity - reference[i].Velocity));
        travelled += Quor::Length(reference[i].Position - start[i].Position) / device.size();
    }
    // The two sides may round differently, and the differences build up over 31 steps, hence
    // limits instead of equality. The worst particle is judged, so one wrong particle cannot hide
    // in a mean.
    EXPECT_LT(worstPosition, 2e-3) << "the device's step differs from the reference";
    EXPECT_LT(worstVelocity, 2e-2);
    // The comparison means something only if the particles moved.
    EXPECT_GT(travelled, 0.5);
}

TEST_F(CurlNoiseTest, HoldingRPutsTheCameraAtTheSwarmsSide)
{
    REQUIRE_ENGINE();
    Nimbra::CurlNoise curl;
    startSync({}, 1.0);
    aimCamera();
    Ostra::EventQueue.OnKeyDown('R');
    curl.Update();
    EXPECT_EQ(Ostra::Camera.Position, Quor::Vector3(-40.0f, 0.0f, 0.0f));
    EXPECT_EQ(Ostra::Camera.Rotation, Quor::Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(Ostra::Camera.Fov, 50.0f);
    // The held key has overwritten the camera, so it is aimed again; after the release, Update
    // must leave it there.
    aimCamera();
    Ostra::EventQueue.OnKeyUp('R');
    curl.Update();
    EXPECT_EQ(Ostra::Camera.Position, Quor::Vector3(-110.0f, 0.0f, 30.0f));
}

// The sphere passes' radius of particle i, as curlparticles.hlsli computes it.
float particleRadius(uint32_t index)
{
    // Must stay identical to the shader's arithmetic, including the wrap-around at 32 bits, which
    // is why each operand is unsigned. A changed constant or shift would give the reference
    // spheres other radii than the drawn ones.
    uint32_t h = index * 747796405u + 2891336453u + 1u * 277803737u;
    h = ((h >> ((h >> 28u) + 4u)) ^ h) * 277803737u;
    h = (h >> 22u) ^ h;
    // The low 24 bits fit a float exactly, so r lies in [0, 1). Squaring it favours small spheres:
    // r = 0.5 gives a radius of 0.6, and the range runs from 0.45 up to just under 1.05.
    const float r = static_cast<float>(h & 0xFFFFFFu) / 16777216.0f;
    return 0.45f + 0.6f * r * r;
}

// The geometry buffer of the sphere pass against rays traced on the processor: every
// pixel whose eye ray clearly hits a drawn sphere (one not reaching the near plane) is
// covered, with the nearest hit's position; every pixel whose ray clearly misses all of
// them is not. Only rays grazing a silhouette, or meeting two spheres at nearly one
// depth, may go either way. The views include spheres across the screen's edges,
// spheres at the near plane, and one so close that its picture is too large for a
// point.
TEST_F(CurlNoiseTest, SpherePassCoversExactlyThePixelsWhoseRaysHitASphere)
{
    REQUIRE_ENGINE();
    Nimbra::CurlNoise curl;
    startSync({{"Shockwave", 1.0f}}, 3.0);
    for (int i = 0; i < 40; ++i)
        curl.Step();
    // Taken from the drawable and not from GetLatestBuffer, because the rays must meet the spheres
    // in the state that is drawn.
    const std::vector<Nimbra::CurlParticle> particles =
        readParticles(curl.GetDrawable()->GetVertexBuffer(0)); // what the passes draw

    // A close view of particle 17 through a narrow lens: its picture is more than
    // 255 pixels across.
    const Quor::Vector3 target = particles[17].Position;
    struct View {
        const char* name;
        Quor::Vector3 position, rotation;
        float fov;
        bool large, acrossEdge;
    };
    // The last view stands 2.6 r + 0.2 before the sphere's centre. That reaches the r + 1 demanded
    // by the near-plane test below only from r = 0.5 on: r = 0.6 gives 1.76 against 1.6. A
    // replacement for particle 17 must be at least that large.
    const View views[] = {
        {"outside the swarm", Quor::Vector3(-110.0f, 0.0f, 30.0f), Quor::Vector3(0.0f, 344.74f, 0.0f), 50.0f, false, false},
        {"inside the swarm", Quor::Vector3(-12.0f, 3.0f, 2.0f), Quor::Vector3(20.0f, 0.0f, 0.0f), 50.0f, false, true},
        {"close to one sphere", target - Quor::Vector3(2.6f * particleRadius(17) + 0.2f, 0.0f, 0.0f),
         Quor::Vector3(0.0f, 0.0f, 0.0f), 12.0f, true, true},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        aimCamera();
        Ostra::Camera.Position = v.position;
        Ostra::Camera.Rotation = v.rotation;
        Ostra::Camera.Fov = v.fov;
        Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
        curl.DrawSpheres();
        const Image position = readTexture(curl.GetPositionBuffer());
        ASSERT_EQ(position.width, kWidth);

        const Quor::Matrix4 view = Ostra::CameraView(), proj = Ostra::CameraProjection();
        struct Sphere {
            Quor::Vector3 c;
            float r;
        };
        // The drawn spheres by the 8 x 8 cells of their pictures' bounding boxes.
        const int cells = 8, cw = kWidth / cells + 1, ch = kHeight / cells + 1;
        std::vector<std::vector<Sphere>> grid(static_cast<size_t>(cw * ch));
        double largest = 0.0;
        for (int i = 0; i < Nimbra::CurlParticleCount; ++i) {
            const Quor::Vector4 c4 = view.Transform(Quor::Vector4(particles[i].Position, 1.0f));
            const Sphere s{Quor::Vector3(c4.x, c4.y, c4.z), particleRadius(static_cast<uint32_t>(i))};
            // Leaves out spheres whose front lies before the near plane at 1, as the passes do. It
            // also keeps the centre's depth above the radius, so k below is positive and the
            // division and root are valid.
            if (s.c.z < s.r + 1.0f)
                continue;
            // The box edges are the slopes of the two lines from the eye that touch the sphere,
            // seen along one axis. For a centre at ca = 0, depth 5 and radius 3, k is 16 and root
            // is 3 * 4 = 12, so the slopes are -0.75 and 0.75; scale turns them into screen
            // coordinates from -1 to 1.
            const double k = double(s.c.z) * s.c.z - double(s.r) * s.r;
            double box[2][2];
            for (int a = 0; a < 2; ++a) {
                const double ca = a == 0 ? s.c.x : s.c.y, scale = a == 0 ? proj(0, 0) : proj(1, 1);
                const double root = s.r * std::sqrt(ca * ca + k);
                box[a][0] = (ca * s.c.z - root) / k * scale;
                box[a][1] = (ca * s.c.z + root) / k * scale;
            }
            largest = std::max(largest, (box[1][1] - box[1][0]) * 0.5 * kHeight);
            // One pixel of margin on both sides absorbs rounding. Rows count downward while screen
            // coordinates point up, so the box's upper edge gives y0. A box beyond the screen can
            // end with x0 > x1 or y0 > y1 and is skipped; one listed needlessly costs time only,
            // since the rays are tested exactly.
            const int x0 = std::max(0, int((box[0][0] + 1.0) * 0.5 * kWidth) - 1) / cells;
            const int x1 = std::min(kWidth - 1, int((box[0][1] + 1.0) * 0.5 * kWidth) + 1) / cells;
            const int y0 = std::max(0, int((1.0 - box[1][1]) * 0.5 * kHeight) - 1) / cells;
            const int y1 = std::min(kHeight - 1, int((1.0 - box[1][0]) * 0.5 * kHeight) + 1) / cells;
            if (x0 > x1 || y0 > y1)
                continue;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    grid[static_cast<size_t>(y * cw + x)].push_back(s);
        }
        if (v.large) {
            EXPECT_GT(largest, 255.0) << "no picture too large for a point";
        }

        int covered = 0, missing = 0, stray = 0, misplaced = 0, onEdge = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double nx = (x + 0.5) / kWidth * 2.0 - 1.0, ny = 1.0 - (y + 0.5) / kHeight * 2.0;
                Quor::Vector3 dir(float(nx / proj(0, 0)), float(ny / proj(1, 1)), 1.0f);
                // With a direction of length 1, the values found along the ray are distances from
                // the eye, and the hit equation needs no leading factor.
                dir = dir * (1.0f / Quor::Length(dir));
                // Nearest hit; whether it, and the miss of all others, is clear.
                double nearest = 1e30, second = 1e30, grazedAt = 1e30;
                bool clearHit = false, grazing = false;
                for (const Sphere& s : grid[static_cast<size_t>((y / cells) * cw + x / cells)]) {
                    const double b = double(dir.x) * s.c.x + double(dir.y) * s.c.y + double(dir.z) * s.c.z;
                    const double d2 = double(s.c.x) * s.c.x + double(s.c.y) * s.c.y + double(s.c.z) * s.c.z;
                    // Equals the squared radius minus the squared distance of the centre from the
                    // ray: r2 through the middle, 0 at the silhouette, negative for a miss.
                    const double disc = b * b - (d2 - double(s.r) * s.r);
                    const double r2 = double(s.r) * s.r;
                    // The band of 0.02 r2 is about one percent of the radius on either side of the
                    // silhouette. It is tested before misses are skipped, because a near miss may
                    // also end up covered.
                    if (std::fabs(disc) < 0.02 * r2) {
                        grazing = true;
                        grazedAt = std::min(grazedAt, b);
                    }
                    if (disc < 0.0)
                        continue;
                    const double t = b - std::sqrt(disc);
                    // Keeps the two smallest distances. clearHit describes the nearest sphere
                    // only, so it is replaced whenever a nearer one turns up.
                    if (t < nearest) {
                        second = nearest;
                        nearest = t;
                        clearHit = disc >= 0.02 * r2;
                    } else {
                        second = std::min(second, t);
                    }
                }
                const uint16_t* p = reinterpret_cast<const uint16_t*>(position.at(x, y));
                const bool particle = halfToFloat(p[3]) > 0.5f;
                covered += particle;
                if (nearest > 1e29) {
                    stray += particle && !grazing;
                    continue;
                }
                if (!particle) {
                    missing += clearHit;
                    continue;
                }
                // The position is compared only where the winner is certain: a clear nearest hit,
                // the next sphere at least 0.05 behind it, and no grazed silhouette in front of it
                // or within that distance.
                if (!clearHit || second - nearest < 0.05 || grazedAt < nearest + 0.05)
                    continue;
                // The stored world position, in view space, against the hit.
                const Quor::Vector4 w = view.Transform(
                    Quor::Vector4(halfToFloat(p[0]), halfToFloat(p[1]), halfToFloat(p[2]), 1.0f));
                const Quor::Vector3 hit = dir * float(nearest);
                const float error = Quor::Length(Quor::Vector3(w.x, w.y, w.z) - hit);
                // The tolerance leaves room for the stored half floats, which are 1/32 apart
                // between 32 and 64, besides the rounding of the transforms.
                misplaced += error > 0.06f;
                onEdge += x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1;
            }
        // Keeps the zero counts below from passing on an almost empty picture: at least 2881 of
        // the 57600 pixels must be covered.
        EXPECT_GT(covered, kWidth * kHeight / 20);
        EXPECT_EQ(missing, 0) << "pixels of a sphere left out";
        EXPECT_EQ(stray, 0) << "pixels covered where no sphere is";
        EXPECT_EQ(misplaced, 0) << "pixels with another position than the nearest hit";
        if (v.acrossEdge) {
            EXPECT_GT(onEdge, 0) << "no sphere across the screen's edge";
        }
    }
}

TEST_F(CurlNoiseTest, FrameShadesSpheresOverTheSky)
{
    REQUIRE_ENGINE();
    Nimbra::CurlNoise curl;
    startSync({{"Shockwave", 1.0f}, {"Gamma", 2.0f}}, 3.0);
    aimCamera();
    for (int i = 0; i < 60; ++i)
        curl.Step();

    // The sky alone, for comparison.
    Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
    curl.DrawSky();
    // Copied before Draw, which renders into the same scene target again.
    const Image sky = readTexture(Ostra::SceneTarget);

    Rastel::DrawOutput* output = Ostra::Device->GetBackbufferOutput();
    Ostra::Device->GetBackbufferRenderTargetView()->Clear(Quor::Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
    curl.Draw(output);

    const Image position = readTexture(curl.GetPositionBuffer());
    const Image normal = readTexture(curl.GetNormalBuffer());
    const Image occlusion = readTexture(curl.GetOcclusionBuffer());
    const Image scene = readTexture(Ostra::SceneTarget);
    const Image frame = readTexture(Ostra::Device->GetBackbufferRenderTargetView()->GetTexture());
    // The loops below read four half floats per position and one byte per occlusion texel, so the
    // formats are checked before the casts and indexing.
    ASSERT_EQ(position.bytesPerTexel, 8);
    ASSERT_EQ(occlusion.bytesPerTexel, 1);
    ASSERT_EQ(scene.width, kWidth);

    int covered = 0, occluded = 0, occludedOutside = 0, skyKept = 0, skyPixels = 0, lit = 0;
    double normalError = 0.0, radius = 0.0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint16_t* p = reinterpret_cast<const uint16_t*>(position.at(x, y));
            const bool particle = halfToFloat(p[3]) > 0.5f;
            const uint8_t ao = occlusion.at(x, y)[0];
            if (particle) {
                ++covered;
                const Quor::Vector3 world(halfToFloat(p[0]), halfToFloat(p[1]), halfToFloat(p[2]));
                radius = std::max<double>(radius, Quor::Length(world));
                const uint8_t* n = normal.at(x, y);
                // Maps bytes 0 to 255 onto -1 to 1. Rounding to a byte shifts a component by up to
                // 0.004 and the length by less than 0.007, well inside the limit of 0.03.
                const Quor::Vector3 decoded(n[0] / 127.5f - 1.0f, n[1] / 127.5f - 1.0f, n[2] / 127.5f - 1.0f);
                normalError = std::max<double>(normalError, std::fabs(Quor::Length(decoded) - 1.0f));
                occluded += ao > 0;
                const uint8_t* s = scene.at(x, y);
                const uint8_t* k = sky.at(x, y);
                lit += std::abs(s[0] - k[0]) + std::abs(s[1] - k[1]) + std::abs(s[2] - k[2]) > 12;
            } else {
                occludedOutside += ao > 0;
                // Away from the info text the sky stays as it was drawn.
                if (x < kWidth / 3) {
                    ++skyPixels;
                    skyKept += std::memcmp(scene.at(x, y), sky.at(x, y), 4) == 0;
                }
            }
        }
    const int total = kWidth * kHeight;
    EXPECT_GT(covered, total / 20) << "too few sphere pixels";
    EXPECT_LT(covered, total * 9 / 10);
    EXPECT_LT(radius, 60.0) << "geometry-buffer positions outside the swarm";
    EXPECT_LT(normalError, 0.03) << "normals are not unit vectors";
    EXPECT_GT(occluded, covered / 25) << "no occlusion between the spheres";
    EXPECT_EQ(occludedOutside, 0) << "occlusion written where no sphere is";
    EXPECT_GT(lit, covered * 9 / 10) << "sphere pixels not shaded over the sky";
    ASSERT_GT(skyPixels, 0);
    // Exact equality of all four bytes, so even a faint blend of the lighting pass over a sky
    // pixel fails.
    EXPECT_EQ(skyKept, skyPixels) << "the lighting pass overwrote the sky";
    for (int y = 0; y < kHeight; y += 17)
        for (int x = 0; x < kWidth; x += 13)
            ASSERT_EQ(scene.at(x, y)[3], 255) << "scene alpha must stay opaque";

    // The composite: the scene laid onto the output with the glow added on top.
    int brighter = 0, darker = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* f = frame.at(x, y);
            const uint8_t* s = scene.at(x, y);
            for (int c = 0; c < 3; ++c) {
                // Counts colour channels, not pixels, so one pixel can add three. Differences of
                // up to 2 levels are taken as rounding.
                brighter += f[c] > s[c] + 2;
                darker += f[c] + 2 < s[c];
            }
        }
    EXPECT_GT(brighter, total / 50) << "no glow added";
    EXPECT_LT(darker, total / 100) << "the glow only adds";
}

} // namespace

TEST_F(CurlNoiseTest, PointsNotDrawnLeaveEveryPixelAsClippingThemDoes)
{
    REQUIRE_ENGINE();
    Nimbra::CurlNoise curl;
    startSync({{"Shockwave", 1.0f}}, 3.0);
    for (int i = 0; i < 40; ++i)
        curl.Step();
    EXPECT_FALSE(curl.GetClipsDropped()) << "single pixels are the default";

    // Inside the swarm many spheres and zones lie behind the eye or too near it;
    // outside few.
    struct View {
        const char* name;
        Quor::Vector3 position, rotation;
        float scale;
    };
    const View views[] = {
        {"outside the swarm", Quor::Vector3(-110.0f, 0.0f, 30.0f), Quor::Vector3(0.0f, 344.74f, 0.0f), 1.0f},
        {"inside the swarm", Quor::Vector3(-20.0f, 0.0f, 0.0f), Quor::Vector3(0.0f, 0.0f, 0.0f), 1.0f},
        {"inside, looking back", Quor::Vector3(-12.0f, 3.0f, 2.0f), Quor::Vector3(200.0f, 0.0f, 0.0f), 1.0f},
        {"inside, half scale", Quor::Vector3(-20.0f, 0.0f, 0.0f), Quor::Vector3(0.0f, 0.0f, 0.0f), 0.5f},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        aimCamera();
        Ostra::Camera.Position = v.position;
        Ostra::Camera.Rotation = v.rotation;
        // The scale is a state of the device shared by all tests, which is why it goes back to 1
        // after the loop.
        Ostra::Device->SetSceneScale(v.scale);
        Image results[2][3];
        // No step is taken between the two rounds, so the switch is the only difference between
        // the pictures. Depth is cleared in each round, or the second would be tested against the
        // depths of the first.
        for (int clip = 0; clip < 2; ++clip) {
            curl.SetClipsDropped(clip == 1);
            Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
            curl.DrawSpheres();
            curl.DrawOcclusion();
            results[clip][0] = readTexture(curl.GetPositionBuffer());
            results[clip][1] = readTexture(curl.GetNormalBuffer());
            results[clip][2] = readTexture(curl.GetOcclusionBuffer());
        }
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k == 0 ? "positions" : k == 1 ? "normals" : "occlusion");
            ASSERT_EQ(results[0][k].data.size(), results[1][k].data.size());
            // The whole target is compared, byte for byte, including the part outside a scaled
            // viewport.
            EXPECT_TRUE(results[0][k].data == results[1][k].data) << "pixels changed by the points not drawn";
        }
        int occluded = 0;
        // Counted in the part of the target the scaled viewport draws into.
        for (int y = 0; y < static_cast<int>(kHeight * v.scale); ++y)
            for (int x = 0; x < static_cast<int>(kWidth * v.scale); ++x)
                occluded += results[1][2].at(x, y)[0] > 0;
        // Two pictures without occlusion would also be equal, so each view must show enough of it
        // for the comparison to count. At half scale the count covers 160 x 90 pixels.
        EXPECT_GT(occluded, 200) << "too little occlusion in the view to compare";
    }
    Ostra::Device->SetSceneScale(1.0f);
    curl.SetClipsDropped(false);
}
