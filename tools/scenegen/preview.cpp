/*
 * Draws a mesh into memory with a depth buffer, either to show it or to tell which kinds of pixels
 * it covers. rasterise serves both uses: it moves each triangle to camera space, clips it at the
 * near plane, projects and splits what is left, and fills a colour and a kind for the pixels it
 * wins. RenderPreview turns the colours into 8-bit RGB, while PreviewCoverage keeps the kinds and
 * CountPreviewPixels tallies them. FrameModel supplies a camera for these calls; its aspect ratio
 * should match the width and height given later.
 */
#include "preview.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SceneGen {

namespace {

// One polygon corner during clipping. Only the position is in camera space; the normal stays in
// model space, where the light directions are also given.
struct ClipVertex {
    Vec3 View; // camera space: x right, y up, z forward
    Vec3 Normal;
    Vec2 Uv;
};

ClipVertex lerp(const ClipVertex& a, const ClipVertex& b, float t)
{
    ClipVertex r;
    r.View = a.View + (b.View - a.View) * t;
    r.Normal = a.Normal + (b.Normal - a.Normal) * t;
    r.Uv = {a.Uv.x + (b.Uv.x - a.Uv.x) * t, a.Uv.y + (b.Uv.y - a.Uv.y) * t};
    return r;
}

// Bilinear lookup with texel centres at half-integer positions, hence the - 0.5. In a texture 4
// wide, u = 0.5 gives x = 1.5, an even mix of texels 1 and 2. Coordinates outside the image take
// the edge texel.
Vec3 sampleTexture(const RgbImage& tex, Vec2 uv)
{
    float x = uv.x * tex.Width - 0.5f, y = uv.y * tex.Height - 0.5f;
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - x0, fy = y - y0;
    auto at = [&](int px, int py) {
        px = std::clamp(px, 0, tex.Width - 1), py = std::clamp(py, 0, tex.Height - 1);
        const uint8_t* p = &tex.Pixels[(static_cast<size_t>(py) * tex.Width + px) * 3];
        return Vec3(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f);
    };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// Rasterises the mesh; `kind` receives 0 background, 1 front, 2 back per pixel.
void rasterise(const MeshData& mesh, const PreviewCamera& cam, int w, int h, const PreviewOptions& opt,
               std::vector<Vec3>& colour, std::vector<uint8_t>& kind)
{
    Vec3 zax = Normalize(cam.Target - cam.Eye);
    // The cross product order makes the frame left-handed: looking along +x with Up +z gives right
    // = +y. Up must not be parallel to the view direction, or this product is zero.
    Vec3 xax = Normalize(Cross(cam.Up, zax));
    Vec3 yax = Cross(zax, xax);
    const float f = 1.0f / std::tan(cam.FovDegrees * 3.14159265f / 360.0f);
    const float aspect = float(w) / float(h);
    Vec3 keyWorld = Normalize(xax * -0.5f + yax * 0.8f - zax * 0.6f);

    colour.assign(static_cast<size_t>(w) * h, Vec3(0.09f, 0.10f, 0.12f));
    kind.assign(static_cast<size_t>(w) * h, 0);
    std::vector<float> depth(static_cast<size_t>(w) * h, std::numeric_limits<float>::infinity());

    auto toView = [&](const Vertex& v) {
        Vec3 d = v.Position - cam.Eye;
        return ClipVertex{Vec3(Dot(d, xax), Dot(d, yax), Dot(d, zax)), v.Normal, v.TexCoord};
    };

    for (size_t t = 0; t + 2 < mesh.Indices.size(); t += 3) {
        ClipVertex in[3] = {toView(mesh.Vertices[mesh.Indices[t]]), toView(mesh.Vertices[mesh.Indices[t + 1]]),
                            toView(mesh.Vertices[mesh.Indices[t + 2]])};
        // Clip against the near plane.
        std::vector<ClipVertex> poly;
        // Walks the edges, keeping corners in front and adding a point where an edge crosses the
        // plane. One corner behind gives four points, two behind give three, three behind none.
        // With a positive Near this also keeps the 1 / z below finite.
        for (int i = 0; i < 3; ++i) {
            const ClipVertex &a = in[i], &b = in[(i + 1) % 3];
            bool ina = a.View.z >= cam.Near, inb = b.View.z >= cam.Near;
            if (ina)
                poly.push_back(a);
            if (ina != inb)
                poly.push_back(lerp(a, b, (cam.Near - a.View.z) / (b.View.z - a.View.z)));
        }
        if (poly.size() < 3)
            continue;
        struct Screen {
            float x, y, iz;
        };
        std::vector<Screen> s(poly.size());
        for (size_t i = 0; i < poly.size(); ++i) {
            // 1 / z, unlike z, varies linearly across the screen, so it is what gets interpolated
            // per pixel.
            float iz = 1.0f / poly[i].View.z;
            s[i] = {(poly[i].View.x * f / aspect * iz * 0.5f + 0.5f) * w, (0.5f - 0.5f * poly[i].View.y * f * iz) * h,
                    iz};
        }
        // A triangle cut by a plane stays convex, so a fan from point 0 covers it.
        for (size_t k = 1; k + 1 < poly.size(); ++k) {
            const size_t ids[3] = {0, k, k + 1};
            const Screen &a = s[0], &b = s[k], &c = s[k + 1];
            // Screen rows grow downward, so a positive area is clockwise as seen: a front face.
            float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            if (area == 0)
                continue;
            bool front = area > 0;
            if (!front && !opt.ShowBackFaces)
                continue;
            int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
            int x1 = std::min(w - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
            int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
            int y1 = std::min(h - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    float px = x + 0.5f, py = y + 0.5f;
                    // Dividing by the signed area makes the weights of inside pixels non-negative
                    // for either winding, so one test serves front and back faces.
                    float w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                    float w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                    float w2 = 1 - w0 - w1;
                    if (w0 < 0 || w1 < 0 || w2 < 0)
                        continue;
                    float iz = w0 * a.iz + w1 * b.iz + w2 * c.iz;
                    float z = 1.0f / iz;
                    size_t pi = static_cast<size_t>(y) * w + x;
                    if (z >= depth[pi])
                        continue;
                    depth[pi] = z;
                    float p0 = w0 * a.iz * z, p1 = w1 * b.iz * z, p2 = w2 * c.iz * z; // perspective-correct weights
                    const ClipVertex &va = poly[ids[0]], &vb = poly[ids[1]], &vc = poly[ids[2]];
                    Vec3 n = Normalize(va.Normal * p0 + vb.Normal * p1 + vc.Normal * p2);
                    Vec2 uv{va.Uv.x * p0 + vb.Uv.x * p1 + vc.Uv.x * p2, va.Uv.y * p0 + vb.Uv.y * p1 + vc.Uv.y * p2};
                    float key = std::max(0.0f, Dot(n, keyWorld));
                    float head = std::max(0.0f, -Dot(n, zax));
                    if (front) {
                        float l = 0.12f + 0.6f * key + 0.35f * head;
                        Vec3 base(0.82f, 0.80f, 0.76f);
                        if (opt.Texture) {
                            Vec3 t = sampleTexture(*opt.Texture, uv);
                            base = Vec3(base.x * t.x, base.y * t.y, base.z * t.z);
                        }
                        colour[pi] = base * l;
                        kind[pi] = 1;
                    } else {
                        colour[pi] = Vec3(0.9f, 0.1f, 0.1f) * (0.5f + 0.5f * std::fabs(Dot(n, keyWorld)));
                        kind[pi] = 2;
                    }
                }
        }
    }
}

} // namespace

RgbImage RenderPreview(const MeshData& mesh, const PreviewCamera& camera, int width, int height,
                       const PreviewOptions& options)
{
    std::vector<Vec3> colour;
    std::vector<uint8_t> kind;
    rasterise(mesh, camera, width, height, options, colour, kind);
    RgbImage img;
    img.Width = width;
    img.Height = height;
    img.Pixels.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < colour.size(); ++i) {
        const float c[3] = {colour[i].x, colour[i].y, colour[i].z};
        // Encodes linear colour with a 2.2 gamma: 0.5 becomes about 0.73 and is stored as 186.
        for (int k = 0; k < 3; ++k)
            img.Pixels[3 * i + k] =
                static_cast<uint8_t>(std::lround(std::clamp(std::pow(c[k], 1 / 2.2f), 0.0f, 1.0f) * 255));
    }
    return img;
}

PreviewCamera FrameModel(const MeshData& mesh, const Vec3& direction, float aspect, float fovDegrees)
{
    Vec3 lo, hi;
    mesh.Bounds(lo, hi);
    Vec3 centre = (lo + hi) * 0.5f;
    float r = 0;
    for (const Vertex& v : mesh.Vertices)
        r = std::max(r, Length(v.Position - centre));
    float half = fovDegrees * 3.14159265f / 360.0f;
    // The narrower of the vertical and horizontal half-angles decides; at 16:9 that is the
    // vertical one.
    float fit = std::min(std::tan(half), std::tan(half) * aspect);
    PreviewCamera cam;
    cam.FovDegrees = fovDegrees;
    cam.Target = centre;
    // The sphere touches the view cone at r / sin(half-angle), and 1.02 leaves a small margin. At
    // 35 degrees and 16:9 the half-angle is 17.5, so the eye stands about 3.39 r back.
    cam.Eye = centre - Normalize(direction) * (r / std::sin(std::atan(fit)) * 1.02f);
    Vec3 d = Normalize(direction);
    // Near-vertical views switch Up to +x, since +z would be almost parallel to the view
    // direction.
    cam.Up = std::fabs(d.z) > 0.99f ? Vec3(1, 0, 0) : Vec3(0, 0, 1);
    cam.Near = r * 0.01f;
    return cam;
}

std::vector<uint8_t> PreviewCoverage(const MeshData& mesh, const PreviewCamera& camera, int width, int height)
{
    std::vector<Vec3> colour;
    std::vector<uint8_t> kind;
    // Default options keep back faces on, so they are recorded as 2 instead of leaving a hole.
    rasterise(mesh, camera, width, height, PreviewOptions{}, colour, kind);
    return kind;
}

PreviewCounts CountPreviewPixels(const MeshData& mesh, const PreviewCamera& camera, int width, int height)
{
    std::vector<uint8_t> kind = PreviewCoverage(mesh, camera, width, height);
    PreviewCounts c;
    for (uint8_t k : kind)
        (k == 0 ? c.Empty : k == 1 ? c.Front : c.Back)++;
    return c;
}

} // namespace SceneGen
