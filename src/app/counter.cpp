/*
 * Turns a short line of text into glyph numbers and draws them over the back buffer with one
 * screen pass. The constructor creates an output limited to the counter's box and then draws
 * through it, so mOutput has to exist before that first Draw. Later calls reuse the output and
 * send their text afresh.
 */
#include "app/counter.h"

#include <algorithm>
#include <cstdio>

#include "ostra/globals.h"
#include "ostra/render/resources.h"
#include "ostra/render/screenpass.h"
#include "quor/rect.h"
#include "quor/selector.h"
#include "quor/vector.h"
#include "rastel/device.h"
#include "rastel/drawcall.h"

namespace Nimbra {

namespace {

const char* const CounterProgram = "counter.hlsl";
// The font's characters in the order of its glyphs.
const char* const FontCharacters = "0123456789. FPSX";

} // namespace

FrameCounterOverlay::FrameCounterOverlay()
{
    Rastel::RenderTargetView* back = Ostra::Device->GetBackbufferRenderTargetView();
    const Quor::Recti box(CounterBoxInset, CounterBoxInset, CounterBoxInset + CounterBoxWidth,
                          CounterBoxInset + CounterBoxHeight);
    mOutput = Ostra::Device->CreateDrawOutput(nullptr, 1, &back, 1, &box, &box);
    // Loaded, and drawn once so the driver compiles it, before the music starts; the
    // next frame's final pass covers the box.
    Draw(0.0, 1.0f);
}

std::string FrameCounterOverlay::Text(double fps, float scale)
{
    char text[32];
    // The clamp keeps the usual line within the 16 glyph slots: 9999.9 at scale 1 gives "9999.9
    // FPS X1.00", exactly 16 characters. A scale of 10 or more can run past that, and the cut then
    // drops its end.
    std::snprintf(text, sizeof text, "%.1f FPS X%.2f", std::min(std::max(fps, 0.0), 9999.9), scale);
    return std::string(text).substr(0, 16);
}

void FrameCounterOverlay::Draw(double fps, float scale)
{
    const std::string text = Text(fps, scale);
    float glyphs[16] = {};
    const std::string font(FontCharacters);
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t g = font.find(text[i]);
        // A character the font lacks becomes 11, the blank; "59.8" becomes 5, 9, 10, 8.
        glyphs[i] = static_cast<float>(g == std::string::npos ? 11 : g);
    }
    Quor::Vector4 registers[4];
    // Four glyphs fill each register. Unused slots stay 0, which is the glyph of "0", so
    // GlyphCount has to carry the real length.
    for (int r = 0; r < 4; ++r)
        registers[r] = Quor::Vector4(glyphs[4 * r], glyphs[4 * r + 1], glyphs[4 * r + 2], glyphs[4 * r + 3]);
    Rastel::DrawCall* call = Ostra::GetScreenPass(Ostra::Program(CounterProgram));
    call->Set(call->GetParameter(Quor::Selector("Glyphs")), 4, registers);
    call->Set(call->GetParameter(Quor::Selector("Box")),
              Quor::Vector2(static_cast<float>(CounterBoxWidth), static_cast<float>(CounterBoxHeight)));
    call->Set(call->GetParameter(Quor::Selector("GlyphCount")), static_cast<float>(text.size()));
    call->SetBlendEnabled(0, true);
    call->SetBlendFunc(Rastel::BlendSrcAlpha, Rastel::BlendInvSrcAlpha);
    call->SetDrawOutput(mOutput.GetPointer());
    call->Draw();
}

} // namespace Nimbra
