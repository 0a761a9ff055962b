#pragma once
// Extruded, bevelled 3D text from a font's outlines.
#include <string>
#include <vector>

#include "geometry.h"

namespace SceneGen {

struct TextLine {
    std::string Text;   // UTF-8
    float Scale = 1.0f; // size relative to the style's em
};

// A filled rectangle extruded with the text, in em units of the layout frame (first line's
// baseline at y = 0, lines centred on x = 0, y up).
struct TextRect {
    float CenterX = 0, CenterY = 0, Width = 0, Height = 0;
};

enum class TextAnchor {
    Center,    // the centre of the bounding box is the origin
    FirstLine, // x centred; y = the middle of the first line's capital height
};

struct TextStyle {
    std::string FontPath;
    float Em = 100.0f;         // model units per em
    float Depth = 0.2f;        // extrusion depth, in em of each line (rectangles: of Em)
    float Bevel = 0.02f;       // 45-degree bevel on both faces, in em of each line (0: straight walls)
    float LineSpacing = 1.3f;  // baseline to baseline, in em of the following line
    float Tracking = 0.0f;     // extra advance after each glyph, in em
    float SmoothAngle = 30.0f; // side walls are smooth across joints turning by less than this, in degrees
    float CurveAngle = 7.5f;   // curves are flattened into steps of at most this turn, in degrees
    TextAnchor Anchor = TextAnchor::Center;
    // Model axes: the direction the text reads along and its up direction. The front faces
    // point along Up x Reading (ordinary cross product), toward a viewer who sees Reading as
    // screen-right and Up as screen-up under the engine's left-handed camera.
    Vec3 Reading{0, 1, 0};
    Vec3 Up{0, 0, 1};
};

// Builds the text as one closed, outward-wound mesh: flat front and back faces, bevels and
// side walls smooth along curves and hard at corners and at the face edges. Throws
// std::runtime_error when the font cannot be loaded or a character has no glyph.
MeshData BuildText(const TextStyle& style, const std::vector<TextLine>& lines, const std::vector<TextRect>& rects = {});

// Size of the laid-out block in model units before placement: width along Reading,
// height along Up (for documentation and placement checks).
struct TextExtent {
    float Width = 0, Height = 0, Depth = 0;
};
TextExtent MeasureText(const MeshData& mesh, const TextStyle& style);

} // namespace SceneGen
