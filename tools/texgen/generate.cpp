/*
 * Builds one texture file in memory from its name and parameters. The "generator" parameter
 * selects the function that draws the image, and the extension of the name selects the encoder.
 * Both are checked before drawing starts, so a bad request throws Error without computing an
 * image.
 */
#include <map>

#include "encode.h"
#include "generators.h"

namespace Texgen {

namespace {

using Generator = Image (*)(const Params&, int);

const std::map<std::string, Generator>& Generators()
{
    static const std::map<std::string, Generator> table = {
        {"sky", MakeSky},           {"overlay", MakeOverlay},
        {"emblem", MakeEmblem},     {"face", MakeFace},
        {"scroll", MakeScroll},     {"floor", MakeFloor},
        {"pattern", MakePattern},   {"clouds", MakeClouds},
        {"ceramic", MakeCeramic},   {"ceramic_normal", MakeCeramicNormal},
        {"gradient", MakeGradient},
    };
    return table;
}

bool EndsWith(const std::string& s, const std::string& suffix)
{
    // The size test comes first, since a shorter s would make the unsigned subtraction wrap
    // around.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

EncodedFile GenerateTexture(const std::string& name, const Params& params, const Options& options, Image* imageOut)
{
    const bool jpeg = EndsWith(name, ".jpg");
    if (!jpeg && !EndsWith(name, ".png"))
        throw Error(name + ": the file name must end in .jpg or .png");
    const std::string kind = params.String("generator");
    auto it = Generators().find(kind);
    if (it == Generators().end())
        throw Error(params.Origin() + ": unknown generator '" + kind + "'");

    const float dither = params.Has("dither") ? params.Float("dither") : 0.0f;
    JpegOptions jo;
    bool alpha = false;
    // Each format reads only its own key: quality for .jpg, alpha for .png.
    if (jpeg) {
        jo.quality = params.Int("quality", 1, 100);
        jo.dither = dither;
    } else {
        alpha = params.Int("alpha", 0, 1) == 1;
    }
    Image image = it->second(params, options.threads);
    params.CheckAllUsed();
    EncodedFile file;
    file.name = name;
    file.bytes = jpeg ? EncodeJpeg(image, jo) : EncodePng(image, alpha, dither);
    // Moved out only after encoding, because the encoders still need the pixels.
    if (imageOut)
        *imageOut = std::move(image);
    return file;
}

} // namespace Texgen
