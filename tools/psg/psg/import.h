#pragma once
// Import of models from common 3D formats (glTF 2.0, COLLADA, FBX, OBJ, PLY, STL) into
// PSG scenes, over the Open Asset Import Library.
//
// The production's world is z up and left-handed, with row vectors (p * M). A model from a
// right-handed package keeps its look: its up axis becomes +z, its front (+z of a y-up
// model, -y of a z-up one) faces -x (towards a camera at yaw 0) and its right +y, so the
// axis change is a mirror in numbers and a rotation to the eye; triangle winding is reversed
// to match, so front faces stay front under the engine's culling.
//
// Every mesh instance (a mesh under a node) becomes one drawable binding "World" (its
// node's world transform in the production's axes, constant or a graph of animated
// translation, rotation and scale parameters), "BaseColor" (float4) and, when its material
// has a JPEG or PNG base-colour texture, "BaseColorMap:<file>" (a float: the texture
// coordinate set it uses, 0 or 1); the texture is copied next to the scene as
// "<scene>.<file>". With Merge, every instance is baked into one mesh and one drawable
// (World the identity), which is what the effects draw: they draw the first drawable of a
// scene with their own "World".
//
// Each mesh has one interleaved vertex buffer: POSITION, NORMAL (float3), TEXCOORD (float2,
// v grows downward), TANGENT, BINORMAL (float3; computed from the texture coordinates,
// or any perpendicular pair without them) at offsets 0, 12, 24, 32, 44, then TEXCOORDB
// (float2, the second set) and COLOR (RGBA8 unorm) when the model has them. Indices are 16
// bits when they fit, else 32.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "psg/writer.h"

namespace PsgImport {

struct Options {
    double Scale = 1.0;
    char Up = 0;              // 'y' or 'z'; 0: the file's own up axis when it states one, else y
    bool FlipWinding = false; // reverse every triangle again (for files wound the other way)
    bool Merge = false;       // one mesh, one drawable, node transforms baked in
};

// A texture to write next to the scene: copied from a file in the model's folder, or
// written from bytes embedded in the model.
struct TextureCopy {
    std::string Name;   // file name in the output folder
    std::string Source; // file to copy; empty when Bytes holds the data
    std::vector<uint8_t> Bytes;
};

struct Result {
    PsgWriter::Scene Scene;
    std::vector<TextureCopy> Textures;
    std::vector<std::string> Notes; // what the scene cannot hold, each said once
    std::string Listing;            // what the file holds and what is written
    // Sizes, for callers and tests.
    size_t Vertices = 0, Triangles = 0;
    float BoundsMin[3] = {0, 0, 0}, BoundsMax[3] = {0, 0, 0}; // in the production's axes, World applied
};

// The one kind of failure: the message names the file and what is wrong with it.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the model; sceneName is the output's name without ".psg" (texture names start
// with it). Throws ImportError.
Result Import(const std::string& source, const std::string& sceneName, const Options& options);

// Writes the textures into the output's folder and the scene to outputPath, each through a
// temporary name and a rename; on failure removes what it wrote and throws ImportError.
void WriteOutputs(const Result& result, const std::string& outputPath);

} // namespace PsgImport
