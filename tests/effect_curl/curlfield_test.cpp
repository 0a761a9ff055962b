// The curl field: its computation, the byte rule, the cache file with its fallbacks,
// the starting particles and the processor's simulation step.

#include "effects/curlfield.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Nimbra::CurlField;

std::string makeTempDir()
{
    char pattern[] = "/tmp/nimbra_curl_XXXXXX";
    const char* dir = mkdtemp(pattern);
    EXPECT_NE(dir, nullptr);
    return dir ? dir : "/tmp";
}

std::vector<unsigned char> readFile(const std::string& path)
{
    std::vector<unsigned char> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

bool sameField(const CurlField& a, const CurlField& b)
{
    return a.GetSize() == b.GetSize() && std::equal(a.GetData(), a.GetData() + a.GetSize(), b.GetData());
}

// The field computed from a generator in its starting state, once per process.
const CurlField& computedField()
{
    static std::unique_ptr<CurlField> field;
    if (!field) {
        field.reset(Nimbra::NewCurlField());
        Quor::Random random;
        Nimbra::ComputeCurlField(*field, random);
    }
    return *field;
}

TEST(CurlFieldTest, ComponentClampsThenTruncatesTowardZero)
{
    const struct {
        float in;
        int out;
    } cases[] = {
        {0.0f, 0},       {0.99f, 0},      {-0.99f, 0},      {12.7f, 12},     {-12.7f, -12},
        {126.9f, 126},   {127.0f, 127},   {127.6f, 127},    {5000.0f, 127},  {-127.9f, -127},
        {-128.0f, -128}, {-128.7f, -128}, {-9000.0f, -128}, {INFINITY, 127}, {-INFINITY, -128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Nimbra::CurlComponent(c.in), c.out) << c.in;
}

TEST(CurlFieldTest, LayoutIsPackedInRecordOrder)
{
    std::unique_ptr<CurlField> field(Nimbra::NewCurlField());
    EXPECT_EQ(field->GetSize(), 131072u);
    EXPECT_EQ(field->GetRowPitch(), 128);
    EXPECT_EQ(field->GetSlicePitch(), 4096);
    // Record n is cell (n mod 32, (n div 32) mod 32, n div 1024).
    const int n = 5 + 32 * 7 + 1024 * 19;
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&(*field)(5, 7, 19)) - field->GetData(), 4 * n);
}

TEST(CurlFieldTest, SmoothingIsTheWeightedPeriodicMean)
{
    Quor::Map3D<float> a(32, 32, 32, 128, 4096), b(32, 32, 32, 128, 4096);
    // A constant stays constant.
    for (int z = 0; z < 32; ++z)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                a(x, y, z) = 0.75f;
    Nimbra::SmoothCurlGrid(a, b);
    EXPECT_NEAR(b(0, 0, 0), 0.75f, 1e-6f);
    EXPECT_NEAR(b(17, 31, 3), 0.75f, 1e-6f);

    // A single spike at the corner spreads with weight 1 / (d^2 + 2), across the wrap.
    a.Clear();
    a(0, 0, 0) = 1.0f;
    Nimbra::SmoothCurlGrid(a, b);
    double sum = 0.0;
    for (int dz = -2; dz <= 2; ++dz)
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                sum += 1.0 / (dx * dx + dy * dy + dz * dz + 2);
    EXPECT_NEAR(b(0, 0, 0), 0.5 / sum, 1e-7);
    EXPECT_NEAR(b(31, 0, 0), (1.0 / 3.0) / sum, 1e-7);
    EXPECT_NEAR(b(30, 30, 2), (1.0 / 14.0) / sum, 1e-7);
    EXPECT_EQ(b(3, 0, 0), 0.0f);
    EXPECT_EQ(b(29, 0, 0), 0.0f);
}

TEST(CurlFieldTest, GradientRuleWrapsClampsAndTruncates)
{
    Quor::Map3D<float> a(32, 32, 32, 128, 4096);
    // Along x a slope of -0.0015875 per cell: 8000 times the difference is -12.7.
    // Along y a slope of 0.02 per cell: 160, clamped to 127. z is constant.
    for (int z = 0; z < 32; ++z)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                a(x, y, z) = -0.0015875f * x + 0.02f * y;
    std::unique_ptr<CurlField> field(Nimbra::NewCurlField());
    Nimbra::CurlFieldFromGrid(a, *field);
    const Nimbra::CurlCell inner = (*field)(5, 6, 7);
    EXPECT_EQ(inner.x, -12);
    EXPECT_EQ(inner.y, 127);
    EXPECT_EQ(inner.z, 0);
    EXPECT_EQ(inner.w, 0);
    // At x = 0 the difference wraps to x = 31: 8000 * 31 * 0.0015875 = 393.7, clamped.
    EXPECT_EQ((*field)(0, 6, 7).x, 127);
    // At y = 0 it wraps to y = 31: 8000 * -0.62 clamps to -128.
    EXPECT_EQ((*field)(5, 0, 7).y, -128);
}

TEST(CurlFieldTest, ComputationIsDeterministicAndDrawsEightValuesPerCell)
{
    Quor::Random random, expected;
    std::unique_ptr<CurlField> field(Nimbra::NewCurlField());
    Nimbra::ComputeCurlField(*field, random);
    for (int i = 0; i < 8 * 32768; ++i)
        expected.Next();
    EXPECT_EQ(random.z, expected.z);
    EXPECT_EQ(random.w, expected.w);
    EXPECT_TRUE(sameField(*field, computedField()));

    // A real field: every fourth byte 0, components spread over the byte range, and
    // a different generator state gives a different field.
    int nonZero = 0, saturated = 0;
    for (int n = 0; n < 32768; ++n) {
        const unsigned char* r = field->GetData() + 4 * n;
        EXPECT_EQ(r[3], 0);
        for (int k = 0; k < 3; ++k) {
            const signed char c = static_cast<signed char>(r[k]);
            nonZero += c != 0;
            saturated += c == 127 || c == -128;
        }
    }
    EXPECT_GT(nonZero, 3 * 32768 / 2);
    EXPECT_LT(saturated, 3 * 32768 / 4);
    Quor::Random other(7);
    std::unique_ptr<CurlField> otherField(Nimbra::NewCurlField());
    Nimbra::ComputeCurlField(*otherField, other);
    EXPECT_FALSE(sameField(*field, *otherField));
}

TEST(CurlFieldTest, CacheFileRoundTripAndFallbacks)
{
    const std::string dir = makeTempDir();
    const std::string path = dir + "/curl.dat";

    // Absent: computed from the shared generator and written.
    Quor::SharedRandom = Quor::Random();
    std::unique_ptr<CurlField> first(Nimbra::NewCurlField());
    EXPECT_EQ(Nimbra::LoadOrComputeCurlField(*first, path.c_str()), Nimbra::CurlFieldComputedWritten);
    EXPECT_TRUE(sameField(*first, computedField()));
    const std::vector<unsigned char> bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 131072u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), first->GetData()));
    for (size_t n = 3; n < bytes.size(); n += 4)
        ASSERT_EQ(bytes[n], 0) << n;

    // Present: read back unchanged, without touching the shared generator.
    const Quor::Random before = Quor::SharedRandom;
    std::unique_ptr<CurlField> second(Nimbra::NewCurlField());
    EXPECT_EQ(Nimbra::LoadOrComputeCurlField(*second, path.c_str()), Nimbra::CurlFieldRead);
    EXPECT_TRUE(sameField(*first, *second));
    EXPECT_EQ(Quor::SharedRandom.z, before.z);
    EXPECT_EQ(Quor::SharedRandom.w, before.w);

    // Shorter than the field: recomputed and rewritten whole.
    ASSERT_EQ(truncate(path.c_str(), 1000), 0);
    Quor::SharedRandom = Quor::Random();
    std::unique_ptr<CurlField> third(Nimbra::NewCurlField());
    EXPECT_EQ(Nimbra::LoadOrComputeCurlField(*third, path.c_str()), Nimbra::CurlFieldComputedWritten);
    EXPECT_TRUE(sameField(*third, computedField()));
    EXPECT_EQ(readFile(path).size(), 131072u);

    // No folder to write into: the computed field is used as it is.
    const std::string missing = dir + "/no_such_folder/curl.dat";
    Quor::SharedRandom = Quor::Random();
    std::unique_ptr<CurlField> fourth(Nimbra::NewCurlField());
    EXPECT_EQ(Nimbra::LoadOrComputeCurlField(*fourth, missing.c_str()), Nimbra::CurlFieldComputedOnly);
    EXPECT_TRUE(sameField(*fourth, computedField()));

    std::remove(path.c_str());
    rmdir(dir.c_str());
    Quor::SharedRandom = Quor::Random();
}

TEST(CurlFieldTest, ParticlesStartInsideTheBall)
{
    std::vector<Nimbra::CurlParticle> particles(Nimbra::CurlParticleCount);
    Nimbra::CreateCurlParticles(particles.data(), Nimbra::CurlParticleCount, 1);

    // The first particle from the four values a, b, c, d of a generator seeded with 1.
    Quor::Random random(1);
    const float a = random.NextSignedFloat(), b = random.NextSignedFloat();
    const float c = random.NextSignedFloat(), d = random.NextSignedFloat();
    const float l = std::sqrt(b * b + c * c + d * d);
    EXPECT_NEAR(particles[0].Position.x, 40.0 * a * d / l, 1e-4);
    EXPECT_NEAR(particles[0].Position.y, 40.0 * a * c / l, 1e-4);
    EXPECT_NEAR(particles[0].Position.z, 40.0 * a * b / l, 1e-4);

    double maxRadius = 0.0, meanRadius = 0.0;
    for (const Nimbra::CurlParticle& p : particles) {
        const double r = Quor::Length(p.Position);
        maxRadius = std::max(maxRadius, r);
        meanRadius += r / particles.size();
        ASSERT_EQ(p.Velocity, Quor::Vector3(0.0f, 0.0f, 0.0f));
    }
    EXPECT_LE(maxRadius, 40.0 + 1e-4);
    EXPECT_GT(maxRadius, 39.0);
    // |a| is uniform, so the mean radius is about 20.
    EXPECT_NEAR(meanRadius, 20.0, 1.0);

    // The same seed gives the same particles.
    std::vector<Nimbra::CurlParticle> again(16);
    Nimbra::CreateCurlParticles(again.data(), 16, 1);
    EXPECT_EQ(again[15].Position, particles[15].Position);
}

TEST(CurlFieldTest, FlowIsTheCurlOfTheInterpolatedField)
{
    // A potential (0, 0, 10 x / 127) has the curl (0, -10 / 127, 0) per cell, the same
    // in every cell it is linear across, and one field period (96 units) away.
    std::unique_ptr<CurlField> field(Nimbra::NewCurlField());
    for (int z = 0; z < 32; ++z)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 8; ++x)
                (*field)(x, y, z) = Nimbra::CurlCell(0, 0, static_cast<signed char>(10 * x), 0);
    const float cell = 1.0f / Nimbra::CurlStepConstants::CellsPerUnit;
    for (const Quor::Vector3& p :
         {Quor::Vector3(1.2f * cell, 5.5f * cell, 0.3f * cell), Quor::Vector3(4.9f * cell, -0.7f * cell, 17.0f * cell),
          Quor::Vector3(1.2f * cell + 96.0f, 5.5f * cell - 96.0f, 0.3f * cell)}) {
        const Quor::Vector3 flow = Nimbra::CurlFlow(*field, p);
        EXPECT_NEAR(flow.x, 0.0f, 1e-6f);
        EXPECT_NEAR(flow.y, -10.0f / 127.0f, 1e-6f);
        EXPECT_NEAR(flow.z, 0.0f, 1e-6f);
    }
    // The byte -128 reads as -1, like -127.
    (*field)(20, 3, 3) = Nimbra::CurlCell(0, -128, 0, 0);
    const Quor::Vector3 a = Nimbra::CurlFlow(*field, Quor::Vector3(20.5f * cell, 3.0f * cell, 3.5f * cell));
    (*field)(20, 3, 3) = Nimbra::CurlCell(0, -127, 0, 0);
    const Quor::Vector3 b = Nimbra::CurlFlow(*field, Quor::Vector3(20.5f * cell, 3.0f * cell, 3.5f * cell));
    EXPECT_EQ(a, b);
    EXPECT_NE(a.z, 0.0f);

    // In the computed field the flow has next to no divergence: particles neither
    // bunch up nor thin out.
    Quor::Random random(5);
    double divergence = 0.0, gradient = 0.0;
    const float h = 0.05f;
    for (int i = 0; i < 500; ++i) {
        const Quor::Vector3 p = random.NextVector3() * 40.0f;
        Quor::Vector3 d[3];
        for (int k = 0; k < 3; ++k) {
            Quor::Vector3 e(0, 0, 0);
            e[k] = h;
            d[k] = (Nimbra::CurlFlow(computedField(), p + e) - Nimbra::CurlFlow(computedField(), p - e)) / (2 * h);
        }
        const double div = d[0].x + d[1].y + d[2].z;
        divergence += div * div;
        gradient += (Quor::Dot(d[0], d[0]) + Quor::Dot(d[1], d[1]) + Quor::Dot(d[2], d[2])) / 9.0;
    }
    EXPECT_LT(std::sqrt(divergence / gradient), 0.05);
}

TEST(CurlFieldTest, StepFollowsTheFlowAndTheAttractor)
{
    typedef Nimbra::CurlStepConstants K;
    // In a zero field a resting particle at the origin stays there.
    std::unique_ptr<CurlField> zero(Nimbra::NewCurlField());
    const Nimbra::CurlParticle origin{Quor::Vector3(0, 0, 0), Quor::Vector3(0, 0, 0)};
    Nimbra::CurlParticle q = Nimbra::CurlStep(*zero, origin, 1.0f);
    EXPECT_EQ(q.Position, origin.Position);
    EXPECT_EQ(q.Velocity, origin.Velocity);

    // Elsewhere it is gathered toward the origin, and the attractor adds to the pull
    // in proportion to the distance.
    const Nimbra::CurlParticle p{Quor::Vector3(10, -5, 3), Quor::Vector3(0, 0, 0)};
    q = Nimbra::CurlStep(*zero, p, 0.0f);
    EXPECT_NEAR(q.Velocity.x, -10.0f * K::Gather * K::TimeStep, 1e-6f);
    q = Nimbra::CurlStep(*zero, p, 1.0f);
    EXPECT_NEAR(q.Velocity.x, -10.0f * (K::Gather + K::Pull) * K::TimeStep, 1e-6f);
    EXPECT_NEAR(q.Velocity.z, -3.0f * (K::Gather + K::Pull) * K::TimeStep, 1e-6f);
    EXPECT_LT(Quor::Length(q.Position), Quor::Length(p.Position));

    // Past the boundary radius particles are pulled back even without the attractor.
    Nimbra::CurlParticle far{Quor::Vector3(0, 0, K::BoundaryRadius + 10), Quor::Vector3(0, 0, 0)};
    EXPECT_LT(Nimbra::CurlStep(*zero, far, 0.0f).Velocity.z, 0.0f);

    // In the computed field the swarm moves: after a second of steps the particles
    // swirl at several units a second, and none leaves far past the boundary.
    std::vector<Nimbra::CurlParticle> particles(500);
    Nimbra::CreateCurlParticles(particles.data(), 500, 1);
    double speed = 0.0, maxRadius = 0.0;
    for (Nimbra::CurlParticle& particle : particles) {
        for (int i = 0; i < 60; ++i)
            particle = Nimbra::CurlStep(computedField(), particle, 0.0f);
        speed += Quor::Length(particle.Velocity) / particles.size();
        maxRadius = std::max<double>(maxRadius, Quor::Length(particle.Position));
    }
    EXPECT_GT(speed, 3.0);
    EXPECT_LT(maxRadius, K::BoundaryRadius + 10.0);
}

} // namespace
