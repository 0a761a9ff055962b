// Tileable surface materials (stage floor, pattern mask, dark ceramic with its normal
// map) and the colour ramp. Tileable images use only periodic noise whose periods divide
// the tile, so opposite edges continue into each other.
#include <algorithm>
#include <cmath>

#include "generators.h"
#include "noise.h"
#include "shapes.h"

namespace Texgen {

namespace {

// Distance along a periodic axis from coordinate v to the nearest multiple of `pitch`.
inline float GridDistance(float v, float pitch)
{
    float m = std::fmod(v, pitch);
    if (m < 0)
        m += pitch;
    return std::min(m, pitch - m);
}

} // namespace

Image MakeFloor(const Params& p, int threads)
{
    const int n = p.Int("size", 16, 2048);
    const int panels = p.Int("panels", 1, 64);
    const uint32_t seed = static_cast<uint32_t>(p.Int("seed"));
    const Color base = p.Colour("base"), seam = p.Colour("seam"), bevel = p.Colour("bevel");
    const Color grille = p.Colour("grille");
    const float grilleShare = p.Float("grille_share"), variation = p.Float("variation");
    const float scratches = p.Float("scratches");
    if (n % panels != 0)
        throw Error(p.Origin() + ": size must be a multiple of panels");
    const int pitch = n / panels;
    const float seamW = std::max(1.5f, pitch * 0.022f);

    Image img(n, n);
    ParallelRows(n, threads, [&](int y) {
        for (int x = 0; x < n; ++x) {
            float fx = x + 0.5f, fy = y + 0.5f;
            int pi = x / pitch, pj = y / pitch;
            uint32_t ph = Hash(pi, pj, seed);
            float lx = fx - pi * pitch, ly = fy - pj * pitch; // 0..pitch inside the panel
            float u = fx / n, v = fy / n;

            // Panel body: tinted base, fine grain, slow mottling, brushed streaks.
            float tint = 1.0f + variation * (Unit(ph) - 0.5f) * 2.0f;
            float grain = Fbm2(u * 64, v * 64, seed + 1, 3, 0.5f, 64, 64);
            float mottle = Fbm2(u * 4, v * 4, seed + 2, 4, 0.55f, 4, 4);
            bool vertical = (ph >> 9) & 1;
            float bu = vertical ? u : v, bv = vertical ? v : u;
            float brush = Fbm2(bu * 128, bv * 4, seed + 3, 2, 0.5f, 128, 4);
            Color c = base * (tint * (1.0f + 0.10f * grain + 0.22f * mottle + 0.05f * brush));

            // Panel kinds: plain brushed plate, perforated grille (faint warm light deep in
            // the holes), or tread plate with raised bars in alternating directions.
            float kind = Unit(Hash(ph));
            float inner = std::min(std::min(lx, pitch - lx), std::min(ly, pitch - ly));
            if (kind < grilleShare) {
                float hp = pitch / 12.0f;
                float hx = std::fmod(lx, hp) - hp * 0.5f, hy = std::fmod(ly, hp) - hp * 0.5f;
                if (inner > hp * 0.9f) {
                    float hole = Coverage(SdCircle(hx, hy, hp * 0.3f), 1.0f);
                    float rimLight =
                        Coverage(SdCircle(hx + hp * 0.06f, hy + hp * 0.06f, hp * 0.3f), 1.0f) * (1.0f - hole);
                    c = Mix(c, grille, hole);
                    c = c + bevel * (0.25f * rimLight);
                }
            } else if (kind < 2.0f * grilleShare && inner > pitch * 0.06f) {
                float cp = pitch / 9.0f;
                float ru = (lx + ly) * 0.70711f, rv = (lx - ly) * 0.70711f;
                float cu = std::floor(ru / cp), cv = std::floor(rv / cp);
                float bu = ru - (cu + 0.5f) * cp, bv = rv - (cv + 0.5f) * cp;
                bool along = (static_cast<int>(cu + cv) & 1) == 0;
                float ax = along ? bu : bv, ay = along ? bv : bu;
                float bar = SdSegment(ax, ay, -cp * 0.28f, 0.0f, cp * 0.28f, 0.0f, cp * 0.09f);
                float lit =
                    SdSegment(ax + cp * 0.03f, ay + cp * 0.03f, -cp * 0.28f, 0.0f, cp * 0.28f, 0.0f, cp * 0.09f);
                float body = Coverage(bar, 1.0f);
                c = c * (1.0f + 0.35f * body);
                c = c + bevel * (0.35f * body * (1.0f - Coverage(lit, 1.0f)));
                c = c * (1.0f - 0.35f * Coverage(lit, 1.0f) * (1.0f - body));
            }

            // Wear and grime: bright worn metal along panel edges, dirt gathering beside
            // the seams and in broad blotches.
            float edgeDist = inner;
            float wearNoise = 0.5f + 0.5f * Fbm2(u * 24, v * 24, seed + 5, 3, 0.5f, 24, 24);
            c = c * (1.0f +
                     0.5f * SmoothStep(pitch * 0.06f, pitch * 0.02f, edgeDist) * SmoothStep(0.45f, 0.75f, wearNoise));
            float blotch = 0.5f + 0.5f * Fbm2(u * 6, v * 6, seed + 6, 4, 0.55f, 6, 6);
            c = c * (1.0f - 0.35f * SmoothStep(0.5f, 0.8f, blotch));
            c = c * (1.0f - 0.3f * SmoothStep(pitch * 0.09f, pitch * 0.03f, edgeDist) * wearNoise);

            // Scratches: thin streaks along the two diagonals and one axis. Diagonal
            // coordinates u+v and u-v are periodic too, so integer frequencies keep the tile.
            float sc = 0.0f;
            const float dirs[3][4] = {{1, 1, 1, -1}, {1, -1, 1, 1}, {1, 0, 0, 1}};
            for (int k = 0; k < 3; ++k) {
                float su = dirs[k][0] * u + dirs[k][1] * v, sv = dirs[k][2] * u + dirs[k][3] * v;
                float m = 0.5f + 0.5f * Fbm2(u * 3, v * 3, seed + 10 + k, 2, 0.5f, 3, 3);
                float s = std::fabs(Noise2(su * 3.0f, sv * 90.0f, seed + 20 + k, 3, 90));
                sc += SmoothStep(0.04f, 0.0f, s) * SmoothStep(0.55f, 0.8f, m);
            }
            c = c + bevel * (scratches * std::min(sc, 1.0f));

            // Seams: a dark groove, lit edge on the upper-left side, shadow lower-right.
            float dx = std::min(lx, pitch - lx), dy = std::min(ly, pitch - ly);
            float d = std::min(dx, dy);
            float groove = Coverage(d - seamW, 1.0f);
            bool upperLeft = (dx < dy) ? (lx < pitch * 0.5f) : (ly < pitch * 0.5f);
            float edge = SmoothStep(seamW + 2.5f, seamW, d) * (1.0f - groove);
            c = c + (upperLeft ? bevel * (0.6f * edge) : Color{0, 0, 0});
            if (!upperLeft)
                c = c * (1.0f - 0.45f * edge);
            c = Mix(c, seam, groove);

            // Corner bolts with a small specular dot.
            float off = pitch * 0.075f;
            float bx = (lx < pitch * 0.5f ? lx - off : lx - (pitch - off));
            float by = (ly < pitch * 0.5f ? ly - off : ly - (pitch - off));
            float br = pitch * 0.022f;
            float bolt = Coverage(SdCircle(bx, by, br), 1.0f);
            float ring = Coverage(SdRing(bx, by, br * 1.35f, br * 0.35f), 1.0f);
            c = c * (1.0f - 0.5f * ring);
            c = Mix(c, bevel * 0.55f, bolt);
            c = c + bevel * (0.8f * bolt * Coverage(SdCircle(bx + br * 0.35f, by + br * 0.35f, br * 0.35f), 1.0f));
            img.At(x, y) = Opaque(c);
        }
    });
    return img;
}

Image MakePattern(const Params& p, int threads)
{
    const int n = p.Int("size", 16, 2048);
    const int minor = p.Int("minor", 1, 64), major = p.Int("major", 1, 16);
    const Color ink = p.Colour("colour");
    const float minorAlpha = p.Float("minor_alpha"), dots = p.Float("dot_alpha");
    const float stripeAlpha = p.Float("stripe_alpha");
    if (minor % major != 0)
        throw Error(p.Origin() + ": minor must be a multiple of major");
    const float minorPitch = static_cast<float>(n) / minor, majorPitch = static_cast<float>(n) / major;
    Image img(n, n);
    ParallelRows(n, threads, [&](int y) {
        for (int x = 0; x < n; ++x) {
            float fx = x + 0.5f, fy = y + 0.5f;
            float v = 0.0f;
            float mdx = GridDistance(fx, majorPitch), mdy = GridDistance(fy, majorPitch);
            float ndx = GridDistance(fx, minorPitch), ndy = GridDistance(fy, minorPitch);
            // Major lines with a soft halo; minor lines thin and dim.
            float majorLine = std::max(0.85f * Coverage(std::min(mdx, mdy) - 0.75f, 1.0f),
                                       0.22f * std::exp(-std::min(mdx, mdy) / 2.5f));
            float minorLine = minorAlpha * Coverage(std::min(ndx, ndy) - 0.5f, 1.0f);
            v = std::max(majorLine, minorLine);
            // Crosses at the major intersections.
            float arm = majorPitch * 0.09f;
            float cross = std::min(std::max(mdx - 2.0f, mdy - arm), std::max(mdy - 2.0f, mdx - arm));
            v = std::max(v, Coverage(cross, 1.0f));
            // Dots at the centres of minor cells.
            float cx = GridDistance(fx - minorPitch * 0.5f, minorPitch),
                  cy = GridDistance(fy - minorPitch * 0.5f, minorPitch);
            v = std::max(v, dots * Coverage(Length(cx, cy) - minorPitch * 0.07f, 1.0f));
            // Fine diagonal hatching fills every other major cell, stopping short of its
            // border, so the mask has quiet and busy areas.
            int ci = static_cast<int>(fx / majorPitch), cj = static_cast<int>(fy / majorPitch);
            if (((ci + cj) & 1) == 1) {
                float inset = std::min(mdx, mdy);
                float period = majorPitch / 16.0f;
                float sp = std::fmod(fx + fy, period) / period;
                float stripe = Coverage((std::fabs(sp - 0.5f) - 0.2f) * period * 0.70711f, 1.0f);
                v = std::max(v, stripeAlpha * stripe * SmoothStep(5.0f, 7.0f, inset));
            }
            Color c = ink * v;
            img.At(x, y) = Opaque(c);
        }
    });
    return img;
}

namespace {

// The glaze's fields, shared by the colour and the normal map so both always match.
struct Ceramic {
    int n;
    uint32_t seed;
    int cells;        // crackle cells per tile
    float crackWidth; // in cell units
    float orangePeel;
    float bumpStrength;
    Color glaze, deep, warm, crack, speck;

    // Height in [-1, 1]-ish: gentle undulation, grooves along the crackle, small pits.
    float Height(float u, float v, float* crack = nullptr, float* speck = nullptr) const
    {
        // Crazing lines wander a little: warp the cell lookup with periodic noise.
        float wu = u + 0.012f * Fbm2(u * 8, v * 8, seed + 11, 3, 0.5f, 8, 8);
        float wv = v + 0.012f * Fbm2(u * 8 + 3.0f, v * 8, seed + 12, 3, 0.5f, 8, 8);
        Cell c = Cellular2(wu * cells, wv * cells, seed, cells, cells, 0.85f);
        // A second, finer crackle network inside the large cells.
        Cell f = Cellular2(wu * cells * 3, wv * cells * 3, seed + 7, cells * 3, cells * 3, 0.9f);
        float edge = c.f2 - c.f1, fine = f.f2 - f.f1;
        float groove = SmoothStep(crackWidth, 0.0f, edge);
        float fineGroove = 0.5f * SmoothStep(crackWidth * 0.6f, 0.0f, fine);
        float peel = Fbm2(u * 24, v * 24, seed + 3, 3, 0.5f, 24, 24);
        float swell = Fbm2(u * 3, v * 3, seed + 4, 3, 0.5f, 3, 3);
        // Pits: sparse, tiny.
        Cell pc = Cellular2(u * 40, v * 40, seed + 9, 40, 40, 0.8f);
        float pit = (Unit(pc.id) < 0.18f) ? SmoothStep(0.12f, 0.0f, pc.f1) : 0.0f;
        if (crack)
            *crack = std::max(groove, fineGroove);
        if (speck)
            *speck = (Unit(Hash(pc.id)) < 0.08f) ? SmoothStep(0.1f, 0.0f, pc.f1) : 0.0f;
        return 0.35f * swell + orangePeel * peel - 0.8f * groove - 0.4f * fineGroove - 0.5f * pit;
    }
};

Ceramic ReadCeramic(const Params& p)
{
    Ceramic c;
    c.n = p.Int("size", 16, 2048);
    c.seed = static_cast<uint32_t>(p.Int("seed"));
    c.cells = p.Int("cells", 1, 64);
    c.crackWidth = p.Float("crack_width");
    c.orangePeel = p.Float("orange_peel");
    c.bumpStrength = p.Float("bump_strength");
    c.glaze = p.Colour("glaze");
    c.deep = p.Colour("glaze_deep");
    c.warm = p.Colour("glaze_warm");
    c.crack = p.Colour("crack");
    c.speck = p.Colour("speck");
    return c;
}

} // namespace

Image MakeCeramic(const Params& p, int threads)
{
    const Ceramic cer = ReadCeramic(p);
    const int n = cer.n;
    Image img(n, n);
    ParallelRows(n, threads, [&](int y) {
        for (int x = 0; x < n; ++x) {
            float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            float crack = 0, speck = 0;
            float h = cer.Height(u, v, &crack, &speck);
            float m1 = 0.5f + 0.5f * Fbm2(u * 2, v * 2, cer.seed + 20, 4, 0.55f, 2, 2);
            float m2 = 0.5f + 0.5f * Fbm2(u * 5, v * 5, cer.seed + 21, 3, 0.5f, 5, 5);
            Color c = Mix(cer.glaze, cer.deep, SmoothStep(0.3f, 0.75f, m1));
            c = Mix(c, cer.warm, 0.6f * SmoothStep(0.55f, 0.85f, m2));
            // Raised areas catch a little more colour; hollows keep the deep tone.
            c = c * (1.0f + 0.3f * Clamp01(h));
            c = Mix(c, cer.crack, 0.85f * crack);
            c = Mix(c, cer.speck, speck);
            img.At(x, y) = Opaque(c);
        }
    });
    return img;
}

Image MakeCeramicNormal(const Params& p, int threads)
{
    const Ceramic cer = ReadCeramic(p);
    const float strength = cer.bumpStrength;
    const int n = cer.n;
    // Height at texel centres, then wrapped central differences.
    std::vector<float> height(static_cast<size_t>(n) * n);
    ParallelRows(n, threads, [&](int y) {
        for (int x = 0; x < n; ++x)
            height[static_cast<size_t>(y) * n + x] = cer.Height((x + 0.5f) / n, (y + 0.5f) / n);
    });
    auto H = [&](int x, int y) { return height[static_cast<size_t>((y + n) % n) * n + (x + n) % n]; };
    Image img(n, n);
    ParallelRows(n, threads, [&](int y) {
        for (int x = 0; x < n; ++x) {
            // Slopes per texel, scaled so the strength is independent of the resolution.
            float du = (H(x + 1, y) - H(x - 1, y)) * 0.5f * n / 512.0f;
            float dv = (H(x, y + 1) - H(x, y - 1)) * 0.5f * n / 512.0f;
            float nx = -strength * du, ny = -strength * dv, nz = 1.0f;
            float l = std::sqrt(nx * nx + ny * ny + nz * nz);
            img.At(x, y) = {0.5f + 0.5f * nx / l, 0.5f + 0.5f * ny / l, 0.5f + 0.5f * nz / l, 1.0f};
        }
    });
    return img;
}

Image MakeGradient(const Params& p, int threads)
{
    const int w = p.Int("width", 2, 4096), h = p.Int("height", 1, 256);
    const std::vector<float> stops = p.FloatList("stops");
    if (stops.size() < 8 || stops.size() % 4 != 0)
        throw Error(p.Origin() + ": stops are groups of 'position r g b', at least two");
    for (size_t i = 4; i < stops.size(); i += 4)
        if (!(stops[i] > stops[i - 4]))
            throw Error(p.Origin() + ": stop positions must increase");
    Image img(w, h);
    std::vector<Rgba> row(w);
    for (int x = 0; x < w; ++x) {
        float t = static_cast<float>(x) / (w - 1);
        size_t i = 0;
        while (i + 8 <= stops.size() && t > stops[i + 4])
            i += 4;
        Color a = ToLinear({stops[i + 1], stops[i + 2], stops[i + 3]});
        Color b = (i + 8 <= stops.size()) ? ToLinear({stops[i + 5], stops[i + 6], stops[i + 7]}) : a;
        float t0 = stops[i], t1 = (i + 8 <= stops.size()) ? stops[i + 4] : t0 + 1.0f;
        float f = SmoothStep(0.0f, 1.0f, Clamp01((t - t0) / (t1 - t0)));
        row[x] = Opaque(ToDisplay(Mix(a, b, f)));
    }
    ParallelRows(h, threads, [&](int y) {
        for (int x = 0; x < w; ++x)
            img.At(x, y) = row[x];
    });
    return img;
}

} // namespace Texgen
