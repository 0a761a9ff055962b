#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <stdexcept>

namespace SceneGen {

namespace {

constexpr double Pi = 3.14159265358979323846;

struct P2 {
    double x = 0, y = 0;
};
P2 operator+(P2 a, P2 b)
{
    return {a.x + b.x, a.y + b.y};
}
P2 operator-(P2 a, P2 b)
{
    return {a.x - b.x, a.y - b.y};
}
P2 operator*(P2 a, double s)
{
    return {a.x * s, a.y * s};
}
double dot(P2 a, P2 b)
{
    return a.x * b.x + a.y * b.y;
}
double cross(P2 a, P2 b)
{
    return a.x * b.y - a.y * b.x;
}
double len(P2 a)
{
    return std::sqrt(dot(a, a));
}
P2 unit(P2 a)
{
    double l = len(a);
    return l > 0 ? a * (1.0 / l) : P2{0, 0};
}
double turnAngle(P2 a, P2 b)
{
    double la = len(a), lb = len(b);
    if (la <= 0 || lb <= 0)
        return 0;
    double c = std::clamp(dot(a, b) / (la * lb), -1.0, 1.0);
    return std::acos(c);
}

using Contour = std::vector<P2>;

// ---- Outline decomposition ----

struct OutlineSink {
    std::vector<Contour> contours;
    double scale = 1, ox = 0, oy = 0;
    double curveStep = 7.5 * Pi / 180;
    P2 last;
    P2 map(const FT_Vector* v) const { return {ox + v->x * scale, oy + v->y * scale}; }
};

int moveTo(const FT_Vector* to, void* user)
{
    auto* s = static_cast<OutlineSink*>(user);
    s->contours.emplace_back();
    s->last = s->map(to);
    s->contours.back().push_back(s->last);
    return 0;
}

int lineTo(const FT_Vector* to, void* user)
{
    auto* s = static_cast<OutlineSink*>(user);
    s->last = s->map(to);
    s->contours.back().push_back(s->last);
    return 0;
}

// Steps of at most `step` radians for a turn of `angle`: 1 to most.
int curveSteps(double angle, double step, int most)
{
    const double n = std::ceil(angle / step);
    return n >= most ? most : n >= 1 ? static_cast<int>(n) : 1;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto* s = static_cast<OutlineSink*>(user);
    P2 p0 = s->last, p1 = s->map(control), p2 = s->map(to);
    int n = curveSteps(turnAngle(p1 - p0, p2 - p1), s->curveStep, 32);
    for (int i = 1; i <= n; ++i) {
        double t = double(i) / n, u = 1 - t;
        s->contours.back().push_back(p0 * (u * u) + p1 * (2 * u * t) + p2 * (t * t));
    }
    s->last = p2;
    return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* s = static_cast<OutlineSink*>(user);
    P2 p0 = s->last, p1 = s->map(c1), p2 = s->map(c2), p3 = s->map(to);
    double angle = turnAngle(p1 - p0, p2 - p1) + turnAngle(p2 - p1, p3 - p2);
    int n = curveSteps(angle, s->curveStep, 48);
    for (int i = 1; i <= n; ++i) {
        double t = double(i) / n, u = 1 - t;
        s->contours.back().push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t));
    }
    s->last = p3;
    return 0;
}

double signedArea(const Contour& c)
{
    double a = 0;
    for (size_t i = 0; i < c.size(); ++i)
        a += cross(c[i], c[(i + 1) % c.size()]);
    return a * 0.5;
}

bool inside(const Contour& c, P2 p)
{
    bool in = false;
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
        if ((c[i].y > p.y) != (c[j].y > p.y)) {
            double x = c[j].x + (p.y - c[j].y) * (c[i].x - c[j].x) / (c[i].y - c[j].y);
            if (p.x < x)
                in = !in;
        }
    }
    return in;
}

// Removes repeated points and the closing point; drops contours that enclose nothing.
void cleanContours(std::vector<Contour>& contours, double eps)
{
    std::vector<Contour> out;
    for (Contour& c : contours) {
        Contour k;
        for (const P2& p : c)
            if (k.empty() || len(p - k.back()) > eps)
                k.push_back(p);
        while (k.size() > 1 && len(k.front() - k.back()) <= eps)
            k.pop_back();
        // Drop points where the contour doubles back on a straight line.
        bool changed = true;
        while (changed && k.size() >= 3) {
            changed = false;
            for (size_t i = 0; i < k.size() && k.size() >= 3; ++i) {
                P2 a = k[(i + k.size() - 1) % k.size()], b = k[i], c2 = k[(i + 1) % k.size()];
                if (std::fabs(cross(b - a, c2 - b)) <= eps * eps && dot(b - a, c2 - b) <= 0) {
                    k.erase(k.begin() + static_cast<long>(i));
                    changed = true;
                }
            }
        }
        if (k.size() >= 3 && std::fabs(signedArea(k)) > eps * eps)
            out.push_back(std::move(k));
    }
    contours.swap(out);
}

// Orients contours so that the filled region lies to the right of the direction of travel:
// outer contours clockwise, holes (odd nesting depth) counter-clockwise.
void orientContours(std::vector<Contour>& contours)
{
    for (size_t i = 0; i < contours.size(); ++i) {
        int depth = 0;
        for (size_t j = 0; j < contours.size(); ++j)
            if (i != j && inside(contours[j], contours[i][0]))
                ++depth;
        bool clockwise = signedArea(contours[i]) < 0;
        bool wantClockwise = depth % 2 == 0;
        if (clockwise != wantClockwise)
            std::reverse(contours[i].begin(), contours[i].end());
    }
}

// ---- Cap tessellation ----

struct Tessellation {
    std::deque<P2> points; // contour points first, then points made where outlines meet
    std::deque<P2> insets; // the inset position of each point
    std::vector<uint32_t> corners;
    bool failed = false;
};

void tessVertex(void* vertex, void* data)
{
    static_cast<Tessellation*>(data)->corners.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(vertex) - 1));
}
void tessCombine(GLdouble coords[3], void* vertexData[4], GLfloat weight[4], void** out, void* data)
{
    auto* t = static_cast<Tessellation*>(data);
    t->points.push_back({coords[0], coords[1]});
    P2 inset{0, 0};
    for (int k = 0; k < 4; ++k)
        if (vertexData[k])
            inset = inset + t->insets[reinterpret_cast<uintptr_t>(vertexData[k]) - 1] * weight[k];
    t->insets.push_back(inset);
    *out = reinterpret_cast<void*>(static_cast<uintptr_t>(t->points.size()));
}
void tessEdgeFlag(GLboolean, void*) {} // present so the tessellator emits plain triangles
void tessBegin(GLenum, void*) {}
void tessEnd(void*) {}
void tessError(GLenum, void* data)
{
    static_cast<Tessellation*>(data)->failed = true;
}

// Triangulates the region inside the contours (non-zero winding); triangles are returned
// counter-clockwise (positive area). Each point also carries a second position (`insets`
// parallels `contours`); points the tessellator makes get both by the same weights.
Tessellation tessellate(const std::vector<Contour>& contours, const std::vector<Contour>& insets)
{
    Tessellation t;
    for (size_t i = 0; i < contours.size(); ++i)
        for (size_t k = 0; k < contours[i].size(); ++k) {
            t.points.push_back(contours[i][k]);
            t.insets.push_back(insets[i][k]);
        }
    std::vector<std::array<GLdouble, 3>> coords(t.points.size());
    GLUtesselator* tess = gluNewTess();
    if (!tess)
        throw std::runtime_error("cannot create a polygon tessellator");
    using Fn = _GLUfuncptr;
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<Fn>(tessBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Fn>(tessVertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<Fn>(tessEnd));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Fn>(tessCombine));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Fn>(tessEdgeFlag));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<Fn>(tessError));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessNormal(tess, 0, 0, 1);
    gluTessBeginPolygon(tess, &t);
    size_t k = 0;
    for (const Contour& c : contours) {
        gluTessBeginContour(tess);
        for (size_t i = 0; i < c.size(); ++i, ++k) {
            coords[k] = {c[i].x, c[i].y, 0.0};
            gluTessVertex(tess, coords[k].data(), reinterpret_cast<void*>(static_cast<uintptr_t>(k + 1)));
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    if (t.failed)
        throw std::runtime_error("the tessellator rejected a glyph outline");
    // The tessellator winds its triangles consistently; turn them all counter-clockwise if
    // they came out the other way. Slivers stay: dropping one would open a crack where its
    // long edge meets the bevel's two shorter ones.
    double total = 0;
    for (size_t i = 0; i + 2 < t.corners.size(); i += 3)
        total += cross(t.points[t.corners[i + 1]] - t.points[t.corners[i]],
                       t.points[t.corners[i + 2]] - t.points[t.corners[i]]);
    std::vector<uint32_t> kept = t.corners;
    if (total < 0)
        for (size_t i = 0; i + 2 < kept.size(); i += 3)
            std::swap(kept[i + 1], kept[i + 2]);
    t.corners.swap(kept);
    return t;
}

// ---- Extrusion ----

Vec3 v3(P2 p, double z)
{
    return Vec3(float(p.x), float(p.y), float(z));
}

// Adds the quad a-b-c-d (a, b along one edge, d, c opposite) as two triangles wound so
// that the cross product points along the vertices' normals.
void addQuad(MeshData& m, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const Vertex &va = m.Vertices[a], &vb = m.Vertices[b], &vc = m.Vertices[c], &vd = m.Vertices[d];
    Vec3 n = va.Normal + vb.Normal + vc.Normal + vd.Normal;
    Vec3 g = Cross(vc.Position - va.Position, vb.Position - va.Position) +
             Cross(vd.Position - va.Position, vc.Position - va.Position);
    if (Dot(g, n) >= 0) {
        m.AddTriangle(a, c, b);
        m.AddTriangle(a, d, c);
    } else {
        m.AddTriangle(a, b, c);
        m.AddTriangle(a, c, d);
    }
}

// Whether any two edges of the outlines cross (edges sharing a vertex excepted), or an
// inset edge runs backwards against its original.
bool outlinesCross(const std::vector<Contour>& insets, const std::vector<Contour>& originals)
{
    struct Seg {
        P2 a, b;
        size_t contour, index;
    };
    std::vector<Seg> segs;
    for (size_t k = 0; k < insets.size(); ++k) {
        const Contour& c = insets[k];
        for (size_t i = 0; i < c.size(); ++i) {
            size_t j = (i + 1) % c.size();
            if (dot(c[j] - c[i], originals[k][j] - originals[k][i]) <= 0)
                return true;
            segs.push_back({c[i], c[j], k, i});
        }
    }
    auto orient = [](P2 a, P2 b, P2 c) { return cross(b - a, c - a); };
    for (size_t s = 0; s < segs.size(); ++s)
        for (size_t t = s + 1; t < segs.size(); ++t) {
            const Seg &p = segs[s], &q = segs[t];
            if (p.contour == q.contour) {
                size_t n = insets[p.contour].size();
                if ((p.index + 1) % n == q.index || (q.index + 1) % n == p.index)
                    continue;
            }
            if (std::max(p.a.x, p.b.x) < std::min(q.a.x, q.b.x) || std::max(q.a.x, q.b.x) < std::min(p.a.x, p.b.x) ||
                std::max(p.a.y, p.b.y) < std::min(q.a.y, q.b.y) || std::max(q.a.y, q.b.y) < std::min(p.a.y, p.b.y))
                continue;
            double d1 = orient(q.a, q.b, p.a), d2 = orient(q.a, q.b, p.b);
            double d3 = orient(p.a, p.b, q.a), d4 = orient(p.a, p.b, q.b);
            if (((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0)
                return true;
        }
    return false;
}

// Extrudes one glyph (or shape) of the given em size: depth, bevel and texture scale follow it.
void extrudeGroup(const std::vector<Contour>& contours, const TextStyle& style, double em, MeshData& out)
{
    const double depth = style.Depth * em;
    const double smoothCos = std::cos(style.SmoothAngle * Pi / 180);
    const double front = depth / 2, back = -depth / 2;

    // Per contour: edge directions, outward normals, arc lengths, smoothness and the mitred
    // offset of each vertex for a bevel of size 1.
    struct Outline {
        std::vector<P2> dir, nrm, smoothNormal, miter;
        std::vector<double> arc;
        std::vector<bool> smooth;
    };
    std::vector<Outline> outlines;
    for (const Contour& c : contours) {
        const size_t n = c.size();
        Outline o;
        o.dir.resize(n), o.nrm.resize(n), o.smoothNormal.resize(n), o.miter.resize(n), o.smooth.resize(n);
        o.arc.assign(n + 1, 0.0);
        for (size_t i = 0; i < n; ++i) {
            P2 e = c[(i + 1) % n] - c[i];
            o.dir[i] = unit(e);
            o.nrm[i] = {-o.dir[i].y, o.dir[i].x}; // outward: the fill lies to the right of travel
            o.arc[i + 1] = o.arc[i] + len(e);
        }
        for (size_t i = 0; i < n; ++i) {
            P2 a = o.nrm[(i + n - 1) % n], b = o.nrm[i];
            double cosTurn = dot(a, b);
            o.smooth[i] = cosTurn > smoothCos;
            o.smoothNormal[i] = unit(a + b);
            // Mitred offset: the offset edges stay parallel to the originals. Sharp convex corners
            // (right turns) are cut short so the inset does not run out of a thin tip.
            P2 m = 1 + cosTurn > 1e-6 ? (a + b) * (1.0 / (1 + cosTurn)) : b;
            double ml = len(m), limit = cross(o.dir[(i + n - 1) % n], o.dir[i]) < 0 ? 2.5 : 4.0;
            o.miter[i] = ml > limit ? m * (limit / ml) : m;
        }
        outlines.push_back(std::move(o));
    }

    // The largest bevel up to the style's whose inset outline does not cross itself (thin
    // parts between notches, as where the arms of a "k" meet its stem, cannot take a full one).
    double bevel = std::min<double>(style.Bevel * em, depth * 0.45);
    std::vector<Contour> insets;
    for (int attempt = 0;; ++attempt) {
        insets.clear();
        for (size_t k = 0; k < contours.size(); ++k) {
            Contour inset(contours[k].size());
            for (size_t i = 0; i < inset.size(); ++i)
                inset[i] = contours[k][i] - outlines[k].miter[i] * bevel;
            insets.push_back(std::move(inset));
        }
        if (bevel <= 0 || !outlinesCross(insets, contours))
            break;
        bevel = attempt < 12 ? bevel * 0.85 : 0.0;
    }
    const double wallFront = front - bevel, wallBack = back + bevel;

    for (size_t k = 0; k < contours.size(); ++k) {
        const Contour& c = contours[k];
        const Contour& inset = insets[k];
        const size_t n = c.size();
        const std::vector<P2>& dir = outlines[k].dir;
        const std::vector<P2>& nrm = outlines[k].nrm;
        const std::vector<P2>& smoothNormal = outlines[k].smoothNormal;
        const std::vector<double>& arc = outlines[k].arc;
        const std::vector<bool>& smooth = outlines[k].smooth;

        // Vertex columns: one per contour vertex where the wall turns smoothly (shared by both
        // edges), two where it turns sharply and at the texture seam of vertex 0.
        struct Column {
            uint32_t First; // wall back, wall front, front bevel outer, inner, back bevel inner, outer
        };
        auto makeColumn = [&](size_t i, P2 normal, P2 tangent, double u) {
            Vec3 nw(float(normal.x), float(normal.y), 0.0f), t(float(tangent.x), float(tangent.y), 0.0f), z(0, 0, 1);
            auto vtx = [&](P2 p, double zz, Vec3 nn) {
                Vertex v;
                v.Position = v3(p, zz);
                v.Normal = Normalize(nn);
                v.TexCoord = {float(u / em), float((front - zz) / em)};
                v.Tangent = t;
                v.Binormal = Normalize(Cross(v.Normal, t));
                return v;
            };
            Column col{static_cast<uint32_t>(out.Vertices.size())};
            out.AddVertex(vtx(c[i], wallBack, nw));
            out.AddVertex(vtx(c[i], wallFront, nw));
            if (bevel > 0) {
                out.AddVertex(vtx(c[i], wallFront, nw + z));
                out.AddVertex(vtx(inset[i], front, nw + z));
                out.AddVertex(vtx(inset[i], back, nw - z));
                out.AddVertex(vtx(c[i], wallBack, nw - z));
            }
            return col;
        };
        std::vector<Column> starts(n), ends(n);
        for (size_t i = 0; i < n; ++i) {
            size_t prev = (i + n - 1) % n;
            if (smooth[i] && i != 0) {
                starts[i] = ends[i] = makeColumn(i, smoothNormal[i], unit(dir[prev] + dir[i]), arc[i]);
            } else {
                ends[i] = makeColumn(i, nrm[prev], dir[prev], i == 0 ? arc[n] : arc[i]);
                starts[i] = makeColumn(i, nrm[i], dir[i], arc[i]);
            }
        }
        for (size_t i = 0; i < n; ++i) {
            uint32_t a = starts[i].First, b = ends[(i + 1) % n].First;
            addQuad(out, a, b, b + 1, a + 1);
            if (bevel > 0) {
                addQuad(out, a + 2, b + 2, b + 3, a + 3);
                addQuad(out, a + 4, b + 4, b + 5, a + 5);
            }
        }
    }

    // Front and back faces over the inset outline (which does not cross itself, so the
    // tessellator adds no points and the faces meet the bevels edge for edge).
    Tessellation t = tessellate(insets, insets);
    for (int side = 0; side < 2; ++side) {
        double z = side == 0 ? front : back;
        Vec3 normal(0, 0, side == 0 ? 1.0f : -1.0f);
        uint32_t base = static_cast<uint32_t>(out.Vertices.size());
        for (const P2& p : t.insets) {
            Vertex v;
            v.Position = v3(p, z);
            v.Normal = normal;
            v.TexCoord = {float(p.x / em), float(-p.y / em)};
            v.Tangent = Vec3(1, 0, 0);
            v.Binormal = Vec3(0, -1, 0);
            out.AddVertex(v);
        }
        for (size_t i = 0; i + 2 < t.corners.size(); i += 3) {
            uint32_t a = base + t.corners[i], b = base + t.corners[i + 1], c = base + t.corners[i + 2];
            if (side == 0)
                out.AddTriangle(a, b, c);
            else
                out.AddTriangle(a, c, b);
        }
    }
}

uint32_t nextCodepoint(const std::string& s, size_t& i)
{
    unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra && i < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

struct FontFace {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    explicit FontFace(const std::string& path)
    {
        if (FT_Init_FreeType(&lib))
            throw std::runtime_error("cannot start the font library");
        if (FT_New_Face(lib, path.c_str(), 0, &face)) {
            FT_Done_FreeType(lib);
            throw std::runtime_error("cannot load font " + path);
        }
    }
    ~FontFace()
    {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
};

void loadGlyph(FT_Face face, FT_UInt index)
{
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING))
        throw std::runtime_error("cannot load a glyph outline");
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        throw std::runtime_error("the font has no outlines");
}

} // namespace

MeshData BuildText(const TextStyle& style, const std::vector<TextLine>& lines, const std::vector<TextRect>& rects)
{
    FontFace font(style.FontPath);
    FT_Face face = font.face;
    const double unitsPerEm = face->units_per_EM;
    FT_Outline_Funcs funcs{};
    funcs.move_to = moveTo;
    funcs.line_to = lineTo;
    funcs.conic_to = conicTo;
    funcs.cubic_to = cubicTo;

    // Capital height, from the outline of "H".
    double capHeight = 0.7;
    if (FT_UInt h = FT_Get_Char_Index(face, 'H')) {
        loadGlyph(face, h);
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        capHeight = box.yMax / unitsPerEm;
    }

    // Lay out every glyph: one group of contours per glyph, in model units.
    std::vector<std::vector<Contour>> groups;
    std::vector<double> groupSize;
    double baseline = 0, firstLineMiddle = 0;
    for (size_t li = 0; li < lines.size(); ++li) {
        const TextLine& line = lines[li];
        const double size = style.Em * line.Scale;
        const double scale = size / unitsPerEm;
        if (li > 0)
            baseline -= style.LineSpacing * size;
        else
            firstLineMiddle = capHeight * size / 2;
        // Pen positions along the line, in font units.
        std::vector<std::pair<FT_UInt, double>> glyphs;
        double pen = 0;
        FT_UInt prev = 0;
        for (size_t i = 0; i < line.Text.size();) {
            uint32_t cp = nextCodepoint(line.Text, i);
            FT_UInt g = FT_Get_Char_Index(face, cp);
            if (g == 0)
                throw std::runtime_error("the font has no glyph for character " + std::to_string(cp));
            if (prev && FT_HAS_KERNING(face)) {
                FT_Vector k;
                if (!FT_Get_Kerning(face, prev, g, FT_KERNING_UNSCALED, &k))
                    pen += k.x;
            }
            loadGlyph(face, g);
            glyphs.push_back({g, pen});
            pen += face->glyph->advance.x + style.Tracking * unitsPerEm;
            prev = g;
        }
        if (!glyphs.empty())
            pen -= style.Tracking * unitsPerEm;
        const double start = -pen * scale / 2;
        for (const auto& [g, x] : glyphs) {
            loadGlyph(face, g);
            OutlineSink sink;
            sink.scale = scale;
            sink.ox = start + x * scale;
            sink.oy = baseline;
            sink.curveStep = style.CurveAngle * Pi / 180;
            if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink))
                throw std::runtime_error("cannot read a glyph outline");
            cleanContours(sink.contours, 1e-4 * size);
            if (sink.contours.empty())
                continue; // a space
            groups.push_back(std::move(sink.contours));
            groupSize.push_back(size);
        }
    }
    for (const TextRect& r : rects) {
        double x0 = (r.CenterX - r.Width / 2) * style.Em, x1 = (r.CenterX + r.Width / 2) * style.Em;
        double y0 = (r.CenterY - r.Height / 2) * style.Em, y1 = (r.CenterY + r.Height / 2) * style.Em;
        groups.push_back({Contour{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}});
        groupSize.push_back(style.Em);
    }

    // Anchor.
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const auto& g : groups)
        for (const Contour& c : g)
            for (const P2& p : c) {
                lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
                lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
            }
    P2 pivot{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2};
    if (style.Anchor == TextAnchor::FirstLine)
        pivot.y = firstLineMiddle;

    MeshData local;
    for (size_t i = 0; i < groups.size(); ++i) {
        for (Contour& c : groups[i])
            for (P2& p : c)
                p = p - pivot;
        orientContours(groups[i]);
        extrudeGroup(groups[i], style, groupSize[i], local);
    }

    // Local frame (x right, y up, z toward the viewer) to model axes.
    Basis b;
    b.X = Normalize(style.Reading);
    b.Y = Normalize(style.Up);
    b.Z = Cross(b.Y, b.X);
    local.Transform(b, Vec3(0, 0, 0));
    return local;
}

TextExtent MeasureText(const MeshData& mesh, const TextStyle& style)
{
    Vec3 r = Normalize(style.Reading), u = Normalize(style.Up), f = Cross(u, r);
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (const Vertex& v : mesh.Vertices) {
        float d[3] = {Dot(v.Position, r), Dot(v.Position, u), Dot(v.Position, f)};
        for (int k = 0; k < 3; ++k)
            lo[k] = std::min(lo[k], d[k]), hi[k] = std::max(hi[k], d[k]);
    }
    if (mesh.Vertices.empty())
        return {};
    return {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
}

} // namespace SceneGen
