// The PSG scene reader on any bytes: a scene or the reader's own exception.
#include "fuzz_support.h"
#include "plexa/psg/reader.h"
#include "plexa/psg/scene.h"
#include "quor/exception.h"
#include "quor/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteInput("input.psg", data, size);
    try {
        Quor::Local<Quor::File> file(new Quor::File(Quor::NarrowString(path.c_str()), Quor::FileModeRead));
        Quor::Local<Plexa::Psg::Reader> reader(new Plexa::Psg::Reader(file.Get()));
        Quor::Local<Plexa::Psg::Scene> scene(reader->ReadScene());
    } catch (const Quor::Exception&) {
    }
    return 0;
}
