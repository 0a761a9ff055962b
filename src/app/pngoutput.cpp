/*
 * Stores each frame as a PNG file of its own, dropping the alpha channel. The sink makes sure of
 * its folder once, when constructed, and then passes each frame to WritePng, which handles a whole
 * file in one call and keeps nothing open between frames.
 */
#include "app/pngoutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <png.h>

#include "app/fail.h"

namespace fs = std::filesystem;

namespace Nimbra {

// Expects tightly packed rows, top first, 4 bytes per pixel. An existing file is overwritten.
void WritePng(const std::string& path, const uint8_t* rgba, int width, int height)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail("Can not write " + path + ": " + std::strerror(errno));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Allocated before setjmp, so that an error jump does not skip the vector's destructor.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    bool ok = png && info;
    // libpng reports errors by jumping back here with a nonzero value, which leads to the else
    // branch; cleanup below is thus shared by success and failure.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_compression_level(png, 6);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = rgba + static_cast<size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                row[x * 3 + 0] = src[x * 4 + 0];
                row[x * 3 + 1] = src[x * 4 + 1];
                row[x * 3 + 2] = src[x * 4 + 2];
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Closing flushes the buffered data, so a full disk may show up only here.
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed)
        fail("Can not write " + path);
}

PngSink::PngSink(const RenderOptions& options) : mOptions(options)
{
    std::error_code ec;
    // The error code is not examined: the check below decides, and accepts a folder that already
    // existed.
    fs::create_directories(options.Path, ec);
    if (!fs::is_directory(options.Path))
        fail("Can not create the folder " + options.Path);
}

void PngSink::Write(const ScheduledFrame& frame, const uint8_t* rgba, int width, int height)
{
    WritePng((fs::path(mOptions.Path) / FrameFileName(mOptions, frame)).string(), rgba, width, height);
}

} // namespace Nimbra
