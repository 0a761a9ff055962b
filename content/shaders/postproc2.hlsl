// The final pass onto the back buffer, at its full size: the scene from "Source"
// (edge anti-aliased, or scaled up with a bicubic filter when the scene was drawn at
// a lower resolution and anti-aliased at that resolution beforehand), the overlay picture laid over it, the fades to black and to
// white, then the grade: "Color" times the picture, a gentle contrast curve, warm lift
// in the shadows, a vignette and a fine static grain. "Flip" -1 gives an upright copy.
// Nothing here varies with time, so the grain is fixed to the pixel. "Overlay" is the
// size of the target, read texel for texel (postproc2_overlay.hlsl resamples one of
// another size once).
//
// The variants are programs of their own (a software renderer runs both sides of a
// branch): postproc2_plain.hlsl without the anti-aliasing, postproc2_up_plain.hlsl
// scales a smaller scene up (postproc2_up_half.hlsl one of exactly half the size), and postproc2_aa.hlsl is the anti-aliasing alone, drawn
// at the scene's own resolution before a smaller scene is scaled up (so it reads
// texel for texel, as at the full resolution). They define these first.
#ifndef FINAL_ANTIALIAS
#define FINAL_ANTIALIAS 1
#endif
#ifndef FINAL_UPSCALE
#define FINAL_UPSCALE 0
#endif
#ifndef FINAL_SCENE_ONLY
#define FINAL_SCENE_ONLY 0
#endif

cbuffer PostParams
{
    float Flip;
    float4 Color;
    // x: opacity of the fade to black; y: strength of the fade to white (added).
    float4 Fade;
    // xy: the part of "Source" the scene covers (1, 1 at the full resolution).
    float4 Scene;
    // The target's size in pixels.
    float2 TargetSize;
};

Texture2D Source;
SamplerState SourceSampler;
Texture2D Overlay;

struct VSOutput
{
    float4 Position : SV_Position;
    float2 UV : TEXCOORD;
};

VSOutput VSMain(float2 position : POSITION)
{
    VSOutput o;
    // z = 0, w = 1: the quad passes the depth test it is drawn with.
    o.Position = float4(position, 0.0, 1.0);
    o.UV = float2(0.5 + 0.5 * position.x, 0.5 + 0.5 * Flip * position.y);
    return o;
}

// A stable pseudo-random value in [0, 1) per pixel.
float PixelNoise(float2 p)
{
    float3 q = frac(float3(p.xyx) * float3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yzx + 33.33);
    return frac((q.x + q.y) * q.z);
}

// ---- The scene ----------------------------------------------------------------------

// Where the scene's texels lie in "Source", as texture coordinates: the first texel
// centre, the last one, and the size of a texel.
struct SceneRegion
{
    float2 Lo;
    float2 Hi;
    float2 Texel;
};

float3 SceneAt(SceneRegion r, float2 uv)
{
    return Source.SampleLevel(SourceSampler, clamp(uv, r.Lo, r.Hi), 0).rgb;
}

float Luma(float3 c)
{
    return dot(c, float3(0.299, 0.587, 0.114));
}

// Catmull-Rom filtered scene at uv, in five bilinear reads (the four corner taps,
// which weigh least, left out and the weights renormalised).
float3 SceneBicubic(SceneRegion r, float2 uv)
{
    float2 size = 1.0 / r.Texel;
    float2 p = uv * size;
    float2 t1 = floor(p - 0.5) + 0.5;
    float2 f = p - t1;
    float2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    float2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    float2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    float2 w3 = f * f * (-0.5 + 0.5 * f);
    float2 w12 = w1 + w2;
    float2 t0 = (t1 - 1.0) * r.Texel;
    float2 t3 = (t1 + 2.0) * r.Texel;
    float2 t12 = (t1 + w2 / w12) * r.Texel;
    float3 c = SceneAt(r, float2(t12.x, t0.y)) * (w12.x * w0.y);
    c += SceneAt(r, float2(t0.x, t12.y)) * (w0.x * w12.y);
    c += SceneAt(r, t12) * (w12.x * w12.y);
    c += SceneAt(r, float2(t3.x, t12.y)) * (w3.x * w12.y);
    c += SceneAt(r, float2(t12.x, t3.y)) * (w12.x * w3.y);
    float w = w12.x * w0.y + w0.x * w12.y + w12.x * w12.y + w3.x * w12.y + w12.x * w3.y;
    return max(c / w, 0.0);
}

// The same filter for a scene of exactly half the size in each direction, where each
// 2x2 quad of pixels lies around one texel: every pixel's twelve texels are those of
// SceneBicubic with the same weights, but read without filtering, and the quad's
// pixels share the texels next to their own through the fine derivatives. Each pixel
// loads the 2x2 texels on its side of the quad's texel and the four beyond them
// (two steps out along each axis), and takes the two texels on the other side from
// its partner across the quad in x and the two above or below from its partner in y:
// eight loads in place of five filtered reads.
float3 SceneBicubicHalf(float2 uv, float2 size, int2 last)
{
    // The pixel's centre in texels: a quarter texel from its quad's texel, toward the
    // pixel's side s.
    float2 c = uv * size - 0.5;
    float2 centre = floor(c + 0.5);
    float2 s = c > centre ? 1.0 : -1.0;
    int2 t = int2(centre);
    int2 sx = int2(s.x, 0), sy = int2(0, s.y);
    // The partner across the quad lies on the other side: toward the side opposite s,
    // in the direction the texel coordinate runs across the target's rows and columns.
    float2 toPartner = -s * sign(float2(ddx_fine(c.x), ddy_fine(c.y)));
    float3 q00 = Source.Load(int3(clamp(t, int2(0, 0), last), 0)).rgb;
    float3 q10 = Source.Load(int3(clamp(t + sx, int2(0, 0), last), 0)).rgb;
    float3 q01 = Source.Load(int3(clamp(t + sy, int2(0, 0), last), 0)).rgb;
    float3 q11 = Source.Load(int3(clamp(t + sx + sy, int2(0, 0), last), 0)).rgb;
    float3 right0 = Source.Load(int3(clamp(t + 2 * sx, int2(0, 0), last), 0)).rgb;
    float3 right1 = Source.Load(int3(clamp(t + 2 * sx + sy, int2(0, 0), last), 0)).rgb;
    float3 below0 = Source.Load(int3(clamp(t + 2 * sy, int2(0, 0), last), 0)).rgb;
    float3 below1 = Source.Load(int3(clamp(t + sx + 2 * sy, int2(0, 0), last), 0)).rgb;
    // The partners' texels on their own side: one step the other way.
    float3 left0 = q10 + toPartner.x * ddx_fine(q10);
    float3 left1 = q11 + toPartner.x * ddx_fine(q11);
    float3 above0 = q01 + toPartner.y * ddy_fine(q01);
    float3 above1 = q11 + toPartner.y * ddy_fine(q11);
    // Catmull-Rom weights a quarter texel off a texel: on the texels one step back, the
    // pixel's own, one step toward its side and two steps toward it.
    const float kBack = -0.0703125, kOwn = 0.8671875, kNext = 0.2265625, kFar = -0.0234375;
    float3 sum = kOwn * (kOwn * q00 + kNext * q10 + kBack * left0 + kFar * right0) +
               kNext * (kOwn * q01 + kNext * q11 + kBack * left1 + kFar * right1) +
               kBack * (kOwn * above0 + kNext * above1) + kFar * (kOwn * below0 + kNext * below1);
    const float kPair = kOwn + kNext;
    float w = kPair * kPair + 2.0 * kPair * (kBack + kFar);
    return max(sum / w, 0.0);
}

// Whether the anti-aliasing finds an edge at a texel, from its luma and its four
// neighbours': a contrast above an eighth of the brightest, and above a sixteenth.
static const float EdgeThreshold = 1.0 / 8.0;
static const float EdgeThresholdMin = 1.0 / 16.0;

bool IsEdge(float lumaM, float lumaA, float lumaB, float lumaC, float lumaD)
{
    float lumaMin = min(lumaM, min(min(lumaA, lumaB), min(lumaC, lumaD)));
    float lumaMax = max(lumaM, max(max(lumaA, lumaB), max(lumaC, lumaD)));
    return lumaMax - lumaMin >= max(EdgeThresholdMin, lumaMax * EdgeThreshold);
}

// The direction along the edge, in texels, from the luma differences north to south
// and east to west (the gradient turned by a right angle): its shorter component
// scaled to about one texel, the whole clamped to spanMax, times 1/6: two reads at plus
// and minus this offset blend across the stair steps.
float2 EdgeOffset(float southMinusNorth, float westMinusEast, float lumaSum, float spanMax)
{
    const float ReduceMin = 1.0 / 128.0;
    const float ReduceMul = 1.0 / 8.0;
    float2 dir = 2.0 * float2(southMinusNorth, westMinusEast);
    float reduce = max(lumaSum * (0.25 * ReduceMul), ReduceMin);
    float scale = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    return clamp(dir * scale, -spanMax, spanMax) * (1.0 / 6.0);
}

// The value v has at the pixel's partner across its 2x2 quad, horizontally or
// vertically: side is 1 where the partner is the next pixel (the derivative reads
// partner minus self) and -1 where it is the previous one.
float3 QuadPartnerX(float3 v, float side)
{
    return v + side * ddx_fine(v);
}
float3 QuadPartnerY(float3 v, float side)
{
    return v + side * ddy_fine(v);
}

// Edge anti-aliasing where each pixel shows its own texel t, of colour m: where the
// texel and its four neighbours show a luma contrast, the colour is blended along the
// edge, across the stair steps, as two bilinear reads at plus and minus the edge
// offset would blend it; elsewhere m is kept. The pixels of a 2x2 quad share their
// texels through the derivatives, so each reads only its two neighbours outside the
// quad, and one texel two steps away along the edge. The two reads along the edge (up
// to 4/3 texel along it and 1/6 across) are blended from these as bilinear filtering
// weighs them, a diagonal texel's weight shared by the two neighbours beside it; the
// two reads lie opposite each other, so only the size of the offset in each direction
// counts.
float3 AntiAliasedQuad(int2 t, int2 last, float3 m)
{
    // Which side of its quad the pixel is on, from how the texel parity changes across
    // it: this holds however the target's rows run.
    float2 parity = float2(t & 1);
    float2 across = float2(ddx_fine(parity.x), ddy_fine(parity.y));
    float2 side = float2(parity.x == (across.x > 0.0 ? 0.0 : 1.0) ? 1.0 : -1.0,
                         parity.y == (across.y > 0.0 ? 0.0 : 1.0) ? 1.0 : -1.0);
    // The texel step to the partner (0 where a quad runs past the scene's edge).
    float2 toPartner = side * float2(ddx_fine(float(t.x)), ddy_fine(float(t.y)));
    int2 outside = clamp(t - int2(toPartner), int2(0, 0), last);
    float3 hIn = QuadPartnerX(m, side.x), hOut = Source.Load(int3(outside.x, t.y, 0)).rgb;
    float3 vIn = QuadPartnerY(m, side.y), vOut = Source.Load(int3(t.x, outside.y, 0)).rgb;
    float lumaHIn = Luma(hIn), lumaHOut = Luma(hOut), lumaVIn = Luma(vIn), lumaVOut = Luma(vOut);
    bool edge = IsEdge(Luma(m), lumaHIn, lumaHOut, lumaVIn, lumaVOut);
    float2 d = abs(EdgeOffset(lumaVIn - lumaVOut, lumaHOut - lumaHIn, lumaHIn + lumaHOut + lumaVIn + lumaVOut, 8.0));

    // The offsets along the edge and across it, then each texel's weight in the mean of
    // the two reads: the centre, the pairs one step away along and across the edge,
    // and the pair two steps along it (the partner's outside texel and one read more).
    // Where there is no edge the centre alone.
    bool alongX = d.x >= d.y;
    float along = alongX ? d.x : d.y, besides = min(alongX ? d.y : d.x, 1.0);
    float nearAlong = min(along, 1.0), farAlong = max(along - 1.0, 0.0);
    float wm = edge ? (1.0 - besides) * (1.0 - nearAlong) : 1.0;
    float wNear = 0.5 * (1.0 - besides) * (nearAlong - farAlong) + 0.25 * besides * nearAlong;
    float wBeside = 0.5 * besides * (1.0 - 0.5 * nearAlong);
    float wFar = 0.5 * (1.0 - besides) * farAlong;
    wNear = edge ? wNear : 0.0;
    wBeside = edge ? wBeside : 0.0;
    wFar = edge ? wFar : 0.0;
    int2 farStep = alongX ? int2(2.0 * toPartner.x, 0) : int2(0, 2.0 * toPartner.y);
    float3 far = Source.Load(int3(clamp(t - farStep, int2(0, 0), last), 0)).rgb +
                 (alongX ? QuadPartnerX(hOut, side.x) : QuadPartnerY(vOut, side.y));
    float wh = alongX ? wNear : wBeside, wv = alongX ? wBeside : wNear;
    return wm * m + wh * (hIn + hOut) + wv * (vIn + vOut) + wFar * far;
}

float3 SceneColor(float2 uv)
{
    float width, height;
    Source.GetDimensions(width, height);
    SceneRegion r;
    r.Texel = 1.0 / float2(width, height);
    r.Lo = 0.5 * r.Texel;
    r.Hi = Scene.xy - 0.5 * r.Texel;
    float2 suv = uv * Scene.xy;
    int2 t = int2(suv * float2(width, height));
    int2 last = int2(Scene.xy * float2(width, height) + 0.5) - 1;
#if FINAL_UPSCALE == 2
    float3 m = SceneBicubicHalf(suv, float2(width, height), last);
#elif FINAL_UPSCALE
    float3 m = SceneBicubic(r, suv);
#else
    // At the full resolution the texel under the pixel is read directly, which is what
    // filtering at texel centres returns, for less (a quad running past the scene's
    // edge repeats its last texel).
    float3 m = Source.Load(int3(min(t, last), 0)).rgb;
#endif
#if FINAL_ANTIALIAS && !FINAL_UPSCALE
    m = AntiAliasedQuad(t, last, m);
#endif
    return m;
}

// ---- Overlay and fades --------------------------------------------------------------

// What the overlay's alpha blend and the two fades made of the scene: the overlay over
// it, the black fade's opacity over that, the white fade added (each saturating, as
// blending into an 8-bit target does).
float3 Compose(float3 c, int2 pixel)
{
    float4 o = saturate(Overlay.Load(int3(pixel, 0)));
    c = lerp(c, o.rgb, o.a);
    c *= 1.0 - saturate(Fade.x);
    return saturate(c + saturate(Fade.y));
}

// ---- The grade ----------------------------------------------------------------------

// c: the composed picture; uv: the position on the frame (0..1, top left first);
// pixel: the pixel's centre in pixels.
float3 Grade(float3 c, float2 uv, float2 pixel)
{
    c *= Color.rgb;

    // Contrast: a soft S-curve around mid grey.
    float3 s = c * c * (3.0 - 2.0 * c);
    c = lerp(c, s, 0.22);

    // Warm shadows: lift the dark tones toward amber, leave highlights alone. Pure
    // black stays black, so a fade to black ends in black.
    float luma = dot(c, float3(0.2126, 0.7152, 0.0722));
    float shadow = 1.0 - saturate(luma * 2.5);
    c += shadow * shadow * saturate(luma * 40.0) * float3(0.024, 0.014, 0.006);

    // Vignette on the 16:9 frame; it lets go of the brightest tones, so a flash to
    // white fills the frame.
    float2 d = (uv - 0.5) * float2(1.7777778, 1.0);
    float r = length(d) / 1.02;
    float vignette = 1.0 - 0.32 * smoothstep(0.42, 1.0, r);
    c *= lerp(vignette, 1.0, smoothstep(0.75, 1.0, luma));

    // Grain: strongest in the midtones, fixed per pixel, none in pure black or white.
    float n = PixelNoise(pixel) + PixelNoise(pixel.yx + 17.0) - 1.0;
    float ends = saturate(luma * 30.0) * saturate((1.0 - luma) * 30.0);
    c += n * 0.018 * (0.35 + luma * (1.0 - luma) * 2.6) * ends;

    return saturate(c);
}

#if FINAL_SCENE_ONLY
// The scene alone, anti-aliased, into a target of the scene's size.
float4 PSMain(VSOutput i) : SV_Target0
{
    return float4(SceneColor(i.UV), 1.0);
}
#else
float4 PSMain(VSOutput i) : SV_Target0
{
    // The pixel from the texture coordinate, not from SV_Position: drawn straight into
    // the window, SV_Position counts rows from the bottom.
    int2 pixel = int2(i.UV * TargetSize);
    float3 c = SceneColor(i.UV);
    c = Compose(c, pixel);
    return float4(Grade(c, i.UV, float2(pixel) + 0.5), 1.0);
}
#endif
