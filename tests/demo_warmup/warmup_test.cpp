// The demo's start-up warm-up over the real effects: it draws every registered part
// exactly once (Draw, never Update) as before the music starts, and leaves the engine
// globals, the generators, the lightning sweeps and the curl simulation as it found
// them.

#include "demo/demo.h"
#include "effects/curlnoise.h"
#include "effects/stormgeometry.h"
#include "quor/clock.h"
#include "quor/random.h"
#include "rastel/buffer.h"
#include "rastel/dx10/buffer.h"
#include "stage/parts.h"

#include "render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a part saw of the engine at each call.
struct Calls {
    int draws = 0;
    int updates = 0;
    double time = -1.0;
    double deltaTime = -1.0;
    bool syncPresent = true;
};
Calls calls[Nimbra::PartCount];
Nimbra::PartFactory realFactories[Nimbra::PartCount];

// Forwards to the registered effect and records the calls it receives.
class CountingPart : public Nimbra::Part {
public:
    CountingPart(int index, Nimbra::Part* inner) : mIndex(index), mInner(inner) {}
    ~CountingPart() noexcept(false) override { delete mInner; }
    void Update() override
    {
        ++calls[mIndex].updates;
        mInner->Update();
    }
    void Draw(Rastel::DrawOutput* output) override
    {
        Calls& c = calls[mIndex];
        ++c.draws;
        c.time = Ostra::Time;
        c.deltaTime = Ostra::DeltaTime;
        c.syncPresent = Ostra::Sync != nullptr;
        mInner->Draw(output);
    }
    Nimbra::Part* GetInner() const { return mInner; }

private:
    int mIndex;
    Nimbra::Part* mInner;
};

template <int N> Nimbra::Part* makeCounting()
{
    return new CountingPart(N, realFactories[N]());
}

template <int... N> std::array<Nimbra::PartFactory, sizeof...(N)> countingFactories(std::integer_sequence<int, N...>)
{
    return {makeCounting<N>...};
}

// Wraps every registered effect in a CountingPart while it lives.
struct CountingRegistry {
    CountingRegistry()
    {
        const auto wrappers = countingFactories(std::make_integer_sequence<int, Nimbra::PartCount>());
        for (int i = 0; i < Nimbra::PartCount; ++i) {
            realFactories[i] = Nimbra::GetPartFactory(i);
            calls[i] = Calls();
            if (realFactories[i])
                Nimbra::RegisterPart(i, wrappers[i]);
        }
    }
    ~CountingRegistry()
    {
        for (int i = 0; i < Nimbra::PartCount; ++i)
            Nimbra::RegisterPart(i, realFactories[i]);
    }
};

// No part registered while it lives.
struct EmptyRegistry {
    Nimbra::PartFactory saved[Nimbra::PartCount];
    EmptyRegistry()
    {
        for (int i = 0; i < Nimbra::PartCount; ++i) {
            saved[i] = Nimbra::GetPartFactory(i);
            Nimbra::RegisterPart(i, nullptr);
        }
    }
    ~EmptyRegistry()
    {
        for (int i = 0; i < Nimbra::PartCount; ++i)
            Nimbra::RegisterPart(i, saved[i]);
    }
};

// Changes the camera, then raises from Draw.
class FailingPart : public Nimbra::Part {
public:
    void Update() override {}
    void Draw(Rastel::DrawOutput*) override
    {
        Ostra::Camera.Position = Quor::Vector3(5.0f, 6.0f, 7.0f);
        throw Quor::Exception("draw failed");
    }
};

Nimbra::Part* makeFailing()
{
    return new FailingPart();
}

std::vector<uint8_t> readBuffer(Rastel::Buffer* buffer)
{
    auto* device = static_cast<Rastel::DX10Device*>(Ostra::Device);
    std::vector<uint8_t> data;
    EXPECT_EQ(NativeGL::ReadSubresource(device->GetNativeDevice(),
                                        static_cast<Rastel::DX10Buffer*>(buffer)->GetNativeBuffer(), 0, data),
              NativeGL::S_OK);
    return data;
}

// Everything the warm-up must leave as it was.
struct Snapshot {
    Ostra::CameraState camera;
    double time, deltaTime;
    Ostra::SyncDevice* sync;
    Quor::Random shared;
    uint32_t programRand;
    double sweep0, sweep1;
    long curlSteps;
    double curlStepClock, curlSimulationClock;
    bool curlPingPong;
    std::vector<uint8_t> particles0, particles1;

    static Snapshot Take(const Nimbra::CurlNoise& curl)
    {
        Snapshot s;
        s.camera = Ostra::Camera;
        s.time = Ostra::Time;
        s.deltaTime = Ostra::DeltaTime;
        s.sync = Ostra::Sync;
        s.shared = Quor::SharedRandom;
        s.programRand = Nimbra::ProgramRand.State;
        s.sweep0 = Nimbra::LightningSweep0;
        s.sweep1 = Nimbra::LightningSweep1;
        s.curlSteps = curl.GetStepCount();
        s.curlStepClock = curl.GetStepClock();
        s.curlSimulationClock = curl.GetSimulationClock();
        s.curlPingPong = curl.GetPingPong();
        s.particles0 = readBuffer(curl.GetParticleBuffer(0));
        s.particles1 = readBuffer(curl.GetParticleBuffer(1));
        return s;
    }
};

void expectSame(const Snapshot& a, const Snapshot& b)
{
    EXPECT_EQ(std::memcmp(&a.camera, &b.camera, sizeof a.camera), 0);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.deltaTime, b.deltaTime);
    EXPECT_EQ(a.sync, b.sync);
    EXPECT_EQ(a.shared.z, b.shared.z);
    EXPECT_EQ(a.shared.w, b.shared.w);
    EXPECT_EQ(a.programRand, b.programRand);
    EXPECT_EQ(a.sweep0, b.sweep0);
    EXPECT_EQ(a.sweep1, b.sweep1);
    EXPECT_EQ(a.curlSteps, b.curlSteps);
    EXPECT_EQ(a.curlStepClock, b.curlStepClock);
    EXPECT_EQ(a.curlSimulationClock, b.curlSimulationClock);
    EXPECT_EQ(a.curlPingPong, b.curlPingPong);
    EXPECT_TRUE(a.particles0 == b.particles0);
    EXPECT_TRUE(a.particles1 == b.particles1);
}

const auto* const engine = ::testing::AddGlobalTestEnvironment(new AppTest::Engine(320, 180));

class WarmUpTest : public ::testing::Test {
protected:
    void TearDown() override { Ostra::ShutdownSync(); }
};

} // namespace

TEST_F(WarmUpTest, ConstructionDrawsEveryRegisteredPartOnceAsBeforeTheMusic)
{
    NIMBRA_REQUIRE_ENGINE();
    CountingRegistry counting;
    for (int i = 0; i < Nimbra::PartCount; ++i)
        ASSERT_NE(realFactories[i], nullptr) << "no effect registered for part " << i;
    Ostra::Time = 3.25;
    Ostra::DeltaTime = 0.5;
    Nimbra::Demo demo;
    for (int i = 0; i < Nimbra::PartCount; ++i) {
        EXPECT_EQ(calls[i].draws, 1) << i;
        EXPECT_EQ(calls[i].updates, 0) << i;
        EXPECT_EQ(calls[i].time, Nimbra::WarmUpTime) << i;
        EXPECT_EQ(calls[i].deltaTime, 0.0) << i;
        EXPECT_FALSE(calls[i].syncPresent) << i;
    }
    EXPECT_EQ(Ostra::Time, 3.25);
    EXPECT_EQ(Ostra::DeltaTime, 0.5);
    EXPECT_EQ(demo.GetLastPart(), -1);
}

TEST_F(WarmUpTest, LeavesEngineGeneratorsSweepsAndSimulationAsTheyWere)
{
    NIMBRA_REQUIRE_ENGINE();
    CountingRegistry counting;
    Nimbra::Demo demo(false);
    for (int i = 0; i < Nimbra::PartCount; ++i)
        EXPECT_EQ(calls[i].draws, 0) << i;

    auto* wrapper = dynamic_cast<CountingPart*>(demo.GetParts().GetPart(0));
    ASSERT_NE(wrapper, nullptr);
    auto* curl = dynamic_cast<Nimbra::PartOf<Nimbra::CurlNoise>*>(wrapper->GetInner());
    ASSERT_NE(curl, nullptr);

    // With the music playing, sweep speeds set and a frame's delta time pending, a
    // frame of the storm or the curl noise would move the sweeps or the particles.
    AppTest::StartSync({{"Part", 0.0f}, {"V0", 7.0f}, {"V1", 3.0f}, {"Shockwave", 1.0f}, {"Camshake", 2.0f}}, 12.5);
    Ostra::DeltaTime = 0.02;
    Ostra::Camera.Position = Quor::Vector3(10.0f, -20.0f, 30.0f);
    Ostra::Camera.Rotation = Quor::Vector3(15.0f, 5.0f, -2.0f);
    Ostra::Camera.Fov = 60.0f;
    Nimbra::LightningSweep0 = 123.0;
    Nimbra::LightningSweep1 = 45.0;
    Quor::SharedRandom.Next();
    Nimbra::ProgramRand.Next();

    const Snapshot before = Snapshot::Take(curl->Get());
    EXPECT_EQ(demo.WarmUp(), Nimbra::PartCount);
    const Snapshot after = Snapshot::Take(curl->Get());
    expectSame(before, after);
    for (int i = 0; i < Nimbra::PartCount; ++i) {
        EXPECT_EQ(calls[i].draws, 1) << i;
        EXPECT_EQ(calls[i].updates, 0) << i;
        EXPECT_FALSE(calls[i].syncPresent) << i;
    }

    // A real frame afterwards still steps the simulation and reads the tracks.
    demo.Render();
    EXPECT_EQ(demo.GetLastPart(), 0);
    EXPECT_EQ(calls[0].updates, 1);
    EXPECT_TRUE(calls[0].syncPresent);
    EXPECT_GT(curl->Get().GetStepCount(), before.curlSteps);
}

// Warmed up on worker threads (the frames' calls queued, the driver compiling for
// them on contexts of their own) the demo draws the first frame of every part as
// warmed up on the device's thread alone; NIMBRA_WARMUP_THREADS=0 asks for the latter.
TEST_F(WarmUpTest, OnWorkerThreadsTheFirstFrameOfEveryPartIsAsOnOne)
{
    NIMBRA_REQUIRE_ENGINE();
    std::vector<AppTest::Image> frames[2];
    std::vector<std::string> steps[2];
    const char* const threads[2] = {"0", "3"};
    // Both demos start from the same generators and sweeps, and their clocks stand still.
    Quor::SetTimeSource([]() { return 0.0; });
    const Quor::Random shared = Quor::SharedRandom;
    const uint32_t programRand = Nimbra::ProgramRand.State;
    const double sweep0 = Nimbra::LightningSweep0, sweep1 = Nimbra::LightningSweep1;
    for (int run = 0; run < 2; ++run) {
        Quor::SharedRandom = shared;
        Nimbra::ProgramRand.State = programRand;
        Nimbra::LightningSweep0 = sweep0;
        Nimbra::LightningSweep1 = sweep1;
        setenv("NIMBRA_WARMUP_THREADS", threads[run], 1);
        {
            Nimbra::Demo demo(true, [&](const char* what, int, int) {
                if (steps[run].empty() || steps[run].back() != what)
                    steps[run].push_back(what);
            });
            for (int part = 0; part < Nimbra::PartCount; ++part) {
                AppTest::StartSync({{"Part", static_cast<float>(part)}}, 50.0);
                demo.Render();
                EXPECT_EQ(demo.GetLastPart(), part);
                frames[run].push_back(AppTest::ReadBackBuffer());
                Ostra::ShutdownSync();
            }
        }
        unsetenv("NIMBRA_WARMUP_THREADS");
    }
    Quor::SetTimeSource(nullptr);
    auto has = [](const std::vector<std::string>& list, const std::string& step) {
        return std::find(list.begin(), list.end(), step) != list.end();
    };
    EXPECT_TRUE(has(steps[0], "warm-up: Genesis")) << "one thread warms up part by part";
    EXPECT_FALSE(has(steps[0], "warm-up on 4 threads"));
    EXPECT_TRUE(has(steps[1], "warm-up on 4 threads")) << "three workers beside the device's thread";
    EXPECT_FALSE(has(steps[1], "warm-up: Genesis"));
    EXPECT_EQ(steps[0].back(), "warm-up of the final pass");
    EXPECT_EQ(steps[1].back(), "warm-up of the final pass");
    ASSERT_EQ(frames[1].size(), frames[0].size());
    for (size_t i = 0; i < frames[0].size(); ++i) {
        EXPECT_GT(frames[0][i].rgba.size(), 0u);
        EXPECT_TRUE(frames[1][i].rgba == frames[0][i].rgba) << "part " << i;
    }
}

TEST_F(WarmUpTest, ADrawThatRaisesEndsConstructionWithTheEngineStateRestored)
{
    NIMBRA_REQUIRE_ENGINE();
    EmptyRegistry empty;
    Nimbra::RegisterPart(2, makeFailing);
    Ostra::Camera.Position = Quor::Vector3(1.0f, 2.0f, 3.0f);
    const Ostra::CameraState camera = Ostra::Camera;
    Ostra::Time = 9.0;
    Ostra::DeltaTime = 0.25;
    std::string message;
    try {
        Nimbra::Demo demo;
    } catch (const Quor::Exception& e) {
        message = Quor::NarrowString(e.GetMessage()).GetData();
    }
    EXPECT_EQ(message, "draw failed");
    EXPECT_EQ(std::memcmp(&camera, &Ostra::Camera, sizeof camera), 0);
    EXPECT_EQ(Ostra::Time, 9.0);
    EXPECT_EQ(Ostra::DeltaTime, 0.25);
    EXPECT_EQ(Ostra::Sync, nullptr);
    // The failed demo object released what it had built: without any part a new one
    // builds and warms up the overlay, fades and post-processing alone.
    Nimbra::RegisterPart(2, nullptr);
    {
        Nimbra::Demo again;
        EXPECT_EQ(again.WarmUp(), 0);
    }
}
