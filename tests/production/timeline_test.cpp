// The authored timeline as the production plays it: the built syncdata/ tracks and
// camera paths, evaluated frame by frame at 60 frames per second over the whole run.

#include "ostra/globals.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/track.h"
#include "quor/binaryreader.h"
#include "quor/exception.h"
#include "quor/file.h"
#include "stage/parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double RowsPerSecond = 70.0 / 60.0 * 8.0;
constexpr double EndSeconds = 179.0;
constexpr int Fps = 60;

fs::path syncData()
{
    return fs::absolute(NIMBRA_RUN_DIR_PATH) / "syncdata";
}

const char* const TrackNames[] = {"Part",
                                  "Cam",
                                  "Camshake",
                                  "Black",
                                  "White",
                                  "Sub",
                                  "Strobo",
                                  "Gamma",
                                  "V0",
                                  "V1",
                                  "C",
                                  "Attractor",
                                  "Shockwave",
                                  "scroller",
                                  "MechCubeSplinePos",
                                  "MechOpenAmt",
                                  "MechSphereMix1",
                                  "MechSphereMix2"};

class Timeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(syncData() / "_Part.track"))
            GTEST_SKIP() << "build the target content first";
        for (const char* name : TrackNames) {
            tracks_.emplace_back(name);
            ASSERT_TRUE(tracks_.back().Load((syncData() / ("_" + std::string(name) + ".track")).string()))
                << "missing or short track " << name;
        }
        for (int i = 0; i < 16; ++i) {
            paths_.emplace_back(new Ostra::CameraSpline());
            const std::string file = (syncData() / (std::to_string(i) + ".democam")).string();
            try {
                Quor::Local<Quor::File> f(new Quor::File(Quor::NarrowString(file.c_str()), Quor::FileModeRead));
                Quor::Local<Quor::BinaryReader> reader(new Quor::BinaryReader(f.Get()));
                paths_.back()->Load(*reader);
            } catch (const Quor::Exception& e) {
                ADD_FAILURE() << file << ": " << Quor::NarrowString(e.GetMessage()).GetData();
            }
        }
    }

    float value(const char* name, double seconds) const
    {
        for (const Sync::Track& t : tracks_)
            if (t.GetName() == name)
                return t.GetValue(static_cast<float>(seconds * RowsPerSecond));
        return 0.0f;
    }
    int part(double seconds) const { return static_cast<int>(value("Part", seconds)); }
    int cam(double seconds) const
    {
        const int c = static_cast<int>(value("Cam", seconds));
        return c < 0 ? 0 : c > 15 ? 15 : c;
    }
    // Every frame time of the run, through the first frame past the end.
    static std::vector<double> frames()
    {
        std::vector<double> t;
        for (int n = 0;; ++n) {
            t.push_back(static_cast<double>(n) / Fps);
            if (t.back() > EndSeconds)
                return t;
        }
    }
    static bool barLineBetween(double a, double b)
    {
        return std::floor(a * RowsPerSecond / 32.0) != std::floor(b * RowsPerSecond / 32.0);
    }

    std::vector<Sync::Track> tracks_;
    std::vector<Quor::Local<Ostra::CameraSpline>> paths_;
};

TEST_F(Timeline, PartsPlayInOrderAndChangeOnTheirBarLines)
{
    // bars 1-12 part 0, 13-24 part 2, 25-38 part 1, 39 to the end part 3
    const struct {
        int firstRow;
        int part;
    } order[] = {{0, 0}, {384, 2}, {768, 1}, {1216, 3}};
    for (double t : frames()) {
        const double r = t * RowsPerSecond;
        int expected = 0;
        for (const auto& o : order)
            if (r >= o.firstRow)
                expected = o.part;
        ASSERT_EQ(part(t), expected) << "at " << t << " s";
        const float p = value("Part", t), c = value("Cam", t);
        ASSERT_EQ(p, std::floor(p)) << "Part is not a whole number at " << t << " s";
        ASSERT_EQ(c, std::floor(c)) << "Cam is not a whole number at " << t << " s";
        ASSERT_TRUE(c >= 0 && c <= 15) << t;
    }
}

// The part table's bars are the ones the "Part" track plays each part in; past the
// last bar the last part holds until the end.
TEST_F(Timeline, PartTableBarsMatchThePartTrack)
{
    int lastBar = 0, lastPart = -1;
    for (const Nimbra::PartInfo& info : Nimbra::PartTable) {
        ASSERT_LE(info.FirstBar, info.LastBar) << info.Name;
        if (info.LastBar > lastBar) {
            lastBar = info.LastBar;
            lastPart = info.Number;
        }
    }
    for (double t : frames()) {
        const int bar = static_cast<int>(std::floor(t * RowsPerSecond / 32.0)) + 1;
        int expected = bar > lastBar ? lastPart : -1;
        for (const Nimbra::PartInfo& info : Nimbra::PartTable)
            if (bar >= info.FirstBar && bar <= info.LastBar) {
                ASSERT_EQ(expected, -1) << "bar " << bar << " is in two rows of the part table";
                expected = info.Number;
            }
        ASSERT_NE(expected, -1) << "bar " << bar << " is in no row of the part table";
        ASSERT_EQ(part(t), expected) << "at " << t << " s, bar " << bar;
    }
}

TEST_F(Timeline, GlowAndParticleTracksStayInTheirSafeRanges)
{
    for (double t : frames()) {
        const int p = part(t);
        const float gamma = value("Gamma", t);
        EXPECT_TRUE(gamma >= 1.5f && gamma <= 3.0f) << "Gamma " << gamma << " at " << t << " s";
        if (p == 0) {
            ASSERT_GT(value("Shockwave", t), 0.0f) << "particles frozen at " << t << " s";
        }
        if (p == 2) {
            const float open = value("MechOpenAmt", t);
            ASSERT_TRUE(open >= 0.0f && open <= 1.0f) << t;
        }
        ASSERT_GE(value("Black", t), 0.0f) << t;
        ASSERT_LE(value("Black", t), 1.0f) << t;
        ASSERT_GE(value("White", t), 0.0f) << t;
        ASSERT_LE(value("White", t), 1.0f) << t;
        ASSERT_GE(value("Camshake", t), 0.0f) << t;
    }
    // The makers' logo (drawn from 46 s) is inside the egg: the egg is opening by then.
    EXPECT_EQ(part(46.0), 2);
    EXPECT_GT(value("MechOpenAmt", 47.0), 0.2f);
    // The stream of cubes is shown in the machine part.
    EXPECT_LT(value("MechCubeSplinePos", 50.0), 0.9f);
}

TEST_F(Timeline, FadesInOverTheFirstBarAndOutOverTheLastTwo)
{
    const double bar = 32.0 / RowsPerSecond;
    EXPECT_FLOAT_EQ(value("Black", 0.0), 1.0f);
    EXPECT_FLOAT_EQ(value("Black", bar), 0.0f);
    EXPECT_GT(value("Black", 0.5 * bar), 0.2f);
    EXPECT_LT(value("Black", 0.5 * bar), 0.8f);
    for (double t = bar; t < 50 * bar; t += 0.25)
        ASSERT_FLOAT_EQ(value("Black", t), 0.0f) << t;
    EXPECT_GT(value("Black", 51.5 * bar), 0.0f);
    EXPECT_LT(value("Black", 51.5 * bar), 1.0f);
    EXPECT_FLOAT_EQ(value("Black", 52 * bar), 1.0f);
    EXPECT_FLOAT_EQ(value("Black", EndSeconds), 1.0f);
}

TEST_F(Timeline, CamerasCutOnlyOnBarLinesAndKeepTheirAnglesNonNegative)
{
    for (int i = 0; i < 16; ++i) {
        const auto& path = *paths_[i];
        for (int k = 0; k < path.GetKeyCount(); ++k) {
            const auto& key = path.GetKey(k).Value;
            for (const Ostra::CamValue* v : {&key.Arrival, &key.Departure}) {
                EXPECT_GE(v->Rotation.x, 0.0f) << "path " << i << " key " << k;
                EXPECT_GE(v->Rotation.y, 0.0f) << "path " << i << " key " << k;
                EXPECT_TRUE(v->Fov > 10.0f && v->Fov < 100.0f) << "path " << i << " key " << k;
            }
        }
    }

    // Sampled like the frame loop: "Cam" picks the path, sampled at music seconds.
    std::vector<Ostra::CamValue> cams;
    const std::vector<double> times = frames();
    for (double t : times) {
        Ostra::CameraSpline& path = *paths_[cam(t)];
        ASSERT_GT(path.GetKeyCount(), 0) << "path " << cam(t) << " selected at " << t << " s is empty";
        cams.push_back(path.SampleValue(t));
    }
    int cuts = 0;
    for (size_t n = 1; n < times.size(); ++n) {
        const Ostra::CamValue &a = cams[n - 1], &b = cams[n];
        const float move = Quor::Length(b.Position - a.Position);
        const float turn = std::max(std::fabs(b.Rotation.x - a.Rotation.x), std::fabs(b.Rotation.y - a.Rotation.y));
        // Cameras fly at most a few hundred units per second (the arena is 2000 wide).
        if (move > 25.0f || turn > 6.0f) {
            ++cuts;
            EXPECT_TRUE(barLineBetween(times[n - 1], times[n]))
                << "camera jumps by " << move << " units, " << turn << " degrees between " << times[n - 1] << " and "
                << times[n] << " s";
        }
    }
    EXPECT_GE(cuts, 12); // a few shots per part
}

TEST_F(Timeline, StrikesFlashAndTheCreditsRollThroughTheView)
{
    // White flashes only in the storm and on the arena's first beat.
    for (double t : frames()) {
        if (value("White", t) > 0.0f) {
            ASSERT_TRUE(part(t) == 3 || (part(t) == 1 && t < 83.0)) << t;
        }
    }
    // The lightning sweeps run in the storm.
    EXPECT_NE(value("V0", 140.0), 0.0f);
    EXPECT_NE(value("V1", 140.0), 0.0f);
    // The credits rise from below eye level to above it from bar 44 on.
    const double bar44 = 43 * 32.0 / RowsPerSecond;
    EXPECT_LT(value("scroller", bar44), 0.0f);
    EXPECT_GT(value("scroller", 176.0), 400.0f);
    for (double t = bar44; t < EndSeconds; t += 0.5)
        ASSERT_GE(value("scroller", t + 0.5), value("scroller", t)) << t;
}

// A text model as the production draws it: its box and the outward normal of its
// reading face in model space, and its world transform at a music time.
struct TextModel {
    const char* name;
    int part;
    double from; // drawn from this music time on
    Quor::Vector3 boxMin, boxMax;
    Quor::Vector3 front;
    Quor::Matrix4 (*world)(double seconds);
};

// The models' sizes are those the scene descriptions give (content/scenes/README.md),
// rounded up; their transforms are the effects'.
const TextModel TextModels[] = {
    {"infotext.dae (title)", 0, 0.0, Quor::Vector3(-18.0f, -372.0f, 2780.0f), Quor::Vector3(18.0f, 372.0f, 3020.0f),
     Quor::Vector3(-1.0f, 0.0f, 0.0f),
     [](double t) {
         return Quor::Matrix4::RotationZ(static_cast<float>(0.4 * t)) *
                Quor::Matrix4::Translation(1000.0f, 0.0f, 0.0f) * Quor::Matrix4::Scaling(0.025f, 0.025f, 0.025f);
     }},
    {"logo.dae", 2, 0.0, Quor::Vector3(-2.0f, -36.0f, -6.0f), Quor::Vector3(2.0f, 36.0f, 6.0f),
     Quor::Vector3(-1.0f, 0.0f, 0.0f), [](double) { return Quor::Matrix4::Translation(0.0f, 0.0f, 100.0f); }},
    {"vessir.dae", 2, 46.0, Quor::Vector3(-2.0f, -27.0f, -8.0f), Quor::Vector3(2.0f, 27.0f, 8.0f),
     Quor::Vector3(-1.0f, 0.0f, 0.0f),
     [](double) { return Quor::Matrix4::Translation(0.0f, 0.0f, -35.0f) * Quor::Matrix4::Scaling(0.2f, 0.2f, 0.2f); }},
};

// The credits: half a turn about z, then (300, 1500, scroller), then scale 0.4.
const Quor::Vector3 CreditsBoxMin(-245.0f, -8.0f, -640.0f), CreditsBoxMax(245.0f, 8.0f, 60.0f);
const Quor::Vector3 CreditsFront(0.0f, 1.0f, 0.0f);
Quor::Matrix4 creditsWorld(float scroller)
{
    return Quor::Matrix4::RotationZ(3.141592f) * Quor::Matrix4::Translation(300.0f, 1500.0f, scroller) *
           Quor::Matrix4::Scaling(0.4f, 0.4f, 0.4f);
}

// True when some of the box is inside the view: the corners in front of the eye,
// projected, overlap the picture.
bool boxOnScreen(const Quor::Matrix4& world, const Quor::Matrix4& viewProj, Quor::Vector3 lo, Quor::Vector3 hi)
{
    float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
    int ahead = 0, behind = 0;
    for (int k = 0; k < 8; ++k) {
        const Quor::Vector3 corner(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
        const Quor::Vector4 clip = (world * viewProj).Transform(Quor::Vector4(corner.x, corner.y, corner.z, 1.0f));
        if (clip.w <= 1.0f) {
            ++behind;
            continue;
        }
        ++ahead;
        x0 = std::min(x0, clip.x / clip.w), x1 = std::max(x1, clip.x / clip.w);
        y0 = std::min(y0, clip.y / clip.w), y1 = std::max(y1, clip.y / clip.w);
    }
    if (ahead == 0)
        return false;
    if (behind > 0) // the box reaches past the eye: treat it as filling its side
        return true;
    return x1 > -1.0f && x0 < 1.0f && y1 > -1.0f && y0 < 1.0f;
}

TEST_F(Timeline, NoTextIsEverSeenFromBehind)
{
    // Every frame as the frame loop draws it: the path "Cam" selects, sampled at the
    // music time, with the shake of "Camshake" on top. Whenever a text model of the
    // part is on screen, the eye must be on its reading side, clear of edge-on.
    const float MinFacing = 0.1f; // cosine between the face's normal and the eye
    int checked = 0;
    for (double t : frames()) {
        if (t >= EndSeconds)
            break;
        const Ostra::CamValue v = paths_[cam(t)]->SampleValue(t);
        const float shake = value("Camshake", t);
        Ostra::CameraState state;
        state.Fov = v.Fov;
        state.Rotation = v.Rotation;
        state.Aspect = 1.7777778f;
        state.Near = 1.0f;
        state.Far = 10000.0f;
        state.Position = v.Position + Quor::Vector3(shake * static_cast<float>(std::sin(15.0 * t)),
                                                    shake * static_cast<float>(std::sin(13.93 * t)),
                                                    shake * static_cast<float>(std::sin(14.86 * t)));
        const Quor::Matrix4 viewProj = Ostra::CameraViewProj(state);
        auto check = [&](const char* name, const Quor::Matrix4& world, Quor::Vector3 lo, Quor::Vector3 hi,
                         Quor::Vector3 front) {
            if (!boxOnScreen(world, viewProj, lo, hi))
                return;
            ++checked;
            const Quor::Vector3 centre = world.TransformPoint((lo + hi) * 0.5f);
            const Quor::Vector3 normal = Quor::Normalize(world.TransformVector(front));
            const float facing = Quor::Dot(Quor::Normalize(state.Position - centre), normal);
            EXPECT_GT(facing, MinFacing) << name << " seen from behind or edge-on at " << t << " s (path " << cam(t)
                                         << ", facing " << facing << ")";
        };
        const int p = part(t);
        for (const TextModel& m : TextModels)
            if (m.part == p && t >= m.from)
                check(m.name, m.world(t), m.boxMin, m.boxMax, m.front);
        if (p == 3)
            check("endcred.DAE", creditsWorld(value("scroller", t)), CreditsBoxMin, CreditsBoxMax, CreditsFront);
        if (HasFailure())
            return; // one frame's report is enough to find the shot
    }
    EXPECT_GT(checked, 60 * 60); // the texts are on screen for minutes
}

} // namespace
