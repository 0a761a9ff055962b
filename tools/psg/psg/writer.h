#pragma once
// Writer for PSG scene files, version 0.2.
//
// A scene is a parameter table, a list of meshes and a list of drawables. Write() turns it
// into the exact bytes of a file: "PSG", version bytes 0 and 2, the parameter records ended
// by 127, the mesh records (each after a marker byte) ended by 127, then the drawable count
// and the drawables. Everything is little-endian and packed; strings are a signed 32-bit
// byte count followed by the bytes.
//
// The writer writes what it is given: references may point anywhere (to later parameters,
// out of range, to values of the wrong type) and raw parameter records can be added, so
// malformed files can be produced on purpose. Check() lists everything a reader would
// reject; CheckDrawableMesh() lists what keeps a mesh from becoming a device drawable.
//
//   PsgWriter::Scene s;
//   int32_t axis = s.AddConstantVector3(0, 0, 1);
//   int32_t angle = s.AddAnimated(PsgWriter::ValueType::Float, {{0.0, {0.0f}}, {2.0, {3.14f}}});
//   int32_t spin = s.AddRotation(axis, angle);
//   PsgWriter::Mesh m;
//   m.VertexCount = 3;
//   m.AddAttribute("POSITION", 3, PsgWriter::Format::RGB32Float, 0, 0);
//   m.AddVertexBuffer(12, bytes);          // 3 * 12 bytes
//   m.SetIndices({0, 1, 2});
//   s.AddDrawable({{{"World", spin}}, s.AddMesh(m)});
//   std::vector<uint8_t> file = s.Write();
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PsgWriter {

// Value types of parameters; the number stored in constant and animated records.
enum class ValueType : int8_t {
    Float = 1,
    Vector2 = 2,
    Vector3 = 3,
    Vector4 = 4,
    Matrix = 5,
    MatrixList = 7, // only produced by matrix-list parameters
    Unknown = 0,    // raw records: the writer does not interpret them
};

// Number of floats of one value (1, 2, 3, 4 or 16); 0 for MatrixList and Unknown.
int FloatCount(ValueType type);

// Parameter kinds: the byte that starts each parameter record.
enum class ParameterKind : int8_t {
    Constant = 1,
    Animated = 2,
    Translation = 3,
    Rotation = 4,
    Scale = 5,
    Product = 7,
    MatrixList = 8,
};

// A 4x4 matrix, row-major (row 0 first), row-vector convention: translation in elements 12 to 14.
using Matrix = std::array<float, 16>;
Matrix IdentityMatrix();

// One key of an animated parameter: a time and FloatCount(type) floats.
struct Key {
    double Time = 0.0;
    std::vector<float> Value;
};

// Numeric values of the engine's element formats that vertex attributes use.
namespace Format {
constexpr int32_t RGBA8UInt = 8;
constexpr int32_t RGBA8SNorm = 12;
constexpr int32_t RGBA8UNorm = 16;
constexpr int32_t RG16Int = 25;
constexpr int32_t RG16UInt = 33;
constexpr int32_t RGBA16Float = 43;
constexpr int32_t R32Float = 48;
constexpr int32_t RG32Float = 49;
constexpr int32_t RGB32Float = 50;
constexpr int32_t RGBA32Float = 51;
} // namespace Format

// Bytes per element of a format the graphics layer accepts as a vertex attribute; 0 for
// formats it rejects (three-component 8- and 16-bit formats, luminance, typeless,
// compressed, depth, unknown values).
int VertexFormatSize(int32_t format);

// An attribute description as stored in the mesh record. Decoder type 0 carries no data;
// type 1 carries two arrays of ComponentCount floats (DecoderFirst, DecoderSecond).
struct Attribute {
    std::string Name;
    int32_t ComponentCount = 0;
    int32_t DecoderType = 0;
    std::vector<float> DecoderFirst;
    std::vector<float> DecoderSecond;
};

// Where attribute i lives: element format, vertex-buffer slot and byte offset in a vertex.
struct Placement {
    int32_t Format = 0;
    int32_t BufferIndex = 0;
    int32_t Offset = 0;
};

struct VertexBuffer {
    int32_t Stride = 0;
    std::vector<uint8_t> Bytes; // VertexCount * Stride bytes
};

struct Mesh {
    uint8_t Marker = 0;        // the byte before the record; any value but 127
    int32_t PrimitiveType = 3; // 3 = triangle list
    int32_t VertexCount = 0;
    std::vector<Attribute> Attributes;
    std::vector<Placement> Placements; // normally one per attribute, same order
    std::vector<VertexBuffer> VertexBuffers;
    int32_t IndexCount = 0;          // 0: no index buffer (and no index-size field)
    int32_t IndexSize = 0;           // 2 or 4 bytes per index
    std::vector<uint8_t> IndexBytes; // IndexCount * IndexSize bytes

    // Appends an attribute with decoder type 0 and its placement.
    void AddAttribute(const std::string& name, int32_t componentCount, int32_t format, int32_t bufferIndex,
                      int32_t offset);
    // Appends a vertex buffer; its size must be VertexCount * stride.
    void AddVertexBuffer(int32_t stride, std::vector<uint8_t> bytes);
    // Sets the index buffer from indices; indexSize 0 picks 2 bytes when every index fits, else 4.
    void SetIndices(const std::vector<uint32_t>& indices, int32_t indexSize = 0);
    // Indices decoded from IndexBytes (little-endian, IndexSize bytes each).
    std::vector<uint32_t> Indices() const;
};

struct Binding {
    std::string Name;      // the name the shader knows the parameter by
    int32_t Parameter = 0; // index into the parameter table
};

struct Drawable {
    std::vector<Binding> Bindings;
    int32_t Mesh = 0; // index into the mesh list
};

// One record of the parameter table.
struct Parameter {
    ParameterKind Kind = ParameterKind::Constant;
    ValueType Type = ValueType::Float; // constant and animated: the stored type
    std::vector<float> Value;          // constant
    std::vector<Key> Keys;             // animated
    std::vector<int32_t> References;   // translation/scale: 1; rotation: axis, angle; product: first, second
    std::vector<Matrix> Matrices;      // matrix list
    std::vector<std::pair<int32_t, int32_t>> ListBindings; // matrix list: (list index, matrix parameter)
    bool Raw = false;                                      // raw record: RawKind then RawBody, written as is
    int8_t RawKind = 0;
    std::vector<uint8_t> RawBody;

    // Value type a reader gives this parameter (Unknown for raw records).
    ValueType ResultType() const;
};

class Scene {
public:
    // Parameters; each returns the new parameter's index in the table.
    int32_t AddConstant(ValueType type, const std::vector<float>& value);
    int32_t AddConstantFloat(float value);
    int32_t AddConstantVector3(float x, float y, float z);
    int32_t AddConstantVector4(float x, float y, float z, float w);
    int32_t AddConstantMatrix(const Matrix& value);
    // A linear curve; keys are written in the given order (the reader sorts them by time).
    int32_t AddAnimated(ValueType type, const std::vector<Key>& keys);
    int32_t AddTranslation(int32_t vector3);
    int32_t AddRotation(int32_t axisVector3, int32_t angleFloat);
    int32_t AddScale(int32_t vector3);
    // Product of two matrix parameters: points are transformed by the second, then the first.
    int32_t AddProduct(int32_t firstMatrix, int32_t secondMatrix);
    int32_t AddMatrixList(const std::vector<Matrix>& matrices,
                          const std::vector<std::pair<int32_t, int32_t>>& bindings);
    // A record written verbatim: the kind byte, then the body.
    int32_t AddRawParameter(int8_t kind, const std::vector<uint8_t>& body);

    int32_t AddMesh(Mesh mesh);
    int32_t AddDrawable(Drawable drawable);

    std::vector<Parameter>& Parameters() { return parameters_; }
    std::vector<Mesh>& Meshes() { return meshes_; }
    std::vector<Drawable>& Drawables() { return drawables_; }
    const std::vector<Parameter>& Parameters() const { return parameters_; }
    const std::vector<Mesh>& Meshes() const { return meshes_; }
    const std::vector<Drawable>& Drawables() const { return drawables_; }

    // The file's bytes, exactly as given (no checks).
    std::vector<uint8_t> Write() const;
    // Problems a reader would reject; empty when the file reads back cleanly.
    std::vector<std::string> Check() const;
    // Writes the bytes to a file; throws std::runtime_error when the file cannot be written.
    void WriteFile(const std::string& path) const;

private:
    int32_t add(Parameter p);
    std::vector<Parameter> parameters_;
    std::vector<Mesh> meshes_;
    std::vector<Drawable> drawables_;
};

// Problems that keep a mesh from becoming a device drawable: primitive type other than a
// triangle list, no index buffer, index size not 2 or 4, an index at or beyond the vertex
// count, a triangle count that is not whole, placements not matching attributes, a buffer
// slot or offset outside its vertex buffer, formats the graphics layer rejects, and
// attribute names ending in a digit (they would not match the shader's semantic index 0).
std::vector<std::string> CheckDrawableMesh(const Mesh& mesh);

// Little-endian packed byte output, as the file uses.
class ByteWriter {
public:
    void I8(int8_t v) { bytes_.push_back(static_cast<uint8_t>(v)); }
    void U8(uint8_t v) { bytes_.push_back(v); }
    void I32(int32_t v);
    void F32(float v);
    void F64(double v);
    void String(const std::string& s);
    void Bytes(const std::vector<uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    const std::vector<uint8_t>& Data() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace PsgWriter
