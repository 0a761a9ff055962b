// Graphic pictures: the frame overlay, the two video-wall pictures and the scrolled band.
#include <algorithm>
#include <cmath>

#include "generators.h"
#include "noise.h"
#include "shapes.h"
#include "text.h"

namespace Texgen {

namespace {

// Draws four images pixel by pixel from signed distances and text masks. The overlay is composed
// in straight alpha, as a black vignette with ink painted over it. The other three start each
// pixel as opaque black and add light, so channels may pass 1; AddGlow and then SoftClip run on
// the whole image, in that order, because the clip has to see the final sums. Row callbacks write
// only their own row, and parameters are read outside them, which matters because Params keeps a
// mutable set of used keys.
const float kPi = 3.14159265f;

// Mild bloom so bold graphics read as light on a coarse field of lamps: adds a blurred
// copy of the image (separable box blurs, three passes, wrapping at the edges).
void AddGlow(Image& img, int radius, float strength, int threads)
{
    if (radius <= 0 || strength <= 0.0f)
        return;
    // The running result stays in a, while b holds the horizontal half of each pass. The vertical
    // half reads b across many rows, so all horizontal rows must be finished before it starts.
    Image a = img, b(img.width, img.height);
    for (int pass = 0; pass < 3; ++pass) {
        ParallelRows(img.height, threads, [&](int y) {
            for (int x = 0; x < img.width; ++x) {
                Rgba s{0, 0, 0, 0};
                for (int k = -radius; k <= radius; ++k) {
                    // The second modulo handles negative offsets: with width 64, x = 1 and k = -3,
                    // the first gives -2 and the whole expression 62. It also holds when radius
                    // exceeds the width.
                    const Rgba& q = a.At(((x + k) % img.width + img.width) % img.width, y);
                    s.r += q.r, s.g += q.g, s.b += q.b;
                }
                // The box has 2 * radius + 1 samples, so radius 4 weighs each by 1/9 and the blur
                // keeps the mean brightness.
                float n = 1.0f / (2 * radius + 1);
                b.At(x, y) = {s.r * n, s.g * n, s.b * n, 1};
            }
        });
        ParallelRows(img.height, threads, [&](int y) {
            for (int x = 0; x < img.width; ++x) {
                Rgba s{0, 0, 0, 0};
                for (int k = -radius; k <= radius; ++k) {
                    const Rgba& q = b.At(x, ((y + k) % img.height + img.height) % img.height);
                    s.r += q.r, s.g += q.g, s.b += q.b;
                }
                float n = 1.0f / (2 * radius + 1);
                a.At(x, y) = {s.r * n, s.g * n, s.b * n, 1};
            }
        });
    }
    // The blurred copy is added on top of the sharp image, so channels can end above 1; alpha is
    // left as it was.
    for (size_t i = 0; i < img.pixels.size(); ++i) {
        img.pixels[i].r += strength * a.pixels[i].r;
        img.pixels[i].g += strength * a.pixels[i].g;
        img.pixels[i].b += strength * a.pixels[i].b;
    }
}

// Soft clip so added light saturates smoothly instead of hard at 1.
void SoftClip(Image& img)
{
    // The curve leaves the knee at 0.85 with slope 1, so there is no visible kink, and then
    // approaches 1. An input of 1.0 becomes 0.85 + 0.15 * (1 - 1/e), about 0.945.
    auto f = [](float v) { return v < 0.85f ? v : 0.85f + 0.15f * (1.0f - std::exp(-(v - 0.85f) / 0.15f)); };
    for (auto& p : img.pixels)
        p = {f(p.r), f(p.g), f(p.b), p.a};
}

} // namespace

// Composes each pixel in two steps: the vignette sets a black pixel with some alpha, then lines,
// brackets and text are merged into one ink coverage and painted over it once.
Image MakeOverlay(const Params& p, int threads)
{
    const int w = p.Int("width", 16, 4096), h = p.Int("height", 16, 4096);
    const Color ink = p.Colour("colour");
    const float vignette = p.Float("vignette"), vignetteStart = p.Float("vignette_start");
    // These limits depend on w and h, which must be read first. They keep top above bottom and
    // left before right: with h = 16 the largest inset is 7, giving rows 7 and 8.
    const int inset = p.Int("line_inset", 0, h / 2 - 1), margin = p.Int("line_margin", 0, w / 2 - 1);
    const float lineAlpha = p.Float("line_alpha"), lineFade = p.Float("line_fade");
    const int bracket = p.Int("bracket", 0, 512);
    const float bracketAlpha = p.Float("bracket_alpha");
    const TextMask mark =
        RenderText(p.String("font"), p.String("text"), p.Int("text_size", 4, 512), p.Float("tracking"));
    const float textAlpha = p.Float("text_alpha");
    const int gap = p.Int("text_gap", 0, 256);

    const int top = inset, bottom = h - 1 - inset, left = margin, right = w - 1 - margin;
    // The mark sits on the bottom line just inside its right bracket; the line breaks
    // around it.
    const int markX = right - bracket - gap - mark.width, markY = bottom - mark.height / 2;
    // The break ends exactly where the right bracket begins. With right = 950, bracket = 40, gap =
    // 10 and a mark 100 wide, markX is 800 and the break runs from 790 to 910, which is right -
    // bracket.
    const int breakL = markX - gap, breakR = markX + mark.width + gap;

    Image img(w, h);
    ParallelRows(h, threads, [&](int y) {
        for (int x = 0; x < w; ++x) {
            float u = (x + 0.5f) / w * 2.0f - 1.0f, v = (y + 0.5f) / h * 2.0f - 1.0f;
            // The weights make the vignette stronger at the top and bottom edges (r about 1.07)
            // than at the sides (about 0.92). Corners reach about 1.41, just short of the 1.45
            // where the ramp ends.
            float r = std::sqrt(u * u * 0.85f + v * v * 1.15f);
            float va = vignette * std::pow(SmoothStep(vignetteStart, 1.45f, r), 1.4f);
            Rgba px{0, 0, 0, va};

            float la = 0.0f;
            if ((y == top || y == bottom) && x >= left && x <= right) {
                // The distance to the nearer line end, in units of lineFade; the floor of 1 avoids
                // dividing by zero. Opacity climbs from 35 percent at the ends to full strength
                // lineFade pixels in.
                float end = std::min(x - left, right - x) / std::max(1.0f, lineFade);
                float fade = 0.35f + 0.65f * SmoothStep(0.0f, 1.0f, end);
                bool broken = (y == bottom && x >= breakL && x <= breakR);
                if (!broken)
                    la = lineAlpha * fade;
            }
            // Corner brackets: short vertical strokes hanging from the line ends.
            if ((x == left || x == right) &&
                ((y >= top && y <= top + bracket) || (y <= bottom && y >= bottom - bracket)))
                la = std::max(la, bracketAlpha);
            // Horizontal arms of the brackets. They come after the break test and take the
            // maximum, so the break cannot erase them and overlapping strokes do not add up.
            if ((y == top || y == bottom) && (x - left <= bracket || right - x <= bracket) && x >= left && x <= right)
                la = std::max(la, bracketAlpha);
            // This runs for pixels far outside the mark too, with negative or too large offsets,
            // and relies on the mask giving zero there.
            float ta = textAlpha * mark.At(x - markX, y - markY);
            Paint(px, ink, std::max(la, ta));
            if (px.a <= 0.0f)
                px = {0, 0, 0, 0};
            img.At(x, y) = px;
        }
    });
    return img;
}

// Builds the emblem from concentric shapes in coordinates from -1 to 1. Order matters only around
// the eye, where light already collected is dimmed before the last highlights go on.
Image MakeEmblem(const Params& p, int threads)
{
    const int n = p.Int("size", 16, 2048);
    const Color warm = p.Colour("warm"), cool = p.Colour("cool"), hot = p.Colour("hot");
    const int rays = p.Int("rays", 0, 64), ticks = p.Int("ticks", 1, 256);
    Image img(n, n);
    ParallelRows(n, threads, [&](int y) {
        for (int x = 0; x < n; ++x) {
            float u = (x + 0.5f) / n * 2.0f - 1.0f, v = (y + 0.5f) / n * 2.0f - 1.0f;
            // One pixel measured in these coordinates, so edges soften over one pixel at any size.
            float aa = 2.0f / n;
            float r = Length(u, v), ang = std::atan2(v, u);
            Rgba px{0, 0, 0, 1};
            AddLight(px, cool, 0.10f * std::exp(-r * r * 2.0f));
            // Outer ring and its thin companion.
            AddLight(px, warm, Coverage(SdRing(u, v, 0.88f, 0.075f), aa));
            AddLight(px, warm * 0.6f, Coverage(SdRing(u, v, 0.975f, 0.018f), aa));
            // Dashed ring of ticks.
            float cell = ang / (2 * kPi) * ticks;
            float f = cell - std::floor(cell);
            // A dash fills the middle 56 percent of its cell. Multiplying by the cell angle and r
            // turns the cell fraction into arc length, the unit Coverage expects; the max below
            // then intersects the dash with the ring band from 0.72 to 0.79.
            float dash = (std::fabs(f - 0.5f) - 0.28f) * (2 * kPi / ticks) * r;
            AddLight(px, hot * 0.85f, Coverage(std::max(std::fabs(r - 0.755f) - 0.035f, dash), aa));
            AddLight(px, cool, Coverage(SdRing(u, v, 0.635f, 0.035f), aa));
            // Rays: tapered wedges between the core and the teal ring.
            if (rays > 0) {
                // The half shift centres a ray on angle 0: there ra is 0.5 and rf is 0. With 8
                // rays, an angle of 1/16 turn gives rf = -0.5, the border between two sectors.
                float ra = ang / (2 * kPi) * rays + 0.5f;
                float rf = ra - std::floor(ra) - 0.5f; // -0.5..0.5 across one ray sector
                float t = Clamp01((r - 0.36f) / 0.22f);
                float halfWidth = 0.3f * (1.0f - t);
                float wedge = std::max(std::fabs(rf) - halfWidth, 0.0f) * (2 * kPi / rays) * r;
                float radial = std::max(0.36f - r, r - 0.575f);
                AddLight(px, Mix(hot, warm, t) * 1.2f, Coverage(std::max(wedge, radial), aa));
            }
            // The eye: a hot core, a dark iris ring, a pupil with a glint.
            float core = Coverage(SdCircle(u, v, 0.29f), aa);
            Color coreCol = Mix(hot, warm, SmoothStep(0.05f, 0.29f, r));
            AddLight(px, coreCol, core);
            float iris = Coverage(SdRing(u, v, 0.2f, 0.035f), aa);
            float pupil = Coverage(SdCircle(u + 0.02f, v + 0.01f, 0.095f), aa);
            float dark = std::max(iris, pupil);
            // Keeps 8 percent of the light gathered so far. It has to follow the core and precede
            // the tint and glint, which would otherwise be dimmed as well. Taking the maximum of
            // iris and pupil avoids darkening a shared pixel twice.
            px.r *= 1.0f - 0.92f * dark, px.g *= 1.0f - 0.92f * dark, px.b *= 1.0f - 0.92f * dark;
            AddLight(px, cool * 0.5f, pupil * 0.35f);
            AddLight(px, hot, Coverage(SdCircle(u + 0.055f, v + 0.055f, 0.03f), aa));
            img.At(x, y) = px;
        }
    });
    // The radius scales with the image, for example 8 at size 512. Sizes below 64 divide to 0,
    // which AddGlow treats as no glow, hence the minimum of 1.
    AddGlow(img, std::max(1, n / 64), p.Float("glow"), threads);
    SoftClip(img);
    return img;
}

// Uses the same coordinates and finishing steps as MakeEmblem, but places mirrored features by
// looping over side -1 and 1 with local coordinates for each.
Image MakeFace(const Params& p, int threads)
{
    const int n = p.Int("size", 16, 2048);
    const Color warm = p.Colour("warm"), cool = p.Colour("cool"), hot = p.Colour("hot"), blush = p.Colour("blush");
    const int bars = p.Int("mouth_bars", 1, 32);
    Image img(n, n);
    ParallelRows(n, threads, [&](int y) {
        for (int x = 0; x < n; ++x) {
            float u = (x + 0.5f) / n * 2.0f - 1.0f, v = (y + 0.5f) / n * 2.0f - 1.0f;
            float aa = 2.0f / n;
            Rgba px{0, 0, 0, 1};
            AddLight(px, cool, 0.07f * std::exp(-(u * u + v * v) * 1.5f));
            // Head outline with two ear studs.
            AddLight(px, cool, Coverage(std::fabs(SdRoundBox(u, v, 0.8f, 0.8f, 0.32f)) - 0.045f, aa));
            // The minimum of two distances is the union of both studs. They start at 0.85 from the
            // centre, just outside the outline, which ends at 0.845.
            float ears =
                std::min(SdRoundBox(u - 0.9f, v, 0.05f, 0.18f, 0.04f), SdRoundBox(u + 0.9f, v, 0.05f, 0.18f, 0.04f));
            AddLight(px, cool * 0.8f, Coverage(ears, aa));
            for (int side = -1; side <= 1; side += 2) {
                float ex = u - side * 0.33f, ey = v + 0.16f;
                // Eye: an amber disc, darker pupil looking slightly up and aside, a glint.
                float eye = Coverage(SdCircle(ex, ey, 0.175f), aa);
                // The offset is not multiplied by side, so both pupils look the same way instead
                // of mirroring each other.
                float pupil = Coverage(SdCircle(ex - 0.035f, ey + 0.02f, 0.075f), aa);
                // The blend edges run from high to low, making the centre hot and the rim warm.
                // The pupil is cut out of the coverage here, so light added earlier stays
                // undimmed.
                AddLight(px, Mix(warm, hot, SmoothStep(0.17f, 0.0f, Length(ex, ey))), eye * (1.0f - pupil * 0.9f));
                AddLight(px, hot, Coverage(SdCircle(ex + 0.06f, ey + 0.065f, 0.032f), aa));
                // Brow: a gently arched bar (two short segments meeting above the eye).
                float brow = std::min(SdSegment(ex, ey, -0.15f, -0.285f, 0.0f, -0.315f, 0.03f),
                                      SdSegment(ex, ey, 0.0f, -0.315f, 0.15f, -0.285f, 0.03f));
                AddLight(px, hot * 0.85f, Coverage(brow, aa));
                // Cheek glow.
                float cx = u - side * 0.52f, cy = v - 0.16f;
                AddLight(px, blush, 0.45f * std::exp(-(cx * cx + cy * cy) / 0.012f));
            }
            // Mouth: a smile of vertical bars, like a level meter.
            const float span = 0.46f, barW = span * 2.0f / bars;
            // Finds the one bar cell this pixel can touch. With 8 bars barW is 0.115, so u = 0
            // falls in cell 4, whose centre bx is 0.0575. Bars fill 64 percent of a cell, leaving
            // gaps between them.
            float bi = std::floor((u + span) / barW);
            if (bi >= 0 && bi < bars) {
                float bx = -span + (bi + 0.5f) * barW;
                float t = bx / span;
                // The row offset and bar height both follow a parabola in t: the middle sits at
                // 0.42 with half height 0.12, and the ends tend to 0.30 and 0.05.
                float cy = 0.42f - 0.12f * t * t;
                float hh = 0.05f + 0.07f * (1.0f - t * t);
                float sd = SdRoundBox(u - bx, v - cy, barW * 0.32f, hh, barW * 0.3f);
                AddLight(px, Mix(hot, warm, std::fabs(t)), Coverage(sd, aa));
            }
            img.At(x, y) = px;
        }
    });
    AddGlow(img, std::max(1, n / 64), p.Float("glow"), threads);
    SoftClip(img);
    return img;
}

// Lays out one segment in pixels, then fills every segment from it through sx. Distances here are
// in pixels, so Coverage gets a pixel width of 1.
Image MakeScroll(const Params& p, int threads)
{
    const int w = p.Int("width", 32, 4096), h = p.Int("height", 16, 1024);
    const int repeats = p.Int("repeats", 1, 16);
    const Color textTop = p.Colour("text_top"), textBottom = p.Colour("text_bottom");
    const Color accent = p.Colour("accent"), border = p.Colour("border");
    const TextMask text =
        RenderText(p.String("font"), p.String("text"), p.Int("text_size", 4, 2048), p.Float("tracking"));
    const int segment = w / repeats;
    if (w % repeats != 0)
        throw Error(p.Origin() + ": width must be a multiple of repeats");
    // Reserving h pixels beside the word leaves at least 0.4 h for chevrons after the margins,
    // more than one pitch of 0.28 h.
    if (text.width + h > segment || text.height > h)
        throw Error(p.Origin() + ": text does not fit its segment; lower text_size");
    // Each segment: the word, then a run of chevrons filling the rest; segments repeat so
    // the band wraps seamlessly.
    const int textX = h / 4, textY = (h - text.height) / 2;
    const float chevStart = textX + text.width + h * 0.3f, chevEnd = segment - h * 0.05f;
    const float chevPitch = h * 0.28f;
    const int chevrons = std::max(0, static_cast<int>((chevEnd - chevStart) / chevPitch));
    // Centres the run in its space. With h = 100, segment 600 and text 300 wide, the space is 355
    // to 595; 8 chevrons of pitch 28 take 224 of 240, so the run starts at 363.
    const float chevOffset = chevStart + 0.5f * ((chevEnd - chevStart) - chevrons * chevPitch);

    Image img(w, h);
    ParallelRows(h, threads, [&](int y) {
        for (int x = 0; x < w; ++x) {
            int sx = x % segment;
            Rgba px{0, 0, 0, 1};
            float fy = (y + 0.5f) / h;
            // Borders: a thin rule with a dashed inner rule.
            float rule = std::min(std::fabs(y + 0.5f - h * 0.055f), std::fabs(y + 0.5f - h * 0.945f));
            AddLight(px, border, Coverage(rule - 0.9f, 1.0f));
            float dashRow = std::min(std::fabs(y + 0.5f - h * 0.11f), std::fabs(y + 0.5f - h * 0.89f));
            bool dashOn = ((x / 8) % 2) == 0;
            AddLight(px, border * 0.45f, dashOn ? Coverage(dashRow - 0.5f, 1.0f) : 0.0f);
            // The word, with a vertical colour gradient and a faint reflection-like sheen.
            float t = text.At(sx - textX, y - textY);
            if (t > 0.0f) {
                // Runs from 0 at the top row of the word towards 1 at the bottom; the sheen peaks
                // at 0.15 where this is 0.5.
                float g = Clamp01((y - textY) / static_cast<float>(text.height));
                Color c = Mix(textTop, textBottom, g);
                float sheen = 0.15f * SmoothStep(0.45f, 0.5f, g) * (1.0f - SmoothStep(0.5f, 0.62f, g));
                AddLight(px, c + Color{sheen, sheen, sheen}, t);
            }
            // Chevrons pointing along the scroll.
            if (chevrons > 0 && sx >= chevOffset - chevPitch && sx < chevOffset + chevrons * chevPitch + chevPitch) {
                float lx = sx + 0.5f - chevOffset;
                float ci = std::floor(lx / chevPitch);
                if (ci >= 0 && ci < chevrons) {
                    float cx = lx - (ci + 0.5f) * chevPitch;
                    float cy = y + 0.5f - h * 0.5f;
                    // Bends the stroke backwards as rows leave the middle, so the tip points to
                    // +x. With h = 100 the stroke centre is at cx = 6 on the middle row and at -9
                    // twenty rows away.
                    float arm = std::fabs(cy) * 0.75f;
                    float sd = std::max(std::fabs(cx + arm - h * 0.06f) - h * 0.055f, std::fabs(cy) - h * 0.22f);
                    // Brightness grows along the run: of 8 chevrons the first gets about 0.52 and
                    // the last 1.0.
                    float fade = 0.45f + 0.55f * (ci + 1) / chevrons;
                    AddLight(px, accent * fade, Coverage(sd, 1.0f));
                }
            }
            // A soft band of light behind everything.
            AddLight(px, accent, 0.05f * std::exp(-std::pow((fy - 0.5f) / 0.25f, 2.0f)));
            img.At(x, y) = px;
        }
    });
    // The radius follows the height, as the width depends on how many segments the band holds.
    // Wrapping in AddGlow carries light over the left and right ends.
    AddGlow(img, std::max(1, h / 32), p.Float("glow"), threads);
    SoftClip(img);
    return img;
}

} // namespace Texgen
