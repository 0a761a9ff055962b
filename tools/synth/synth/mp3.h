// MP3 files: encoding with the LAME library (VBR, with the LAME tag frame written over the
// first frame so decoders trim the encoder delay and padding) and decoding with mpg123.
#pragma once

#include <string>

#include "synth/render.h"

namespace synth {

struct Mp3Options {
    double vbrQuality = 0.0;  // 0 (best) .. 9
    int algorithmQuality = 2; // 0 (best, slowest) .. 9
};

// Writes the file atomically (a temporary beside it, then renamed). Throws std::runtime_error.
void encodeMp3(const std::string& path, const Audio& audio, const Mp3Options& options = {});

// Decodes a whole file to float samples (gapless: exactly the encoded length when the file
// carries a LAME tag). Throws std::runtime_error.
Audio decodeMp3(const std::string& path);

} // namespace synth
