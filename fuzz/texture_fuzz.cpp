// JPEG and PNG files through the texture path: decoded, checked and uploaded as a 2D
// texture with its mip chain (and as a cube map when the picture is a strip of six
// squares), on the recording backend.
#include <cstring>

#include "fuzz_support.h"
#include "ostra/globals.h"
#include "ostra/render/resources.h"
#include "platform/d3d10/recording.h"
#include "quor/exception.h"
#include "quor/file.h"
#include "quor/filesystem.h"
#include "quor/image/jpegreader.h"
#include "quor/image/pngreader.h"
#include "rastel/device.h"
#include "rastel/texture.h"

namespace {

NativeGL::Recorder recorder;

void setUp()
{
    NativeGL::UseRecordingBackend(&recorder);
    Ostra::Device = Rastel::CreateGraphicsDevice(16, 16);
    Ostra::CacheFileSystem = new Quor::NativeFileSystem(Quor::String(fuzz::ScratchFolder().c_str()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (setUp(), true);
    (void)ready;
    const bool png = size >= 4 && std::memcmp(data, "\x89PNG", 4) == 0;
    const char* name = png ? "input.png" : "input.jpg";
    const std::string path = fuzz::WriteInput(name, data, size);
    try {
        // The header first: pictures the texture path takes but that would cost the
        // fuzzer a second or more each (over a megapixel) are left out; larger ones
        // than it takes are still tried, as they are refused before decoding.
        long long width = 0, height = 0;
        {
            Quor::Local<Quor::File> file(new Quor::File(Quor::NarrowString(path.c_str()), Quor::FileModeRead));
            Quor::Local<Quor::ImageReader> reader(
                png ? static_cast<Quor::ImageReader*>(new Quor::PngReader(file.Get(), true))
                    : new Quor::JpegReader(file.Get(), true));
            width = reader->GetWidth();
            height = reader->GetHeight();
        }
        const bool takes =
            width <= 6 * Rastel::MaxTextureSize && height <= Rastel::MaxTextureSize && width * height <= (1LL << 26);
        if (takes && width * height > (1LL << 20))
            return 0;
        Quor::Local<Rastel::Texture2D> texture(Ostra::LoadTexture2D(Quor::String(name)));
        if (width == 6 * height) {
            Quor::Local<Rastel::TextureCube> cube(Ostra::LoadTextureCube(Quor::String(name)));
        }
    } catch (const Quor::Exception&) {
    }
    recorder.clear();
    return 0;
}
