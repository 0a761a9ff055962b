#include "psg/import.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace PsgImport {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Node hierarchies deeper than this are refused rather than walked.
constexpr int kMaxNodeDepth = 1024;
// Largest rotation between two samples of a resampled rotation curve: the engine
// interpolates matrices element by element, which shrinks a rotation between samples by
// cos(angle / 2) at most (0.06 % here).
constexpr double kMaxSampleAngle = 4.0 * kPi / 180.0;
// Keys per curve after resampling; a curve longer than this is over what a scene should hold.
constexpr size_t kMaxCurveKeys = 1u << 20;
// Texture files larger than this are not copied.
constexpr uintmax_t kMaxTextureBytes = 256u << 20;
// Model files (and the buffers and material files they name) larger than this are not read.
constexpr uintmax_t kMaxModelFileBytes = uintmax_t(4) << 30;

// ---- small math, row vectors (p * M), row-major, translation in elements 12..14 ----

using M4 = std::array<double, 16>;
using V3 = std::array<double, 3>;

M4 identity()
{
    M4 m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

M4 mul(const M4& a, const M4& b)
{
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    return r;
}

// The library's matrices act on column vectors: the row-vector form is the transpose.
M4 fromAi(const aiMatrix4x4& m)
{
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = m[j][i];
    return r;
}

M4 fromAi3(const aiMatrix3x3& m)
{
    M4 r = identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i * 4 + j] = m[j][i];
    return r;
}

double det3(const M4& m)
{
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

bool isIdentity(const M4& m)
{
    M4 i = identity();
    for (int k = 0; k < 16; ++k)
        if (std::fabs(m[k] - i[k]) > 1e-12)
            return false;
    return true;
}

V3 apply(const V3& v, const M4& m, double w)
{
    V3 r;
    for (int j = 0; j < 3; ++j)
        r[j] = v[0] * m[j] + v[1] * m[4 + j] + v[2] * m[8 + j] + w * m[12 + j];
    return r;
}

// The matrix that carries normals: the inverse transpose of the upper 3x3.
M4 normalMatrix(const M4& m)
{
    M4 r = identity();
    double d = det3(m);
    if (d == 0)
        return r;
    // Inverse transpose = cofactor matrix / determinant.
    r[0] = (m[5] * m[10] - m[6] * m[9]) / d;
    r[1] = -(m[4] * m[10] - m[6] * m[8]) / d;
    r[2] = (m[4] * m[9] - m[5] * m[8]) / d;
    r[4] = -(m[1] * m[10] - m[2] * m[9]) / d;
    r[5] = (m[0] * m[10] - m[2] * m[8]) / d;
    r[6] = -(m[0] * m[9] - m[1] * m[8]) / d;
    r[8] = (m[1] * m[6] - m[2] * m[5]) / d;
    r[9] = -(m[0] * m[6] - m[2] * m[4]) / d;
    r[10] = (m[0] * m[5] - m[1] * m[4]) / d;
    return r;
}

double dot(const V3& a, const V3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
V3 cross(const V3& a, const V3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 sub(const V3& a, const V3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
V3 madd(const V3& a, const V3& b, double s)
{
    return {a[0] + b[0] * s, a[1] + b[1] * s, a[2] + b[2] * s};
}
bool normalize(V3& v)
{
    double l = std::sqrt(dot(v, v));
    if (!(l > 1e-20) || !std::isfinite(l))
        return false;
    for (double& x : v)
        x /= l;
    return true;
}
V3 v3(const aiVector3D& v)
{
    return {v.x, v.y, v.z};
}

PsgWriter::Matrix toFloat(const M4& m)
{
    PsgWriter::Matrix r;
    for (int k = 0; k < 16; ++k)
        r[k] = static_cast<float>(m[k]);
    return r;
}

bool finite(const aiVector3D& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool finite(const aiMatrix4x4& m)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(m[i][j]))
                return false;
    return true;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- file access limited to the model's folder ----

// Whether path names a plain file (not a link) that lies inside folder (both canonical).
bool plainFileInside(const fs::path& path, const fs::path& folder)
{
    std::error_code ec;
    fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(st))
        return false;
    fs::path canon = fs::canonical(path, ec);
    if (ec)
        return false;
    fs::path rel = canon.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

// The library opens the files a model refers to (glTF buffers and images, OBJ material
// libraries) by the paths written in it. Only plain files in the model's folder (or below)
// are opened; anything else reads as missing.
class ConfinedIOSystem : public Assimp::DefaultIOSystem {
public:
    ConfinedIOSystem(fs::path folder, fs::path source) : mFolder(std::move(folder)), mSource(std::move(source)) {}

    bool Exists(const char* file) const override { return allowed(file) && DefaultIOSystem::Exists(file); }
    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        if (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'))
            return nullptr;
        if (!allowed(file))
            return nullptr;
        std::error_code ec;
        if (fs::file_size(file, ec) > kMaxModelFileBytes || ec)
            return nullptr;
        return DefaultIOSystem::Open(file, mode);
    }

private:
    bool allowed(const char* file) const
    {
        if (!file || !*file)
            return false;
        fs::path p(file);
        if (p.is_relative())
            p = fs::current_path() / p;
        std::error_code ec;
        if (fs::equivalent(p, mSource, ec))
            return true;
        return plainFileInside(p, mFolder);
    }
    fs::path mFolder, mSource;
};

// ---- counts a model's header declares, against what the file can hold ----
//
// The library sizes its arrays from the counts in a PLY header, a binary STL's triangle
// count or a glTF accessor before it reads the data, so a few bytes declaring billions of
// elements would make it allocate them. These checks read only the header: every declared
// element needs at least its smallest encoding in the file.

// The PLY header's elements, each with the fewest bytes one instance can take in the body.
// Returns an empty string when the declared counts fit in the file, else what is wrong.
std::string plyCountsFit(std::istream& in, uintmax_t fileBytes)
{
    static const std::map<std::string, unsigned> kTypeBytes = {
        {"char", 1},  {"uchar", 1},   {"int8", 1},   {"uint8", 1},  {"short", 2}, {"ushort", 2},
        {"int16", 2}, {"uint16", 2},  {"int", 4},    {"uint", 4},   {"int32", 4}, {"uint32", 4},
        {"float", 4}, {"float32", 4}, {"double", 8}, {"float64", 8}};
    struct Element {
        std::string Name;
        uintmax_t Count = 0;
        uintmax_t Properties = 0, BinaryBytes = 0;
    };
    std::vector<Element> elements;
    bool ascii = false, sawFormat = false, first = true;
    uintmax_t headerBytes = 0;
    std::string line;
    for (;;) {
        // One header line, its length capped (a longer one is a comment or broken).
        line.clear();
        int c;
        while ((c = in.get()) != EOF) {
            ++headerBytes;
            if (c == '\n')
                break;
            if (line.size() < 4096)
                line.push_back(static_cast<char>(c));
        }
        if (c == EOF && line.empty())
            return ""; // no end_header: the library says so
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (first) {
            if (key != "ply")
                return ""; // not a PLY header: the library says so
            first = false;
            continue;
        }
        if (key == "format") {
            std::string f;
            words >> f;
            ascii = f == "ascii";
            sawFormat = true;
        } else if (key == "element") {
            Element e;
            std::string count;
            words >> e.Name >> count;
            if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos)
                return "";
            // More digits than any file size has: saturate (it is refused below).
            e.Count = count.size() > 18 ? UINTMAX_MAX : std::stoull(count);
            elements.push_back(e);
        } else if (key == "property" && !elements.empty()) {
            std::string type;
            words >> type;
            if (type == "list")
                words >> type; // an empty list takes its count only
            auto t = kTypeBytes.find(type);
            elements.back().Properties += 1;
            elements.back().BinaryBytes += t == kTypeBytes.end() ? 0 : t->second;
        } else if (key == "end_header") {
            break;
        }
    }
    if (!sawFormat)
        return "";
    // What is left for the body; in text every property is a number and a separator, the last
    // separator of the file optional. Every element, even one without properties, takes a
    // byte at least (the library makes a record for each).
    uintmax_t left = fileBytes > headerBytes ? fileBytes - headerBytes : 0;
    if (ascii)
        ++left;
    for (const Element& e : elements) {
        uintmax_t least = std::max<uintmax_t>(1, ascii ? 2 * e.Properties : e.BinaryBytes);
        if (e.Count > left / least)
            return "the header declares " + std::to_string(e.Count) + " \"" + e.Name +
                   "\" elements, more than the file's " + std::to_string(fileBytes) + " bytes can hold";
        left -= e.Count * least;
    }
    return "";
}

// A binary STL is 84 bytes of header and triangle count, then 50 bytes a triangle. The
// library takes a file for binary when the count times 50 plus 84 equals its size in 32-bit
// arithmetic, which wraps: the count must fit the size without wrapping.
std::string stlCountFits(std::istream& in, uintmax_t fileBytes)
{
    if (fileBytes < 84)
        return "";
    char head[84];
    if (!in.read(head, sizeof head))
        return "";
    const uint32_t count = uint32_t(uint8_t(head[80])) | uint32_t(uint8_t(head[81])) << 8 |
                           uint32_t(uint8_t(head[82])) << 16 | uint32_t(uint8_t(head[83])) << 24;
    const uintmax_t needed = uintmax_t(count) * 50 + 84;
    const bool binarySize = uint32_t(count * 50u + 84u) == uint32_t(fileBytes);
    size_t start = 0;
    while (start < 80 && std::isspace(static_cast<unsigned char>(head[start])))
        ++start;
    const bool solid = start + 5 <= 80 && std::memcmp(head + start, "solid", 5) == 0;
    if (needed > fileBytes && (binarySize || !solid))
        return "the header declares " + std::to_string(count) + " triangles, more than the file's " +
               std::to_string(fileBytes) + " bytes can hold";
    return "";
}

// A glTF accessor without a buffer view is all zeros (sparse values on top): the library
// makes its count of elements from nothing in the file. No scene holds a buffer of more
// than INT_MAX bytes, so such an accessor may not declare more. (Accessors over buffer
// views the library checks against their buffers.) Reads the JSON of a .gltf, or the JSON
// chunk of a .glb; what does not parse is left for the library to refuse.
class GltfAccessorScan {
public:
    explicit GltfAccessorScan(std::string text) : mText(std::move(text)) {}

    std::string check()
    {
        try {
            ws();
            if (!eat('{'))
                return "";
            members([&](const std::string& key) {
                if (key != "accessors")
                    return skip(0);
                ws();
                if (!eat('['))
                    return skip(0);
                size_t index = 0;
                ws();
                if (eat(']'))
                    return;
                do {
                    accessor(index++);
                    ws();
                } while (eat(','));
                if (!eat(']'))
                    throw Malformed();
            });
        } catch (const Malformed&) {
            return "";
        }
        return mWhy;
    }

private:
    struct Malformed {};

    void accessor(size_t index)
    {
        ws();
        if (!eat('{'))
            return skip(0);
        bool view = false;
        double count = 0, component = 0;
        std::string type;
        members([&](const std::string& key) {
            if (key == "bufferView") {
                view = true;
                skip(0);
            } else if (key == "count") {
                count = number();
            } else if (key == "componentType") {
                component = number();
            } else if (key == "type") {
                ws();
                type = string();
            } else {
                skip(0);
            }
        });
        static const std::map<std::string, double> kComponents = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4},
                                                                  {"MAT2", 4},   {"MAT3", 9}, {"MAT4", 16}};
        auto n = kComponents.find(type);
        const double bytes = component == 5120 || component == 5121   ? 1
                             : component == 5122 || component == 5123 ? 2
                                                                      : 4;
        if (!view && mWhy.empty() && count * bytes * (n == kComponents.end() ? 1 : n->second) > double(INT_MAX))
            mWhy = "accessor " + std::to_string(index) + " declares " + exactCount(count) +
                   " elements with no buffer, more than a scene can hold";
    }

    static std::string exactCount(double v)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.0f", v);
        return text;
    }

    template <class F> void members(F&& each)
    {
        ws();
        if (eat('}'))
            return;
        do {
            ws();
            const std::string key = string();
            ws();
            if (!eat(':'))
                throw Malformed();
            each(key);
            ws();
        } while (eat(','));
        if (!eat('}'))
            throw Malformed();
    }

    void ws()
    {
        while (mAt < mText.size() && std::isspace(static_cast<unsigned char>(mText[mAt])))
            ++mAt;
    }
    bool eat(char c)
    {
        if (mAt < mText.size() && mText[mAt] == c) {
            ++mAt;
            return true;
        }
        return false;
    }
    std::string string()
    {
        if (!eat('"'))
            throw Malformed();
        std::string out;
        while (mAt < mText.size() && mText[mAt] != '"') {
            if (mText[mAt] == '\\')
                ++mAt;
            if (mAt < mText.size())
                out.push_back(mText[mAt++]);
        }
        if (!eat('"'))
            throw Malformed();
        return out;
    }
    double number()
    {
        ws();
        const size_t start = mAt;
        while (mAt < mText.size() && std::strchr("+-0123456789.eE", mText[mAt]))
            ++mAt;
        if (mAt == start)
            throw Malformed();
        return std::strtod(mText.substr(start, mAt - start).c_str(), nullptr);
    }
    // Any value, nested no deeper than a scene file needs.
    void skip(int depth)
    {
        if (depth > 256)
            throw Malformed();
        ws();
        if (mAt >= mText.size())
            throw Malformed();
        const char c = mText[mAt];
        if (c == '"') {
            string();
        } else if (c == '{') {
            ++mAt;
            members([&](const std::string&) { skip(depth + 1); });
        } else if (c == '[') {
            ++mAt;
            ws();
            if (eat(']'))
                return;
            do
                skip(depth + 1), ws();
            while (eat(','));
            if (!eat(']'))
                throw Malformed();
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            while (mAt < mText.size() && std::isalpha(static_cast<unsigned char>(mText[mAt])))
                ++mAt;
        } else {
            number();
        }
    }

    std::string mText;
    size_t mAt = 0;
    std::string mWhy;
};

std::string gltfAccessorsFit(std::istream& in, bool binary)
{
    std::string text;
    if (binary) {
        // 12 bytes of header, then the JSON chunk: its length, "JSON", the text.
        char head[20];
        if (!in.read(head, sizeof head) || std::memcmp(head + 16, "JSON", 4) != 0)
            return "";
        uint32_t length = 0;
        for (int i = 3; i >= 0; --i)
            length = length << 8 | uint8_t(head[12 + i]);
        text.resize(length);
        if (!in.read(&text[0], length))
            return "";
    } else {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return GltfAccessorScan(std::move(text)).check();
}

// ---- the import ----

struct Vertex {
    float Position[3], Normal[3], TexCoord[2], Tangent[3], Binormal[3], TexCoordB[2];
    uint8_t Color[4];
};

struct MeshBuild {
    std::vector<Vertex> Vertices;
    std::vector<uint32_t> Indices;
    bool HasTexCoordB = false, HasColor = false;
};

// A node's world transform: a constant, or a parameter of the scene being written.
struct WorldRef {
    bool Animated = false;
    int32_t Parameter = -1; // animated; or the constant once written
    M4 Constant = identity();
};

struct MaterialParams {
    int32_t BaseColor = -1;
    std::string TextureBinding; // "BaseColorMap:<file>" or empty
    int32_t TextureUvSet = -1;
};

class Importer {
public:
    Importer(const std::string& source, const std::string& sceneName, const Options& options)
        : mSource(source), mSceneName(sceneName), mOptions(options)
    {}

    Result Run();

private:
    [[noreturn]] void fail(const std::string& what) const { throw ImportError(mSource + ": " + what); }
    void note(const std::string& what)
    {
        if (mNoted.insert(what).second)
            mResult.Notes.push_back(what);
    }

    void read();
    void checkFinite(const aiNode* node, int depth);
    void setAxes();
    const aiNodeAnim* channelOf(const aiNode* node) const;
    int32_t localParameter(const aiNode* node, const aiNodeAnim* channel);
    int32_t curveVector(const aiVectorKey* keys, unsigned count, const V3& rest, bool scale);
    int32_t curveRotation(const aiQuatKey* keys, unsigned count, const aiQuaternion& rest);
    double seconds(double ticks) const { return ticks / mTicksPerSecond; }
    M4 conj(const M4& m) const { return mul(mul(mCInverse, m), mC); }
    int32_t worldParameter(WorldRef& w);
    const MaterialParams& material(unsigned index);
    bool resolveTexture(const aiString& path, TextureCopy& out);
    void appendMesh(const aiMesh* mesh, const M4& transform, bool swap, MeshBuild& into, bool needColor, bool needUvB);
    PsgWriter::Mesh toPsg(const MeshBuild& b);
    void checkSize(size_t vertices, size_t indices, bool uvB, bool color, const std::string& what) const;
    void walk();
    void list();

    std::string mSource, mSceneName;
    Options mOptions;
    fs::path mFolder;
    Assimp::Importer mImporter;
    const aiScene* mScene = nullptr;
    char mUp = 'y';
    M4 mC = identity(), mCInverse = identity(); // source to production axes (with scale), and back
    double mTicksPerSecond = 25.0;
    const aiAnimation* mAnimation = nullptr;
    std::map<unsigned, MaterialParams> mMaterials;
    std::map<std::pair<unsigned, bool>, int32_t> mMeshes; // (source mesh, reversed) -> PSG mesh
    std::set<std::string> mNoted;
    std::map<std::string, std::string> mTextureNames; // output name -> the file or embedded texture it holds
    Result mResult;
};

void Importer::read()
{
    std::error_code ec;
    fs::path src = fs::absolute(mSource, ec);
    if (ec || !fs::is_regular_file(src, ec))
        fail("cannot read the file (not found or not a plain file)");
    if (fs::file_size(src, ec) > kMaxModelFileBytes)
        fail("the file is larger than 4 GB");
    std::string ext = lower(src.extension().string());
    static const std::set<std::string> known = {".gltf", ".glb", ".dae", ".fbx", ".obj", ".ply", ".stl"};
    if (!known.count(ext))
        fail("not a model format the importer reads (.gltf, .glb, .dae, .fbx, .obj, .ply, .stl)");
    {
        std::ifstream probe(src, std::ios::binary);
        if (!probe)
            fail("cannot read the file");
        const uintmax_t bytes = fs::file_size(src, ec);
        std::string tooMany;
        if (ext == ".ply")
            tooMany = plyCountsFit(probe, bytes);
        if (ext == ".stl")
            tooMany = stlCountFits(probe, bytes);
        if (ext == ".gltf" || ext == ".glb")
            tooMany = gltfAccessorsFit(probe, ext == ".glb");
        if (!tooMany.empty())
            fail(tooMany);
    }
    src = fs::canonical(src, ec);
    if (ec)
        fail("cannot read the file");
    mFolder = src.parent_path();
    mImporter.SetIOHandler(new ConfinedIOSystem(mFolder, src));
    // Points and lines are not kept; degenerate triangles are dropped.
    mImporter.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    mImporter.SetPropertyBool(AI_CONFIG_PP_FD_REMOVE, true);
    mImporter.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    mImporter.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 80.0f);
    // Validation runs first among the processing steps below, after the checks that name
    // what the production cannot use (no triangles, non-finite coordinates).
    mScene = mImporter.ReadFile(src.string(), 0);
    if (!mScene) {
        std::string why = mImporter.GetErrorString();
        fail("cannot read the model" + (why.empty() ? std::string() : ": " + why));
    }
    if (!mScene->mRootNode)
        fail("the model has no node hierarchy");
    // Before any processing step works on it: no NaN or infinity anywhere a position comes from.
    for (unsigned m = 0; m < mScene->mNumMeshes; ++m) {
        const aiMesh* mesh = mScene->mMeshes[m];
        for (unsigned v = 0; v < mesh->mNumVertices; ++v)
            if (!finite(mesh->mVertices[v]))
                fail("mesh " + std::to_string(m) + " has a non-finite vertex coordinate (vertex " + std::to_string(v) +
                     ")");
    }
    checkFinite(mScene->mRootNode, 0);
    size_t faces = 0;
    for (unsigned m = 0; m < mScene->mNumMeshes; ++m)
        for (unsigned f = 0; f < mScene->mMeshes[m]->mNumFaces; ++f)
            if (mScene->mMeshes[m]->mFaces[f].mNumIndices >= 3)
                ++faces;
    if (faces == 0)
        fail("the model has no meshes with triangles");
    for (unsigned a = 0; a < mScene->mNumAnimations; ++a) {
        const aiAnimation* anim = mScene->mAnimations[a];
        for (unsigned c = 0; c < anim->mNumChannels; ++c) {
            const aiNodeAnim* ch = anim->mChannels[c];
            for (unsigned k = 0; k < ch->mNumPositionKeys; ++k)
                if (!std::isfinite(ch->mPositionKeys[k].mTime) || !finite(ch->mPositionKeys[k].mValue))
                    fail("animation key is not finite");
            for (unsigned k = 0; k < ch->mNumScalingKeys; ++k)
                if (!std::isfinite(ch->mScalingKeys[k].mTime) || !finite(ch->mScalingKeys[k].mValue))
                    fail("animation key is not finite");
            for (unsigned k = 0; k < ch->mNumRotationKeys; ++k) {
                const aiQuaternion& q = ch->mRotationKeys[k].mValue;
                if (!std::isfinite(ch->mRotationKeys[k].mTime) || !std::isfinite(q.w) || !std::isfinite(q.x) ||
                    !std::isfinite(q.y) || !std::isfinite(q.z))
                    fail("animation key is not finite");
            }
        }
    }
    const unsigned steps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals |
                           aiProcess_SortByPType | aiProcess_FindDegenerates | aiProcess_FlipUVs |
                           aiProcess_ValidateDataStructure;
    mScene = mImporter.ApplyPostProcessing(steps);
    if (!mScene) {
        std::string why = mImporter.GetErrorString();
        fail("cannot process the model" + (why.empty() ? std::string() : ": " + why));
    }
    size_t triangles = 0;
    for (unsigned m = 0; m < mScene->mNumMeshes; ++m)
        if (mScene->mMeshes[m]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)
            triangles += mScene->mMeshes[m]->mNumFaces;
    if (mScene->mNumMeshes == 0 || triangles == 0)
        fail("the model has no meshes with triangles");
}

void Importer::checkFinite(const aiNode* node, int depth)
{
    if (depth > kMaxNodeDepth)
        fail("node hierarchy deeper than " + std::to_string(kMaxNodeDepth) + " levels");
    if (!finite(node->mTransformation))
        fail("node \"" + std::string(node->mName.C_Str()) + "\" has a non-finite transform");
    for (unsigned c = 0; c < node->mNumChildren; ++c)
        checkFinite(node->mChildren[c], depth + 1);
}

void Importer::setAxes()
{
    mUp = mOptions.Up;
    if (mUp == 0) {
        mUp = 'y';
        int32_t axis = -1, sign = 1;
        if (mScene->mMetaData && mScene->mMetaData->Get("UpAxis", axis)) {
            mScene->mMetaData->Get("UpAxisSign", sign);
            if (axis == 2 && sign > 0)
                mUp = 'z';
            else if (!(axis == 1 && sign > 0))
                note("the file's up axis is neither +y nor +z; imported as y up (see --up)");
        }
    }
    // Rows: where the source x, y and z axes go in the production's axes.
    M4 a = identity();
    if (mUp == 'y') {
        // right +x -> +y, up +y -> +z, front +z -> -x
        a = {0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 1};
    } else {
        // right +x -> +y, up +z -> +z, front -y -> -x
        a = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    }
    mC = a;
    mCInverse = identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            mC[i * 4 + j] = a[i * 4 + j] * mOptions.Scale;
            mCInverse[i * 4 + j] = a[j * 4 + i] / mOptions.Scale; // orthogonal: the inverse is the transpose
        }
}

const aiNodeAnim* Importer::channelOf(const aiNode* node) const
{
    if (!mAnimation)
        return nullptr;
    for (unsigned c = 0; c < mAnimation->mNumChannels; ++c)
        if (mAnimation->mChannels[c]->mNodeName == node->mName)
            return mAnimation->mChannels[c];
    return nullptr;
}

// A translation or scale channel as a 3-vector parameter in the production's axes.
int32_t Importer::curveVector(const aiVectorKey* keys, unsigned count, const V3& rest, bool scale)
{
    auto convert = [&](const V3& v) -> std::vector<float> {
        if (!scale) {
            V3 w = apply(v, mC, 0);
            return {float(w[0]), float(w[1]), float(w[2])};
        }
        // The scale diag(v) seen in the production's axes: the axis map permutes its entries.
        M4 d = identity();
        d[0] = v[0];
        d[5] = v[1];
        d[10] = v[2];
        M4 c = conj(d);
        return {float(c[0]), float(c[5]), float(c[10])};
    };
    if (count <= 1) {
        std::vector<float> v = convert(count == 1 ? v3(keys[0].mValue) : rest);
        return mResult.Scene.AddConstantVector3(v[0], v[1], v[2]);
    }
    if (count > kMaxCurveKeys)
        fail("an animation curve has more keys than a scene holds");
    std::vector<PsgWriter::Key> out;
    out.reserve(count);
    for (unsigned k = 0; k < count; ++k)
        out.push_back({seconds(keys[k].mTime), convert(v3(keys[k].mValue))});
    return mResult.Scene.AddAnimated(PsgWriter::ValueType::Vector3, out);
}

// A rotation channel as a matrix parameter: resampled along the library's spherical
// interpolation, so the engine's element-wise interpolation between samples stays close.
int32_t Importer::curveRotation(const aiQuatKey* keys, unsigned count, const aiQuaternion& rest)
{
    auto convert = [&](const aiQuaternion& q) -> std::vector<float> {
        aiQuaternion n = q;
        n.Normalize();
        M4 m = conj(fromAi3(n.GetMatrix()));
        PsgWriter::Matrix f = toFloat(m);
        return std::vector<float>(f.begin(), f.end());
    };
    if (count <= 1) {
        std::vector<float> v = convert(count == 1 ? keys[0].mValue : rest);
        PsgWriter::Matrix m;
        std::copy(v.begin(), v.end(), m.begin());
        return mResult.Scene.AddConstantMatrix(m);
    }
    std::vector<PsgWriter::Key> out;
    for (unsigned k = 0; k < count; ++k) {
        out.push_back({seconds(keys[k].mTime), convert(keys[k].mValue)});
        if (k + 1 == count)
            break;
        aiQuaternion a = keys[k].mValue, b = keys[k + 1].mValue;
        a.Normalize();
        b.Normalize();
        double c = std::fabs(double(a.w) * b.w + double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z);
        double angle = 2.0 * std::acos(std::min(1.0, c));
        int steps = static_cast<int>(std::ceil(angle / kMaxSampleAngle));
        double t0 = keys[k].mTime, t1 = keys[k + 1].mTime;
        for (int s = 1; s < steps; ++s) {
            double u = double(s) / steps;
            aiQuaternion q;
            aiQuaternion::Interpolate(q, a, b, static_cast<ai_real>(u));
            out.push_back({seconds(t0 + (t1 - t0) * u), convert(q)});
        }
        if (out.size() > kMaxCurveKeys)
            fail("an animation curve has more keys than a scene holds");
    }
    return mResult.Scene.AddAnimated(PsgWriter::ValueType::Matrix, out);
}

// scale * rotation * translation of an animated node, as parameters.
int32_t Importer::localParameter(const aiNode* node, const aiNodeAnim* ch)
{
    aiVector3D s, t;
    aiQuaternion r;
    node->mTransformation.Decompose(s, r, t);
    int32_t translation =
        mResult.Scene.AddTranslation(curveVector(ch->mPositionKeys, ch->mNumPositionKeys, v3(t), false));
    int32_t rotation = curveRotation(ch->mRotationKeys, ch->mNumRotationKeys, r);
    int32_t scale = mResult.Scene.AddScale(curveVector(ch->mScalingKeys, ch->mNumScalingKeys, v3(s), true));
    int32_t sr = mResult.Scene.AddProduct(rotation, scale); // scale first, then rotation
    return mResult.Scene.AddProduct(translation, sr);       // then translation
}

int32_t Importer::worldParameter(WorldRef& w)
{
    if (w.Parameter < 0)
        w.Parameter = mResult.Scene.AddConstantMatrix(toFloat(w.Constant));
    return w.Parameter;
}

bool isJpeg(const std::vector<uint8_t>& b)
{
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}
bool isPng(const std::vector<uint8_t>& b)
{
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

std::string safeStem(const std::string& name)
{
    std::string stem = fs::path(name).stem().string(), out;
    for (char c : stem)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return out.empty() ? "texture" : out;
}

// Finds the file a material names: only plain JPEG or PNG files in the model's folder, by
// the relative path written in the model when it stays inside the folder, else by base name.
bool Importer::resolveTexture(const aiString& path, TextureCopy& out)
{
    std::string p = path.C_Str();
    std::vector<uint8_t> head;
    auto named = [&](const std::string& base, bool png) {
        std::string name = mSceneName + "." + safeStem(base) + (png ? ".png" : ".jpg");
        out.Name = name;
    };
    if (const aiTexture* embedded = mScene->GetEmbeddedTexture(p.c_str())) {
        if (embedded->mHeight != 0) {
            note("embedded uncompressed texture " + p + " is not kept (only JPEG and PNG files are)");
            return false;
        }
        const uint8_t* data = reinterpret_cast<const uint8_t*>(embedded->pcData);
        out.Bytes.assign(data, data + embedded->mWidth);
        out.Source.clear();
        if (!isJpeg(out.Bytes) && !isPng(out.Bytes)) {
            note("embedded texture " + p + " is neither JPEG nor PNG; not kept");
            return false;
        }
        std::string base =
            embedded->mFilename.length ? embedded->mFilename.C_Str() : "texture" + p.substr(p[0] == '*' ? 1 : 0);
        std::replace(base.begin(), base.end(), '\\', '/');
        named(fs::path(base).filename().string(), isPng(out.Bytes));
        return true;
    }
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.rfind("file://", 0) == 0)
        p = p.substr(7);
    std::string base = fs::path(p).filename().string();
    if (base.empty() || base == "." || base == "..") {
        note("texture \"" + std::string(path.C_Str()) + "\" names no file; not kept");
        return false;
    }
    std::vector<fs::path> candidates;
    fs::path rel(p);
    bool inside = rel.is_relative() && !(p.size() > 1 && p[1] == ':');
    for (const auto& part : rel)
        if (part == "..")
            inside = false;
    if (inside)
        candidates.push_back(mFolder / rel);
    candidates.push_back(mFolder / base);
    for (const fs::path& c : candidates) {
        if (!plainFileInside(c, mFolder))
            continue;
        std::error_code ec;
        if (fs::file_size(c, ec) > kMaxTextureBytes || ec) {
            note("texture " + base + " is larger than 256 MB; not copied");
            return false;
        }
        std::ifstream f(c, std::ios::binary);
        head.assign(8, 0);
        f.read(reinterpret_cast<char*>(head.data()), 8);
        head.resize(static_cast<size_t>(f.gcount()));
        if (!isJpeg(head) && !isPng(head)) {
            note("texture " + base + " is neither JPEG nor PNG; not copied");
            return false;
        }
        out.Source = c.string();
        out.Bytes.clear();
        named(base, isPng(head));
        return true;
    }
    note("texture " + base + " is not a plain file in the model's folder; not copied");
    return false;
}

const MaterialParams& Importer::material(unsigned index)
{
    auto it = mMaterials.find(index);
    if (it != mMaterials.end())
        return it->second;
    MaterialParams params;
    aiColor4D color(1, 1, 1, 1);
    const aiMaterial* m = index < mScene->mNumMaterials ? mScene->mMaterials[index] : nullptr;
    if (m) {
        if (m->Get(AI_MATKEY_BASE_COLOR, color) != AI_SUCCESS) {
            if (m->Get(AI_MATKEY_COLOR_DIFFUSE, color) != AI_SUCCESS)
                color = aiColor4D(1, 1, 1, 1);
            float opacity = 1.0f;
            if (m->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS)
                color.a = opacity;
        }
        float c[4] = {color.r, color.g, color.b, color.a};
        for (float& x : c)
            x = std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 1.0f;
        color = aiColor4D(c[0], c[1], c[2], c[3]);
        aiString path;
        unsigned uv = 0;
        bool found = false;
        for (aiTextureType type : {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE})
            if (m->GetTextureCount(type) > 0 && m->GetTexture(type, 0, &path, nullptr, &uv) == AI_SUCCESS) {
                found = true;
                if (m->GetTextureCount(type) > 1)
                    note("only the first base-colour texture of a material is kept");
                break;
            }
        if (found) {
            TextureCopy copy;
            if (uv > 1) {
                note("a base-colour texture on texture-coordinate set " + std::to_string(uv) +
                     " is not kept (sets 0 and 1 are)");
            } else if (resolveTexture(path, copy)) {
                // One output file per distinct texture; different files of the same name are numbered.
                const std::string what = copy.Source.empty() ? "embedded:" + std::string(path.C_Str()) : copy.Source;
                std::string name = copy.Name;
                for (int n = 2;; ++n) {
                    auto used = mTextureNames.find(name);
                    if (used == mTextureNames.end()) {
                        mTextureNames[name] = what;
                        copy.Name = name;
                        mResult.Textures.push_back(copy);
                        break;
                    }
                    if (used->second == what)
                        break;
                    fs::path p(copy.Name);
                    name = p.stem().string() + "-" + std::to_string(n) + p.extension().string();
                }
                params.TextureBinding = "BaseColorMap:" + name;
                params.TextureUvSet = static_cast<int32_t>(uv);
            }
        }
        for (aiTextureType type : {aiTextureType_NORMALS, aiTextureType_HEIGHT, aiTextureType_SPECULAR,
                                   aiTextureType_EMISSIVE, aiTextureType_METALNESS, aiTextureType_DIFFUSE_ROUGHNESS,
                                   aiTextureType_AMBIENT_OCCLUSION, aiTextureType_LIGHTMAP, aiTextureType_OPACITY,
                                   aiTextureType_SHININESS, aiTextureType_EMISSION_COLOR, aiTextureType_NORMAL_CAMERA})
            if (m->GetTextureCount(type) > 0)
                note(
                    "material textures other than the base colour (normal, emissive, metal, roughness, occlusion, ...) "
                    "are not kept");
    }
    params.BaseColor = mResult.Scene.AddConstantVector4(color.r, color.g, color.b, color.a);
    return mMaterials.emplace(index, params).first->second;
}

void Importer::checkSize(size_t vertices, size_t indices, bool uvB, bool color, const std::string& what) const
{
    const size_t stride = 56 + (uvB ? 8 : 0) + (color ? 4 : 0);
    if (vertices > size_t(INT_MAX) / stride || indices > size_t(INT_MAX) / 4)
        fail(what + " is over the PSG limits (" + std::to_string(vertices) + " vertices, " +
             std::to_string(indices / 3) + " triangles; a mesh holds at most 2 GB of vertices and of indices)");
}

// Appends a mesh's triangles with positions carried by transform (row vectors), normals by
// its inverse transpose, winding reversed when swap is set.
void Importer::appendMesh(const aiMesh* mesh, const M4& transform, bool swap, MeshBuild& into, bool needColor,
                          bool needUvB)
{
    const unsigned n = mesh->mNumVertices;
    const M4 nm = normalMatrix(transform);
    const bool hasUv = mesh->HasTextureCoords(0), hasUvB = mesh->HasTextureCoords(1);
    // Direction of increasing u and v per vertex, from the triangles (source space).
    std::vector<V3> tu(n, V3{0, 0, 0}), tv(n, V3{0, 0, 0});
    if (hasUv)
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3)
                continue;
            const unsigned i0 = face.mIndices[0], i1 = face.mIndices[1], i2 = face.mIndices[2];
            V3 e1 = sub(v3(mesh->mVertices[i1]), v3(mesh->mVertices[i0]));
            V3 e2 = sub(v3(mesh->mVertices[i2]), v3(mesh->mVertices[i0]));
            const aiVector3D* uv = mesh->mTextureCoords[0];
            double du1 = uv[i1].x - uv[i0].x, dv1 = uv[i1].y - uv[i0].y;
            double du2 = uv[i2].x - uv[i0].x, dv2 = uv[i2].y - uv[i0].y;
            double d = du1 * dv2 - du2 * dv1;
            if (std::fabs(d) < 1e-20)
                continue;
            V3 t = madd(V3{0, 0, 0}, madd(madd(V3{0, 0, 0}, e1, dv2), e2, -dv1), 1.0 / d);
            V3 b = madd(V3{0, 0, 0}, madd(madd(V3{0, 0, 0}, e2, du1), e1, -du2), 1.0 / d);
            for (unsigned i : {i0, i1, i2}) {
                tu[i] = madd(tu[i], t, 1.0);
                tv[i] = madd(tv[i], b, 1.0);
            }
        }
    const uint32_t base = static_cast<uint32_t>(into.Vertices.size());
    for (unsigned i = 0; i < n; ++i) {
        Vertex v{};
        V3 p = apply(v3(mesh->mVertices[i]), transform, 1);
        V3 nn = mesh->HasNormals() ? apply(v3(mesh->mNormals[i]), nm, 0) : V3{0, 0, 1};
        if (!normalize(nn))
            nn = {0, 0, 1};
        V3 t =
            mesh->HasTangentsAndBitangents() ? apply(v3(mesh->mTangents[i]), transform, 0) : apply(tu[i], transform, 0);
        V3 b = apply(tv[i], transform, 0);
        t = madd(t, nn, -dot(nn, t));
        if (!normalize(t)) {
            t = std::fabs(nn[2]) < 0.9 ? cross(V3{0, 0, 1}, nn) : cross(V3{1, 0, 0}, nn);
            normalize(t);
        }
        b = madd(madd(b, nn, -dot(nn, b)), t, -dot(t, b));
        if (!normalize(b))
            b = cross(nn, t);
        for (int k = 0; k < 3; ++k) {
            v.Position[k] = static_cast<float>(p[k]);
            v.Normal[k] = static_cast<float>(nn[k]);
            v.Tangent[k] = static_cast<float>(t[k]);
            v.Binormal[k] = static_cast<float>(b[k]);
            if (!std::isfinite(v.Position[k]))
                fail("a vertex coordinate is not finite after the transform (check --scale and the node transforms)");
        }
        if (hasUv) {
            v.TexCoord[0] = mesh->mTextureCoords[0][i].x;
            v.TexCoord[1] = mesh->mTextureCoords[0][i].y;
        }
        if (hasUvB) {
            v.TexCoordB[0] = mesh->mTextureCoords[1][i].x;
            v.TexCoordB[1] = mesh->mTextureCoords[1][i].y;
        }
        for (float* uv : {v.TexCoord, v.TexCoordB})
            for (int k = 0; k < 2; ++k)
                if (!std::isfinite(uv[k])) {
                    uv[k] = 0.0f;
                    note("non-finite texture coordinates are written as 0");
                }
        if (mesh->HasVertexColors(0)) {
            const aiColor4D& c = mesh->mColors[0][i];
            const float f[4] = {c.r, c.g, c.b, c.a};
            for (int k = 0; k < 4; ++k)
                v.Color[k] = static_cast<uint8_t>(
                    std::lround(std::isfinite(f[k]) ? std::clamp(f[k], 0.0f, 1.0f) * 255.0f : 255.0f));
        } else {
            std::fill(std::begin(v.Color), std::end(v.Color), uint8_t(255));
        }
        into.Vertices.push_back(v);
    }
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3)
            continue;
        uint32_t a = face.mIndices[0], b = face.mIndices[1], c = face.mIndices[2];
        if (a >= n || b >= n || c >= n)
            fail("a triangle refers to a vertex outside its mesh");
        if (swap)
            std::swap(b, c);
        into.Indices.insert(into.Indices.end(), {base + a, base + b, base + c});
    }
    into.HasColor = into.HasColor || needColor;
    into.HasTexCoordB = into.HasTexCoordB || needUvB;
}

PsgWriter::Mesh Importer::toPsg(const MeshBuild& b)
{
    PsgWriter::Mesh mesh;
    mesh.Marker = 1;
    mesh.VertexCount = static_cast<int32_t>(b.Vertices.size());
    mesh.AddAttribute("POSITION", 3, PsgWriter::Format::RGB32Float, 0, 0);
    mesh.AddAttribute("NORMAL", 3, PsgWriter::Format::RGB32Float, 0, 12);
    mesh.AddAttribute("TEXCOORD", 2, PsgWriter::Format::RG32Float, 0, 24);
    mesh.AddAttribute("TANGENT", 3, PsgWriter::Format::RGB32Float, 0, 32);
    mesh.AddAttribute("BINORMAL", 3, PsgWriter::Format::RGB32Float, 0, 44);
    int32_t stride = 56;
    if (b.HasTexCoordB) {
        mesh.AddAttribute("TEXCOORDB", 2, PsgWriter::Format::RG32Float, 0, stride);
        stride += 8;
    }
    if (b.HasColor) {
        mesh.AddAttribute("COLOR", 4, PsgWriter::Format::RGBA8UNorm, 0, stride);
        stride += 4;
    }
    PsgWriter::ByteWriter out;
    for (const Vertex& v : b.Vertices) {
        for (float f : v.Position)
            out.F32(f);
        for (float f : v.Normal)
            out.F32(f);
        for (float f : v.TexCoord)
            out.F32(f);
        for (float f : v.Tangent)
            out.F32(f);
        for (float f : v.Binormal)
            out.F32(f);
        if (b.HasTexCoordB)
            for (float f : v.TexCoordB)
                out.F32(f);
        if (b.HasColor)
            for (uint8_t c : v.Color)
                out.U8(c);
    }
    mesh.AddVertexBuffer(stride, out.Data());
    mesh.SetIndices(b.Indices);
    return mesh;
}

void Importer::walk()
{
    struct Instance {
        const aiNode* Node;
        unsigned Mesh;
        M4 Rest; // source-space world transform at rest
    };
    std::vector<Instance> instances;
    bool anyAnimated = false;
    // Depth-first, children in order; each node's world from its parent's.
    struct Item {
        const aiNode* Node;
        const aiNode* Parent;
        M4 Rest; // the parent's source-space world at rest
    };
    std::map<const aiNode*, WorldRef> worlds;
    worlds[nullptr] = WorldRef{};
    std::vector<Item> stack{{mScene->mRootNode, nullptr, identity()}};
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        const aiNode* node = it.Node;
        if (worlds.count(node))
            fail("a node appears twice in the hierarchy");
        const M4 local = fromAi(node->mTransformation);
        const M4 rest = mul(local, it.Rest);
        WorldRef& parentWorld = worlds[it.Parent];
        WorldRef world;
        const aiNodeAnim* ch = mOptions.Merge ? nullptr : channelOf(node);
        if (ch || parentWorld.Animated) {
            anyAnimated = anyAnimated || ch;
            int32_t localParam = ch ? localParameter(node, ch) : mResult.Scene.AddConstantMatrix(toFloat(conj(local)));
            world.Animated = true;
            if (!parentWorld.Animated && isIdentity(parentWorld.Constant))
                world.Parameter = localParam;
            else
                world.Parameter =
                    mResult.Scene.AddProduct(worldParameter(parentWorld), localParam); // local first, then the parent's
        } else {
            world.Constant = mul(conj(local), parentWorld.Constant);
        }
        worlds[node] = world;
        for (unsigned m = 0; m < node->mNumMeshes; ++m) {
            unsigned mi = node->mMeshes[m];
            if (mi >= mScene->mNumMeshes)
                fail("a node refers to a mesh that does not exist");
            const aiMesh* mesh = mScene->mMeshes[mi];
            if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || mesh->mNumFaces == 0)
                continue;
            instances.push_back({node, mi, rest});
        }
        for (unsigned c = node->mNumChildren; c-- > 0;)
            stack.push_back({node->mChildren[c], node, rest});
    }
    if (instances.empty())
        fail("the model has no mesh instances with triangles");
    if (instances.size() > size_t(INT_MAX))
        fail("too many mesh instances");

    for (unsigned mi = 0; mi < mScene->mNumMeshes; ++mi) {
        const aiMesh* mesh = mScene->mMeshes[mi];
        if (mesh->GetNumUVChannels() > 2)
            note("texture-coordinate sets after the second are not kept");
        if (mesh->GetNumColorChannels() > 1)
            note("vertex colour sets after the first are not kept");
        for (unsigned k = 0; k < 2; ++k)
            if (mesh->HasTextureCoords(k) && mesh->mNumUVComponents[k] == 3)
                note("the third texture coordinate (w) is not kept");
        if (mesh->HasBones())
            note("skinning (bones and weights) is not kept; meshes are in their bind pose");
        if (mesh->mNumAnimMeshes > 0)
            note("morph targets are not kept");
    }
    if (mScene->mNumCameras > 0)
        note("cameras are not kept");
    if (mScene->mNumLights > 0)
        note("lights are not kept");

    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    auto grow = [&](const MeshBuild& b, const M4& world) {
        for (const Vertex& v : b.Vertices) {
            V3 p = apply(V3{v.Position[0], v.Position[1], v.Position[2]}, world, 1);
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
    };

    if (mOptions.Merge) {
        size_t vertices = 0, indices = 0;
        bool uvB = false, color = false;
        for (const Instance& in : instances) {
            const aiMesh* mesh = mScene->mMeshes[in.Mesh];
            vertices += mesh->mNumVertices;
            indices += size_t(mesh->mNumFaces) * 3;
            uvB = uvB || mesh->HasTextureCoords(1);
            color = color || mesh->HasVertexColors(0);
        }
        checkSize(vertices, indices, uvB, color, "the merged model");
        MeshBuild b;
        b.Vertices.reserve(vertices);
        b.Indices.reserve(indices);
        for (const Instance& in : instances) {
            const M4 transform = mul(in.Rest, mC);
            appendMesh(mScene->mMeshes[in.Mesh], transform, (det3(transform) < 0) != mOptions.FlipWinding, b, color,
                       uvB);
        }
        if (mScene->mNumAnimations > 0)
            note("node animation is not kept when the model is merged into one drawable");
        std::set<unsigned> materials;
        for (const Instance& in : instances)
            materials.insert(mScene->mMeshes[in.Mesh]->mMaterialIndex);
        if (materials.size() > 1)
            note("the merged model keeps the first mesh's material; the others are dropped");
        grow(b, identity());
        mResult.Vertices = b.Vertices.size();
        mResult.Triangles = b.Indices.size() / 3;
        const MaterialParams& mat = material(mScene->mMeshes[instances[0].Mesh]->mMaterialIndex);
        PsgWriter::Drawable d;
        d.Bindings.push_back({"World", mResult.Scene.AddConstantMatrix(PsgWriter::IdentityMatrix())});
        d.Bindings.push_back({"BaseColor", mat.BaseColor});
        if (!mat.TextureBinding.empty())
            d.Bindings.push_back({mat.TextureBinding, mResult.Scene.AddConstantFloat(float(mat.TextureUvSet))});
        d.Mesh = mResult.Scene.AddMesh(toPsg(b));
        mResult.Scene.AddDrawable(d);
    } else {
        std::map<std::pair<unsigned, bool>, MeshBuild> built;
        for (Instance& in : instances) {
            // The drawable's World carries the node transform; the mesh is in source axes mapped
            // by the axis change, wound for the sign of its instance's full transform.
            const bool swap = (det3(mul(in.Rest, mC)) < 0) != mOptions.FlipWinding;
            auto key = std::make_pair(in.Mesh, swap);
            auto found = mMeshes.find(key);
            int32_t meshIndex;
            if (found == mMeshes.end()) {
                const aiMesh* mesh = mScene->mMeshes[in.Mesh];
                checkSize(mesh->mNumVertices, size_t(mesh->mNumFaces) * 3, mesh->HasTextureCoords(1),
                          mesh->HasVertexColors(0), "mesh " + std::to_string(in.Mesh));
                MeshBuild b;
                b.Vertices.reserve(mesh->mNumVertices);
                appendMesh(mesh, mC, swap, b, mesh->HasVertexColors(0), mesh->HasTextureCoords(1));
                meshIndex = mResult.Scene.AddMesh(toPsg(b));
                mMeshes[key] = meshIndex;
                built[key] = std::move(b);
            } else {
                meshIndex = found->second;
            }
            const MeshBuild& b = built[key];
            grow(b, conj(in.Rest));
            mResult.Vertices += b.Vertices.size();
            mResult.Triangles += b.Indices.size() / 3;
            const MaterialParams& mat = material(mScene->mMeshes[in.Mesh]->mMaterialIndex);
            PsgWriter::Drawable d;
            d.Bindings.push_back({"World", worldParameter(worlds[in.Node])});
            d.Bindings.push_back({"BaseColor", mat.BaseColor});
            if (!mat.TextureBinding.empty())
                d.Bindings.push_back({mat.TextureBinding, mResult.Scene.AddConstantFloat(float(mat.TextureUvSet))});
            d.Mesh = meshIndex;
            mResult.Scene.AddDrawable(d);
        }
        if (mAnimation && !anyAnimated)
            note("the animation names no node of the model; not kept");
    }
    for (int k = 0; k < 3; ++k) {
        mResult.BoundsMin[k] = static_cast<float>(lo[k]);
        mResult.BoundsMax[k] = static_cast<float>(hi[k]);
    }
}

void Importer::list()
{
    std::ostringstream o;
    o << mSource << ":\n";
    o << "  holds " << mScene->mNumMeshes << " mesh(es), " << mScene->mNumMaterials << " material(s), "
      << mScene->mNumAnimations << " animation(s), " << mScene->mNumTextures << " embedded texture(s)\n";
    for (unsigned m = 0; m < mScene->mNumMeshes; ++m) {
        const aiMesh* mesh = mScene->mMeshes[m];
        o << "  mesh " << m << " \"" << mesh->mName.C_Str() << "\": " << mesh->mNumVertices << " vertices, "
          << mesh->mNumFaces << " triangles" << (mesh->HasNormals() ? ", normals" : "")
          << (mesh->HasTangentsAndBitangents() ? ", tangents" : "") << ", " << mesh->GetNumUVChannels()
          << " texture-coordinate set(s), " << mesh->GetNumColorChannels() << " colour set(s), material "
          << mesh->mMaterialIndex << "\n";
    }
    for (unsigned a = 0; a < mScene->mNumAnimations; ++a) {
        const aiAnimation* anim = mScene->mAnimations[a];
        o << "  animation " << a << " \"" << anim->mName.C_Str() << "\": " << anim->mNumChannels << " node channel(s), "
          << seconds(anim->mDuration) << " s" << (a > 0 ? " (not kept: only the first animation is)" : "") << "\n";
    }
    o << "  up axis " << mUp << ", scale " << mOptions.Scale << (mOptions.FlipWinding ? ", winding flipped" : "")
      << (mOptions.Merge ? ", merged" : "") << "\n";
    const PsgWriter::Scene& s = mResult.Scene;
    size_t curves = 0;
    for (const PsgWriter::Parameter& p : s.Parameters())
        if (p.Kind == PsgWriter::ParameterKind::Animated)
            ++curves;
    o << "writes " << mSceneName << ".psg: " << s.Drawables().size() << " drawable(s), " << s.Meshes().size()
      << " mesh(es), " << s.Parameters().size() << " parameter(s) (" << curves << " curve(s)), " << mResult.Vertices
      << " vertices, " << mResult.Triangles << " triangles\n";
    o << "  bounds (" << mResult.BoundsMin[0] << " " << mResult.BoundsMin[1] << " " << mResult.BoundsMin[2] << ")..("
      << mResult.BoundsMax[0] << " " << mResult.BoundsMax[1] << " " << mResult.BoundsMax[2] << ")\n";
    for (size_t i = 0; i < s.Meshes().size(); ++i) {
        const PsgWriter::Mesh& m = s.Meshes()[i];
        o << "  mesh " << i << ": " << m.VertexCount << " vertices, " << m.IndexCount / 3 << " triangles, "
          << m.IndexSize * 8 << "-bit indices, attributes";
        for (const PsgWriter::Attribute& a : m.Attributes)
            o << " " << a.Name;
        o << "\n";
    }
    for (size_t i = 0; i < s.Drawables().size(); ++i) {
        const PsgWriter::Drawable& d = s.Drawables()[i];
        o << "  drawable " << i << ": mesh " << d.Mesh;
        for (const PsgWriter::Binding& b : d.Bindings) {
            const PsgWriter::Parameter& p = s.Parameters()[static_cast<size_t>(b.Parameter)];
            o << ", " << b.Name << (p.Kind == PsgWriter::ParameterKind::Constant ? "" : " (animated)");
        }
        o << "\n";
    }
    for (const TextureCopy& t : mResult.Textures)
        o << "  texture " << t.Name
          << (t.Source.empty() ? " (embedded)" : " from " + fs::path(t.Source).lexically_relative(mFolder).string())
          << "\n";
    for (const std::string& n : mResult.Notes)
        o << "  not kept: " << n << "\n";
    mResult.Listing = o.str();
}

Result Importer::Run()
{
    if (!std::isfinite(mOptions.Scale) || !(mOptions.Scale > 0))
        fail("the scale must be a positive number");
    read();
    setAxes();
    if (mScene->mNumAnimations > 0 && !mOptions.Merge) {
        mAnimation = mScene->mAnimations[0];
        if (mScene->mNumAnimations > 1)
            note("animations after the first are not kept");
        mTicksPerSecond = mAnimation->mTicksPerSecond > 0 ? mAnimation->mTicksPerSecond : 25.0;
        if (mAnimation->mNumMeshChannels > 0 || mAnimation->mNumMorphMeshChannels > 0)
            note("mesh and morph animation is not kept (node animation is)");
        for (unsigned c = 0; c < mAnimation->mNumChannels; ++c) {
            const aiNodeAnim* ch = mAnimation->mChannels[c];
            if (ch->mPreState == aiAnimBehaviour_REPEAT || ch->mPostState == aiAnimBehaviour_REPEAT)
                note("repeating animation is not kept: curves hold their first and last keys");
            if (!mScene->mRootNode->FindNode(ch->mNodeName))
                note("an animation channel names a node that does not exist");
        }
    }
    walk();
    std::vector<std::string> problems = mResult.Scene.Check();
    for (const PsgWriter::Mesh& m : mResult.Scene.Meshes())
        for (const std::string& p : PsgWriter::CheckDrawableMesh(m))
            problems.push_back(p);
    if (!problems.empty())
        fail("the scene would not load: " + problems[0]);
    list();
    return std::move(mResult);
}

// Writes bytes to target through a temporary file in the same folder and a rename.
void writeReplacing(const fs::path& target, const std::vector<uint8_t>& bytes, const std::string& copyFrom)
{
    std::string pattern = target.string() + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0)
        throw ImportError("cannot write " + target.string() + ": " + std::strerror(errno));
    const std::string tmp(name.data());
    bool ok = true;
    auto put = [&](const uint8_t* data, size_t size) {
        while (ok && size > 0) {
            ssize_t w = ::write(fd, data, size);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                ok = false;
            else {
                data += w;
                size -= static_cast<size_t>(w);
            }
        }
    };
    if (!copyFrom.empty()) {
        std::ifstream in(copyFrom, std::ios::binary);
        if (!in)
            ok = false;
        std::vector<char> buf(1 << 16);
        while (ok && in) {
            in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
            put(reinterpret_cast<const uint8_t*>(buf.data()), static_cast<size_t>(in.gcount()));
        }
        if (in.bad())
            ok = false;
    } else {
        put(bytes.data(), bytes.size());
    }
    fchmod(fd, 0644);
    if (::close(fd) != 0)
        ok = false;
    if (!ok || std::rename(tmp.c_str(), target.c_str()) != 0) {
        std::string why = std::strerror(errno);
        ::unlink(tmp.c_str());
        throw ImportError("cannot write " + target.string() + ": " + why);
    }
}

} // namespace

Result Import(const std::string& source, const std::string& sceneName, const Options& options)
{
    Importer importer(source, sceneName, options);
    return importer.Run();
}

void WriteOutputs(const Result& result, const std::string& outputPath)
{
    fs::path out(outputPath);
    fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
    std::vector<fs::path> written;
    try {
        for (const TextureCopy& t : result.Textures) {
            fs::path target = folder / t.Name;
            writeReplacing(target, t.Bytes, t.Source);
            written.push_back(target);
        }
        writeReplacing(out, result.Scene.Write(), "");
    } catch (...) {
        for (const fs::path& p : written) {
            std::error_code ec;
            fs::remove(p, ec);
        }
        throw;
    }
}

} // namespace PsgImport
