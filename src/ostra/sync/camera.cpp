/*
 * Reads keyframed camera paths, samples one of them into the global camera, and derives direction
 * vectors and matrices from a camera. LoadCameraPaths fills path objects that must already exist;
 * UpdateCamera then evaluates one at a music time and writes the result into Camera. The matrix
 * functions work from the camera they are given, and the overloads without a parameter pass in
 * Camera, so they show the previous sample if called before UpdateCamera. The sign conventions of
 * RotateAroundAxis, LookAt and Perspective depend on one another and must change together.
 */
#include "ostra/sync/camera.h"

#include "ostra/sync/syncdevice.h"
#include "quor/file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Ostra {

namespace {

constexpr float kPi = 3.1415927f;

// Yaw and pitch: fmod by 360, and a negative angle is used as angle + fmod(angle, 360).
float prepareAngle(float angle)
{
    float a = static_cast<float>(std::fmod(static_cast<double>(angle), 360.0));
    if (angle < 0.0f)
        a = angle + a;
    return a;
}

float toRadians(float degrees)
{
    return degrees * kPi / 180.0f;
}

// The seven components of a camera value, for component-wise interpolation.
struct Components {
    float c[7];
};

Components toComponents(const CamValue& v)
{
    return Components{{v.Position.x, v.Position.y, v.Position.z, v.Rotation.x, v.Rotation.y, v.Rotation.z, v.Fov}};
}

CamValue fromComponents(const Components& k)
{
    return CamValue{Quor::Vector3(k.c[0], k.c[1], k.c[2]), Quor::Vector3(k.c[3], k.c[4], k.c[5]), k.c[6]};
}

CamValue readCamValue(Quor::BinaryReader& reader)
{
    // The order of these reads is the order of the floats in the file.
    CamValue v;
    v.Position.x = reader.ReadFloat();
    v.Position.y = reader.ReadFloat();
    v.Position.z = reader.ReadFloat();
    v.Rotation.x = reader.ReadFloat();
    v.Rotation.y = reader.ReadFloat();
    v.Rotation.z = reader.ReadFloat();
    v.Fov = reader.ReadFloat();
    return v;
}

// Forward vector f (not normalised) and side vector of a camera's yaw and pitch.
void forwardAndSide(const CameraState& camera, Quor::Vector3& f, Quor::Vector3& side)
{
    // With both angles 0, f is +x and side is -y. Side turns with yaw alone, so it stays
    // horizontal at any pitch.
    const float yaw = prepareAngle(camera.Rotation.x);
    const float pitch = prepareAngle(camera.Rotation.y);
    const Quor::Vector3 x(1.0f, 0.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
    f = RotateAroundAxis(x, z, toRadians(yaw));
    side = RotateAroundAxis(x, z, toRadians(yaw + 90.0f));
    // The minus makes a positive pitch look up: at yaw 0, a pitch of 90 takes f from +x to +z.
    f = RotateAroundAxis(f, side, -toRadians(pitch));
}

} // namespace

void CameraSpline::Load(Quor::BinaryReader& reader)
{
    char magic[7];
    reader.ReadBytes(magic, 7);
    if (std::memcmp(magic, "DEMOCAM", 7) != 0)
        QUOR_THROW_IN("Ostra::CameraSpline::Load", Quor::Exception, "Invalid DemoCam file");
    // Cleared only once the magic has matched, so a file of another kind leaves the present keys
    // alone.
    ClearKeys();
    // Each key follows every key with an equal or earlier time. The keys are read
    // first, sorted once (stable, so equal times keep the file order) and then
    // appended, which gives that order without inserting into the front of a long
    // path. A short read or a time that is not a number ends the file: the keys
    // read before it stay in the path.
    std::vector<Key> keys;
    auto keep = [&] {
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.Time < b.Time; });
        for (const Key& k : keys)
            AddKey(k.Time, k.Value);
    };
    try {
        const int32_t count = reader.ReadInt32();
        // A count larger than the file ends at the first short read.
        for (int32_t i = 0; i < count; ++i) {
            // Pushed only when completely read, so a key cut off by the end of the file is dropped
            // whole.
            Key k;
            k.Time = reader.ReadDouble();
            // The byte is signed: 255 becomes -1, which SampleValue answers with the default
            // camera.
            k.Value.Interpolation = static_cast<int8_t>(reader.ReadUInt8());
            k.Value.Arrival = readCamValue(reader);
            k.Value.Departure = readCamValue(reader);
            // A NaN would break the strict ordering that stable_sort needs. The exception passes
            // through the handler below, which still keeps the earlier keys.
            if (std::isnan(k.Time))
                QUOR_THROW_IN("Ostra::CameraSpline::Load", Quor::Exception, "Invalid DemoCam file");
            keys.push_back(k);
        }
    } catch (...) {
        keep();
        throw;
    }
    keep();
}

CamKey CameraSpline::Sample(double)
{
    QUOR_THROW_IN("Ostra::CameraSpline::Sample", Quor::Exception, "Use SampleValue");
}

CamValue CameraSpline::SampleValue(double time)
{
    const int count = mKeys.Count();
    if (count == 0)
        return CamValue::Default();
    const int k = FindKey(time);
    // Neighbours past either end repeat the end key. On the last key next is therefore cur, their
    // times are equal, and t stays 0.
    auto clampIndex = [count](int i) { return i < 0 ? 0 : (i > count - 1 ? count - 1 : i); };
    const Key& cur = mKeys.Get(clampIndex(k));
    const Key& prev = mKeys.Get(clampIndex(k - 1));
    const Key& next = mKeys.Get(clampIndex(k + 1));
    const Key& after = mKeys.Get(clampIndex(k + 2));

    // Equal times leave t at 0 instead of dividing by zero. The subtractions are done in double
    // before narrowing, which keeps precision late in the music. Keys at 10 and 14 sampled at 11
    // give t = 0.25.
    float t = 0.0f;
    if (!(next.Time == cur.Time))
        t = static_cast<float>(time - cur.Time) / static_cast<float>(next.Time - cur.Time);
    if (!(t > 0.0f)) // also a time that does not compare
        return cur.Value.Arrival;
    if (t >= 1.0f)
        return next.Value.Departure;

    // The segment runs from cur's departure to next's arrival; the outer two points only shape the
    // curve. On the first segment p0 equals p1, and on the last p3 equals p2.
    const Components p0 = toComponents(prev.Value.Departure);
    const Components p1 = toComponents(cur.Value.Departure);
    const Components p2 = toComponents(next.Value.Arrival);
    const Components p3 = toComponents(after.Value.Arrival);
    const float t2 = t * t, t3 = t2 * t;
    Components r;
    // Angles are blended as plain numbers without wrapping: linear from 350 to 10 degrees passes
    // 180 halfway, not 0.
    for (int i = 0; i < 7; ++i) {
        const float a = p0.c[i], b = p1.c[i], c = p2.c[i], d = p3.c[i];
        switch (cur.Value.Interpolation) {
        case CamHold:
            r.c[i] = b;
            break;
        case CamLinear:
            r.c[i] = b + t * (c - b);
            break;
        case CamSmooth: {
            // u runs from 0 to 1 with zero slope at both ends; t = 0.25 gives about 0.146.
            const float u = 0.5f - 0.5f * std::cos(t * kPi);
            r.c[i] = b + u * (c - b);
            break;
        }
        case CamCatmullRom:
            r.c[i] = b + 0.5f * (t * (c - a) + t2 * (2.0f * a - 5.0f * b + 4.0f * c - d) +
                                 t3 * (d + 3.0f * b - 3.0f * c - a));
            break;
        case CamCubic: {
            const float l = (d - c) - (a - b);
            r.c[i] = b + t * (c - a) + t2 * ((a - b) - l) + t3 * l;
            break;
        }
        case CamEaseIn:
            r.c[i] = b + t2 * (c - b);
            break;
        default:
            return CamValue::Default();
        }
    }
    return fromComponents(r);
}

void LoadCameraPaths()
{
    for (int i = 0; i < CameraPathCount; ++i) {
        if (!CameraPaths[i])
            continue;
        char name[64];
        std::snprintf(name, sizeof name, "syncdata/%d.democam", i);
        // The try sits inside the loop so that one bad file does not stop the paths after it.
        try {
            Quor::Local<Quor::File> file(new Quor::File(Quor::NarrowString(name), Quor::FileModeRead));
            Quor::Local<Quor::BinaryReader> reader(new Quor::BinaryReader(file.Get()));
            CameraPaths[i]->Load(*reader);
        } catch (const Quor::Exception&) {
            // A missing or broken path stays empty (or keeps the keys read before the error).
        }
    }
}

void UpdateCamera(int index)
{
    UpdateCamera(index, Sync ? Sync->GetSeconds() : 0.0);
}

void UpdateCamera(int index, double seconds)
{
    if (index < 0)
        index = 0;
    if (index > CameraPathCount - 1)
        index = CameraPathCount - 1;
    CameraSpline* path = CameraPaths[index];
    const CamValue v = path && path->GetKeyCount() > 0 ? path->SampleValue(seconds) : CamValue::Default();
    // Only these three fields come from the path; Aspect, Near and Far keep their values.
    Camera.Position = v.Position;
    Camera.Rotation = v.Rotation;
    Camera.Fov = v.Fov;
}

Quor::Vector3 RotateAroundAxis(const Quor::Vector3& v, const Quor::Vector3& axis, float angle)
{
    // The signs of the s terms set the direction: a quarter turn about +z takes +x to -y, which is
    // what makes yaw 90 look along -y.
    const Quor::Vector3 n = Quor::Normalize(axis);
    const float x = n.x, y = n.y, z = n.z;
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    const float m = 1.0f - c;
    const Quor::Vector3 r((c + x * x * m) * v.x + (x * y * m + z * s) * v.y + (x * z * m - y * s) * v.z,
                          (x * y * m - z * s) * v.x + (c + y * y * m) * v.y + (y * z * m + x * s) * v.z,
                          (x * z * m + y * s) * v.x + (y * z * m - x * s) * v.y + (c + z * z * m) * v.z);
    // Rescaled to the length of v, so rounding in the matrix cannot change it.
    return Quor::Normalize(r) * Quor::Length(v);
}

Quor::Matrix4t<float> LookAt(const Quor::Vector3& eye, const Quor::Vector3& at, const Quor::Vector3& up)
{
    // The up vector must not be parallel to the viewing direction, or the cross product below is
    // zero and x has no direction.
    const Quor::Vector3 z = Quor::Normalize(at - eye);
    const Quor::Vector3 x = Quor::Normalize(Quor::Cross(up, z));
    const Quor::Vector3 y = Quor::Normalize(Quor::Cross(z, x));
    return Quor::Matrix4t<float>(x.x, y.x, z.x, 0.0f, x.y, y.y, z.y, 0.0f, x.z, y.z, z.z, 0.0f, -Quor::Dot(x, eye),
                                 -Quor::Dot(y, eye), -Quor::Dot(z, eye), 1.0f);
}

Quor::Matrix4t<float> Perspective(float fov, float aspect, float nearPlane, float farPlane)
{
    const float s = 1.0f / std::tan(fov * 0.5f);
    Quor::Matrix4t<float> m;
    m(0, 0) = s / aspect;
    m(1, 1) = s;
    // Maps near to depth 0 and far to 1 after the division by w. With near 1 and far 101 this is
    // 1.01 and m(3, 2) is -1.01, so z = 101 gives (102.01 - 1.01) / 101 = 1.
    m(2, 2) = -farPlane / (nearPlane - farPlane);
    // Copies view depth into w, so the perspective division is by distance along the view axis.
    m(2, 3) = 1.0f;
    m(3, 2) = nearPlane * farPlane / (nearPlane - farPlane);
    m(3, 3) = 0.0f;
    return m;
}

Quor::Vector3 CameraForward(const CameraState& camera)
{
    Quor::Vector3 f, side;
    forwardAndSide(camera, f, side);
    return Quor::Normalize(f);
}

Quor::Vector3 CameraUp(const CameraState& camera)
{
    Quor::Vector3 f, side;
    forwardAndSide(camera, f, side);
    const float roll = static_cast<float>(std::fmod(static_cast<double>(camera.Rotation.z), 360.0));
    // Roll turns side about f before the cross product. At yaw and pitch 0, a roll of 90 takes
    // side from -y to +z and the up vector from +z to +y.
    side = RotateAroundAxis(side, f, toRadians(roll));
    return Quor::Normalize(Quor::Cross(side, f));
}

Quor::Matrix4t<float> CameraView(const CameraState& camera)
{
    // The up vector is built perpendicular to the forward one, so LookAt also works looking
    // straight up or down.
    return LookAt(camera.Position, camera.Position + CameraForward(camera), CameraUp(camera));
}

Quor::Matrix4t<float> CameraProjection(const CameraState& camera)
{
    return Perspective(camera.Fov * kPi / 180.0f, camera.Aspect, camera.Near, camera.Far);
}

Quor::Matrix4t<float> CameraViewProj(const CameraState& camera)
{
    // With row vectors the view must be the left factor, as it is applied first.
    return CameraView(camera) * CameraProjection(camera);
}

Quor::Vector3 CameraForward()
{
    return CameraForward(Camera);
}
Quor::Vector3 CameraUp()
{
    return CameraUp(Camera);
}
Quor::Matrix4t<float> CameraView()
{
    return CameraView(Camera);
}
Quor::Matrix4t<float> CameraProjection()
{
    return CameraProjection(Camera);
}
Quor::Matrix4t<float> CameraViewProj()
{
    return CameraViewProj(Camera);
}

} // namespace Ostra
