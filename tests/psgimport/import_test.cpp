// Model import: small models written here as text (OBJ, glTF), imported by the program
// and read back through the engine's scene reader.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../plexa/testutil.h"
#include "import_models.h"
#include "process.h"
#include "psg/import.h"
#include "quor/selector.h"

namespace fs = std::filesystem;
using namespace plexatest;
using namespace importtest;

namespace {

std::vector<uint8_t> readBytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string quoted(const fs::path& p)
{
    return "'" + p.string() + "'";
}

TestSupport::Outcome import(const std::string& args)
{
    return TestSupport::run(std::string(NIMBRA_PSG_IMPORT) + " " + args + " 2>&1");
}

struct Vertex {
    std::array<float, 3> Position, Normal, Tangent, Binormal;
    std::array<float, 2> TexCoord;
};

// Vertex i of a mesh in the importer's layout (one buffer, the attributes at 0..44).
Vertex vertexOf(Plexa::Psg::Mesh* mesh, int i)
{
    Plexa::Psg::MeshBuffer* b = mesh->GetVertexBuffer(0);
    const uint8_t* base = static_cast<const uint8_t*>(b->GetData()) + i * b->GetElementSize();
    Vertex v;
    std::memcpy(v.Position.data(), base, 12);
    std::memcpy(v.Normal.data(), base + 12, 12);
    std::memcpy(v.TexCoord.data(), base + 24, 8);
    std::memcpy(v.Tangent.data(), base + 32, 12);
    std::memcpy(v.Binormal.data(), base + 44, 12);
    return v;
}

std::vector<uint32_t> indicesOf(Plexa::Psg::Mesh* mesh)
{
    Plexa::Psg::MeshBuffer* b = mesh->GetIndexBuffer();
    std::vector<uint32_t> out;
    const uint8_t* p = static_cast<const uint8_t*>(b->GetData());
    for (int i = 0; i < mesh->GetIndexCount(); ++i) {
        uint32_t v = 0;
        std::memcpy(&v, p + i * b->GetElementSize(), static_cast<size_t>(b->GetElementSize()));
        out.push_back(v);
    }
    return out;
}

std::array<float, 3> transformPoint(const Quor::Matrix4t<float>& m, std::array<float, 3> p)
{
    std::array<float, 3> r;
    for (int j = 0; j < 3; ++j)
        r[j] = p[0] * m(0, j) + p[1] * m(1, j) + p[2] * m(2, j) + m(3, j);
    return r;
}

Plexa::MatrixParameter* worldOf(Plexa::Psg::Drawable* d)
{
    Plexa::Parameter* p = d->TryGet(Quor::String("World"));
    if (!p || p->GetType() != Plexa::ParameterValueMatrix)
        return nullptr;
    return static_cast<Plexa::MatrixParameter*>(p);
}

#define EXPECT_VEC3_NEAR(a, x, y, z, tol) \
    do {                                  \
        EXPECT_NEAR((a)[0], x, tol);      \
        EXPECT_NEAR((a)[1], y, tol);      \
        EXPECT_NEAR((a)[2], z, tol);      \
    } while (0)

class ModelImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        Quor::Selector::Init();
        mFolder = MakeTempFolder("nimbra-psgimport");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(mFolder, ec);
    }
    fs::path path(const std::string& name) const { return mFolder / name; }
    void write(const std::string& name, const std::string& text) const { WriteText(mFolder / name, text); }
    Quor::Local<Plexa::Psg::Scene> read(const std::string& name) const { return readScene(readBytes(path(name))); }
    // Files in the folder whose name contains ".tmp-" (the importer's temporary files).
    int temporaries() const
    {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(mFolder))
            if (e.path().filename().string().find(".tmp-") != std::string::npos)
                ++n;
        return n;
    }

    fs::path mFolder;
};

} // namespace

// The quad of QuadObj() faces the viewer (+z) in a right-handed y-up package. In the
// production it faces -x (a camera at yaw 0), stands upright along +z, its right edge
// at +y, and its triangles are wound so that the engine keeps them.
TEST_F(ModelImport, AnObjComesInUprightFacingTheCameraAndFrontWound)
{
    write("quad.obj", QuadObj());
    write("quad.mtl", QuadMtl());
    TestSupport::Outcome o = import(quoted(path("quad.obj")) + " -o " + quoted(path("quad.psg")));
    ASSERT_EQ(o.status, 0) << o.output;
    Quor::Local<Plexa::Psg::Scene> scene = read("quad.psg");
    ASSERT_EQ(scene->GetDrawableCount(), 1);
    Plexa::Psg::Mesh* mesh = scene->GetDrawable(0)->GetMesh();
    ASSERT_EQ(mesh->GetVertexCount(), 4);
    ASSERT_EQ(mesh->GetIndexCount(), 6);
    EXPECT_EQ(mesh->GetIndexBuffer()->GetElementSize(), 2);
    EXPECT_EQ(mesh->GetPrimitiveType(), 3);
    const char* names[] = {"POSITION", "NORMAL", "TEXCOORD", "TANGENT", "BINORMAL"};
    ASSERT_EQ(mesh->GetAttributeCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(narrow(mesh->GetAttribute(i).Name), names[i]);

    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < 4; ++i) {
        Vertex v = vertexOf(mesh, i);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v.Position[k]);
            hi[k] = std::max(hi[k], v.Position[k]);
        }
        EXPECT_VEC3_NEAR(v.Normal, -1, 0, 0, 1e-6);   // towards a camera looking along +x
        EXPECT_VEC3_NEAR(v.Tangent, 0, 1, 0, 1e-5);   // u grows to the right (+y)
        EXPECT_VEC3_NEAR(v.Binormal, 0, 0, -1, 1e-5); // v grows downward (-z)
        // The file's v is upward; the engine's grows downward.
        EXPECT_NEAR(v.TexCoord[0], v.Position[1] / 2.0f, 1e-6);
        EXPECT_NEAR(v.TexCoord[1], 1.0f - v.Position[2], 1e-6);
    }
    EXPECT_VEC3_NEAR(lo, 0, 0, 0, 1e-6);
    EXPECT_VEC3_NEAR(hi, 0, 2, 1, 1e-6); // 2 wide to the right, 1 high

    // Every triangle's (b - a) x (c - a) points towards the viewer: the engine's front face.
    std::vector<uint32_t> idx = indicesOf(mesh);
    for (size_t t = 0; t < idx.size(); t += 3) {
        Vertex a = vertexOf(mesh, idx[t]), b = vertexOf(mesh, idx[t + 1]), c = vertexOf(mesh, idx[t + 2]);
        float e1[3], e2[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = b.Position[k] - a.Position[k];
            e2[k] = c.Position[k] - a.Position[k];
        }
        EXPECT_LT(e1[1] * e2[2] - e1[2] * e2[1], 0.0f) << "triangle " << t / 3;
    }

    // The drawable carries the world transform (identity) and the material's colour.
    Plexa::MatrixParameter* world = worldOf(scene->GetDrawable(0));
    ASSERT_NE(world, nullptr);
    EXPECT_FALSE(world->IsAnimated());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(world->GetValue()[i], (i % 5 == 0) ? 1.0f : 0.0f);
    Plexa::Parameter* colour = scene->GetDrawable(0)->TryGet(Quor::String("BaseColor"));
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(colour->GetType(), Plexa::ParameterValueVector4);
    Quor::Vector4t<float> c = static_cast<Plexa::Vector4Parameter*>(colour)->GetValue();
    EXPECT_FLOAT_EQ(c.x, 0.8f);
    EXPECT_FLOAT_EQ(c.y, 0.4f);
    EXPECT_FLOAT_EQ(c.z, 0.2f);
    EXPECT_EQ(temporaries(), 0);
}

// Scale, up axis and winding options: positions and triangle order as expected.
TEST_F(ModelImport, OptionsScaleTheModelTurnItsUpAxisAndFlipItsWinding)
{
    write("quad.obj", QuadObj());
    struct Case {
        PsgImport::Options options;
        float hi[3];
        bool frontTowardsMinusX; // the quad's normal side, seen from where
    };
    PsgImport::Options scaled, zUp, flipped;
    scaled.Scale = 2.5;
    zUp.Up = 'z'; // the quad lies flat: the file's y becomes the production's x
    flipped.FlipWinding = true;
    const Case cases[] = {
        {scaled, {0, 5, 2.5f}, true},
        {zUp, {1, 2, 0}, true},
        {flipped, {0, 2, 1}, false},
    };
    for (const Case& c : cases) {
        PsgImport::Result r = PsgImport::Import(path("quad.obj").string(), "quad", c.options);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(r.BoundsMin[k], 0.0f, 1e-6);
            EXPECT_NEAR(r.BoundsMax[k], c.hi[k], 1e-5);
        }
        const PsgWriter::Mesh& m = r.Scene.Meshes()[0];
        std::vector<uint32_t> idx = m.Indices();
        ASSERT_EQ(idx.size(), 6u);
        auto pos = [&](uint32_t i) {
            std::array<float, 3> p;
            std::memcpy(p.data(), m.VertexBuffers[0].Bytes.data() + i * 56, 12);
            return p;
        };
        auto a = pos(idx[0]), b = pos(idx[1]), cc = pos(idx[2]);
        std::array<float, 3> e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{cc[0] - a[0], cc[1] - a[1], cc[2] - a[2]};
        std::array<float, 3> n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                               e1[0] * e2[1] - e1[1] * e2[0]};
        if (c.options.Up == 'z') {
            EXPECT_GT(n[2], 0.0f); // lying flat, front up
        } else {
            EXPECT_EQ(n[0] < 0.0f, c.frontTowardsMinusX);
        }
    }
}

// Two nodes, a parent moving and a child turning: the drawable's World follows the curves
// the engine evaluates, in seconds, in the production's axes.
TEST_F(ModelImport, AGltfNodeAnimationBecomesCurvesTheEngineEvaluates)
{
    write("two.gltf", TwoNodeGltf());
    TestSupport::Outcome o = import(quoted(path("two.gltf")) + " -o " + quoted(path("two.psg")));
    ASSERT_EQ(o.status, 0) << o.output;
    Quor::Local<Plexa::Psg::Scene> scene = read("two.psg");
    ASSERT_EQ(scene->GetDrawableCount(), 1);
    Plexa::Psg::Mesh* mesh = scene->GetDrawable(0)->GetMesh();
    EXPECT_EQ(mesh->GetVertexCount(), 3);
    EXPECT_EQ(mesh->GetIndexCount(), 3);
    Plexa::MatrixParameter* world = worldOf(scene->GetDrawable(0));
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(world->IsAnimated());
    EXPECT_DOUBLE_EQ(world->GetStartTime(), 0.0);
    EXPECT_DOUBLE_EQ(world->GetEndTime(), 2.0);

    // The file's point (0, 0, 1) of the triangle is the mesh's (-1, 0, 0).
    Vertex apex = vertexOf(mesh, 2);
    EXPECT_VEC3_NEAR(apex.Position, -1, 0, 0, 1e-6);
    struct Key {
        double time;
        std::array<float, 3> expected; // where the apex is
    };
    const float h = std::sqrt(0.5f);
    // Child: at (1, 0, 0) in its parent, turning 90 degrees about y over 2 s; parent
    // moving from the origin up to (0, 2, 0). In the production: +y right, +z up, -x front.
    const Key keys[] = {
        {0.0, {-1, 1, 0}},
        {1.0, {-h, 1 + h, 1}},
        {2.0, {0, 2, 2}},
        {5.0, {0, 2, 2}}, // after the last key: the last key's pose
    };
    for (const Key& k : keys) {
        world->Update(k.time);
        std::array<float, 3> p = transformPoint(world->GetValue(), apex.Position);
        SCOPED_TRACE(k.time);
        EXPECT_VEC3_NEAR(p, k.expected[0], k.expected[1], k.expected[2], 2e-3);
    }
    // The same model merged: one drawable at rest, the animation reported.
    PsgImport::Options merge;
    merge.Merge = true;
    PsgImport::Result r = PsgImport::Import(path("two.gltf").string(), "two", merge);
    ASSERT_EQ(r.Scene.Drawables().size(), 1u);
    EXPECT_VEC3_NEAR(r.BoundsMin, -1, 1, 0, 1e-5);
    EXPECT_VEC3_NEAR(r.BoundsMax, 0, 2, 0, 1e-5);
    bool reported = false;
    for (const std::string& n : r.Notes)
        reported = reported || n.find("animation") != std::string::npos;
    EXPECT_TRUE(reported);
}

// The same standing triangle from every text format, y up (and z up where the file says
// so: COLLADA, FBX): the same vertices in the production, front towards a camera at yaw 0.
TEST_F(ModelImport, EveryFormatGivesTheSameUprightFrontFacingTriangle)
{
    const std::string collada =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
        " <asset><unit name=\"meter\" meter=\"1\"/><up_axis>UP</up_axis></asset>\n"
        " <library_geometries><geometry id=\"tri\"><mesh>\n"
        "  <source id=\"pos\"><float_array id=\"pos-array\" count=\"9\">POINTS</float_array>\n"
        "   <technique_common><accessor source=\"#pos-array\" count=\"3\" stride=\"3\">\n"
        "    <param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>\n"
        "   </accessor></technique_common></source>\n"
        "  <vertices id=\"vtx\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>\n"
        "  <triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#vtx\" offset=\"0\"/><p>0 1 2</p></triangles>\n"
        " </mesh></geometry></library_geometries>\n"
        " <library_visual_scenes><visual_scene id=\"s\"><node id=\"n\"><instance_geometry url=\"#tri\"/></node>"
        "</visual_scene></library_visual_scenes>\n"
        " <scene><instance_visual_scene url=\"#s\"/></scene>\n"
        "</COLLADA>\n";
    auto dae = [&](const char* up, const char* points) {
        std::string d = collada;
        d.replace(d.find("UP"), 2, up);
        d.replace(d.find("POINTS"), 6, points);
        return d;
    };
    // ASCII FBX, with the axes the file states (the importer reads the up axis from it).
    auto fbx = [](int up, int front, int frontSign, const char* points) {
        return std::string(
                   "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n FBXHeaderVersion: 1003\n FBXVersion: 7400\n}\n"
                   "GlobalSettings:  {\n Version: 1000\n Properties70:  {\n") +
               "  P: \"UpAxis\", \"int\", \"Integer\", \"\"," + std::to_string(up) + "\n" +
               "  P: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n" +
               "  P: \"FrontAxis\", \"int\", \"Integer\", \"\"," + std::to_string(front) + "\n" +
               "  P: \"FrontAxisSign\", \"int\", \"Integer\", \"\"," + std::to_string(frontSign) + "\n" +
               "  P: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n  P: \"CoordAxisSign\", \"int\", \"Integer\", "
               "\"\",1\n"
               " }\n}\nObjects:  {\n Geometry: 1000, \"Geometry::tri\", \"Mesh\" {\n  Vertices: *9 {\n   a: " +
               points +
               "\n  }\n  PolygonVertexIndex: *3 {\n   a: 0,1,-3\n  }\n  GeometryVersion: 124\n }\n"
               " Model: 2000, \"Model::tri\", \"Mesh\" {\n  Version: 232\n }\n}\n"
               "Connections:  {\n C: \"OO\",2000,0\n C: \"OO\",1000,2000\n}\n";
    };
    struct Case {
        const char* file;
        std::string text;
    };
    const Case cases[] = {
        {"y.fbx", fbx(1, 2, 1, "0,0,0,2,0,0,0,2,0")},
        {"z.fbx", fbx(2, 1, -1, "0,0,0,2,0,0,0,0,2")},
        {"t.obj", "v 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\n"},
        {"t.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                  "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n2 0 0\n0 2 0\n3 0 1 2\n"},
        {"t.stl", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 2 0 0\nvertex 0 2 0\nendloop\n"
                  "endfacet\nendsolid t\n"},
        {"y.dae", dae("Y_UP", "0 0 0 2 0 0 0 2 0")},
        {"z.dae", dae("Z_UP", "0 0 0 2 0 0 0 0 2")}, // front towards -y
    };
    PsgImport::Options merged;
    merged.Merge = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write(c.file, c.text);
        PsgImport::Result r;
        try {
            r = PsgImport::Import(path(c.file).string(), "t", merged); // node transforms in the mesh
        } catch (const PsgImport::ImportError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_VEC3_NEAR(r.BoundsMin, 0, 0, 0, 1e-5);
        EXPECT_VEC3_NEAR(r.BoundsMax, 0, 2, 2, 1e-5);
        ASSERT_EQ(r.Triangles, 1u);
        const PsgWriter::Mesh& m = r.Scene.Meshes()[0];
        std::vector<uint32_t> idx = m.Indices();
        float p[3][3];
        for (int k = 0; k < 3; ++k)
            std::memcpy(p[k], m.VertexBuffers[0].Bytes.data() + idx[k] * 56, 12);
        // x of (b - a) x (c - a): negative, towards the camera.
        const float nx = (p[1][1] - p[0][1]) * (p[2][2] - p[0][2]) - (p[1][2] - p[0][2]) * (p[2][1] - p[0][1]);
        EXPECT_LT(nx, 0.0f);
        float n[3];
        std::memcpy(n, m.VertexBuffers[0].Bytes.data() + 12, 12);
        EXPECT_VEC3_NEAR(n, -1, 0, 0, 1e-5);
    }
}

// Several instances of one mesh: one PSG mesh, one drawable per instance with its own World.
TEST_F(ModelImport, EveryMeshInstanceIsADrawableSharingItsMesh)
{
    write("pair.gltf", InstancedGltf());
    PsgImport::Result r = PsgImport::Import(path("pair.gltf").string(), "pair", PsgImport::Options());
    ASSERT_EQ(r.Scene.Drawables().size(), 2u);
    EXPECT_EQ(r.Scene.Meshes().size(), 1u);
    Quor::Local<Plexa::Psg::Scene> scene = readScene(r.Scene);
    ASSERT_EQ(scene->GetDrawableCount(), 2);
    EXPECT_EQ(scene->GetDrawable(0)->GetMesh(), scene->GetDrawable(1)->GetMesh());
    // Instances at the file's x = -3 and x = 3: the production's y.
    float ys[2];
    for (int i = 0; i < 2; ++i)
        ys[i] = worldOf(scene->GetDrawable(i))->GetValue()(3, 1);
    EXPECT_FLOAT_EQ(std::min(ys[0], ys[1]), -3.0f);
    EXPECT_FLOAT_EQ(std::max(ys[0], ys[1]), 3.0f);
    EXPECT_NEAR(r.BoundsMin[1], -3.0f, 1e-5);
    EXPECT_NEAR(r.BoundsMax[1], 4.0f, 1e-5);
}

// A mirrored instance gets its own copy of the mesh, wound the other way, so that both
// instances show their front to the camera.
TEST_F(ModelImport, AMirroredInstanceKeepsItsFrontFaces)
{
    write("mirror.gltf", InstancedGltf(true));
    PsgImport::Result r = PsgImport::Import(path("mirror.gltf").string(), "mirror", PsgImport::Options());
    ASSERT_EQ(r.Scene.Drawables().size(), 2u);
    EXPECT_EQ(r.Scene.Meshes().size(), 2u);
    Quor::Local<Plexa::Psg::Scene> scene = readScene(r.Scene);
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        Plexa::Psg::Mesh* mesh = scene->GetDrawable(d)->GetMesh();
        Quor::Matrix4t<float> world = worldOf(scene->GetDrawable(d))->GetValue();
        std::vector<uint32_t> idx = indicesOf(mesh);
        std::array<float, 3> p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = transformPoint(world, vertexOf(mesh, idx[k]).Position);
        const float nx = (p[1][1] - p[0][1]) * (p[2][2] - p[0][2]) - (p[1][2] - p[0][2]) * (p[2][1] - p[0][1]);
        EXPECT_LT(nx, 0.0f);
    }
}

// A material's texture is copied only when it is a plain JPEG or PNG file in the model's
// folder; paths out of the folder are never followed.
TEST_F(ModelImport, TexturesAreCopiedOnlyFromTheModelsFolder)
{
    fs::create_directories(path("model/sub"));
    const std::string png = TinyPng();
    WriteText(path("model/wood.png"), png);
    WriteText(path("model/sub/stone.png"), png);
    WriteText(path("outside.png"), png);
    WriteText(path("model/fake.png"), "not a picture");
    fs::create_symlink(path("outside.png"), path("model/linked.png"));
    struct Case {
        const char* reference;
        const char* copied; // the file written next to the scene, or null
    };
    const Case cases[] = {
        {"wood.png", "scene.wood.png"},
        {"sub/stone.png", "scene.stone.png"},
        {"C:\\textures\\wood.png", "scene.wood.png"}, // by base name, from the model's folder
        {"/somewhere/else/wood.png", "scene.wood.png"},
        {"../outside.png", nullptr},
        {"linked.png", nullptr},
        {"fake.png", nullptr},
        {"missing.png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        fs::remove_all(path("out"));
        fs::create_directories(path("out"));
        WriteText(path("model/m.mtl"), "newmtl skin\nKd 1 1 1\nmap_Kd " + std::string(c.reference) + "\n");
        WriteText(path("model/m.obj"), "mtllib m.mtl\n" + QuadObjBody("skin"));
        PsgImport::Result r = PsgImport::Import(path("model/m.obj").string(), "scene", PsgImport::Options());
        PsgImport::WriteOutputs(r, path("out/scene.psg").string());
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(path("out")))
            files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        Quor::Local<Plexa::Psg::Scene> scene = read("out/scene.psg");
        bool bound = false;
        for (int i = scene->GetDrawable(0)->Begin(); i != scene->GetDrawable(0)->End();
             i = scene->GetDrawable(0)->Next(i))
            bound = bound || narrow(scene->GetDrawable(0)->GetName(i)).rfind("BaseColorMap:", 0) == 0;
        if (c.copied) {
            std::vector<std::string> expected{c.copied, "scene.psg"};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(files, expected);
            EXPECT_EQ(readBytes(path("out") / c.copied).size(), png.size());
            EXPECT_NE(scene->GetDrawable(0)->TryGet(Quor::String((std::string("BaseColorMap:") + c.copied).c_str())),
                      nullptr);
        } else {
            EXPECT_EQ(files, (std::vector<std::string>{"scene.psg"}));
            EXPECT_FALSE(bound);
            ASSERT_EQ(r.Notes.size(), 1u); // said once, naming the texture
            EXPECT_NE(r.Notes[0].find(fs::path(c.reference).filename().string().substr(0, 4)), std::string::npos)
                << r.Notes[0];
        }
    }
}

// A binary glTF with its texture inside: the colour factor becomes BaseColor and the PNG
// is written next to the scene, named after it.
TEST_F(ModelImport, ABinaryGltfKeepsItsColourAndEmbeddedTexture)
{
    const std::string png = TinyPng();
    write("quad.glb", QuadGlb(png));
    fs::create_directories(path("out"));
    TestSupport::Outcome o = import(quoted(path("quad.glb")) + " -o " + quoted(path("out/quad.psg")));
    ASSERT_EQ(o.status, 0) << o.output;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(path("out")))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "quad.psg");
    const std::string texture = files[1];
    EXPECT_EQ(texture.rfind("quad.", 0), 0u) << texture;
    EXPECT_EQ(texture.substr(texture.size() - 4), ".png");
    EXPECT_EQ(readBytes(path("out") / texture), std::vector<uint8_t>(png.begin(), png.end()));

    Quor::Local<Plexa::Psg::Scene> scene = read("out/quad.psg");
    ASSERT_EQ(scene->GetDrawableCount(), 1);
    Plexa::Psg::Drawable* d = scene->GetDrawable(0);
    Plexa::Parameter* colour = d->TryGet(Quor::String("BaseColor"));
    ASSERT_NE(colour, nullptr);
    Quor::Vector4t<float> c = static_cast<Plexa::Vector4Parameter*>(colour)->GetValue();
    EXPECT_FLOAT_EQ(c.x, 0.25f);
    EXPECT_FLOAT_EQ(c.y, 0.5f);
    EXPECT_FLOAT_EQ(c.z, 0.75f);
    Plexa::Parameter* map = d->TryGet(Quor::String(("BaseColorMap:" + texture).c_str()));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(static_cast<Plexa::FloatParameter*>(map)->GetValue(), 0.0f); // texture-coordinate set 0
    // glTF's v already grows downward: the top-left corner (file (0, 1, 0)) keeps v = 0.
    Plexa::Psg::Mesh* mesh = d->GetMesh();
    for (int i = 0; i < mesh->GetVertexCount(); ++i) {
        Vertex v = vertexOf(mesh, i);
        EXPECT_NEAR(v.TexCoord[0], v.Position[1] / 2.0f, 1e-6);
        EXPECT_NEAR(v.TexCoord[1], 1.0f - v.Position[2], 1e-6);
    }
}

// Two different textures of the same name get two files; one texture used twice, one file.
TEST_F(ModelImport, TexturesOfTheSameNameStayApart)
{
    fs::create_directories(path("m/a"));
    fs::create_directories(path("m/b"));
    const std::string png = TinyPng();
    WriteText(path("m/a/wood.png"), png);
    WriteText(path("m/b/wood.png"), png + "x");
    WriteText(path("m/m.mtl"), "newmtl one\nmap_Kd a/wood.png\nnewmtl two\nmap_Kd b/wood.png\n"
                               "newmtl three\nKd 0 1 0\nmap_Kd a/wood.png\n");
    std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 2 0\n";
    obj += "g one\nusemtl one\nf 1 2 3\ng two\nusemtl two\nf 2 4 3\ng three\nusemtl three\nf 3 4 5\n";
    WriteText(path("m/m.obj"), obj);
    PsgImport::Result r = PsgImport::Import(path("m/m.obj").string(), "s", PsgImport::Options());
    ASSERT_EQ(r.Textures.size(), 2u);
    EXPECT_EQ(r.Textures[0].Name, "s.wood.png");
    EXPECT_EQ(r.Textures[1].Name, "s.wood-2.png");
    std::vector<std::string> bound;
    for (const PsgWriter::Drawable& d : r.Scene.Drawables())
        for (const PsgWriter::Binding& b : d.Bindings)
            if (b.Name.rfind("BaseColorMap:", 0) == 0)
                bound.push_back(b.Name);
    std::sort(bound.begin(), bound.end());
    EXPECT_EQ(bound, (std::vector<std::string>{"BaseColorMap:s.wood-2.png", "BaseColorMap:s.wood.png",
                                               "BaseColorMap:s.wood.png"}));
}

// Bad input: one message naming the file, exit status 1, nothing written, and a scene
// already there from before stays as it was.
TEST_F(ModelImport, BadInputFailsCleanlyAndLeavesNoOutput)
{
    write("empty.obj", "");
    write("vertices.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    write("points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n");
    write("nan.obj", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n");
    write("inf.obj", "v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n");
    write("broken.gltf", "{ \"asset\": { \"version\": \"2.0\" }, \"meshes\": [ { ");
    fs::create_directories(path("inner"));
    write("inner/outside.gltf", GltfWithBufferUri("../secret.bin")); // a buffer outside the model's folder
    write("secret.bin", std::string(64, '\0'));
    write("model.txt", "v 0 0 0\n");
    // Headers declaring far more than the file holds (the library would size its arrays
    // from them first); the binary STL's count times 50 plus 84 wraps to its size in 32 bits.
    const std::string plyElements = "element vertex 2000000000\nproperty float x\nproperty float y\nproperty float z\n"
                                    "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    write("huge.ply", "ply\nformat ascii 1.0\n" + plyElements + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    write("huge_binary.ply", "ply\nformat binary_little_endian 1.0\n" + plyElements + std::string(49, '\0'));
    write("wrapped.stl", std::string(80, ' ') + std::string("\x02\x00\x00\x80", 4) + std::string(100, '\0'));
    // Two billion positions with no buffer view: zeros but for one sparse value.
    Packer sparse;
    sparse.F({0, 0, 0, 1, 0, 0, 0, 1, 0});
    sparse.U16({0, 1, 2}).Pad4();
    write("sparse.gltf",
          Gltf("{\"mesh\": 0}", "{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"indices\": 1}]}",
               "{\"componentType\": 5126, \"count\": 2000000000, \"type\": \"VEC3\", \"sparse\": {\"count\": 1, "
               "\"indices\": {\"bufferView\": 0, \"byteOffset\": 36, \"componentType\": 5123}, "
               "\"values\": {\"bufferView\": 0}}}, " +
                   accessor(36, 3, "SCALAR", 5123),
               "", "data:application/octet-stream;base64," + Base64(sparse.Bytes()), sparse.Size()));
    struct Case {
        const char* file;
        const char* says;
    };
    const Case cases[] = {
        {"missing.obj", "cannot read"},
        {"empty.obj", "cannot read"},
        {"vertices.obj", "no meshes"},
        {"points.obj", "no meshes"},
        {"nan.obj", "non-finite"},
        {"inf.obj", "non-finite"},
        {"broken.gltf", "cannot read"},
        {"inner/outside.gltf", "cannot read"},
        {"model.txt", "not a model format"},
        {"huge.ply", "2000000000 \"vertex\" elements, more than the file"},
        {"huge_binary.ply", "2000000000 \"vertex\" elements, more than the file"},
        {"wrapped.stl", "2147483650 triangles, more than the file"},
        {"sparse.gltf", "accessor 0 declares 2000000000 elements with no buffer, more than a scene can hold"},
    };
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove(path("out.psg"));
        TestSupport::Outcome o = import(quoted(path(c.file)) + " -o " + quoted(path("out.psg")));
        EXPECT_EQ(o.status, 1) << o.output;
        EXPECT_NE(o.output.find(path(c.file).string()), std::string::npos) << o.output;
        EXPECT_NE(o.output.find(c.says), std::string::npos) << o.output;
        EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << o.output;
        EXPECT_FALSE(fs::exists(path("out.psg")));
        // Over an existing scene.
        WriteText(path("out.psg"), std::string(before.begin(), before.end()));
        EXPECT_EQ(import(quoted(path(c.file)) + " -o " + quoted(path("out.psg"))).status, 1);
        EXPECT_EQ(readBytes(path("out.psg")), before);
        EXPECT_EQ(temporaries(), 0);
    }

    // Usage errors.
    write("quad.obj", QuadObj());
    for (const std::string& args :
         {std::string("--scale 0"), std::string("--scale x"), std::string("--up x"), std::string("--frobnicate")}) {
        TestSupport::Outcome o = import(quoted(path("quad.obj")) + " -o " + quoted(path("q.psg")) + " " + args);
        EXPECT_EQ(o.status, 2) << args;
        EXPECT_FALSE(fs::exists(path("q.psg"))) << args;
    }
}

// --list says what the file holds and what would be written, and writes nothing.
TEST_F(ModelImport, ListDescribesTheModelAndWritesNothing)
{
    write("two.gltf", TwoNodeGltf());
    TestSupport::Outcome o = import(quoted(path("two.gltf")) + " --list");
    ASSERT_EQ(o.status, 0) << o.output;
    for (const char* says : {"1 mesh(es)", "1 animation(s)", "2 node channel(s)", "writes two.gltf.psg: 1 drawable(s)",
                             "3 vertices", "World (animated)", "POSITION NORMAL TEXCOORD TANGENT BINORMAL"})
        EXPECT_NE(o.output.find(says), std::string::npos) << says << "\n" << o.output;
    int files = 0;
    for (const auto& e : fs::directory_iterator(mFolder))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}
