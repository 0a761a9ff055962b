/*
 * Turns the text of a scene description into a mesh and, for greeble scenes, a baked texture.
 * ParseSceneDescription reads one key per line into a SceneDescription and, once the lines are in,
 * checks the values that depend on each other, since keys may come in any order. BuildScene relies
 * on those checks and picks the builder by Type. Text and boxes need no baking step, while the
 * mechanical object goes through chart packing and then occlusion baking.
 */
#include "scenes.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "greeble.h"

namespace SceneGen {

namespace {

// Removes the blank after the scale on a text line and the carriage return of a CRLF file. A
// string of blanks alone gives an empty one.
std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

} // namespace

// A key given twice keeps its last value, except line, rect and preview, which add an entry each
// time.
SceneDescription ParseSceneDescription(const std::string& text, const std::string& source)
{
    SceneDescription d;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        auto fail = [&](const std::string& why) {
            throw std::runtime_error(source + ":" + std::to_string(lineNo) + ": " + why);
        };
        std::string line = raw;
        std::string key;
        std::istringstream ls(line);
        ls >> key;
        if (key.empty() || key[0] == '#')
            continue;
        // Each call takes the next word of the current line from ls, so the order of calls is the
        // order of values in the file.
        auto number = [&]() {
            float v;
            if (!(ls >> v))
                fail("expected a number after \"" + key + "\"");
            return v;
        };
        auto word = [&]() {
            std::string w;
            if (!(ls >> w))
                fail("expected a value after \"" + key + "\"");
            return w;
        };
        // A whole number in [lo, hi], checked before it is converted.
        auto integer = [&](float lo, float hi) {
            float v = number();
            // Negating the range test also turns away NaN; 512.5 fails because floor gives 512.
            if (!(v >= lo && v <= hi) || v != std::floor(v))
                fail("\"" + key + "\" must be a whole number from " + std::to_string(int(lo)) + " to " +
                     std::to_string(int(hi)));
            return int(v);
        };
        auto vec = [&]() {
            // Initialisers in one declaration run left to right; calls passed straight to Vec3 as
            // arguments would have no fixed order and could swap the axes.
            float x = number(), y = number(), z = number();
            return Vec3(x, y, z);
        };
        if (key == "line") {
            TextLine tl;
            tl.Scale = number();
            std::string rest;
            std::getline(ls, rest);
            tl.Text = trim(rest);
            d.Lines.push_back(tl);
            continue;
        }
        if (key == "name")
            d.Name = word();
        else if (key == "type")
            d.Type = word();
        else if (key == "font")
            d.FontFile = word();
        else if (key == "em")
            d.Style.Em = number();
        else if (key == "depth")
            d.Style.Depth = number();
        else if (key == "bevel")
            d.Style.Bevel = number();
        else if (key == "spacing")
            d.Style.LineSpacing = number();
        else if (key == "tracking")
            d.Style.Tracking = number();
        else if (key == "smooth")
            d.Style.SmoothAngle = number();
        else if (key == "curve") {
            // Curves are cut into steps of this turn: zero would never end them.
            d.Style.CurveAngle = number();
            if (!(d.Style.CurveAngle > 0 && d.Style.CurveAngle <= 90))
                fail("\"curve\" must be an angle above 0 and at most 90 degrees");
        } else if (key == "anchor") {
            std::string a = word();
            if (a == "center")
                d.Style.Anchor = TextAnchor::Center;
            else if (a == "firstline")
                d.Style.Anchor = TextAnchor::FirstLine;
            else
                fail("anchor must be center or firstline");
        } else if (key == "reading")
            d.Style.Reading = vec();
        else if (key == "up")
            d.Style.Up = vec();
        else if (key == "offset")
            d.Offset = vec();
        else if (key == "rect") {
            TextRect r;
            r.CenterX = number(), r.CenterY = number(), r.Width = number(), r.Height = number();
            d.Rects.push_back(r);
        } else if (key == "halfsize")
            d.HalfSize = number();
        else if (key == "facing") {
            std::string f = word();
            if (f != "inward" && f != "outward")
                fail("facing must be inward or outward");
            d.Inward = f == "inward";
        } else if (key == "size")
            d.Size = number();
        else if (key == "texture")
            d.Texture = word();
        else if (key == "atlas")
            d.Atlas = integer(16, 8192);
        else if (key == "padding")
            d.Padding = integer(1, 256);
        else if (key == "rays")
            d.Ao.Rays = integer(1, 4096);
        else if (key == "aoradius")
            d.Ao.Radius = number();
        else if (key == "preview")
            d.PreviewDirections.push_back(vec());
        else
            fail("unknown key \"" + key + "\"");
        // A trailing comment needs blank space before its #: "size 13 # note" is fine, while "size
        // 13 4" fails.
        std::string extra;
        if (ls >> extra && extra[0] != '#')
            fail("unexpected \"" + extra + "\"");
    }
    if (d.Name.empty())
        throw std::runtime_error(source + ": no scene name");
    if (d.Type != "text" && d.Type != "box" && d.Type != "greeble")
        throw std::runtime_error(source + ": type must be text, box or greeble");
    if (d.Type == "text" && (d.FontFile.empty() || d.Lines.empty()))
        throw std::runtime_error(source + ": a text scene needs a font and at least one line");
    // Both directions are scaled to length 1 first, so the limit is an angle, about 0.06 degrees
    // off square. BuildText takes their cross product as the third axis, which has length 1 only
    // if they are perpendicular.
    if (d.Type == "text" && std::fabs(Dot(Normalize(d.Style.Reading), Normalize(d.Style.Up))) > 1e-3f)
        throw std::runtime_error(source + ": reading and up directions must be perpendicular");
    if (d.Type == "greeble" &&
        (d.Texture.empty() || d.Atlas < 16 || d.Padding < 1 || d.Ao.Rays < 1 || d.Ao.Radius <= 0))
        throw std::runtime_error(source +
                                 ": a greeble scene needs a texture, atlas >= 16, padding >= 1, rays and aoradius");
    if (d.HalfSize <= 0 || d.Size <= 0 || d.Style.Em <= 0 || d.Style.Depth <= 0 || d.Style.Bevel < 0)
        throw std::runtime_error(source + ": sizes must be positive");
    return d;
}

MeshData BuildCenterBox(float halfSize, bool inward)
{
    ChartedMesh box = ChamferBox(Vec3(halfSize, halfSize, halfSize), 0.0f, false);
    MeshData m = box.Mesh;
    // Divides by the side length: at halfSize 100 a coordinate of 50 becomes 0.25.
    for (Vertex& v : m.Vertices)
        v.TexCoord = {v.TexCoord.x / (2 * halfSize), v.TexCoord.y / (2 * halfSize)};
    if (inward)
        m.FlipFaces();
    return m;
}

BuiltScene BuildScene(const SceneDescription& d, const std::string& fontDir, int threads)
{
    BuiltScene out;
    if (d.Type == "box") {
        out.Mesh = BuildCenterBox(d.HalfSize, d.Inward);
    } else if (d.Type == "text") {
        TextStyle style = d.Style;
        style.FontPath = fontDir + "/" + d.FontFile;
        out.Mesh = BuildText(style, d.Lines, d.Rects);
        // BuildText has already turned the mesh to model axes, so Offset is in those axes and not
        // along the reading direction.
        for (Vertex& v : out.Mesh.Vertices)
            v.Position = v.Position + d.Offset;
    } else {
        // The parser lets only greeble reach this branch. Packing comes first because the bake
        // needs its layout.
        ChartedMesh m = BuildCubeThingy(d.Size);
        AtlasLayout layout = PackCharts(m, d.Atlas, d.Padding);
        AoSettings ao = d.Ao;
        ao.Threads = threads;
        out.Texture = BakeAmbientOcclusion(m, layout, ao);
        out.HasTexture = true;
        out.Mesh = m.Mesh;
    }
    return out;
}

} // namespace SceneGen
