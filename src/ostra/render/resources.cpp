/*
 * Loads programs, textures, cube maps and scenes from the cache file system and keeps one instance
 * per type and name. The wrapper constructors go through request, which returns the cached object
 * or runs the loader and stores its result; Get then hands out the bare pointer. Because those
 * pointers are held elsewhere, the reload functions never swap a cached object but load a fresh
 * one and move its contents into the old. CacheFileSystem and the graphics device must be set
 * before the first load that needs them.
 */
#include "ostra/render/resources.h"

#include "ostra/globals.h"
#include "plexa/psg/reader.h"
#include "plexa/psg/scene.h"
#include "quor/array.h"
#include "quor/bitmap.h"
#include "quor/exception.h"
#include "quor/filesystem.h"
#include "quor/image/jpegreader.h"
#include "quor/image/pngreader.h"
#include "quor/object.h"
#include "quor/rect.h"
#include "quor/selector.h"
#include "quor/surface.h"
#include "rastel/device.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/program.h"
#include "rastel/dx10/texture.h"
#include "rastel/texture.h"

namespace Ostra {

namespace {

// Caches by resource name. Each is made on first use and never destroyed, so the
// resources stay valid through static destruction; the pointers carry the
// reference their loader returned.
template <class T> Quor::HashMap<Quor::Selector, T*>& cache()
{
    // One map exists per type T, so a 2D texture and a cube map of the same name are separate
    // entries.
    static Quor::HashMap<Quor::Selector, T*>* map = new Quor::HashMap<Quor::Selector, T*>();
    return *map;
}

Quor::Stream* openCacheFile(const Quor::String& name)
{
    Quor::FileSystem* fileSystem = CacheFileSystem;
    if (!fileSystem)
        QUOR_THROW(Quor::NullPointerException);
    return fileSystem->OpenFile(name, Quor::FileModeRead);
}

// The most pixels an image may declare: one 8192 x 8192 texture, 256 MiB as RGBA8.
const long long MaxImagePixels = 1LL << 26;

// Decodes a JPEG or PNG stream into an RGBA8 bitmap (a new reference). The size the
// header declares is checked before any pixel is decoded: at most maxWidth x
// maxHeight and MaxImagePixels, or tooLarge is raised.
Quor::Bitmap* decodeRGBA(Quor::Stream* stream, bool png, int maxWidth, int maxHeight, const char* tooLarge)
{
    Quor::Local<Quor::ImageReader> reader(png ? static_cast<Quor::ImageReader*>(new Quor::PngReader(stream, true))
                                              : new Quor::JpegReader(stream, true));
    // The limits on the sides come first, then the pixel count in 64 bits. For a cube strip the
    // count is the tighter limit: six faces of 3344 x 3344 make 67,094,016 pixels and pass, while
    // faces of 3345 exceed 67,108,864.
    const int width = reader->GetWidth(), height = reader->GetHeight();
    if (width > maxWidth || height > maxHeight || static_cast<long long>(width) * height > MaxImagePixels)
        throw Quor::Exception(tooLarge);
    Quor::Local<Quor::Bitmap> decoded(reader->ReadBitmap(nullptr));
    return decoded->ConvertTo(Quor::FormatRGBA_8_8_8_8_UInt_Normalize);
}

// The bitmap, then 2x2 down-samplings of the last level while it is wider or
// higher than one pixel.
void buildMipChain(Quor::Bitmap* bitmap, Quor::Array<Quor::Managed<Quor::Bitmap>>& levels)
{
    // The managed pointer takes over a reference, while the caller still releases its own, so one
    // more is needed here.
    bitmap->Retain();
    levels.Add(Quor::Managed<Quor::Bitmap>(bitmap));
    for (;;) {
        Quor::Bitmap* last = levels.Get(levels.Count() - 1).GetPointer();
        // Both sides must reach 1 before the chain ends. A 256 x 256 picture gives 9 levels, from
        // 256 down to 1; a 1 x 1 picture gives just itself.
        if (last->GetWidth() <= 1 && last->GetHeight() <= 1)
            break;
        levels.Add(Quor::Managed<Quor::Bitmap>(last->DownSample2x2()));
    }
}

Quor::Surface surfaceOf(Quor::Bitmap* bitmap)
{
    // The surface only points at the bitmap's pixels, so the bitmap has to outlive every use of
    // it.
    Quor::Surface s;
    s.Width = bitmap->GetWidth();
    s.Height = bitmap->GetHeight();
    s.Pitch = bitmap->GetPitch();
    s.Data = bitmap->GetData();
    return s;
}

// How each program that streams out was loaded, so a reload loads it the same way.
struct StreamOutputArgs {
    // Kept as a bare pointer and used again by ReloadProgram, so the layout must live as long as
    // reloads can happen.
    Rastel::OutputLayout* Layout = nullptr; // held by the effect that asked for the program
    int Stride = 0;
};
Quor::HashMap<Quor::Selector, StreamOutputArgs>& streamOutputs()
{
    static Quor::HashMap<Quor::Selector, StreamOutputArgs>* map = new Quor::HashMap<Quor::Selector, StreamOutputArgs>();
    return *map;
}

Rastel::Program* loadProgram(const Quor::String& name, Rastel::OutputLayout* outputLayout, int outputStride)
{
    // Callers pass the source name, such as "lightning.hlsl", and the file opened is
    // "lightning.hlsl.compiled".
    Quor::Local<Quor::Stream> stream(openCacheFile(name + ".compiled"));
    Rastel::Program* program =
        outputLayout ? Rastel::DX10Program::LoadWithStreamOutput(GetDevice(), stream.Get(), outputLayout, outputStride)
                     : Rastel::DX10Program::Load(GetDevice(), stream.Get());
    static_cast<Rastel::DX10Program*>(program)->SetName(name);
    return program;
}

} // namespace

Rastel::Texture2D* LoadTexture2D(const Quor::String& name)
{
    // The file is opened before the extension is looked at, so a missing file is reported as such
    // even when its type is unsupported.
    Quor::Local<Quor::Stream> stream(openCacheFile(name));
    bool png;
    if (name.EndsWith(Quor::String(".jpg")))
        png = false;
    else if (name.EndsWith(Quor::String(".png")))
        png = true;
    else
        throw Quor::Exception("Unsupported Texture2D file format");

    Quor::Local<Quor::Bitmap> image(decodeRGBA(stream.Get(), png, Rastel::MaxTextureSize, Rastel::MaxTextureSize,
                                               "Unsupported Texture2D size: at most 8192 x 8192 pixels"));
    // The chain owns the bitmaps whose pixels the surfaces below point at, so it has to stay alive
    // until the texture has been created.
    Quor::Array<Quor::Managed<Quor::Bitmap>> chain;
    buildMipChain(image.Get(), chain);
    Quor::Array<Quor::Surface> levels;
    for (int i = 0; i < chain.Count(); ++i)
        levels.Add(surfaceOf(chain.Get(i).GetPointer()));
    return GetDevice()->CreateTexture2D(Rastel::BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, levels);
}

Rastel::TextureCube* LoadTextureCube(const Quor::String& name)
{
    Quor::Local<Quor::Stream> stream(openCacheFile(name));
    bool png;
    if (name.EndsWith(Quor::String(".png")))
        png = true;
    else if (name.EndsWith(Quor::String(".jpg")))
        png = false;
    else
        throw Quor::Exception("Unsupported TextureCube file format");

    // The picture is a horizontal strip of six faces, hence the limit of six times the texture
    // size for its width.
    Quor::Local<Quor::Bitmap> strip(
        decodeRGBA(stream.Get(), png, 6 * Rastel::MaxTextureSize, Rastel::MaxTextureSize,
                   "Unsupported TextureCube size: faces of at most 8192 x 8192 pixels, 64 megapixels in all"));
    const int width = strip->GetWidth();
    const int height = strip->GetHeight();

    // Levels from the face size down to 2 x 2: one per halving of the face size.
    int levelCount = 0;
    // A face size of 256 counts 256, 128, 64, 32, 16, 8, 4 and 2, so 8 levels; a size of 1 or less
    // counts none and is refused below.
    for (int size = width / 6; size > 1; size /= 2)
        ++levelCount;
    // The cube is as high as it is wide: faces must be square, and at least 2 x 2.
    if (levelCount == 0 || width % 6 != 0 || height != width / 6)
        throw Quor::Exception("Unsupported TextureCube size: the strip must hold six square faces of at least 2 x 2");

    Quor::Array<Quor::Managed<Quor::Bitmap>> chains[6];
    for (int face = 0; face < 6; ++face) {
        // The rectangle is given by its left, top, right and bottom edges: in a strip 1536 wide,
        // face 1 spans 256 to 512. The check above makes the divisions exact.
        Quor::Local<Quor::Bitmap> bitmap(
            strip->SubBitmap(Quor::Recti(width * face / 6, 0, width * (face + 1) / 6, height)));
        buildMipChain(bitmap.Get(), chains[face]);
    }
    Quor::Array<Rastel::CubeSurface> levels;
    // The chains are ordered by face and then level, but the device wants all six faces of a level
    // together. Each chain also ends in a 1 x 1 bitmap, which levelCount leaves out.
    for (int level = 0; level < levelCount; ++level) {
        Rastel::CubeSurface surface;
        for (int face = 0; face < 6; ++face)
            surface.Faces[face] = surfaceOf(chains[face].Get(level).GetPointer());
        levels.Add(surface);
    }
    return GetDevice()->CreateTextureCube(Rastel::BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, levels);
}

namespace {

Plexa::Psg::Scene* loadPsgScene(const Quor::String& name)
{
    // The name is given without its extension, which is added here; the cache key remains the bare
    // name.
    Quor::Local<Quor::Stream> stream(openCacheFile(name + ".psg"));
    Quor::Local<Plexa::Psg::Reader> reader(new Plexa::Psg::Reader(stream.Get()));
    return reader->ReadScene();
}

// The cached resource of that name, or the loader's result, which is cached only
// when loading succeeds.
template <class T, class Load> T* request(const Quor::String& name, Load load)
{
    Quor::Selector key(name);
    T* resource = nullptr;
    Quor::HashMap<Quor::Selector, T*>& map = cache<T>();
    // A hit ignores the loader altogether, and with it any arguments the loader has captured.
    if (map.TryGet(key, resource))
        return resource;
    // A loader that raises leaves the map untouched, so the next request for this name tries
    // again.
    resource = load(name);
    map.Add(key, resource);
    return resource;
}

} // namespace

Program::Program(const Quor::String& name) : Program(name, nullptr, 0) {}

Program::Program(const char* name) : Program(Quor::String(name), nullptr, 0) {}

Program::Program(const char* name, Rastel::OutputLayout* outputLayout, int outputStride)
    : Program(Quor::String(name), outputLayout, outputStride)
{}

Program::Program(const Quor::String& name, Rastel::OutputLayout* outputLayout, int outputStride)
    : mProgram(request<Rastel::Program>(name, [&](const Quor::String& n) {
          Rastel::Program* p = loadProgram(n, outputLayout, outputStride);
          if (outputLayout) {
              StreamOutputArgs args;
              args.Layout = outputLayout;
              args.Stride = outputStride;
              // Recorded only after loading has succeeded and only for programs that stream out;
              // ReloadProgram reads the absence of an entry as a plain program.
              streamOutputs().Add(Quor::Selector(n), args);
          }
          return p;
      }))
{}

Rastel::Program* Program::Get() const
{
    // Raised here so that a missing program shows up at the point of use, not as a null pointer
    // inside a draw call.
    if (!mProgram)
        throw Quor::Exception("Use of non-initialized Program");
    return mProgram;
}

Texture2D::Texture2D(const Quor::String& name) : mTexture(request<Rastel::Texture2D>(name, LoadTexture2D)) {}

Texture2D::Texture2D(const char* name) : Texture2D(Quor::String(name)) {}

Rastel::Texture2D* Texture2D::Get() const
{
    if (!mTexture)
        throw Quor::Exception("Use of non-initialized Texture2D");
    return mTexture;
}

TextureCube::TextureCube(const Quor::String& name) : mTexture(request<Rastel::TextureCube>(name, LoadTextureCube)) {}

TextureCube::TextureCube(const char* name) : TextureCube(Quor::String(name)) {}

Rastel::TextureCube* TextureCube::Get() const
{
    if (!mTexture)
        throw Quor::Exception("Use of non-initialized TextureCube");
    return mTexture;
}

PsgScene::PsgScene(const Quor::String& name) : mScene(request<Plexa::Psg::Scene>(name, loadPsgScene)) {}

PsgScene::PsgScene(const char* name) : PsgScene(Quor::String(name)) {}

Plexa::Psg::Scene* PsgScene::Get() const
{
    if (!mScene)
        throw Quor::Exception("Use of non-initialized PsgScene");
    return mScene;
}

namespace {

template <class T> T* cached(const Quor::String& name)
{
    // Unlike request this never loads: a name nobody has asked for yields null, which the reload
    // functions take as nothing to do.
    T* resource = nullptr;
    cache<T>().TryGet(Quor::Selector(name), resource);
    return resource;
}

Quor::String messageOf(const Quor::Exception& e)
{
    return e.GetMessage();
}

// Copies a texture of the same description into the cached one.
bool copyTexture(NativeGL::ID3D10Texture2D* target, NativeGL::ID3D10Texture2D* source, const Quor::String& name,
                 Quor::String& error)
{
    NativeGL::D3D10_TEXTURE2D_DESC a, b;
    target->GetDesc(&a);
    source->GetDesc(&b);
    // CopyResource returns no result and needs matching sizes, mip counts, array sizes and
    // formats, so they are compared beforehand. A picture changed from 512 x 512 to 1024 x 1024 is
    // therefore refused with a message, and the old one stays in use.
    if (a.Width != b.Width || a.Height != b.Height || a.MipLevels != b.MipLevels || a.ArraySize != b.ArraySize ||
        a.Format != b.Format) {
        error = name + ": the new picture is " + Quor::String(static_cast<int>(b.Width)) + " x " +
                Quor::String(static_cast<int>(b.Height)) + ", the one in use " +
                Quor::String(static_cast<int>(a.Width)) + " x " + Quor::String(static_cast<int>(a.Height)) +
                "; restart to use it";
        return false;
    }
    // The destination comes first. Copying the contents keeps the cached texture object and its
    // views, so draw calls already bound to them show the new picture.
    static_cast<Rastel::DX10Device*>(GetDevice())->GetNativeDevice()->CopyResource(target, source);
    return true;
}

} // namespace

Plexa::Psg::Scene* ReadPsgScene(const Quor::String& name)
{
    // Bypasses the cache in both directions: every call parses the file anew, and the cached scene
    // of that name is neither returned nor replaced.
    return loadPsgScene(name);
}

Plexa::Psg::Scene* CachedPsgScene(const Quor::String& name)
{
    // Null when the scene has not been requested yet.
    return cached<Plexa::Psg::Scene>(name);
}

bool ReloadProgram(const Quor::String& name, Quor::String& error)
{
    Rastel::Program* current = cached<Rastel::Program>(name);
    // A program that is not loaded counts as success; its file will be read when it is first
    // requested.
    if (!current)
        return true;
    // The defaults, a null layout and a stride of 0, stand for a program without stream output and
    // make loadProgram take the plain path.
    StreamOutputArgs args;
    streamOutputs().TryGet(Quor::Selector(name), args);
    try {
        // The fresh program is only a carrier for the new code and is released at the end of the
        // block. If loading raises, the program in use has not been touched yet.
        Quor::Local<Rastel::Program> fresh(loadProgram(name, args.Layout, args.Stride));
        Quor::String reason;
        // The code goes into the existing object because wrappers and draw calls hold its address.
        if (!static_cast<Rastel::DX10Program*>(current)->ReplaceCode(static_cast<Rastel::DX10Program*>(fresh.Get()),
                                                                     reason)) {
            error = name + ": " + reason + "; restart to use it";
            return false;
        }
    } catch (const Quor::Exception& e) {
        error = name + ": " + messageOf(e);
        return false;
    }
    return true;
}

bool ReloadTexture(const Quor::String& name, Quor::String& error)
{
    try {
        // The two caches are separate, so a name may be in use as a 2D texture, as a cube map, as
        // both or as neither. Each one found is loaded and copied on its own; with neither, no
        // file is read and the result is true.
        if (Rastel::Texture2D* current = cached<Rastel::Texture2D>(name)) {
            Quor::Local<Rastel::Texture2D> fresh(LoadTexture2D(name));
            if (!copyTexture(static_cast<Rastel::DX10Texture2D*>(current)->GetNativeTexture(),
                             static_cast<Rastel::DX10Texture2D*>(fresh.Get())->GetNativeTexture(), name, error))
                return false;
        }
        // Reached only when the 2D texture was absent or has been updated. A failure from here on
        // returns false but does not undo that update.
        if (Rastel::TextureCube* current = cached<Rastel::TextureCube>(name)) {
            Quor::Local<Rastel::TextureCube> fresh(LoadTextureCube(name));
            if (!copyTexture(static_cast<Rastel::DX10TextureCube*>(current)->GetNativeTexture(),
                             static_cast<Rastel::DX10TextureCube*>(fresh.Get())->GetNativeTexture(), name, error))
                return false;
        }
    } catch (const Quor::Exception& e) {
        // Turns a failed load, for instance a missing or undecodable picture, into a message for
        // the caller, so the program can go on with the picture it has.
        error = name + ": " + messageOf(e);
        return false;
    }
    return true;
}

} // namespace Ostra
