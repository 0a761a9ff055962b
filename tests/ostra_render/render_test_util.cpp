/*
 * Gives the render tests a single process-wide environment, plus helpers that put input files on
 * disk and read device textures back. A global gtest environment, registered during static
 * initialisation, makes a scratch folder, installs the overlay file system as the engine's cache
 * file system, and then creates the device and the screen passes. The write helpers reach the
 * scratch folder through Files(), so a file a test writes is found by the next engine request for
 * that name. OpenFile counts these requests, which lets tests see whether a cache went back to the
 * disk.
 */
#include "render_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

#include "ostra/globals.h"
#include "ostra/render/screenpass.h"
#include "platform/d3d10/d3d10.h"
#include "quor/selector.h"
#include "rastel/device.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/texture.h"
#include "shader_compiler.h"

namespace rendertest {

namespace {

// Null until the environment's SetUp has run. Files() dereferences it unchecked, so the write
// helpers work inside tests but not in static initialisers.
OverlayFileSystem* gFiles = nullptr;

std::string scratchFolder()
{
    // mkdtemp replaces the six X characters in place with a unique suffix, so it needs a writable,
    // null-terminated copy of the pattern.
    std::string pattern = (std::filesystem::temp_directory_path() / "nimbra-ostra-render-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("cannot make a scratch folder");
    return std::string(buf.data());
}

// One device, file system and set of screen passes for the whole test process.
class RenderEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Quor::Selector::Init();
        mScratch = scratchFolder();
        gFiles = new OverlayFileSystem(mScratch, std::string(NIMBRA_RUN_DIR) + "/cache");
        Ostra::CacheFileSystem = gFiles;
        // A Quor::Exception becomes a fatal failure with readable text. Because it is fatal and
        // happens in an environment's SetUp, gtest runs no tests after it.
        try {
            Ostra::Device = Rastel::CreateGraphicsDevice(Ostra::ScreenSize.x, Ostra::ScreenSize.y);
            Ostra::SetupScreenPasses();
        } catch (const Quor::Exception& e) {
            FAIL() << "set-up failed: " << text(e.GetMessage()) << " in " << text(e.GetFunction());
        }
    }
    void TearDown() override
    {
        // The device and the cached objects stay alive until the process ends, as in the demo.
        std::error_code ec;
        // The error_code overload does not throw for file-system errors, so a leftover folder
        // cannot fail a finished run.
        std::filesystem::remove_all(mScratch, ec);
    }

private:
    std::string mScratch;
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new RenderEnvironment());

} // namespace

std::string text(const Quor::String& s)
{
    // Keeps the low byte of each character, so ASCII messages and file names come through
    // unchanged.
    std::string out;
    for (int i = 0; i < s.Length(); ++i)
        out += static_cast<char>(s.GetData()[i] & 0xFF);
    return out;
}

OverlayFileSystem::OverlayFileSystem(const std::string& scratch, const std::string& content)
    : mScratch(scratch), mScratchFs(new Quor::NativeFileSystem(Quor::String(scratch.c_str()))),
      mContentFs(new Quor::NativeFileSystem(Quor::String(content.c_str())))
{}

Quor::Stream* OverlayFileSystem::OpenFile(const Quor::String& name, Quor::FileMode mode)
{
    const std::string n = text(name);
    // Counted before the file is looked for, so a request that fails counts too. The tests on
    // failed loads rely on this.
    ++mOpens[n];
    // Checked on each request, so a file written in the middle of a test is found, and a scratch
    // file hides built content of the same name.
    if (std::filesystem::exists(mScratch + "/" + n))
        return mScratchFs->OpenFile(name, mode);
    return mContentFs->OpenFile(name, mode);
}

int OverlayFileSystem::Opens(const std::string& name) const
{
    // Uses find because operator[] would add an entry and cannot be called in a const method.
    auto it = mOpens.find(name);
    return it == mOpens.end() ? 0 : it->second;
}

OverlayFileSystem& Files()
{
    return *gFiles;
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(Files().Scratch() + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers both the
    // open and the write.
    if (!out)
        throw std::runtime_error("cannot write " + name);
}

void WritePng(const std::string& name, int width, int height, const std::vector<uint8_t>& rgba, bool alpha)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels;
    if (alpha) {
        pixels = rgba;
    } else {
        // Drops every fourth byte: {9, 9, 9, 255} becomes {9, 9, 9}.
        for (size_t i = 0; i < rgba.size(); i += 4)
            pixels.insert(pixels.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    }
    const std::string path = Files().Scratch() + "/" + name;
    // A row stride of 0 tells libpng that the rows are tightly packed.
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("cannot write " + name);
}

void WriteJpeg(const std::string& name, int width, int height, const std::vector<uint8_t>& rgba)
{
    const std::string path = Files().Scratch() + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + name);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // errors through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, file);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Derives its settings from in_color_space, so that field has to be set first.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // libjpeg takes rows of three bytes per pixel, so alpha is left out: pixel 1 of row 0 copies
    // rgba[4..6] to row[3..5].
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                row[static_cast<size_t>(x) * 3 + k] = rgba[(static_cast<size_t>(y) * width + x) * 4 + k];
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(file);
}

void WriteProgram(const std::string& name, const std::string& hlsl)
{
    // The suffix matches the file Ostra::Program opens: "twice.hlsl" is requested as
    // "twice.hlsl.compiled".
    WriteFile(name + ".compiled", ShaderCompiler::SerializeProgram(ShaderCompiler::CompileProgram(hlsl, name)));
}

std::vector<uint8_t> ReadTexture(Rastel::Texture* texture, int subresource, int* width, int* height)
{
    auto* device = dynamic_cast<Rastel::DX10Device*>(Ostra::Device);
    NativeGL::ID3D10Resource* native = nullptr;
    if (auto* t2 = dynamic_cast<Rastel::DX10Texture2D*>(texture))
        native = t2->GetNativeTexture();
    else if (auto* cube = dynamic_cast<Rastel::DX10TextureCube*>(texture))
        native = cube->GetNativeTexture();
    std::vector<uint8_t> data;
    NativeGL::SubresourceLayout layout;
    // The null tests come first, so ReadSubresource runs only with a device and a native texture.
    // On failure the test is marked failed but goes on with an empty vector, and width and height
    // stay untouched; callers that index the bytes should check the size.
    if (!device || !native ||
        NativeGL::ReadSubresource(device->GetNativeDevice(), native, static_cast<uint32_t>(subresource), data,
                                  &layout) != NativeGL::S_OK) {
        ADD_FAILURE() << "cannot read the texture back";
        return {};
    }
    if (width)
        *width = static_cast<int>(layout.width);
    if (height)
        *height = static_cast<int>(layout.height);
    return data;
}

std::vector<uint8_t> Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i)
        out.insert(out.end(), {r, g, b, a});
    return out;
}

} // namespace rendertest
