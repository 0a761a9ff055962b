#pragma once
// Scene descriptions (content/scenes/*.scene) and the models built from them.
#include <string>
#include <vector>

#include "ao.h"
#include "charts.h"
#include "text.h"

namespace SceneGen {

// One scene description file: "key value..." lines, '#' starts a comment.
//   name logo.dae            scene name (the file written is NAME.psg)
//   type text | box | greeble
// text:    font FILE, em, depth, bevel, spacing, tracking, smooth, curve (degrees),
//          anchor center|firstline, reading X Y Z, up X Y Z,
//          line SCALE TEXT... (one per text line; no text: an empty line), rect CX CY W H
// box:     halfsize H, facing inward|outward
// greeble: size H, texture FILE, atlas N, padding N, rays N, aoradius R
// any:     preview X Y Z (a view direction for the offline preview; repeatable)
struct SceneDescription {
    std::string Name, Type;
    std::string FontFile;
    TextStyle Style;
    std::vector<TextLine> Lines;
    std::vector<TextRect> Rects;
    Vec3 Offset{0, 0, 0}; // moves a text model off its pivot (the point it turns about)
    float HalfSize = 100.0f;
    bool Inward = true;
    float Size = 13.0f;
    std::string Texture;
    int Atlas = 512;
    int Padding = 2;
    AoSettings Ao;
    std::vector<Vec3> PreviewDirections;
};

// Parses a description; throws std::runtime_error naming the source and line on bad input.
SceneDescription ParseSceneDescription(const std::string& text, const std::string& source);

struct BuiltScene {
    MeshData Mesh;
    bool HasTexture = false;
    RgbImage Texture; // the baked map (greeble scenes)
};

// Builds the model of a description. Fonts are looked up in fontDir.
BuiltScene BuildScene(const SceneDescription& d, const std::string& fontDir, int threads);

// The closed box around the camera: six faces at +-halfSize, wound to face inward (seen
// from inside under back-face culling) or outward.
MeshData BuildCenterBox(float halfSize, bool inward);

} // namespace SceneGen
