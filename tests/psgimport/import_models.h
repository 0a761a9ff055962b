/*
 * Builds tiny model files in memory for the import tests and puts them on disk. The model builders
 * return file contents as strings, which a test passes to WriteText inside a folder from
 * MakeTempFolder. For the text glTF models with inline data, a Packer lays out the binary data,
 * accessor() describes slices of it by byte offset, and Gltf joins the fragments around the Base64
 * of those bytes. QuadGlb writes its own JSON and binary chunks instead. Offsets, accessor indices
 * and min/max bounds are written by hand, so a change to the packed data must be carried into
 * them.
 */
#pragma once
// Small models the import tests write as text: an OBJ quad, glTF files with nodes and an
// animation (their binary data inline as base64), and a scratch folder.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace importtest {

// The folder exists on return and belongs to the caller, who has to remove it.
inline std::filesystem::path MakeTempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp rewrites the six X's in place, so it needs a writable, zero-terminated copy of the
    // pattern.
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("cannot make a scratch folder");
    return std::filesystem::path(buf.data());
}

inline void WriteText(const std::filesystem::path& p, const std::string& text)
{
    // Binary mode keeps the bytes as given, so .glb and PNG contents pass through unchanged.
    // Parent folders are not created; a missing one makes the open fail and the function throw.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f)
        throw std::runtime_error("cannot write " + p.string());
}

inline std::string Base64(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes fill 24 bits, which are read back as four 6-bit digits; missing bytes count
        // as zero and their digits become '='. The single byte 0x01 gives v = 0x010000, digits 0
        // and 16, hence "AQ==".
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= bytes[i + 2];
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// Little-endian packing of floats and 16-bit integers.
class Packer {
public:
    Packer& F(std::initializer_list<float> values)
    {
        for (float f : values) {
            uint8_t b[4];
            // Copies the float as the host stores it, so the little-endian result relies on a
            // little-endian host; U16 sets its byte order itself.
            std::memcpy(b, &f, 4);
            mBytes.insert(mBytes.end(), b, b + 4);
        }
        return *this;
    }
    Packer& U16(std::initializer_list<uint16_t> values)
    {
        for (uint16_t v : values) {
            mBytes.push_back(static_cast<uint8_t>(v));
            mBytes.push_back(static_cast<uint8_t>(v >> 8));
        }
        return *this;
    }
    Packer& Pad4()
    {
        // Floats that follow 16-bit indices must start on a multiple of 4. After 36 bytes of
        // positions and three indices the size is 42, and two zeros bring it to 44; an aligned
        // size is left alone.
        while (mBytes.size() % 4)
            mBytes.push_back(0);
        return *this;
    }
    size_t Size() const { return mBytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
};

// A 2 x 1 quad in the xy plane facing +z (counter-clockwise seen from +z, a right-handed
// y-up package's front), texture coordinates 0..1 with v upward, one material.
inline std::string QuadObjBody(const std::string& material)
{
    // There is no mtllib line, so the body also serves tests that supply their own or none. The
    // face is one four-cornered polygon with one-based position/texture/normal indices, leaving
    // the split into two triangles to the importer.
    return "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\n"
           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
           "vn 0 0 1\n"
           "usemtl " +
           material +
           "\n"
           "f 1/1/1 2/2/1 3/3/1 4/4/1\n";
}
inline std::string QuadObj()
{
    // The material resolves only if QuadMtl() is written as quad.mtl beside this file; "clay" must
    // match in both.
    return "mtllib quad.mtl\n" + QuadObjBody("clay");
}
inline std::string QuadMtl()
{
    return "newmtl clay\nKd 0.8 0.4 0.2\n";
}

// A glTF 2.0 file with the given nodes, meshes and animations (JSON fragments) over one
// inline buffer.
inline std::string Gltf(const std::string& nodes, const std::string& meshes, const std::string& accessors,
                        const std::string& animations, const std::string& bufferUri, size_t bufferLength)
{
    // The scene lists node 0 alone, so other nodes must be its descendants. The one buffer view
    // spans the whole buffer, which makes accessor offsets count from the buffer's start. An empty
    // animations string drops the key altogether, because glTF does not allow an empty array
    // there.
    return "{\n \"asset\": {\"version\": \"2.0\"},\n \"scene\": 0,\n \"scenes\": [{\"nodes\": [0]}],\n"
           " \"nodes\": [" +
           nodes +
           "],\n"
           " \"meshes\": [" +
           meshes +
           "],\n"
           " \"accessors\": [" +
           accessors + "],\n" + (animations.empty() ? std::string() : " \"animations\": [" + animations + "],\n") +
           " \"buffers\": [{\"byteLength\": " + std::to_string(bufferLength) + ", \"uri\": \"" + bufferUri +
           "\"}],\n"
           " \"bufferViews\": [{\"buffer\": 0, \"byteOffset\": 0, \"byteLength\": " +
           std::to_string(bufferLength) + "}]\n}\n";
}

// The count is in elements, not numbers: three VEC3 are nine floats. Component 5126 is a 32-bit
// float and 5123 an unsigned 16-bit integer. Text in extra goes in before the closing brace and
// must bring its own leading comma.
inline std::string accessor(size_t offset, int count, const char* type, int component = 5126,
                            const std::string& extra = "")
{
    return "{\"bufferView\": 0, \"byteOffset\": " + std::to_string(offset) +
           ", \"componentType\": " + std::to_string(component) + ", \"count\": " + std::to_string(count) +
           ", \"type\": \"" + type + "\"" + extra + "}";
}

// Node 0 "Root" moves from the origin to (0, 2, 0) over 2 s; its child "Tri" at (1, 0, 0)
// holds a triangle (0, 0, 0), (1, 0, 0), (0, 0, 1) and turns 90 degrees about +y.
inline std::string TwoNodeGltf()
{
    // The sine and cosine of 45 degrees: a quaternion holds half the angle, so (0, h, 0, h) is 90
    // degrees about +y.
    const float h = 0.70710678f;
    Packer p;
    p.F({0, 0, 0, 1, 0, 0, 0, 0, 1}); // 0: positions
    p.U16({0, 1, 2}).Pad4();          // 36: indices
    p.F({0, 2});                      // 44: times
    p.F({0, 0, 0, 0, 2, 0});          // 52: translations
    p.F({0, 0, 0, 1, 0, h, 0, h});    // 76: rotations (x, y, z, w)
    // The order here sets the indices used below: 0 positions, 1 indices, 2 times, 3 translations,
    // 4 rotations. Both samplers take accessor 2 as input, so the two nodes share their key times.
    // glTF requires min and max for positions and key times.
    const std::string accessors = accessor(0, 3, "VEC3", 5126, ", \"min\": [0, 0, 0], \"max\": [1, 0, 1]") + ", " +
                                  accessor(36, 3, "SCALAR", 5123) + ", " +
                                  accessor(44, 2, "SCALAR", 5126, ", \"min\": [0], \"max\": [2]") + ", " +
                                  accessor(52, 2, "VEC3") + ", " + accessor(76, 2, "VEC4");
    return Gltf("{\"name\": \"Root\", \"children\": [1]}, {\"name\": \"Tri\", \"mesh\": 0, \"translation\": [1, 0, 0]}",
                "{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"indices\": 1}]}", accessors,
                "{\"name\": \"move\", \"samplers\": [{\"input\": 2, \"output\": 3}, {\"input\": 2, \"output\": 4}],"
                " \"channels\": [{\"sampler\": 0, \"target\": {\"node\": 0, \"path\": \"translation\"}},"
                " {\"sampler\": 1, \"target\": {\"node\": 1, \"path\": \"rotation\"}}]}",
                "data:application/octet-stream;base64," + Base64(p.Bytes()), p.Size());
}

// One triangle mesh (0, 0, 0), (1, 0, 0), (0, 1, 0) under two nodes at x = -3 and x = 3;
// the second one mirrored in x when asked.
inline std::string InstancedGltf(bool mirrorSecond = false)
{
    Packer p;
    p.F({0, 0, 0, 1, 0, 0, 0, 1, 0});
    p.U16({0, 1, 2}).Pad4();
    const std::string accessors = accessor(0, 3, "VEC3", 5126, ", \"min\": [0, 0, 0], \"max\": [1, 1, 0]") + ", " +
                                  accessor(36, 3, "SCALAR", 5123);
    // Node 0 has no mesh and only makes both instances reachable from the scene. The scale of -1
    // reverses the second triangle's winding and makes it span x = 2 to 3 instead of 3 to 4.
    // Either branch closes that node's brace.
    return Gltf(std::string("{\"children\": [1, 2]}, {\"mesh\": 0, \"translation\": [-3, 0, 0]},") +
                    std::string(" {\"mesh\": 0, \"translation\": [3, 0, 0]") +
                    (mirrorSecond ? ", \"scale\": [-1, 1, 1]}" : "}"),
                "{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"indices\": 1}]}", accessors, "",
                "data:application/octet-stream;base64," + Base64(p.Bytes()), p.Size());
}

// The same single triangle with its buffer in a file named by uri.
inline std::string GltfWithBufferUri(const std::string& uri)
{
    const std::string accessors = accessor(0, 3, "VEC3", 5126, ", \"min\": [0, 0, 0], \"max\": [1, 1, 0]") + ", " +
                                  accessor(36, 3, "SCALAR", 5123);
    // 44 is 36 bytes of positions, 6 of indices and 2 of padding, the layout InstancedGltf packs.
    // The bytes themselves are the caller's to provide at uri.
    return Gltf("{\"mesh\": 0}", "{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"indices\": 1}]}", accessors,
                "", uri, 44);
}

// A binary glTF (.glb): the quad facing +z with texture coordinates, a material with a
// base colour factor and a base-colour texture stored in the file (a PNG in the buffer).
inline std::string QuadGlb(const std::string& png)
{
    Packer p;
    p.F({0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0}); // 0: positions
    p.F({0, 1, 1, 1, 1, 0, 0, 0});             // 48: texture coordinates (v downward, as glTF has it)
    p.U16({0, 1, 2, 0, 2, 3});                 // 80: indices
    // Taken before the PNG is appended, so it is the image's byte offset; 92 is already a multiple
    // of 4.
    const size_t image = p.Size();             // 92: the PNG
    std::vector<uint8_t> bin = p.Bytes();
    bin.insert(bin.end(), png.begin(), png.end());
    // The padding belongs to the buffer's length but not to the image view's, so the picture can
    // be read back byte for byte. With TinyPng's 69 bytes the data ends at 161 and is padded to
    // 164.
    while (bin.size() % 4)
        bin.push_back(0);
    std::string json =
        "{\"asset\": {\"version\": \"2.0\"}, \"scene\": 0, \"scenes\": [{\"nodes\": [0]}], \"nodes\": [{\"mesh\": 0}],"
        " \"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0, \"TEXCOORD_0\": 1}, \"indices\": 2,"
        " \"material\": 0}]}],"
        " \"materials\": [{\"pbrMetallicRoughness\": {\"baseColorFactor\": [0.25, 0.5, 0.75, 1.0],"
        " \"baseColorTexture\": {\"index\": 0}}}],"
        " \"textures\": [{\"source\": 0}], \"images\": [{\"bufferView\": 3, \"mimeType\": \"image/png\"}],"
        " \"accessors\": [{\"bufferView\": 0, \"componentType\": 5126, \"count\": 4, \"type\": \"VEC3\","
        " \"min\": [0, 0, 0], \"max\": [2, 1, 0]},"
        " {\"bufferView\": 1, \"componentType\": 5126, \"count\": 4, \"type\": \"VEC2\"},"
        " {\"bufferView\": 2, \"componentType\": 5123, \"count\": 6, \"type\": \"SCALAR\"}],"
        " \"bufferViews\": [{\"buffer\": 0, \"byteOffset\": 0, \"byteLength\": 48},"
        " {\"buffer\": 0, \"byteOffset\": 48, \"byteLength\": 32}, {\"buffer\": 0, \"byteOffset\": 80, \"byteLength\": "
        "12},"
        " {\"buffer\": 0, \"byteOffset\": " +
        std::to_string(image) + ", \"byteLength\": " + std::to_string(png.size()) +
        "}], \"buffers\": [{\"byteLength\": " + std::to_string(bin.size()) + "}]}";
    // Chunks in a .glb must end on a 4-byte boundary; spaces keep the JSON valid where zeros would
    // not.
    while (json.size() % 4)
        json += ' ';
    auto u32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>(v >> (8 * i));
    };
    std::string glb = "glTF";
    u32(glb, 2);
    // The total covers the 12-byte file header and an 8-byte header for each chunk, so both chunks
    // must have their final padding before this point.
    u32(glb, static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    u32(glb, static_cast<uint32_t>(json.size()));
    glb += "JSON" + json;
    u32(glb, static_cast<uint32_t>(bin.size()));
    glb += "BIN";
    // Appended on its own because a literal "BIN\0" would be cut at its first zero, leaving the
    // chunk type one byte short.
    glb += '\0';
    glb.append(bin.begin(), bin.end());
    return glb;
}

// A 1 x 1 RGB PNG.
inline std::string TinyPng()
{
    static const uint8_t bytes[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                                    0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
                                    0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
                                    0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // The length is passed explicitly because the data contains zero bytes, at which a plain
    // C-string conversion would stop.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

} // namespace importtest
