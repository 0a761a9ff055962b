#pragma once
// Camera paths (keyframed splines of cameras over music time) and the camera matrices
// derived from the global camera. World z is up; matrices use row vectors (p * M).

#include "ostra/globals.h"
#include "quor/binaryreader.h"
#include "quor/matrix.h"
#include "quor/spline.h"
#include "quor/vector.h"

namespace Ostra {

// One camera as a path holds it: seven floats.
struct CamValue {
    Quor::Vector3 Position;
    Quor::Vector3 Rotation; // yaw, pitch, roll in degrees
    float Fov;              // degrees

    // The camera at the origin looking along +x with a 45 degree field of view.
    static CamValue Default()
    {
        return CamValue{Quor::Vector3(0.0f, 0.0f, 0.0f), Quor::Vector3(0.0f, 0.0f, 0.0f), 45.0f};
    }
};

// Interpolation of the segment that starts at a key.
enum CamInterpolation {
    CamHold = 0, // the key's departure value
    CamLinear = 1,
    CamSmooth = 2, // cosine ease in and out
    CamCatmullRom = 3,
    CamCubic = 4,  // end tangents P2 - P0 and P3 - P1
    CamEaseIn = 5, // t squared
};

// A path key: the camera exactly at the key's time (arrival) and where the segment
// that starts at the key begins (departure). Different values make a cut.
struct CamKey {
    CamValue Arrival;
    CamValue Departure;
    int Interpolation;
};

class CameraSpline : public Quor::KeyframedSpline<double, CamKey> {
public:
    // Reads a ".democam" file: "DEMOCAM", a signed 32-bit key count, then per key a
    // double time, a signed byte interpolation, and the arrival and departure values
    // as seven floats each. Raises "Invalid DemoCam file" on a wrong magic; a short
    // file ends in the reader's exception with the keys read so far kept.
    void Load(Quor::BinaryReader& reader);

    // The camera at a time in seconds: the default camera without keys; a key's
    // arrival value at its time, before the first key and after the last one;
    // otherwise the segment's interpolation from the key's departure value.
    CamValue SampleValue(double time);

    // Always raises "Use SampleValue".
    CamKey Sample(double time) override;
};

// Loads the 16 paths from "syncdata/N.democam" into CameraPaths (which must exist).
// A missing, invalid or truncated file leaves its path empty, or with the keys read
// before the error.
void LoadCameraPaths();

// Samples path index (clamped to 0..15) at the music time into Camera's position,
// rotation and field of view; an empty path puts the camera at the origin with
// rotation 0 and a 45 degree field of view.
void UpdateCamera(int index);
// The same at an explicit music time.
void UpdateCamera(int index, double seconds);

// v rotated about axis (normalised here) by angle radians, keeping |v|.
Quor::Vector3 RotateAroundAxis(const Quor::Vector3& v, const Quor::Vector3& axis, float angle);
// The left-handed view matrix of an eye at eye looking at at.
Quor::Matrix4t<float> LookAt(const Quor::Vector3& eye, const Quor::Vector3& at, const Quor::Vector3& up);
// The left-handed perspective projection with depth 0..1; fov is vertical, in radians.
Quor::Matrix4t<float> Perspective(float fov, float aspect, float nearPlane, float farPlane);

// Unit vectors and matrices of a camera: yaw turns about z (0 looks along +x, 90
// along -y), positive pitch looks up, roll turns the up vector. Yaw and pitch below
// zero are used as angle + fmod(angle, 360), e.g. -10 as -20.
Quor::Vector3 CameraForward(const CameraState& camera);
Quor::Vector3 CameraUp(const CameraState& camera);
Quor::Matrix4t<float> CameraView(const CameraState& camera);
Quor::Matrix4t<float> CameraProjection(const CameraState& camera);
Quor::Matrix4t<float> CameraViewProj(const CameraState& camera);

// The same for the global camera.
Quor::Vector3 CameraForward();
Quor::Vector3 CameraUp();
Quor::Matrix4t<float> CameraView();
Quor::Matrix4t<float> CameraProjection();
Quor::Matrix4t<float> CameraViewProj();

} // namespace Ostra
