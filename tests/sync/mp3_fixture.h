/*
 * The whole tone is synthesised in memory, fed to the encoder in chunks, and the returned bytes
 * are gathered in one vector that reaches the disk only after the tag frame is in place. The
 * encoder must be configured before lame_init_params, flushed before the tag is fetched, and
 * closed only after that. A failure at any step returns false, and every path that got an encoder
 * closes it.
 */
#pragma once
// Writes small MP3 files for the audio tests: a sine tone of an exact number of
// frames, encoded with libmp3lame, with the LAME tag frame written over the first
// frame so decoders can remove the encoder delay and padding.

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline bool WriteTestMp3(const std::string& path, int frames, int rate = 44100, int channels = 2)
{
    lame_global_flags* gf = lame_init();
    if (!gf)
        return false;
    lame_set_in_samplerate(gf, rate);
    lame_set_out_samplerate(gf, rate);
    lame_set_num_channels(gf, channels);
    lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(gf, 128);
    lame_set_quality(gf, 7);
    lame_set_bWriteVbrTag(gf, 1);
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return false;
    }
    std::vector<short> pcm(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i) * channels + c] =
                static_cast<short>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * (c + 1) * i / rate));
    // LAME's worst case for one call is 1.25 * samples + 7200 bytes. A full chunk of 4096 needs
    // 12320, so the constant 16384 alone covers it even when frames is tiny.
    std::vector<unsigned char> out(static_cast<size_t>(1.25 * frames + 7200) * 2 + 16384);
    std::vector<unsigned char> file;
    const int chunk = 4096;
    for (int i = 0; i < frames; i += chunk) {
        // The last chunk may be short: 132300 frames give 32 full chunks and one of 1228.
        const int n = std::min(chunk, frames - i);
        int written;
        if (channels == 2)
            written = lame_encode_buffer_interleaved(gf, pcm.data() + static_cast<size_t>(i) * 2, n, out.data(),
                                                     static_cast<int>(out.size()));
        else
            written = lame_encode_buffer(gf, pcm.data() + i, nullptr, n, out.data(), static_cast<int>(out.size()));
        if (written < 0) {
            lame_close(gf);
            return false;
        }
        file.insert(file.end(), out.begin(), out.begin() + written);
    }
    // The encoder holds back samples until it can fill a frame, so without the flush the end of
    // the tone would be lost.
    const int flushed = lame_encode_flush(gf, out.data(), static_cast<int>(out.size()));
    if (flushed < 0) {
        lame_close(gf);
        return false;
    }
    file.insert(file.end(), out.begin(), out.begin() + flushed);
    std::vector<unsigned char> tag(8192);
    // The tag describes the finished stream, so it is asked for after the flush and while the
    // encoder is still open.
    const size_t tagSize = lame_get_lametag_frame(gf, tag.data(), tag.size());
    lame_close(gf);
    if (tagSize == 0 || tagSize > file.size())
        return false;
    // With the tag enabled LAME has already put out a placeholder frame at the start, so this
    // overwrites bytes and the file keeps its length.
    std::copy(tag.begin(), tag.begin() + static_cast<long>(tagSize), file.begin());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose comes first in the expression so the file is closed even after a short write, and its
    // result catches data that failed to leave the buffer.
    return std::fclose(f) == 0 && ok;
}
