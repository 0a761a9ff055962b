/*
 * Checks the camera path from key storage and file loading through sampling to the global camera
 * and its matrices. The helpers build camera values and file images in memory; images go through a
 * real file so that the engine's own reader is exercised. A key holds an arrival value, seen at
 * the key's own time, and a departure value, from which the following segment starts. The matrix
 * tests use hand-worked vectors and matrices, which also pin down axis directions and row order.
 */
#include "ostra/globals.h"
#include "ostra/sync/camera.h"
#include "quor/file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using Ostra::CameraSpline;
using Ostra::CamKey;
using Ostra::CamValue;
using Quor::Vector3;

namespace {
// Rotation is packed as yaw, pitch, roll in degrees; the default field of view of 45 equals the
// one an empty path returns.
CamValue Cam(float x, float y = 0, float z = 0, float yaw = 0, float pitch = 0, float roll = 0, float fov = 45)
{
    return CamValue{Vector3(x, y, z), Vector3(yaw, pitch, roll), fov};
}

struct FileKey {
    double time;
    int8_t type;
    CamValue arrival;
    CamValue departure;
};

// Builds a file image: 7 magic bytes, a 4-byte count, then 65 bytes per key (8 for the time, 1 for
// the type, 28 for each of the two values). The count is passed separately from the keys so that
// tests can make the two disagree.
std::vector<unsigned char> DemoCamBytes(const std::vector<FileKey>& keys, int32_t count)
{
    std::vector<unsigned char> out = {'D', 'E', 'M', 'O', 'C', 'A', 'M'};
    auto raw = [&](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        out.insert(out.end(), b, b + n);
    };
    auto value = [&](const CamValue& v) {
        const float f[7] = {v.Position.x, v.Position.y, v.Position.z, v.Rotation.x, v.Rotation.y, v.Rotation.z, v.Fov};
        raw(f, sizeof f);
    };
    raw(&count, 4);
    for (const FileKey& k : keys) {
        // Fields are written one by one, because copying the struct whole would add its padding to
        // the file.
        raw(&k.time, 8);
        raw(&k.type, 1);
        value(k.arrival);
        value(k.departure);
    }
    return out;
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file name of the running test's own: tests may run in parallel.
std::string CameraFileName()
{
    return std::string("sync_camera_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".democam";
}

// Loads a path from bytes through a file, returning the exception message if one was raised.
std::string LoadFromBytes(CameraSpline& path, const std::vector<unsigned char>& bytes)
{
    const std::string file = CameraFileName();
    WriteBytes(file, bytes);
    try {
        // Opened inside the try block, so a failure to open is returned as a message too.
        Quor::Local<Quor::File> f(new Quor::File(Quor::NarrowString(file.c_str()), Quor::FileModeRead));
        Quor::Local<Quor::BinaryReader> reader(new Quor::BinaryReader(f.Get()));
        path.Load(*reader);
    } catch (const Quor::Exception& e) {
        return Quor::NarrowString(e.GetMessage()).GetData();
    }
    return "";
}

void ExpectVector(const Vector3& v, float x, float y, float z, float eps = 1e-5f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// The parameter is a reference to an array of exactly 16 floats, so a table of another size does
// not compile.
void ExpectMatrix(const Quor::Matrix4t<float>& m, const float (&expected)[16], float eps = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], eps) << "element " << i;
}

CamKey Key(const CamValue& arrival, const CamValue& departure, int type)
{
    return CamKey{arrival, departure, type};
}
} // namespace

// Times before the first key or after the last hold the end keys' values: -3 gives 0 and 20 gives
// 10.
TEST(CameraSpline, LinearSegmentAndClampedEnds)
{
    Quor::Local<CameraSpline> path(new CameraSpline());
    path->AddKey(0.0, Key(Cam(0), Cam(0), Ostra::CamLinear));
    path->AddKey(10.0, Key(Cam(10), Cam(10), Ostra::CamLinear));
    EXPECT_FLOAT_EQ(path->SampleValue(2.5).Position.x, 2.5f);
    EXPECT_FLOAT_EQ(path->SampleValue(10.0).Position.x, 10.0f);
    EXPECT_FLOAT_EQ(path->SampleValue(20.0).Position.x, 10.0f);
    EXPECT_FLOAT_EQ(path->SampleValue(-3.0).Position.x, 0.0f);
    EXPECT_FLOAT_EQ(path->SampleValue(7.5).Position.x, 7.5f); // a search backwards from the cursor
}

// The keys are added latest first and must still be sampled in time order. At exactly 5.0 the
// arrival 1 is seen, just after it the departure 7, which holds until the arrival 20 at 9.0.
TEST(CameraSpline, CutJumpsFromArrivalToDeparture)
{
    Quor::Local<CameraSpline> path(new CameraSpline());
    path->AddKey(9.0, Key(Cam(20), Cam(20), Ostra::CamHold));
    path->AddKey(5.0, Key(Cam(1), Cam(7), Ostra::CamHold));
    EXPECT_FLOAT_EQ(path->SampleValue(5.0).Position.x, 1.0f);
    EXPECT_FLOAT_EQ(path->SampleValue(5.001).Position.x, 7.0f);
    EXPECT_FLOAT_EQ(path->SampleValue(8.999).Position.x, 7.0f);
    EXPECT_FLOAT_EQ(path->SampleValue(9.0).Position.x, 20.0f);
}

// Without keys the result is a zero position and rotation with field of view 45. With one key the
// arrival value is used at every time tried, even after the key, so the departure's 9 must not
// appear.
TEST(CameraSpline, OneKeyAndNoKeys)
{
    Quor::Local<CameraSpline> path(new CameraSpline());
    const CamValue empty = path->SampleValue(3.0);
    ExpectVector(empty.Position, 0, 0, 0);
    ExpectVector(empty.Rotation, 0, 0, 0);
    EXPECT_EQ(empty.Fov, 45.0f);
    path->AddKey(4.0, Key(Cam(1, 2, 3, 10, 20, 30, 60), Cam(9, 9, 9), Ostra::CamLinear));
    for (double t : {-100.0, 0.0, 4.0, 4.5, 1000.0}) {
        const CamValue v = path->SampleValue(t);
        ExpectVector(v.Position, 1, 2, 3);
        ExpectVector(v.Rotation, 10, 20, 30);
        EXPECT_EQ(v.Fov, 60.0f) << t;
    }
}

// Samples the same segment with each interpolation type, then with types that have no rule. The
// values -50, 100, -70 and -90 sit on the sides of the keys that the segment must not use, so
// picking the wrong side gives a clearly wrong number.
TEST(CameraSpline, InterpolationTypes)
{
    // Key 1's segment at a quarter: P0 = 1 (key 0 departure), P1 = 2 (key 1 departure),
    // P2 = 4 (key 2 arrival), P3 = 8 (key 3 arrival); each component j adds 10 j.
    auto value = [](float x) { return Cam(x, x + 10, x + 20, x + 30, x + 40, x + 50, x + 60); };
    struct Case {
        int type;
        // Worked at t = 0.25 between 2 and 4: smooth is 2 + 2 * (1 - cos 45°) / 2, ease-in is 2 +
        // 2 * 0.0625, and Catmull-Rom is half of 4 + 0.75 + 0 + 0.015625. The cubic is 5t³ - 6t² +
        // 3t + 2, from coefficients 8 - 4 - 1 + 2 = 5, 1 - 2 - 5 = -6 and 4 - 1 = 3.
        float expected;
    } cases[] = {
        {Ostra::CamHold, 2.0f},         {Ostra::CamLinear, 2.5f},
        {Ostra::CamSmooth, 2.2928932f}, {Ostra::CamCatmullRom, 2.3828125f},
        {Ostra::CamCubic, 2.453125f},   {Ostra::CamEaseIn, 2.125f},
    };
    for (const Case& c : cases) {
        Quor::Local<CameraSpline> path(new CameraSpline());
        path->AddKey(0.0, Key(value(-50), value(1), Ostra::CamLinear));
        path->AddKey(1.0, Key(value(100), value(2), c.type));
        path->AddKey(2.0, Key(value(4), value(-70), Ostra::CamLinear));
        path->AddKey(3.0, Key(value(8), value(-90), Ostra::CamLinear));
        const CamValue v = path->SampleValue(1.25);
        const float got[7] = {v.Position.x, v.Position.y, v.Position.z, v.Rotation.x,
                              v.Rotation.y, v.Rotation.z, v.Fov};
        // The offset of 10 per component shows that all seven are interpolated and none is swapped
        // with another.
        for (int j = 0; j < 7; ++j)
            EXPECT_NEAR(got[j], c.expected + 10.0f * j, 1e-4f) << "type " << c.type << " component " << j;
        EXPECT_FLOAT_EQ(path->SampleValue(1.0).Position.x, 100.0f) << "arrival at the key's time";
    }
    // An unknown type gives the empty value inside the segment, but the arrival at the key's own
    // time does not depend on the type.
    for (int type : {6, -1, 100}) {
        Quor::Local<CameraSpline> path(new CameraSpline());
        path->AddKey(0.0, Key(Cam(5), Cam(5), type));
        path->AddKey(1.0, Key(Cam(6), Cam(6), Ostra::CamLinear));
        const CamValue v = path->SampleValue(0.5);
        ExpectVector(v.Position, 0, 0, 0);
        EXPECT_EQ(v.Fov, 45.0f);
        EXPECT_FLOAT_EQ(path->SampleValue(0.0).Position.x, 5.0f);
    }
}

// A key added at an existing time goes after the ones already there, and sampling that time
// returns the last of them. The key at 1.0, added last, still moves to the front.
TEST(CameraSpline, SampleRaisesAndEqualTimesKeepFileOrder)
{
    Quor::Local<CameraSpline> path(new CameraSpline());
    path->AddKey(5.0, Key(Cam(1), Cam(1), Ostra::CamHold));
    path->AddKey(5.0, Key(Cam(2), Cam(2), Ostra::CamHold));
    path->AddKey(1.0, Key(Cam(0), Cam(0), Ostra::CamHold));
    ASSERT_EQ(path->GetKeyCount(), 3);
    EXPECT_EQ(path->GetKey(1).Value.Arrival.Position.x, 1.0f);
    EXPECT_EQ(path->GetKey(2).Value.Arrival.Position.x, 2.0f);
    EXPECT_EQ(path->SampleValue(5.0).Position.x, 2.0f);
    try {
        // Sampling through this method is refused with an exception that names both the
        // replacement and the function that raised it.
        path->Sample(1.0);
        FAIL() << "Sample did not raise";
    } catch (const Quor::Exception& e) {
        EXPECT_STREQ(Quor::NarrowString(e.GetMessage()).GetData(), "Use SampleValue");
        EXPECT_STREQ(Quor::NarrowString(e.GetFunction()).GetData(), "Ostra::CameraSpline::Sample");
    }
}

TEST(CameraSpline, LoadReadsKeysInAnyOrder)
{
    Quor::Local<CameraSpline> path(new CameraSpline());
    path->AddKey(99.0, Key(Cam(99), Cam(99), 0)); // replaced by the load
    // The two keys at time zero keep their file order, so the second one starts the segment and
    // the type -1 of the first has no effect at time 5.
    const std::vector<FileKey> keys = {
        {10.0, 1, Cam(10, 1, 2, 90, 5, 6, 50), Cam(10, 1, 2, 90, 5, 6, 50)},
        {0.0, -1, Cam(0, 0, 0, 0, 0, 0, 45), Cam(0, 0, 0, 0, 0, 0, 45)},
        {0.0, 1, Cam(0), Cam(3)},
    };
    EXPECT_EQ(LoadFromBytes(*path, DemoCamBytes(keys, 3)), "");
    ASSERT_EQ(path->GetKeyCount(), 3);
    EXPECT_EQ(path->GetKey(0).Value.Interpolation, -1);
    EXPECT_EQ(path->GetKey(1).Value.Departure.Position.x, 3.0f);
    const CamValue v = path->SampleValue(5.0);
    // Halfway from the departure 3 to the arrival 10 is 6.5; yaw 0 to 90 gives 45 and field of
    // view 45 to 50 gives 47.5.
    ExpectVector(v.Position, 6.5f, 0.5f, 1.0f);
    ExpectVector(v.Rotation, 45.0f, 2.5f, 3.0f);
    EXPECT_FLOAT_EQ(v.Fov, 47.5f);

    // Keys in falling time order (once quadratic to load), equal times kept in file order.
    std::vector<FileKey> falling;
    for (int i = 0; i < 120000; ++i)
        falling.push_back({double((120000 - i) / 2), 1, Cam(float(i)), Cam(float(i))});
    EXPECT_EQ(LoadFromBytes(*path, DemoCamBytes(falling, 120000)), "");
    ASSERT_EQ(path->GetKeyCount(), 120000);
    for (int i = 1; i < 120000; ++i)
        ASSERT_TRUE(path->GetKey(i - 1).Time < path->GetKey(i).Time ||
                    path->GetKey(i - 1).Value.Arrival.Position.x < path->GetKey(i).Value.Arrival.Position.x)
            << i;
}

// A load that fails part way raises, but keeps the whole keys read before the fault, in order and
// ready to be sampled. The same path object is reused, so each count also shows that the previous
// keys were dropped.
TEST(CameraSpline, BadFilesRaiseAndKeepTheKeysRead)
{
    Quor::Local<CameraSpline> path(new CameraSpline());
    const FileKey k0 = {0.0, 1, Cam(0), Cam(0)}, k1 = {2.0, 1, Cam(2), Cam(2)};

    std::vector<unsigned char> wrong = DemoCamBytes({k0}, 1);
    wrong[0] = 'X';
    EXPECT_EQ(LoadFromBytes(*path, wrong), "Invalid DemoCam file");
    EXPECT_EQ(path->GetKeyCount(), 0);

    std::vector<unsigned char> cut = DemoCamBytes({k0, k1, k1}, 3);
    // Keeps the 11-byte header, two complete keys and 30 of the third key's 65 bytes.
    cut.resize(11 + 65 * 2 + 30);
    EXPECT_NE(LoadFromBytes(*path, cut), "");
    EXPECT_EQ(path->GetKeyCount(), 2);
    EXPECT_FLOAT_EQ(path->SampleValue(1.0).Position.x, 1.0f);

    // The largest 32-bit count with data for two keys: the load has to stop where the data ends.
    EXPECT_NE(LoadFromBytes(*path, DemoCamBytes({k0, k1}, 0x7FFFFFFF)), "");
    EXPECT_EQ(path->GetKeyCount(), 2);

    // A NaN compares false with every number, so it has no place in a time order and the key is
    // rejected. The two keys before it stay, sorted although they were stored latest first; the
    // valid key after it is not read.
    const FileKey notANumber = {std::nan(""), 1, Cam(5), Cam(5)};
    EXPECT_EQ(LoadFromBytes(*path, DemoCamBytes({k1, k0, notANumber, k1}, 4)), "Invalid DemoCam file");
    EXPECT_EQ(path->GetKeyCount(), 2);
    EXPECT_FLOAT_EQ(path->SampleValue(1.0).Position.x, 1.0f);

    // A negative count is accepted as a file without keys, and it still clears the earlier ones.
    EXPECT_EQ(LoadFromBytes(*path, DemoCamBytes({k0}, -5)), "");
    EXPECT_EQ(path->GetKeyCount(), 0);
    EXPECT_NE(LoadFromBytes(*path, {'D', 'E', 'M'}), "");

    try {
        // This call leaves the wrong bytes on disk and returns the message alone; the file is then
        // loaded again directly, to look at the function name in the exception.
        LoadFromBytes(*path, wrong);
        Quor::Local<Quor::File> f(new Quor::File(Quor::NarrowString(CameraFileName().c_str()), Quor::FileModeRead));
        Quor::Local<Quor::BinaryReader> reader(new Quor::BinaryReader(f.Get()));
        path->Load(*reader);
        FAIL() << "a wrong magic did not raise";
    } catch (const Quor::Exception& e) {
        EXPECT_STREQ(Quor::NarrowString(e.GetFunction()).GetData(), "Ostra::CameraSpline::Load");
    }
}

// Loads the whole set of numbered path files from a folder of its own, some of them damaged, and
// then drives the global camera from it. A bad file must affect its own path and leave the others
// loaded.
TEST(CameraPaths, LoadingAndUpdateWithClampedIndices)
{
    const auto oldDir = std::filesystem::current_path();
    // Made absolute before the working folder changes, which the loader's relative file names
    // require.
    const auto dir = std::filesystem::absolute("sync_camera_paths");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "syncdata");
    std::filesystem::current_path(dir);
    for (int i = 0; i < Ostra::CameraPathCount; ++i)
        WriteBytes("syncdata/" + std::to_string(i) + ".democam",
                   DemoCamBytes({{0.0, 0, Cam(float(i), 0, 0, 0, 0, 0, 30), Cam(float(i))}}, 1));
    WriteBytes("syncdata/3.democam", {'D', 'E', 'M', 'O'}); // shorter than the magic
    WriteBytes("syncdata/4.democam", {'N', 'O', 'T', 'A', 'C', 'A', 'M', 0, 0, 0, 0});
    std::filesystem::remove("syncdata/5.democam"); // missing
    std::vector<unsigned char> cut = DemoCamBytes({{0.0, 1, Cam(60), Cam(60)}, {1.0, 0, Cam(61), Cam(61)}}, 2);
    // One byte short, so key 1 is incomplete and key 0 alone remains.
    cut.resize(cut.size() - 1);
    WriteBytes("syncdata/6.democam", cut); // truncated in key 1

    // The loader fills existing path objects, so one is created for each slot here and released at
    // the end of the test.
    for (auto& p : Ostra::CameraPaths)
        p = new CameraSpline();
    Ostra::LoadCameraPaths();
    std::filesystem::current_path(oldDir);

    EXPECT_EQ(Ostra::CameraPaths[0]->GetKeyCount(), 1);
    EXPECT_EQ(Ostra::CameraPaths[3]->GetKeyCount(), 0);
    EXPECT_EQ(Ostra::CameraPaths[4]->GetKeyCount(), 0);
    EXPECT_EQ(Ostra::CameraPaths[5]->GetKeyCount(), 0);
    EXPECT_EQ(Ostra::CameraPaths[6]->GetKeyCount(), 1);
    EXPECT_EQ(Ostra::CameraPaths[7]->GetKeyCount(), 1);

    struct Case {
        int index;
        float x;
        float fov;
    } cases[] = {{2, 2, 30}, {20, 15, 30}, {-4, 0, 30}, {15, 15, 30}, {3, 0, 45}, {5, 0, 45}, {6, 60, 45}};
    for (const Case& c : cases) {
        // Values no path produces, so a field the update failed to write would show.
        Ostra::Camera.Position = Vector3(-1, -1, -1);
        Ostra::Camera.Rotation = Vector3(-1, -1, -1);
        Ostra::UpdateCamera(c.index, 0.0);
        EXPECT_EQ(Ostra::Camera.Position.x, c.x) << c.index;
        EXPECT_EQ(Ostra::Camera.Position.y, 0.0f) << c.index;
        EXPECT_EQ(Ostra::Camera.Rotation.x, 0.0f) << c.index;
        EXPECT_EQ(Ostra::Camera.Fov, c.fov) << c.index;
    }
    EXPECT_FLOAT_EQ(Ostra::Camera.Aspect, 1.7777778f); // untouched by the update
    for (auto& p : Ostra::CameraPaths) {
        p->Release();
        p = nullptr;
    }
}

// Position, rotation and field of view are left out because the path test above changes them in
// the same process.
TEST(CameraMatrices, GlobalsStartWithTheDefaultCamera)
{
    const Ostra::CameraState& c = Ostra::Camera;
    EXPECT_EQ(Ostra::ScreenSize.x, 1280);
    EXPECT_EQ(Ostra::ScreenSize.y, 720);
    EXPECT_EQ(c.Far, 10000.0f);
    EXPECT_EQ(c.Near, 1.0f);
    EXPECT_EQ(c.Aspect, 1.7777778f);
}

// Yaw 0 looks along +x and a positive yaw turns towards -y; a positive pitch looks up. Negative
// yaw and pitch act as twice their value, while 270 and 315 are used as given and a roll of -90
// stays -90.
TEST(CameraMatrices, ForwardAndUpVectors)
{
    const float c20 = std::cos(20.0f * 3.1415927f / 180), s20 = std::sin(20.0f * 3.1415927f / 180);
    const float c10 = std::cos(10.0f * 3.1415927f / 180), s10 = std::sin(10.0f * 3.1415927f / 180);
    const float h = std::sqrt(0.5f);
    struct Case {
        float yaw, pitch, roll;
        Vector3 forward, up;
    } cases[] = {
        {0, 0, 0, {1, 0, 0}, {0, 0, 1}},        {90, 0, 0, {0, -1, 0}, {0, 0, 1}},  {180, 0, 0, {-1, 0, 0}, {0, 0, 1}},
        {270, 0, 0, {0, 1, 0}, {0, 0, 1}},      {-90, 0, 0, {-1, 0, 0}, {0, 0, 1}}, // used as -180
        {-10, 0, 0, {c20, s20, 0}, {0, 0, 1}},                                      // used as -20
        {370, 0, 0, {c10, -s10, 0}, {0, 0, 1}}, {0, 45, 0, {h, 0, h}, {-h, 0, h}},  {0, 315, 0, {h, 0, -h}, {h, 0, h}},
        {0, -45, 0, {0, 0, -1}, {1, 0, 0}}, // used as -90: straight down
        {0, 0, 90, {1, 0, 0}, {0, 1, 0}},       {0, 0, -90, {1, 0, 0}, {0, -1, 0}}, {90, 0, 90, {0, -1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        Ostra::CameraState cam = Ostra::Camera;
        cam.Rotation = Vector3(c.yaw, c.pitch, c.roll);
        SCOPED_TRACE(::testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch << " roll " << c.roll);
        ExpectVector(Ostra::CameraForward(cam), c.forward.x, c.forward.y, c.forward.z);
        ExpectVector(Ostra::CameraUp(cam), c.up.x, c.up.y, c.up.z);
    }
}

// A positive angle turns +x towards -y around +z, the opposite of the right-hand rule. The axis of
// length 5 must not scale the result, so it is normalised first.
TEST(CameraMatrices, RotateAroundAxisKeepsLength)
{
    ExpectVector(Ostra::RotateAroundAxis(Vector3(2, 0, 0), Vector3(0, 0, 5), 3.1415927f / 2), 0, -2, 0);
    ExpectVector(Ostra::RotateAroundAxis(Vector3(0, 3, 0), Vector3(1, 0, 0), 3.1415927f / 2), 0, 0, -3);
    ExpectVector(Ostra::RotateAroundAxis(Vector3(1, 1, 0), Vector3(0, 0, 1), 3.1415927f), -1, -1, 0);
}

TEST(CameraMatrices, LookAtAndPerspective)
{
    // The axes are z = (1, 0, 0), x = up x z = (0, 1, 0) and y = z x x = (0, 0, 1), stored as
    // columns. The last row holds the eye's negated projections on them: -2, -3 and 5.
    const float lookAt[16] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2, -3, 5, 1};
    ExpectMatrix(Ostra::LookAt(Vector3(-5, 2, 3), Vector3(10, 2, 3), Vector3(0, 0, 1)), lookAt);
    // Looking along -y from (0, 10, 0): x = up x z = (1, 0, 0), y = z x x = (0, 0, 1).
    const float lookDown[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 10, 1};
    ExpectMatrix(Ostra::LookAt(Vector3(0, 10, 0), Vector3(0, 0, 0), Vector3(0, 0, 1)), lookDown);

    // For a 90 degree view the y scale is 1 and the x scale 1 / 2 for the aspect. Depth uses 101 /
    // 100 = 1.01, so distance 1 maps to 0 and distance 101 to 1 after the division by w.
    const float proj[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0};
    ExpectMatrix(Ostra::Perspective(3.1415927f / 2, 2.0f, 1.0f, 101.0f), proj);
}

TEST(CameraMatrices, ViewProjectionPutsTheLookedAtPointInTheCentre)
{
    Ostra::CameraState cam = Ostra::Camera;
    cam.Position = Vector3(100, 50, 20);
    cam.Rotation = Vector3(270, 0, 0); // looking along +y
    cam.Fov = 60;
    const Quor::Matrix4t<float> vp = Ostra::CameraViewProj(cam);
    const Quor::Matrix4t<float> expect = Ostra::CameraView(cam) * Ostra::CameraProjection(cam);
    // Compared exactly, which fixes the order as view first, then projection.
    EXPECT_TRUE(vp == expect);
    // Multiplies a row vector with w = 1 by the matrix, matching the translation in the last row.
    auto project = [&](const Vector3& p) {
        float out[4];
        for (int c = 0; c < 4; ++c)
            out[c] = p.x * vp(0, c) + p.y * vp(1, c) + p.z * vp(2, c) + vp(3, c);
        return Quor::Vector4(out[0], out[1], out[2], out[3]);
    };
    const Quor::Vector4 centre = project(Vector3(100, 150, 20));
    EXPECT_NEAR(centre.x / centre.w, 0, 1e-5f);
    EXPECT_NEAR(centre.y / centre.w, 0, 1e-5f);
    // w is the distance along the view direction, 150 - 50 = 100.
    EXPECT_NEAR(centre.w, 100, 1e-3f);
    // World +z is screen up, world -x is screen right when looking along +y.
    const Quor::Vector4 up = project(Vector3(100, 150, 40));
    // 20 units up at distance 100 gives 0.2 / tan 30° = 0.35, well above the limit.
    EXPECT_GT(up.y / up.w, 0.1f);
    const Quor::Vector4 right = project(Vector3(80, 150, 20));
    EXPECT_GT(right.x / right.w, 0.1f);
    const Quor::Vector4 nearPoint = project(Vector3(100, 51, 20));
    // The point lies 1 unit ahead of the camera, on the near plane, where depth is 0.
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0, 1e-4f);
}
