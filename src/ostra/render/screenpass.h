#pragma once
// Full-screen passes: a quad covering clip space drawn with one program per pass.
// SimpleDraw builds the quad; the engine keeps one draw call of it per program,
// the shared alpha blit, the additive gamma blit and a separable blur with a
// two-level resolution pyramid. Shader parameters: "POSITION" (two floats per
// vertex), "Source" and "SourceSampler", "Flip" (-1 for an upright copy),
// "Gamma", "Weights" (eight floats) and "Delta" (the step between blur taps).

#include "quor/format.h"
#include "quor/hashmap.h"
#include "quor/memorystream.h"
#include "quor/object.h"
#include "quor/selector.h"
#include "quor/vector.h"
#include "rastel/drawable.h"

namespace Rastel {
class Buffer;
class DrawCall;
class DrawOutput;
class InputLayout;
class Program;
class Texture;
class Texture2D;
} // namespace Rastel

namespace Ostra {

class Framebuffer;
class Program;
class Texture2D;

// Immediate-mode builder of one drawable: each attribute in its own vertex buffer
// (slot = the number of attributes added before it, byte offset 0).
class SimpleDraw {
public:
    explicit SimpleDraw(Rastel::PrimitiveType primitiveType = Rastel::PrimitiveTypeTriangleList);
    ~SimpleDraw();

    SimpleDraw(const SimpleDraw&) = delete;
    SimpleDraw& operator=(const SimpleDraw&) = delete;

    // Appends a two-float value to the attribute, declaring it as FormatRG_32_32_Float
    // on first use. Raises "Can not modify SimpleDraw after it is built", or
    // "SimpleDraw(): attribute format mismatch" when the attribute has another format.
    void Vertex2(Quor::Selector attribute, float x, float y);
    // A position on "POSITION".
    void Vertex2(float x, float y);
    // One, three and four floats (FormatR_32_Float, FormatRGB_32_32_32_Float,
    // FormatRGBA_32_32_32_32_Float), with the same rules.
    void Vertex1(Quor::Selector attribute, float x);
    void Vertex3(Quor::Selector attribute, float x, float y, float z);
    void Vertex4(Quor::Selector attribute, float x, float y, float z, float w);

    // Creates the buffers and the drawable, and a draw call with program when it is
    // not null. Nothing can be added afterwards.
    void Build(Rastel::Program* program);

    bool IsBuilt() const { return mBuilt; }
    int GetAttributeCount() const { return mAttributeCount; }
    // The vertices of the attribute given the most values.
    int GetVertexCount() const { return mVertexCount; }
    Rastel::InputLayout* GetInputLayout() const { return mInputLayout.GetPointer(); }
    // Null before Build.
    Rastel::Drawable* GetDrawable() const { return mDrawable.GetPointer(); }
    // Null before Build and when built without a program.
    Rastel::DrawCall* GetDrawCall() const { return mDrawCall.GetPointer(); }

private:
    void addValue(Quor::Selector attribute, Quor::Format format, const void* data, int size);

    struct Attribute {
        Attribute() : Format(Quor::FormatUnspecified), Slot(0), Stride(0), Count(0) {}
        Quor::Format Format;
        Quor::Managed<Quor::MemoryStream> Data;
        int Slot;
        int Stride;
        int Count;
    };

    Quor::HashMap<Quor::Selector, Attribute> mAttributes;
    Quor::Array<Quor::Managed<Rastel::Buffer>> mVertexBuffers;
    Quor::Managed<Rastel::InputLayout> mInputLayout;
    Quor::Managed<Rastel::Drawable> mDrawable;
    Quor::Managed<Rastel::DrawCall> mDrawCall;
    int mAttributeCount;
    bool mBuilt;
    Rastel::PrimitiveType mPrimitiveType;
    int mVertexCount;
};

// Creates the screen quad and the draw calls of "blit.hlsl" and "blur.hlsl".
// Called once, after Ostra::Device and Ostra::CacheFileSystem exist.
void SetupScreenPasses();

// The screen quad (null before SetupScreenPasses).
SimpleDraw* GetScreenQuad();

// The cached quad draw call of the program, created with culling and depth test off.
Rastel::DrawCall* GetScreenPass(const Program& program);
// The cached quad draw call of the program (created with culling off only, keeping
// the default depth test), with the colour buffer of source bound as "Source" when
// given, drawing into output when given, and "Flip" -1 when flip is set, else 1.
Rastel::DrawCall* GetScreenPass(const Program& program, bool flip, Framebuffer* source = nullptr,
                                Rastel::DrawOutput* output = nullptr);

// Draws the texture over the output with alpha blending, upright.
void Blit(Rastel::Texture* texture, Rastel::DrawOutput* output);
void Blit(const Texture2D& texture, Rastel::DrawOutput* output);

// Adds the texture's colour raised to gamma to the output ("blit_gamma.hlsl").
void BlitGamma(Rastel::Texture* texture, Rastel::DrawOutput* output, float gamma);
void BlitGamma(const Texture2D& texture, Rastel::DrawOutput* output, float gamma);

// Adds the texture (colour and alpha) to the output, upright, with linear filtering
// ("blit.hlsl" blended one to one): a small picture is magnified over the whole output.
void BlitAdd(Rastel::Texture* texture, Rastel::DrawOutput* output);

// The eight tap weights of a blur of that radius, for the offsets -3.5 to 3.5:
// max(0, radius - |offset|), normalised to a sum of 1. A radius of 0.5 or less,
// where every tap would weigh nothing, gives its limit: half on each of the two
// centre taps.
void BlurWeights(float radius, float weights[8]);

// Blurs the texture: one separable pass into the screen-size pair, then up to two
// more into the quarter-size pair (passes is taken as 1 to 3). The result is owned
// by the pyramid and valid until the next blur. A screen-size source (with a screen
// size divisible by 4) is blurred with the same weights in fewer reads: each half
// pass as three filtered taps, and with more than one pass the full-size pass and
// the step down drawn together, both axes at once, straight into the quarter size,
// and with three the rest at the quarter size in one more draw of both axes (two
// draws in all); other sources go through the eight-tap passes.
Rastel::Texture2D* Blur(Rastel::Texture2D* texture, float radius, int passes);

// Draws call (a screen pass that reads blurred, a result of Blur) into the pyramid's
// other target of blurred's size, with blending off, and returns that target (valid
// until the next blur). A glow's curve applied there, at the blurred size, and the
// result magnified onto the screen costs a fraction of applying it at screen size,
// and looks the same, since the blurred picture changes little from texel to texel.
// Raises "Not a result of the blur" for any other texture.
Rastel::Texture2D* DrawAtBlurSize(Rastel::Texture2D* blurred, Rastel::DrawCall* call);

// The horizontal half of a one-pass blur of a screen-size texture, into the screen-
// size pair (A), for a program that draws the vertical half itself within a pass of
// its own, with the three taps BlurVerticalTaps gives (offset in texture coordinates
// in y, weight in z) read with linear filtering and clamped addressing.
Rastel::Texture2D* BlurHorizontalHalf(Rastel::Texture2D* texture, float radius);
void BlurVerticalTaps(float radius, int height, Quor::Vector4 taps[3]);

} // namespace Ostra
