// ".democam" camera paths: the keys the file holds, sampled at and between them.
#include "fuzz_support.h"
#include "ostra/sync/camera.h"
#include "quor/binaryreader.h"
#include "quor/exception.h"
#include "quor/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteInput("input.democam", data, size);
    Quor::Local<Ostra::CameraSpline> spline(new Ostra::CameraSpline());
    try {
        Quor::Local<Quor::File> file(new Quor::File(Quor::NarrowString(path.c_str()), Quor::FileModeRead));
        Quor::Local<Quor::BinaryReader> reader(new Quor::BinaryReader(file.Get()));
        spline->Load(*reader);
    } catch (const Quor::Exception&) {
        // A broken path keeps the keys read before the error.
    }
    volatile float sink = 0.0f;
    for (double t : {-1e300, -1.0, 0.0, 0.25, 10.0, 179.0, 1e300})
        sink = sink + spline->SampleValue(t).Fov;
    const int count = spline->GetKeyCount();
    for (int i = 0; i < count && i < 64; ++i) {
        const double t = spline->GetKey(i).Time;
        sink = sink + spline->SampleValue(t).Fov + spline->SampleValue(t + 1e-3).Position.x;
    }
    return 0;
}
