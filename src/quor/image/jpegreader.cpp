#include "quor/image/jpegreader.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <exception>

#include <jpeglib.h>

namespace Quor {

// Everything libjpeg touches. libjpeg reports errors by calling the error exit,
// which must not return; it jumps back to the setjmp in run(), in a C++ frame,
// and the error is raised from there. Exceptions never pass through libjpeg.
struct JpegReader::Decoder {
    static constexpr int InputBufferSize = 1024;

    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    jpeg_source_mgr source{};
    JOCTET input[InputBufferSize];
    Stream* stream;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    // An exception raised by the stream while libjpeg was asking for data.
    std::exception_ptr pending;

    explicit Decoder(Stream* s) : stream(s)
    {
        info.err = jpeg_std_error(&error);
        error.error_exit = &errorExit;
        error.output_message = &silentMessage;
        info.client_data = this;
        source.init_source = &initSource;
        source.fill_input_buffer = &fillInputBuffer;
        source.skip_input_data = &skipInputData;
        source.resync_to_restart = &jpeg_resync_to_restart;
        source.term_source = &termSource;
    }
    ~Decoder()
    {
        // Safe in any state, also after an error: it only releases libjpeg's memory.
        jpeg_destroy_decompress(&info);
    }

    // Runs step; false when libjpeg stopped it with an error. Neither step nor
    // anything libjpeg calls holds objects with destructors across the jump.
    template <class Step> bool run(Step&& step)
    {
        if (setjmp(jump) != 0)
            return false;
        step();
        return true;
    }

    static Decoder* of(j_common_ptr info) { return static_cast<Decoder*>(info->client_data); }
    static Decoder* of(j_decompress_ptr info) { return static_cast<Decoder*>(info->client_data); }

    [[noreturn]] static void errorExit(j_common_ptr info)
    {
        Decoder* d = of(info);
        (*info->err->format_message)(info, d->message);
        std::longjmp(d->jump, 1);
    }
    // Warnings (such as a premature end of data) are not printed.
    static void silentMessage(j_common_ptr) {}

    static void initSource(j_decompress_ptr) {}
    static void termSource(j_decompress_ptr) {}

    // Bytes read into the input buffer, or -1 when the stream raised.
    int readStream()
    {
        try {
            return stream->Read(input, 1, InputBufferSize);
        } catch (...) {
            pending = std::current_exception();
            return -1;
        }
    }
    bool seekStream(long distance)
    {
        try {
            while (distance > 0) {
                int step = distance > INT_MAX ? INT_MAX : static_cast<int>(distance);
                stream->Seek(SeekCurrent, step);
                distance -= step;
            }
            return true;
        } catch (...) {
            pending = std::current_exception();
            return false;
        }
    }

    static boolean fillInputBuffer(j_decompress_ptr info)
    {
        Decoder* d = of(info);
        int count = d->readStream();
        if (count < 0)
            std::longjmp(d->jump, 2);
        if (count == 0) {
            // End of data: hand libjpeg an end-of-image marker, so it either
            // finishes cleanly or reports its own error.
            d->input[0] = 0xFF;
            d->input[1] = JPEG_EOI;
            count = 2;
        }
        d->source.next_input_byte = d->input;
        d->source.bytes_in_buffer = static_cast<size_t>(count);
        return TRUE;
    }

    static void skipInputData(j_decompress_ptr info, long count)
    {
        Decoder* d = of(info);
        if (count <= 0)
            return;
        if (static_cast<size_t>(count) <= d->source.bytes_in_buffer) {
            d->source.next_input_byte += count;
            d->source.bytes_in_buffer -= static_cast<size_t>(count);
            return;
        }
        long missing = count - static_cast<long>(d->source.bytes_in_buffer);
        d->source.bytes_in_buffer = 0;
        if (!d->seekStream(missing))
            std::longjmp(d->jump, 2);
        fillInputBuffer(info);
    }
};

JpegReader::JpegReader(Stream* stream, bool topDown)
    : mStream(retainedOrNull(stream)), mDecoder(new Decoder(stream)), mWidth(0), mHeight(0), mComponents(0),
      mFormat(FormatUnspecified), mTopDown(topDown)
{
    Decoder* d = mDecoder.get();
    bool ok = d->run([d] {
        jpeg_create_decompress(&d->info);
        d->info.src = &d->source;
        jpeg_read_header(&d->info, TRUE);
    });
    if (!ok)
        raiseDecodeError();

    switch (d->info.num_components) {
    case 1:
        mFormat = FormatL_8_UInt_Normalize;
        break;
    case 3:
        mFormat = FormatRGB_8_8_8_UInt_Normalize;
        break;
    default:
        QUOR_THROW(Exception, "Unsupported JPEG pixel format");
    }
    mComponents = d->info.num_components;
    if (static_cast<long long>(d->info.image_width) * d->info.image_height * mComponents > INT_MAX)
        QUOR_THROW(Exception, "Error while reading JPEG file: Image too large");
    mWidth = static_cast<int>(d->info.image_width);
    mHeight = static_cast<int>(d->info.image_height);
}

JpegReader::~JpegReader() = default;

void JpegReader::Read(void* destination, ImageReadProgress* progress)
{
    Decoder* d = mDecoder.get();
    unsigned char* rows = static_cast<unsigned char*>(destination);
    const long long pitch = static_cast<long long>(mComponents) * mWidth;
    bool sizeMatches = true;
    bool ok = d->run([&] {
        jpeg_start_decompress(&d->info);
        // The output must be exactly what the header promised, or rows would overrun.
        if (d->info.output_width != static_cast<JDIMENSION>(mWidth) ||
            d->info.output_height != static_cast<JDIMENSION>(mHeight) || d->info.output_components != mComponents) {
            sizeMatches = false;
            return;
        }
        while (d->info.output_scanline < d->info.output_height) {
            const int line = static_cast<int>(d->info.output_scanline);
            if (progress)
                progress->Progress(line, mHeight);
            JSAMPROW row = rows + (mTopDown ? line : mHeight - 1 - line) * pitch;
            if (jpeg_read_scanlines(&d->info, &row, 1) != 1)
                break;
        }
        if (d->info.output_scanline < d->info.output_height) {
            sizeMatches = false;
            return;
        }
        if (progress)
            progress->Progress(mHeight, mHeight);
        jpeg_finish_decompress(&d->info);
    });
    if (!ok)
        raiseDecodeError();
    if (!sizeMatches)
        QUOR_THROW(Exception, "Unsupported JPEG pixel format");
}

void JpegReader::raiseDecodeError()
{
    if (mDecoder->pending) {
        std::exception_ptr e = mDecoder->pending;
        mDecoder->pending = nullptr;
        std::rethrow_exception(e);
    }
    QUOR_THROW_IN("Quor::JpegReader::errorExit", Exception,
                  String("Error while reading JPEG file: ") + mDecoder->message);
}

Bitmap* LoadJpeg(Stream* stream)
{
    Local<JpegReader> reader(new JpegReader(stream, true));
    return reader->ReadBitmap(nullptr);
}

} // namespace Quor
