// An imported model on the engine's headless device: a right-handed y-up triangle seen
// by the production's camera is drawn (its front face survives culling), upright and not
// mirrored, with its texture coordinates the right way up.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../ostra_render/render_test_util.h"
#include "import_models.h"
#include "ostra/globals.h"
#include "ostra/render/framebuffer.h"
#include "ostra/render/resources.h"
#include "ostra/render/scene.h"
#include "ostra/sync/camera.h"
#include "plexa/psg/scene.h"
#include "psg/import.h"
#include "quor/selector.h"
#include "rastel/drawcall.h"
#include "rastel/texture.h"

using namespace rendertest;
namespace fs = std::filesystem;

namespace {

const char* const kProgram = R"(
cbuffer Params
{
    row_major float4x4 World;
    row_major float4x4 ViewProj;
};
struct VSIn { float3 Position : POSITION; float3 Normal : NORMAL; float2 UV : TEXCOORD; };
struct VSOut { float4 Position : SV_Position; float4 Color : COLOR; };
VSOut VSMain(VSIn i)
{
    VSOut o;
    o.Position = mul(mul(float4(i.Position, 1.0), World), ViewProj);
    o.Color = float4(i.UV, 1.0, 1.0);
    return o;
}
float4 PSMain(VSOut i) : SV_Target0 { return i.Color; }
)";

const int kSize = 32;
const float kFov = 30.0f * 3.14159265f / 180.0f, kDistance = 10.0f;

// A right triangle with its right angle at the bottom left, 2 wide and 2 high, facing
// +z (counter-clockwise seen from the front) in a right-handed y-up package.
const char* const kTriangle = "v 0 0 0\nv 2 0 0\nv 0 2 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";

// The pixel that shows the production's point (0, y, z) to a camera at (-10, 1, 1) looking
// along +x (screen right is +y, screen up +z).
std::pair<int, int> pixelOf(float y, float z)
{
    const float f = (kSize / 2.0f) / std::tan(kFov / 2.0f) / kDistance;
    return {static_cast<int>(std::floor(kSize / 2.0f + (y - 1.0f) * f)),
            static_cast<int>(std::floor(kSize / 2.0f - (z - 1.0f) * f))};
}

Ostra::FramebufferDesc targetDesc()
{
    Ostra::FramebufferDesc d;
    d.Width = kSize;
    d.Height = kSize;
    d.ColorFormats[0] = Quor::FormatRGBA_8_8_8_8_UInt_Normalize;
    d.DepthFormat = Quor::FormatD_32_Float;
    return d;
}

// Imports the triangle into the scratch folder as NAME.psg.
void importTriangle(const std::string& name, const PsgImport::Options& options)
{
    fs::path folder = fs::path(Files().Scratch()) / "models";
    fs::create_directories(folder);
    importtest::WriteText(folder / "triangle.obj", kTriangle);
    PsgImport::Result r = PsgImport::Import((folder / "triangle.obj").string(), name, options);
    PsgImport::WriteOutputs(r, Files().Scratch() + "/" + name + ".psg");
}

// Draws the scene's first drawable with its own World and the camera; returns the image.
std::vector<uint8_t> draw(const std::string& scene, Rastel::PolygonFace cull)
{
    static bool written = false;
    if (!written) {
        WriteProgram("import_facing.hlsl", kProgram);
        written = true;
    }
    Ostra::Scene s(scene.c_str(), Ostra::Program("import_facing.hlsl"));
    Rastel::DrawCall* call = s.GetDrawCall(0);
    auto* world = static_cast<Plexa::MatrixParameter*>(s.GetSource(0)->Get(Quor::String("World")));
    const Quor::Matrix4t<float> viewProj =
        Ostra::LookAt(Quor::Vector3(-kDistance, 1, 1), Quor::Vector3(0, 1, 1), Quor::Vector3(0, 0, 1)) *
        Ostra::Perspective(kFov, 1.0f, 1.0f, 100.0f);
    call->Set(call->GetParameter(Quor::Selector("World")), world->GetValue());
    call->Set(call->GetParameter(Quor::Selector("ViewProj")), viewProj);
    call->SetCullFace(cull);
    Ostra::Framebuffer fb(targetDesc());
    fb.Lock();
    fb.Clear(0, 0, 0, 0, 1.0f);
    call->SetDrawOutput(fb.GetOutput());
    call->Draw();
    std::vector<uint8_t> out = ReadTexture(fb.GetColorBuffer(), 0);
    fb.Unlock();
    return out;
}

struct Probe {
    float y, z;
    bool covered;
};

// Inside near the right angle, up the left edge and along the bottom; outside at the top
// right (inside if the picture were mirrored or upside down) and left of the model.
const Probe kProbes[] = {{0.4f, 0.4f, true},  {0.4f, 1.3f, true},   {1.3f, 0.4f, true},
                         {1.5f, 1.5f, false}, {-0.5f, 0.5f, false}, {0.5f, -0.5f, false}};

void expectPicture(const std::vector<uint8_t>& image, bool drawn)
{
    ASSERT_EQ(image.size(), static_cast<size_t>(kSize * kSize * 4));
    for (const Probe& p : kProbes) {
        auto [x, y] = pixelOf(p.y, p.z);
        const uint8_t* px = &image[(static_cast<size_t>(y) * kSize + x) * 4];
        EXPECT_EQ(px[3] != 0, p.covered && drawn)
            << "at y " << p.y << ", z " << p.z << " (pixel " << x << ", " << y << ")";
        if (p.covered && drawn) {
            // u grows to the right with y, v downward from the top (v = 1 - z / 2).
            EXPECT_NEAR(px[0], 255.0f * p.y / 2.0f, 12.0f);
            EXPECT_NEAR(px[1], 255.0f * (1.0f - p.z / 2.0f), 12.0f);
        }
    }
}

} // namespace

TEST(ImportedModels, ATriangleFromAYUpModelFacesTheCameraUprightAndUnmirrored)
{
    importTriangle("facing.dae", PsgImport::Options());
    // With the engine's default culling (back faces), the front is drawn.
    expectPicture(draw("facing.dae", Rastel::PolygonFaceBack), true);

    // Wound the other way it is culled, and only culling hides it.
    PsgImport::Options flipped;
    flipped.FlipWinding = true;
    importTriangle("flipped.dae", flipped);
    expectPicture(draw("flipped.dae", Rastel::PolygonFaceBack), false);
    expectPicture(draw("flipped.dae", Rastel::PolygonFaceNone), true);
}

TEST(ImportedModels, TheProductionsModelProgramsAcceptAnImportedScene)
{
    // Every program that draws a scene of the production reads a subset of what the
    // importer writes, so draw calls (input layouts) build for each.
    importTriangle("programs.dae", PsgImport::Options());
    for (const char* program : {"textstuff.hlsl", "hore.hlsl", "vessirlogo.hlsl", "cone_object.hlsl", "cone_sm.hlsl",
                                "cone_depth.hlsl", "skybox.hlsl"}) {
        SCOPED_TRACE(program);
        try {
            Ostra::Scene s("programs.dae", Ostra::Program(program));
            EXPECT_EQ(s.GetDrawCallCount(), 1);
        } catch (const Quor::Exception& e) {
            ADD_FAILURE() << text(e.GetMessage());
        }
    }
}
