/*
 * Encodes stereo float audio to an MP3 file through LAME and reads one back through mpg123.
 * Encoding feeds the samples in chunks, flushes the encoder, overwrites the first frame with the
 * finished tag and renames the temporary last, so the target path gets the file only once it is
 * complete. Decoding pulls interleaved samples until the library reports the end and splits them
 * into two channels. Both directions use the one fixed sample rate and report failure by
 * exception.
 */
#include "synth/mp3.h"

#include <lame/lame.h>
#include <mpg123.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace synth {

namespace {

struct LameDeleter {
    void operator()(lame_global_flags* g) const { lame_close(g); }
};
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

} // namespace

void encodeMp3(const std::string& path, const Audio& audio, const Mp3Options& options)
{
    std::unique_ptr<lame_global_flags, LameDeleter> gf(lame_init());
    if (!gf)
        throw std::runtime_error("cannot start the MP3 encoder");
    lame_set_in_samplerate(gf.get(), kSampleRate);
    lame_set_out_samplerate(gf.get(), kSampleRate);
    lame_set_num_channels(gf.get(), 2);
    lame_set_mode(gf.get(), JOINT_STEREO);
    lame_set_VBR(gf.get(), vbr_default);
    lame_set_VBR_quality(gf.get(), float(options.vbrQuality));
    lame_set_quality(gf.get(), options.algorithmQuality);
    lame_set_bWriteVbrTag(gf.get(), 1);
    // Without an automatic ID3 tag the stream starts with the placeholder frame, so the seek to
    // offset 0 further down lands on the frame to replace.
    lame_set_write_id3tag_automatic(gf.get(), 0);
    if (lame_init_params(gf.get()) < 0)
        throw std::runtime_error("the MP3 encoder rejected its settings");

    const std::string tmp = path + ".part";
    std::unique_ptr<FILE, FileCloser> f(std::fopen(tmp.c_str(), "wb"));
    if (!f)
        throw std::runtime_error("cannot create '" + tmp + "'");
    const int chunk = 8192;
    // LAME's stated worst case for one call is 1.25 times the sample count plus 7200 bytes: 10240
    // + 7200 = 17440 here.
    std::vector<unsigned char> buf(size_t(chunk) * 5 / 4 + 7200);
    // A negative count is an encoder error. Zero is normal, since LAME holds samples back until it
    // can complete a frame.
    auto put = [&](int bytes) {
        if (bytes < 0)
            throw std::runtime_error("MP3 encoding failed (code " + std::to_string(bytes) + ")");
        if (bytes > 0 && std::fwrite(buf.data(), 1, size_t(bytes), f.get()) != size_t(bytes))
            throw std::runtime_error("cannot write '" + tmp + "'");
    };
    const size_t n = audio.frames();
    for (size_t pos = 0; pos < n; pos += chunk) {
        const int count = int(std::min<size_t>(chunk, n - pos));
        put(lame_encode_buffer_ieee_float(gf.get(), &audio.left[pos], &audio.right[pos], count, buf.data(),
                                          int(buf.size())));
    }
    // The flush emits the samples still held in the encoder, and must come before the tag is
    // fetched so that the tag describes the whole stream.
    put(lame_encode_flush(gf.get(), buf.data(), int(buf.size())));
    // The LAME tag (frame count, encoder delay and padding) replaces the placeholder first frame.
    std::vector<unsigned char> tag(4096);
    const size_t tagSize = lame_get_lametag_frame(gf.get(), tag.data(), tag.size());
    if (tagSize == 0 || tagSize > tag.size())
        throw std::runtime_error("the MP3 encoder produced no LAME tag");
    if (std::fseek(f.get(), 0, SEEK_SET) != 0 || std::fwrite(tag.data(), 1, tagSize, f.get()) != tagSize)
        throw std::runtime_error("cannot write the LAME tag to '" + tmp + "'");
    // release() gives up ownership so the deleter does not close the file twice. The result is
    // checked because buffered data may fail to be written only at this point.
    if (std::fclose(f.release()) != 0)
        throw std::runtime_error("cannot write '" + tmp + "'");
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw std::runtime_error("cannot rename '" + tmp + "' to '" + path + "'");
    }
}

Audio decodeMp3(const std::string& path)
{
    // A function-local static runs mpg123_init once, and later calls reuse its result.
    static const int initialised = mpg123_init();
    if (initialised != MPG123_OK)
        throw std::runtime_error("cannot start the MP3 decoder");
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> mh(mpg123_new(nullptr, &err), mpg123_delete);
    if (!mh)
        throw std::runtime_error("cannot start the MP3 decoder");
    mpg123_param(mh.get(), MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    // Clearing the format list and then allowing a single entry restricts the output to stereo
    // float at the fixed rate.
    mpg123_format_none(mh.get());
    if (mpg123_format(mh.get(), kSampleRate, MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
        throw std::runtime_error("the MP3 decoder cannot produce float output");
    if (mpg123_open(mh.get(), path.c_str()) != MPG123_OK)
        throw std::runtime_error("cannot open '" + path + "'");
    Audio a;
    std::vector<float> buf(16384);
    for (;;) {
        size_t done = 0;
        const int rc =
            mpg123_read(mh.get(), reinterpret_cast<unsigned char*>(buf.data()), buf.size() * sizeof(float), &done);
        // done counts bytes, and a frame is two floats. The samples are stored before rc is
        // examined, so data delivered along with an end or format notice is kept.
        const size_t frames = done / (2 * sizeof(float));
        for (size_t i = 0; i < frames; ++i) {
            a.left.push_back(buf[2 * i]);
            a.right.push_back(buf[2 * i + 1]);
        }
        if (rc == MPG123_DONE)
            break;
        // This is a notice, not an error; decoding goes on if the format fits.
        if (rc == MPG123_NEW_FORMAT) {
            long rate = 0;
            int ch = 0, enc = 0;
            mpg123_getformat(mh.get(), &rate, &ch, &enc);
            if (rate != kSampleRate || ch != 2)
                throw std::runtime_error("'" + path + "' is not 44.1 kHz stereo");
            continue;
        }
        if (rc != MPG123_OK)
            throw std::runtime_error("cannot decode '" + path + "': " + mpg123_plain_strerror(rc));
    }
    mpg123_close(mh.get());
    return a;
}

} // namespace synth
