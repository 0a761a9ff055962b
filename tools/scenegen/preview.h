#pragma once
// A small software renderer for looking at generated models offline, with the engine's
// camera conventions: left-handed look-at, perspective projection, row vectors, clockwise
// triangles on screen are front faces.
#include "ao.h"
#include "geometry.h"

namespace SceneGen {

struct PreviewCamera {
    Vec3 Eye{-100, 0, 0};
    Vec3 Target{0, 0, 0};
    Vec3 Up{0, 0, 1};
    float FovDegrees = 40.0f; // vertical
    float Near = 0.05f;
};

struct PreviewOptions {
    const RgbImage* Texture = nullptr; // multiplies the shading, sampled at TEXCOORD (bilinear)
    bool ShowBackFaces = true;         // draw back faces in red instead of culling them
};

// Renders the mesh: front faces grey with a key light and a headlight, back faces red.
RgbImage RenderPreview(const MeshData& mesh, const PreviewCamera& camera, int width, int height,
                       const PreviewOptions& options = {});

// A camera looking along `direction` at the centre of the mesh's bounds, far enough back
// for the bounding sphere to fit the given aspect ratio.
PreviewCamera FrameModel(const MeshData& mesh, const Vec3& direction, float aspect, float fovDegrees = 35.0f);

// What each pixel of a preview shows, rows from the top: 0 nothing, 1 a front face, 2 a back face.
std::vector<uint8_t> PreviewCoverage(const MeshData& mesh, const PreviewCamera& camera, int width, int height);

// Counts the pixels of each kind in a preview.
struct PreviewCounts {
    size_t Front = 0, Back = 0, Empty = 0;
};
PreviewCounts CountPreviewPixels(const MeshData& mesh, const PreviewCamera& camera, int width, int height);

} // namespace SceneGen
