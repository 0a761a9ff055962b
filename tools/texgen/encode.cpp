/*
 * Turns float images into JPEG or PNG bytes held in memory. Both encoders first quantize the whole
 * image to interleaved 8-bit samples, then feed rows to libjpeg or libpng, whose output callbacks
 * append to the byte vector that is returned. Library errors leave through longjmp; each encoder
 * lands at its own setjmp, destroys the codec state and throws Error. An image without width or
 * height is refused before that.
 */
#include "encode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <png.h>

#include "noise.h"

namespace Texgen {

// Clamps to 0..1, scales to 255 and rounds to nearest: without dither 0.5 gives 127.5 and so 128.
// The dither is hashed from position and channel alone, so a pixel encodes the same on every run.
uint8_t Quantize(float v, int x, int y, int c, float dither)
{
    float s = Clamp01(v) * 255.0f;
    if (dither > 0.0f) {
        // Triangular dither from two hashed uniforms; never pushes exact 0 or 255 off.
        uint32_t h = Hash(x, y, 0x5eed0000u + static_cast<uint32_t>(c));
        float t = Unit(h) + Unit(Hash(h)) - 1.0f;
        if (s > 0.0f && s < 255.0f)
            s += t * dither;
    }
    int q = static_cast<int>(std::floor(s + 0.5f));
    return static_cast<uint8_t>(std::min(255, std::max(0, q)));
}

namespace {

// The manager has to stay the first member: libjpeg holds only a pointer to it, and the callbacks
// cast that pointer back to the whole sink.
struct JpegSink {
    jpeg_destination_mgr mgr;
    std::vector<uint8_t>* out;
    uint8_t buffer[16384];
};

void JpegInit(j_compress_ptr cinfo)
{
    auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
    sink->mgr.next_output_byte = sink->buffer;
    sink->mgr.free_in_buffer = sizeof(sink->buffer);
}

// libjpeg calls this when the buffer is full and expects all of it to be taken, whatever
// free_in_buffer says. Returning TRUE lets compression go on; FALSE would suspend it.
boolean JpegEmpty(j_compress_ptr cinfo)
{
    auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
    sink->out->insert(sink->out->end(), sink->buffer, sink->buffer + sizeof(sink->buffer));
    sink->mgr.next_output_byte = sink->buffer;
    sink->mgr.free_in_buffer = sizeof(sink->buffer);
    return TRUE;
}

// Runs from jpeg_finish_compress and saves the partly filled last buffer: with 16000 bytes still
// free, 384 are appended.
void JpegTerm(j_compress_ptr cinfo)
{
    auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
    size_t used = sizeof(sink->buffer) - sink->mgr.free_in_buffer;
    sink->out->insert(sink->out->end(), sink->buffer, sink->buffer + used);
}

struct JpegFailure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this never returns. The text is formatted first, into the struct owned by
// EncodeJpeg, so it is still there after the jump.
void JpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegFailure*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

struct PngFailure {
    std::string message;
};

void PngError(png_structp png, png_const_charp msg)
{
    auto* f = static_cast<PngFailure*>(png_get_error_ptr(png));
    f->message = msg ? msg : "unknown libpng error";
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void PngFlush(png_structp) {}

} // namespace

std::vector<uint8_t> EncodeJpeg(const Image& image, const JpegOptions& options)
{
    if (image.width <= 0 || image.height <= 0)
        throw Error("cannot encode an empty image");
    // Rows are converted up front so nothing non-trivial lives across setjmp.
    std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const Rgba& p = image.At(x, y);
            // Rows are packed without padding: in an image 4 wide, pixel (1, 2) starts at byte (2
            // * 4 + 1) * 3 = 27.
            uint8_t* d = &rgb[(static_cast<size_t>(y) * image.width + x) * 3];
            d[0] = Quantize(p.r, x, y, 0, options.dither);
            d[1] = Quantize(p.g, x, y, 1, options.dither);
            d[2] = Quantize(p.b, x, y, 2, options.dither);
        }

    std::vector<uint8_t> out;
    jpeg_compress_struct cinfo;
    JpegFailure err;
    JpegSink sink;
    sink.out = &out;
    // The error manager goes in before jpeg_create_compress, which keeps this pointer but clears
    // the other fields; dest is therefore set afterwards.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegSilence;
    err.message[0] = '\0';
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        throw Error(std::string("JPEG encoding failed: ") + err.message);
    }
    jpeg_create_compress(&cinfo);
    sink.mgr.init_destination = JpegInit;
    sink.mgr.empty_output_buffer = JpegEmpty;
    sink.mgr.term_destination = JpegTerm;
    cinfo.dest = &sink.mgr;
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space already set, and resets quality and sampling, so the custom settings
    // have to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    cinfo.optimize_coding = TRUE;
    cinfo.dct_method = JDCT_ISLOW;
    // The defaults halve chroma resolution by giving luma factors of 2; factors of 1 for all three
    // components keep chroma at full size.
    if (options.fullChroma) {
        for (int c = 0; c < 3; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * image.width * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return out;
}

std::vector<uint8_t> EncodePng(const Image& image, bool withAlpha, float dither)
{
    if (image.width <= 0 || image.height <= 0)
        throw Error("cannot encode an empty image");
    const int channels = withAlpha ? 4 : 3;
    std::vector<uint8_t> data(static_cast<size_t>(image.width) * image.height * channels);
    std::vector<png_bytep> rows(image.height);
    for (int y = 0; y < image.height; ++y) {
        // These pointers reach into data, which must not be resized until png_write_image is done.
        rows[y] = &data[static_cast<size_t>(y) * image.width * channels];
        for (int x = 0; x < image.width; ++x) {
            const Rgba& p = image.At(x, y);
            uint8_t* d = rows[y] + x * channels;
            d[0] = Quantize(p.r, x, y, 0, dither);
            d[1] = Quantize(p.g, x, y, 1, dither);
            d[2] = Quantize(p.b, x, y, 2, dither);
            if (withAlpha)
                d[3] = Quantize(p.a, x, y, 3, dither);
        }
    }

    std::vector<uint8_t> out;
    PngFailure failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, PngError, PngWarning);
    if (!png)
        throw Error("PNG encoding failed: out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw Error("PNG encoding failed: out of memory");
    }
    // From here on a libpng error lands in this branch; both structs exist by now, so both are
    // freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw Error("PNG encoding failed: " + failure.message);
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace Texgen
