/*
 * Builds a detailed cube out of bevelled boxes and cylinders, each made of UV charts, that are
 * rotated, shifted and merged into one mesh. A core box comes first, then six face panels in three
 * designs, corner blocks and edge pipes, all in fixed design units; a final step scales geometry
 * and charts together. Parts are sunk slightly into one another instead of being cut to fit, so
 * each solid keeps its own closed surface. Faces buried that way are marked hidden, which saves
 * atlas space but leaves their triangles in the mesh.
 */
#include "greeble.h"

#include <cmath>

namespace SceneGen {

namespace {

constexpr float Pi = 3.14159265358979f;

// Appends a strip chart around the z axis between profile points (r0, z0) and (r1, z1).
void ring(ChartedMesh& out, float r0, float z0, float r1, float z1, int segments, bool smooth)
{
    float dr = r1 - r0, dz = z1 - z0;
    float slant = std::sqrt(dr * dr + dz * dz);
    if (slant <= 0)
        return;
    // This is the profile direction turned a quarter to the outside, which holds only when the
    // points run upward. A straight wall gives (1, 0); a chamfer with dr = -0.3 and dz = 0.3 gives
    // about (0.71, 0.71).
    float pn_r = dz / slant, pn_z = -dr / slant; // outward normal of the profile
    if (!smooth) {
        for (int k = 0; k < segments; ++k) {
            // The last side ends exactly where the first begins.
            float a0 = 2 * Pi * k / segments, a1 = 2 * Pi * ((k + 1) % segments) / segments;
            float am = 2 * Pi * (k + 0.5f) / segments;
            Vec3 p00(r0 * std::cos(a0), r0 * std::sin(a0), z0), p01(r0 * std::cos(a1), r0 * std::sin(a1), z0);
            Vec3 p10(r1 * std::cos(a0), r1 * std::sin(a0), z1), p11(r1 * std::cos(a1), r1 * std::sin(a1), z1);
            Vec3 outward(pn_r * std::cos(am), pn_r * std::sin(am), pn_z);
            // With r1 = 0 the two upper points coincide at the tip, so the side is a triangle and
            // not a quad with a zero-length edge.
            if (r1 > 0)
                out.AddFace({p00, p01, p11, p10}, outward);
            else
                out.AddFace({p00, p01, p10}, outward);
        }
        return;
    }
    float rmax = std::max(r0, r1);
    int chart = out.AddChart(2 * Pi * rmax, slant, false);
    uint32_t base = static_cast<uint32_t>(out.Mesh.Vertices.size());
    // One extra column repeats the first position with u at the full chart width; without it the
    // last side would run the texture backwards to u = 0. The angle for cos and sin is wrapped
    // with k % segments because a full turn in floats does not land exactly on the start, and the
    // seam would no longer weld by exact position.
    for (int k = 0; k <= segments; ++k) {
        float a = 2 * Pi * k / segments;
        float c = std::cos(2 * Pi * (k % segments) / segments), s = std::sin(2 * Pi * (k % segments) / segments);
        for (int e = 0; e < 2; ++e) {
            float r = e == 0 ? r0 : r1, z = e == 0 ? z0 : z1;
            Vertex v;
            v.Position = Vec3(r * c, r * s, z);
            v.Normal = Vec3(pn_r * c, pn_r * s, pn_z);
            v.TexCoord = {rmax * a, e == 0 ? slant : 0.0f}; // v runs from the top edge down
            v.Tangent = Vec3(-s, c, 0);
            v.Binormal = Normalize(Vec3(-dr * c, -dr * s, -dz));
            out.AddVertex(v, chart);
        }
    }
    for (int k = 0; k < segments; ++k) {
        uint32_t a = base + 2 * k, b = a + 2, c = a + 3, d = a + 1; // a, b at z0; d, c at z1
        // (b - a) x (d - a) points outward for a counter-clockwise step around +z.
        out.Mesh.AddTriangle(a, b, c);
        out.Mesh.AddTriangle(a, c, d);
    }
}

void disc(ChartedMesh& out, float r, float z, int segments, bool up, bool hidden)
{
    std::vector<Vec3> poly;
    // The corners use the same angle formula as the side walls, so the rims match exactly and the
    // solid stays closed. AddFace reverses the order for a disc facing down.
    for (int k = 0; k < segments; ++k) {
        float a = 2 * Pi * k / segments;
        poly.emplace_back(r * std::cos(a), r * std::sin(a), z);
    }
    out.AddFace(poly, Vec3(0, 0, up ? 1.0f : -1.0f), hidden);
}

Basis rotationZ(float angle)
{
    Basis b;
    b.X = Vec3(std::cos(angle), std::sin(angle), 0);
    b.Y = Vec3(-std::sin(angle), std::cos(angle), 0);
    return b;
}

Basis rotationX(float angle)
{
    Basis b;
    b.Y = Vec3(0, std::cos(angle), std::sin(angle));
    b.Z = Vec3(0, -std::sin(angle), std::cos(angle));
    return b;
}

// Proper rotations taking the local z axis to a world axis.
Basis axisBasis(int axis)
{
    // Both cases permute the axes cyclically, which keeps the determinant at +1, where swapping
    // just two axes would mirror the part. Axis 2 keeps the identity.
    Basis b;
    if (axis == 0)
        b.X = Vec3(0, 1, 0), b.Y = Vec3(0, 0, 1), b.Z = Vec3(1, 0, 0);
    if (axis == 1)
        b.X = Vec3(0, 0, 1), b.Y = Vec3(1, 0, 0), b.Z = Vec3(0, 1, 0);
    return b;
}

Basis compose(const Basis& outer, const Basis& inner)
{
    // The inner map is applied first, then the outer one.
    Basis b;
    b.X = outer.Apply(inner.X);
    b.Y = outer.Apply(inner.Y);
    b.Z = outer.Apply(inner.Z);
    return b;
}

void place(ChartedMesh& out, ChartedMesh part, const Basis& b, const Vec3& offset)
{
    part.Transform(b, offset);
    out.Append(part);
}

// One face panel, built in face coordinates: x, y in the face plane, z outward from it.
ChartedMesh facePanel(int type)
{
    ChartedMesh m;
    Basis id;
    // z = 0 is the surface of the cube's face. The plate is centred at 0.9 - 0.3 = 0.6 and spans
    // -0.3 to 1.5, so its underside is buried and does not coincide with the cube's face.
    const float plateHalf = 8.6f, plateThick = 1.8f, embed = 0.3f;
    const float top = plateThick - embed; // plate surface height
    place(m, ChamferBox(Vec3(plateHalf, plateHalf, plateThick / 2), 0.6f, true), id,
          Vec3(0, 0, plateThick / 2 - embed));
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            place(m, Cylinder(0.7f, 0.65f, 6, false, 0.15f, true), rotationZ(0.3f * (sx + 2 * sy)),
                  Vec3(7.2f * sx, 7.2f * sy, top - 0.1f));

    if (type == 0) {
        // Core: stepped discs around a domed lens, ringed by small bolts.
        const float z0 = top - 0.1f;
        // All four cylinders stand on the same z0 = 1.4, and each narrower one is taller, so the
        // steps come from their tops at 2.6, 3.8, 4.4 and 4.8. Their bottoms lie 0.1 inside the
        // plate and can be hidden.
        place(m, Cylinder(5.8f, 1.2f, 40, true, 0.3f, true), id, Vec3(0, 0, z0));
        place(m, Cylinder(4.4f, 2.4f, 40, true, 0.35f, true), id, Vec3(0, 0, z0));
        place(m, Cylinder(3.0f, 3.0f, 32, true, 0.8f, true), id, Vec3(0, 0, z0));
        place(m, Cylinder(1.2f, 3.4f, 16, true, 0.3f, true), id, Vec3(0, 0, z0));
        for (int k = 0; k < 8; ++k) {
            float a = 2 * Pi * (k + 0.5f) / 8;
            place(m, Cylinder(0.45f, 0.45f, 6, false, 0.1f, true), rotationZ(a),
                  Vec3(5.1f * std::cos(a), 5.1f * std::sin(a), z0 + 1.2f - 0.05f));
        }
    } else if (type == 1) {
        // Vents: a raised frame with tilted louvres.
        const float fz = top + 0.6f;
        // Half height 0.8 around top + 0.6 sinks the frame 0.2 into the plate. The two side bars
        // end at y = 5.1, exactly where the long bars begin (5.85 - 0.75).
        place(m, ChamferBox(Vec3(6.6f, 0.75f, 0.8f), 0.25f, true), id, Vec3(0, 5.85f, fz));
        place(m, ChamferBox(Vec3(6.6f, 0.75f, 0.8f), 0.25f, true), id, Vec3(0, -5.85f, fz));
        place(m, ChamferBox(Vec3(0.75f, 5.1f, 0.8f), 0.25f, true), id, Vec3(5.85f, 0, fz));
        place(m, ChamferBox(Vec3(0.75f, 5.1f, 0.8f), 0.25f, true), id, Vec3(-5.85f, 0, fz));
        // The louvres sit at y = -4.0 to 4.0 and reach x = 5.1, the inner faces of the side bars.
        // Their undersides are tilted into view, so they are not hidden.
        for (int k = 0; k < 6; ++k)
            place(m, ChamferBox(Vec3(5.1f, 0.62f, 0.18f), 0.08f, false), rotationX(0.65f),
                  Vec3(0, -4.0f + 1.6f * k, top + 0.55f));
    } else {
        // Hatch: a diamond plate with a handle, between two clamped pipes.
        const float dz = top + 0.45f;
        place(m, ChamferBox(Vec3(3.9f, 3.9f, 0.6f), 0.4f, true), rotationZ(Pi / 4), Vec3(0, 0, dz));
        const float hatchTop = dz + 0.6f;
        for (int k = 0; k < 4; ++k) {
            float a = Pi / 2 * k;
            place(m, Cylinder(0.45f, 0.4f, 6, false, 0.1f, true), rotationZ(a),
                  Vec3(3.9f * std::cos(a), 3.9f * std::sin(a), hatchTop - 0.05f));
        }
        // The posts run from 0.05 below the hatch surface to 1.45 above it, and the grip starts at
        // 1.25, so they overlap by 0.2 and leave no gap.
        place(m, ChamferBox(Vec3(0.4f, 0.4f, 0.75f), 0.12f, true), id, Vec3(-1.9f, 0, hatchTop + 0.7f));
        place(m, ChamferBox(Vec3(0.4f, 0.4f, 0.75f), 0.12f, true), id, Vec3(1.9f, 0, hatchTop + 0.7f));
        place(m, ChamferBox(Vec3(2.5f, 0.45f, 0.35f), 0.15f, false), id, Vec3(0, 0, hatchTop + 1.6f));
        for (int sy = -1; sy <= 1; sy += 2) {
            // A cylinder grows from its base, so starting at x = -5.2 centres the 10.4 length. The
            // clamps reach top + 1.25, just above the pipe's top + 1.15, and so enclose it.
            place(m, Cylinder(0.7f, 10.4f, 20, true, 0.2f, false), axisBasis(0), Vec3(-5.2f, 6.4f * sy, top + 0.45f));
            for (int sx = -1; sx <= 1; sx += 2)
                place(m, ChamferBox(Vec3(0.45f, 1.05f, 0.7f), 0.15f, true), id,
                      Vec3(3.4f * sx, 6.4f * sy, top + 0.55f));
        }
    }
    return m;
}

} // namespace

ChartedMesh ChamferBox(const Vec3& half, float chamfer, bool hiddenBottom)
{
    ChartedMesh m;
    const float h[3] = {half.x, half.y, half.z};
    // Capping the chamfer at 0.9 of the smallest half size leaves every flat face some width. A
    // half size of 0.18 allows up to 0.162, so a chamfer of 0.08 passes unchanged.
    const float c = std::min(chamfer, std::min(h[0], std::min(h[1], h[2])) * 0.9f);
    auto pt = [](float a, float b, float d, int i, int j, int k) {
        float v[3];
        v[i] = a, v[j] = b, v[k] = d;
        return Vec3(v[0], v[1], v[2]);
    };
    for (int k = 0; k < 3; ++k) {
        int i = (k + 1) % 3, j = (k + 2) % 3;
        for (int s = -1; s <= 1; s += 2) {
            float e = s * h[k], a = h[i] - c, b = h[j] - c;
            std::vector<Vec3> face = {pt(-a, -b, e, i, j, k), pt(a, -b, e, i, j, k), pt(a, b, e, i, j, k),
                                      pt(-a, b, e, i, j, k)};
            Vec3 outward = pt(0, 0, float(s), i, j, k);
            // Only the flat face at -z can be hidden. The strips and corner triangles around it
            // stay visible charts, since they slope up the sides.
            m.AddFace(face, outward, hiddenBottom && k == 2 && s < 0);
        }
    }
    if (c <= 0)
        return m;
    // Edge strips.
    for (int k = 0; k < 3; ++k) {
        int i = (k + 1) % 3, j = (k + 2) % 3; // the strip runs along axis k
        for (int si = -1; si <= 1; si += 2)
            for (int sj = -1; sj <= 1; sj += 2) {
                float len = h[k] - c;
                Vec3 p0 = pt(si * h[i], sj * (h[j] - c), -len, i, j, k),
                     p1 = pt(si * h[i], sj * (h[j] - c), len, i, j, k);
                Vec3 p2 = pt(si * (h[i] - c), sj * h[j], len, i, j, k),
                     p3 = pt(si * (h[i] - c), sj * h[j], -len, i, j, k);
                m.AddFace({p0, p1, p2, p3}, pt(float(si), float(sj), 0, i, j, k));
            }
    }
    // Corner triangles.
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2) {
                // Each point is also a corner of one flat face and of two strips, which closes the
                // box. For half size 13 and chamfer 2.2 the points are (13, 10.8, 10.8), (10.8,
                // 13, 10.8) and (10.8, 10.8, 13), with signs applied.
                Vec3 a(sx * h[0], sy * (h[1] - c), sz * (h[2] - c));
                Vec3 b(sx * (h[0] - c), sy * h[1], sz * (h[2] - c));
                Vec3 d(sx * (h[0] - c), sy * (h[1] - c), sz * h[2]);
                m.AddFace({a, b, d}, Vec3(float(sx), float(sy), float(sz)));
            }
    return m;
}

ChartedMesh Cylinder(float radius, float height, int segments, bool smooth, float topChamfer, bool hiddenBottom)
{
    ChartedMesh m;
    // Limiting the chamfer to half the radius and half the height keeps both a straight wall and a
    // top disc. The base is at z = 0, unlike a box, which is centred on the origin.
    float c = std::min(topChamfer, std::min(radius * 0.5f, height * 0.5f));
    ring(m, radius, 0, radius, height - c, segments, smooth);
    if (c > 0)
        ring(m, radius, height - c, radius - c, height, segments, smooth);
    disc(m, radius - c, height, segments, true, false);
    disc(m, radius, 0, segments, false, hiddenBottom);
    return m;
}

ChartedMesh BuildCubeThingy(float halfSize)
{
    const float H = 13.0f; // the design's own units; scaled to halfSize at the end
    ChartedMesh m;
    Basis id;
    place(m, ChamferBox(Vec3(H, H, H), 2.2f, false), id, Vec3(0, 0, 0));

    // Face frames (proper rotations): in-plane axes U, V and the outward normal N = U x V.
    struct Frame {
        Vec3 U, V, N;
        int Type;
    };
    // U x V = N must hold in each row, as in (0,1,0) x (0,0,1) = (1,0,0); otherwise the panel
    // would be mirrored and its triangles would face inward. Opposite faces share a type.
    const Frame frames[6] = {
        {Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 0, 0), 0},  {Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(-1, 0, 0), 0},
        {Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0), 1}, {Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0), 1},
        {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), 2},  {Vec3(1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, -1), 2},
    };
    for (const Frame& f : frames) {
        Basis b;
        b.X = f.U, b.Y = f.V, b.Z = f.N;
        place(m, facePanel(f.Type), b, f.N * H);
    }

    // Corner blocks.
    const float cornerHalf = 2.8f, cornerAt = 12.2f;
    // The blocks span 9.4 to 15.0 on each axis, so they stand 2 units proud of the core's faces at
    // 13.
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2)
                place(m, ChamferBox(Vec3(cornerHalf, cornerHalf, cornerHalf), 0.8f, false), id,
                      Vec3(cornerAt * sx, cornerAt * sy, cornerAt * sz));

    // Pipes along the twelve edges, each with two collars; their ends sink into the corner blocks.
    const float pipeAt = 12.1f, pipeHalf = 10.0f;
    for (int axis = 0; axis < 3; ++axis) {
        Basis b = axisBasis(axis);
        for (int s1 = -1; s1 <= 1; s1 += 2)
            for (int s2 = -1; s2 <= 1; s2 += 2) {
                // b.X and b.Y span the plane across the edge.
                Vec3 across = b.X * (pipeAt * s1) + b.Y * (pipeAt * s2);
                // Shifting back by pipeHalf centres the pipe, which then runs from -10 to 10 and
                // enters the blocks by 0.6 at each end. The collars below are centred at -4.6 and
                // 4.6 in the same way, by subtracting half their 0.9 height.
                place(m, Cylinder(1.05f, 2 * pipeHalf, 24, true, 0.0f, false), b, across - b.Z * pipeHalf);
                for (int k = -1; k <= 1; k += 2)
                    place(m, Cylinder(1.4f, 0.9f, 24, true, 0.15f, false), compose(b, id),
                          across + b.Z * (4.6f * k - 0.45f));
            }
    }

    // Scale to the requested size.
    float s = halfSize / H;
    // halfSize measures the core box, so the corner blocks reach 15/13 of it. Uniform scaling
    // leaves directions alone, but TexCoords and chart sizes must shrink or grow with the
    // positions: packing relies on layouts matching their chart's extent, and its texels per unit
    // then refer to the final size.
    for (Vertex& v : m.Mesh.Vertices)
        v.Position = v.Position * s;
    for (Vertex& v : m.Mesh.Vertices)
        v.TexCoord = {v.TexCoord.x * s, v.TexCoord.y * s};
    for (Chart& c : m.Charts)
        c.Width *= s, c.Height *= s;
    return m;
}

} // namespace SceneGen
