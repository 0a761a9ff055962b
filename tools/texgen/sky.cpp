// The dusk cloudscape cube strip. Every texel is a function of its world direction only,
// so the six faces meet without seams. Layers, back to front: the sky gradient with the
// sun and its glow, high streaky cirrus, distant cloud banks on the horizon, the cloud sea
// below the horizon and soft cumulus overhead. Colours are composed in linear light.
#include <algorithm>
#include <cmath>

#include "cubemap.h"
#include "generators.h"
#include "noise.h"

namespace Texgen {

namespace {

struct Sky {
    uint32_t seed;
    Color zenith, high, horizonSun, horizonAway, sun;
    Vec3 sunDir;
    float sunH[2];
    float sunDisc; // angular radius, radians
    float glow, exposure;
    // Cumulus overhead.
    float cuScale, cuCoverage, cuSoftness, cuWarp, cuOpacity;
    Color cuShadow, cuLit;
    // Cirrus.
    float ciScale, ciOpacity;
    Color ciSun, ciAway;
    // Horizon banks.
    float bankHeight, bankVariation;
    Color bankShadow, bankLit;
    // Cloud sea below the horizon.
    float seaScale;
    Color seaValley, seaTop, seaLit, nadir;
};

Sky ReadSky(const Params& p)
{
    Sky s;
    s.seed = static_cast<uint32_t>(p.Int("seed"));
    s.zenith = ToLinear(p.Colour("zenith"));
    s.high = ToLinear(p.Colour("high"));
    s.horizonSun = ToLinear(p.Colour("horizon_sun"));
    s.horizonAway = ToLinear(p.Colour("horizon_away"));
    s.sun = ToLinear(p.Colour("sun"));
    const float deg = 3.14159265f / 180.0f;
    float az = p.Float("sun_azimuth") * deg, el = p.Float("sun_elevation") * deg;
    s.sunDir = {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
    s.sunH[0] = std::cos(az);
    s.sunH[1] = std::sin(az);
    s.sunDisc = p.Float("sun_radius") * deg;
    s.glow = p.Float("glow");
    s.exposure = p.Float("exposure");
    s.cuScale = p.Float("cumulus_scale");
    s.cuCoverage = p.Float("cumulus_coverage");
    s.cuSoftness = p.Float("cumulus_softness");
    s.cuWarp = p.Float("cumulus_warp");
    s.cuOpacity = p.Float("cumulus_opacity");
    s.cuShadow = ToLinear(p.Colour("cumulus_shadow"));
    s.cuLit = ToLinear(p.Colour("cumulus_lit"));
    s.ciScale = p.Float("cirrus_scale");
    s.ciOpacity = p.Float("cirrus_opacity");
    s.ciSun = ToLinear(p.Colour("cirrus_sun"));
    s.ciAway = ToLinear(p.Colour("cirrus_away"));
    s.bankHeight = p.Float("bank_height");
    s.bankVariation = p.Float("bank_variation");
    s.bankShadow = ToLinear(p.Colour("bank_shadow"));
    s.bankLit = ToLinear(p.Colour("bank_lit"));
    s.seaScale = p.Float("sea_scale");
    s.seaValley = ToLinear(p.Colour("sea_valley"));
    s.seaTop = ToLinear(p.Colour("sea_top"));
    s.seaLit = ToLinear(p.Colour("sea_lit"));
    s.nadir = ToLinear(p.Colour("nadir"));
    return s;
}

// Octave count (with a fractional last octave) that keeps the finest octave of an fBm of
// base frequency f0 above two texels, for a texel footprint fp in noise units.
void OctavesFor(float f0, float fp, int maxOctaves, int& octaves, float& lastWeight)
{
    float n = std::log2(0.5f / std::max(1e-6f, f0 * fp)) + 1.0f;
    n = std::min(static_cast<float>(maxOctaves), std::max(1.0f, n));
    octaves = static_cast<int>(std::ceil(n));
    lastWeight = n - (octaves - 1);
}

inline Color Over(const Color& under, const Color& over, float alpha)
{
    return Mix(under, over, Clamp01(alpha));
}

Color SkyGradient(const Sky& s, Vec3 d, float towardSun)
{
    float e = std::max(d.z, 0.0f);
    Color horizon = Mix(s.horizonAway, s.horizonSun, std::pow(0.5f + 0.5f * towardSun, 1.6f));
    Color c = Mix(s.zenith, s.high, std::exp(-e / 0.38f));
    c = Mix(c, horizon, std::exp(-e / 0.085f));
    return c;
}

Color SunLight(const Sky& s, Vec3 d)
{
    float mu = std::max(0.0f, Dot(d, s.sunDir));
    float e = std::max(d.z, 0.0f);
    float broad = std::pow(mu, 5.0f) * (0.35f + 0.65f * std::exp(-e / 0.2f));
    float tight = std::pow(mu, 48.0f);
    float halo = std::pow(mu, 700.0f);
    float disc = SmoothStep(std::cos(s.sunDisc * 1.25f), std::cos(s.sunDisc), mu);
    return s.sun * (s.glow * (0.55f * broad + 0.9f * tight + 1.6f * halo) + 6.0f * disc);
}

Color Shade(const Sky& s, Vec3 d, float texelAngle)
{
    float hl = std::sqrt(d.x * d.x + d.y * d.y);
    float hx = hl > 1e-6f ? d.x / hl : 1.0f, hy = hl > 1e-6f ? d.y / hl : 0.0f;
    float towardSun = hx * s.sunH[0] + hy * s.sunH[1];
    float mu = Dot(d, s.sunDir);
    float e = d.z;
    float forward = std::pow(0.5f + 0.5f * towardSun, 2.0f);

    Color c = SkyGradient(s, d, towardSun) + SunLight(s, d);

    if (e > -0.02f) {
        // Cirrus: a high layer, streaked along the wind and lit warm by the low sun.
        float ee = std::max(e, 0.0f) + 0.02f;
        float k = s.ciScale / ee;
        float px = d.x * k, py = d.y * k;
        float wx = 0.8f * px + 0.6f * py, wy = -0.6f * px + 0.8f * py;
        float fp = s.ciScale * texelAngle / (ee * ee);
        int oct;
        float last;
        OctavesFor(3.0f, fp, 5, oct, last);
        float warp = Fbm2(wx * 0.7f, wy * 0.7f, s.seed + 11u, 3);
        float n = Fbm2(wx * 0.5f + warp * 0.25f, wy * 4.0f + warp * 0.4f, s.seed + 12u, oct, 0.55f, 0, 0, last);
        float groups = Fbm2(px * 0.18f + 3.0f, py * 0.18f, s.seed + 13u, 2);
        float a = SmoothStep(0.12f, 0.5f, n + 0.35f * groups) * SmoothStep(0.0f, 0.07f, e + 0.01f) *
                  (1.0f - SmoothStep(0.35f, 0.95f, e)) * s.ciOpacity;
        Color lit = Mix(s.ciAway, s.ciSun, forward) * (0.7f + 0.8f * std::pow(std::max(mu, 0.0f), 6.0f));
        c = Over(c, lit + s.sun * (0.5f * std::pow(std::max(mu, 0.0f), 40.0f)), a);
    }

    if (e > -0.08f && e < 0.3f) {
        // Distant cloud banks: a ragged silhouette along the horizon, dark against the glow
        // with bright rims toward the sun and warm faces away from it.
        float profile = Fbm3(hx * 2.1f, hy * 2.1f, 0.5f, s.seed + 21u, 4);
        float top = s.bankHeight + s.bankVariation * std::max(0.0f, profile + 0.15f);
        int oct;
        float last;
        OctavesFor(14.0f, texelAngle, 5, oct, last);
        float puff = Fbm3(d.x * 14.0f, d.y * 14.0f, d.z * 30.0f, s.seed + 22u, oct, 0.5f);
        float edge = top + 0.022f * puff;
        float inside = SmoothStep(edge + 0.004f, edge - 0.006f, e);
        if (inside > 0.0f) {
            float depth = std::max(0.0f, edge - e);
            float rim = std::exp(-depth / 0.012f);
            float body = 0.6f + 0.4f * (0.5f + 0.5f * Fbm3(d.x * 30.0f, d.y * 30.0f, d.z * 60.0f, s.seed + 23u, 3));
            Color face = Mix(s.bankLit * (1.0f - forward * 0.8f), s.bankShadow, forward);
            Color col = face * body + s.sun * (rim * (0.15f + 1.6f * std::pow(std::max(mu, 0.0f), 24.0f)));
            c = Over(c, col, inside);
        }
    }

    if (e < 0.0f && e > -0.97f) {
        // The cloud sea seen from above: billowy tops lit from the low sun, valleys in
        // shadow, haze toward the horizon, darkness toward the nadir.
        float k = -e + 0.015f;
        float px = d.x * s.seaScale / k, py = d.y * s.seaScale / k;
        float fp = s.seaScale * texelAngle / (k * k);
        int oct;
        float last;
        OctavesFor(1.3f, fp, 8, oct, last);
        float wx = Fbm2(px * 0.3f, py * 0.3f, s.seed + 31u, 2);
        float wy = Fbm2(px * 0.3f + 5.2f, py * 0.3f + 1.3f, s.seed + 32u, 2);
        float qx = px + 0.25f * wx, qy = py + 0.25f * wy;
        float h = Billow2(qx * 1.3f, qy * 1.3f, s.seed + 33u, oct, 0.56f, last);
        int probeOct = std::min(oct, 3);
        float lw = probeOct == oct ? last : 1.0f;
        float h0 = probeOct == oct ? h : Billow2(qx * 1.3f, qy * 1.3f, s.seed + 33u, probeOct, 0.56f, lw);
        const float step = 0.05f;
        float hs =
            Billow2((qx + s.sunH[0] * step) * 1.3f, (qy + s.sunH[1] * step) * 1.3f, s.seed + 33u, probeOct, 0.56f, lw);
        float facing = Clamp01(0.5f + (h0 - hs) * 5.0f);
        float top = SmoothStep(0.08f, 0.6f, h);
        Color col = Mix(s.seaValley, s.seaTop, top);
        col = col + s.seaLit * (facing * facing * top * (0.08f + 0.92f * forward * forward));
        float haze = std::exp(e / 0.045f);
        Color horizon = Mix(s.horizonAway, s.horizonSun, std::pow(0.5f + 0.5f * towardSun, 1.6f));
        col = Mix(col, horizon * 0.8f + s.sun * (0.3f * std::pow(std::max(mu, 0.0f), 12.0f)), haze);
        col = Mix(col, s.nadir, SmoothStep(0.2f, 0.95f, -e));
        c = Over(c, col, SmoothStep(0.0f, 0.008f, -e));
    } else if (e <= -0.97f) {
        c = s.nadir;
    }

    if (e > 0.0f) {
        // Cumulus overhead on a plane above the viewer: domain-warped fBm gives the
        // cloud thickness; light is traced a few steps toward the sun across the plane,
        // so sun-facing edges glow and the bodies stay dark.
        float k = e + 0.05f;
        float px = d.x * s.cuScale / k, py = d.y * s.cuScale / k;
        float fp = s.cuScale * texelAngle / (k * k);
        int oct;
        float last;
        OctavesFor(2.0f, fp, 6, oct, last);
        float wx = Fbm2(px * 0.5f, py * 0.5f, s.seed + 41u, 3);
        float wy = Fbm2(px * 0.5f + 9.1f, py * 0.5f + 4.4f, s.seed + 42u, 3);
        float qx = px + s.cuWarp * wx, qy = py + s.cuWarp * wy;
        float cover = s.cuCoverage + 0.25f * Fbm2(px * 0.18f, py * 0.18f, s.seed + 43u, 2);
        auto thickness = [&](float x, float y, int o, float lw) {
            float n = Fbm2(x * 2.0f, y * 2.0f, s.seed + 44u, o, 0.5f, 0, 0, lw);
            return std::max(0.0f, n - cover) / s.cuSoftness;
        };
        // Cauliflower lumps: billows at a finer scale carve the cloud bodies.
        auto lumpy = [&](float x, float y, float t, int o) {
            if (t <= 0.0f)
                return 0.0f;
            float b = Billow2(x * 7.0f, y * 7.0f, s.seed + 45u, std::max(1, o - 2), 0.5f);
            return std::max(0.0f, t * (0.55f + 1.1f * b) - 0.08f);
        };
        float T = lumpy(qx, qy, thickness(qx, qy, oct, last), oct);
        float fade = SmoothStep(0.0f, 0.14f, e);
        if (T > 0.0f && fade > 0.0f) {
            float alpha = 1.0f - std::exp(-3.0f * T);
            float toward = 0.0f;
            for (int i = 1; i <= 3; ++i)
                toward += thickness(qx + s.sunH[0] * 0.05f * i, qy + s.sunH[1] * 0.05f * i, std::min(oct, 3), 1.0f);
            float trans = std::exp(-3.5f * toward - 1.2f * T);
            float mup = std::max(mu, 0.0f);
            // Thick cores are dark slate; thinner parts glow with the dusk light from
            // below (pink away from the sun, gold toward it); edges facing the sun are
            // lit directly; thin fringes close to the sun shine.
            Color glowCol = Mix(s.ciAway, s.ciSun, forward);
            float under = std::exp(-1.8f * T) * (0.45f + 0.55f * std::exp(-e / 0.45f));
            Color col = Mix(s.cuShadow, glowCol * 0.85f, under);
            col = col + s.cuLit * (2.2f * trans * (0.15f + 0.85f * forward) * (0.5f + 0.5f * std::exp(-e / 0.3f)));
            float fringe = (1.0f - alpha) * (1.0f - alpha) * alpha;
            col = col + s.sun * (fringe * (1.5f * std::pow(mup, 12.0f) + 8.0f * std::pow(mup, 60.0f)));
            c = Over(c, col, alpha * fade * s.cuOpacity);
        }
    }
    return c;
}

float Shoulder(float x)
{
    const float knee = 0.8f;
    if (x <= knee)
        return x;
    return knee + (1.0f - knee) * (1.0f - std::exp(-(x - knee) / (1.0f - knee)));
}

} // namespace

Image MakeSky(const Params& p, int threads)
{
    const int n = p.Int("face", 8, 2048);
    const Sky s = ReadSky(p);
    Image img(6 * n, n);
    ParallelRows(n, threads, [&](int y) {
        for (int face = 0; face < 6; ++face) {
            for (int x = 0; x < n; ++x) {
                float sc = (2.0f * x + 1.0f) / n - 1.0f, tc = (2.0f * y + 1.0f) / n - 1.0f;
                Vec3 c = CubeFaceDirection(face, sc, tc);
                float texelAngle = (2.0f / n) / Dot(c, c) * std::sqrt(Dot(c, c));
                Vec3 d = Normalize(WorldFromCube(c));
                Color col = Shade(s, d, texelAngle) * s.exposure;
                col = ToDisplay({Shoulder(col.r), Shoulder(col.g), Shoulder(col.b)});
                img.At(face * n + x, y) = Opaque(col);
            }
        }
    });
    return img;
}

} // namespace Texgen
