/*
 * Decodes a PNG file through libpng's simplified API into tightly packed 8-bit RGB rows.
 */
#include "picture.h"

#include <png.h>

namespace TestSupport {

Picture readPng(const std::filesystem::path& p)
{
    Picture pic;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, p.c_str()))
        return pic;
    image.format = PNG_FORMAT_RGB;
    pic.rgb.resize(PNG_IMAGE_SIZE(image));
    // The size is filled in after the rows decode, so a failed read stays 0 x 0.
    if (png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr)) {
        pic.width = static_cast<int>(image.width);
        pic.height = static_cast<int>(image.height);
    }
    png_image_free(&image);
    return pic;
}

} // namespace TestSupport
