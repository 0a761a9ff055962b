/*
 * Encodes an RGB image as a PNG file through libpng, row by row from the top. Bad input and
 * failures to open, write or close end in std::runtime_error, and a failed write can leave a
 * partial file at the path.
 */
#include "image.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>

namespace SceneGen {

void WritePng(const std::string& path, const RgbImage& image)
{
    if (image.Width <= 0 || image.Height <= 0 ||
        image.Pixels.size() != static_cast<size_t>(image.Width) * image.Height * 3)
        throw std::runtime_error("invalid image for " + path);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot open " + path + " for writing");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::runtime_error("cannot start the PNG writer");
    }
    // libpng reports errors by jumping back here, which skips destructors, so no object that owns
    // anything may be created between this point and png_write_end.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::runtime_error("cannot write " + path);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width), static_cast<png_uint_32>(image.Height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.Height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.Pixels.data() + static_cast<size_t>(y) * image.Width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at the close, so a full disk can first show up here.
    if (std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
}

} // namespace SceneGen
