/*
 * Builds a PSG scene in memory and serialises it to a byte stream with the low byte first. The Add
 * functions of Scene append to three tables and return the new entry's index, and other entries
 * refer to it by that index, so a parameter goes in before the parameters computed from it. Write
 * walks the tables in order and stores no offsets, so a reader has to consume the fields in the
 * order written here. Check and CheckDrawableMesh return problems as text and change nothing;
 * Write and WriteFile do not call them, so a caller who wants the checks runs them first.
 */
#include "psg/writer.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>

namespace PsgWriter {

namespace {

std::string describe(const char* what, size_t index)
{
    return std::string(what) + " " + std::to_string(index);
}

// Writes the mesh body; Scene::Write puts the marker byte in front of it. Each list is preceded by
// its own count, so the order of these statements is the file format.
void writeMesh(ByteWriter& out, const Mesh& m)
{
    out.I32(m.PrimitiveType);
    out.I32(m.VertexCount);
    out.I32(m.IndexCount);
    out.I32(static_cast<int32_t>(m.Attributes.size()));
    for (const Attribute& a : m.Attributes) {
        out.String(a.Name);
        out.I32(a.ComponentCount);
        out.I32(a.DecoderType);
        // Only decoder type 1 carries data. The float arrays have no length of their own in the
        // stream, so both must hold ComponentCount values: 3 components mean 6 floats, or 24
        // bytes.
        if (a.DecoderType == 1) {
            for (float f : a.DecoderFirst)
                out.F32(f);
            for (float f : a.DecoderSecond)
                out.F32(f);
        }
    }
    out.I32(static_cast<int32_t>(m.Placements.size()));
    for (const Placement& p : m.Placements) {
        out.I32(p.Format);
        out.I32(p.BufferIndex);
        out.I32(p.Offset);
    }
    out.I32(static_cast<int32_t>(m.VertexBuffers.size()));
    for (const VertexBuffer& b : m.VertexBuffers) {
        out.I32(b.Stride);
        out.Bytes(b.Bytes);
    }
    // A mesh without indices ends here. The reader can tell from the zero IndexCount written near
    // the top, so neither the index size nor the index bytes are stored.
    if (m.IndexCount != 0) {
        out.I32(m.IndexSize);
        out.Bytes(m.IndexBytes);
    }
}

// The kind byte comes first and decides the layout of everything after it.
void writeParameter(ByteWriter& out, const Parameter& p)
{
    // A raw parameter supplies its own kind byte and body, and the remaining fields of p are
    // ignored.
    if (p.Raw) {
        out.I8(p.RawKind);
        out.Bytes(p.RawBody);
        return;
    }
    out.I8(static_cast<int8_t>(p.Kind));
    switch (p.Kind) {
    case ParameterKind::Constant:
        out.I8(static_cast<int8_t>(p.Type));
        // No count is written, because the type byte implies it: a Vector3 is followed by three
        // floats. AddConstant refuses a value of another length, which would shift everything
        // after it.
        for (float f : p.Value)
            out.F32(f);
        break;
    case ParameterKind::Animated:
        out.I8(2); // curve kind: linear
        out.I8(static_cast<int8_t>(p.Type));
        out.I32(static_cast<int32_t>(p.Keys.size()));
        for (const Key& k : p.Keys) {
            // Times are doubles while values are floats, so a Vector3 key takes 8 + 12 = 20 bytes.
            out.F64(k.Time);
            for (float f : k.Value)
                out.F32(f);
        }
        break;
    case ParameterKind::Translation:
    case ParameterKind::Rotation:
    case ParameterKind::Scale:
    case ParameterKind::Product:
        // The number of references is not stored either. It follows from the kind, one for
        // Translation and Scale and two for Rotation and Product, and Check tests for that.
        for (int32_t r : p.References)
            out.I32(r);
        break;
    case ParameterKind::MatrixList:
        out.I8(5); // element type: matrix
        out.I32(static_cast<int32_t>(p.Matrices.size()));
        for (const Matrix& m : p.Matrices)
            for (float f : m)
                out.F32(f);
        // Each pair is a list index followed by the index of the matrix parameter bound to it.
        out.I32(static_cast<int32_t>(p.ListBindings.size()));
        for (const auto& b : p.ListBindings) {
            out.I32(b.first);
            out.I32(b.second);
        }
        break;
    }
}

// A parameter computed from the parameters at the given indices.
Parameter derived(ParameterKind kind, std::vector<int32_t> references)
{
    // Type stays at its default here, since ResultType answers Matrix for these kinds without
    // reading it.
    Parameter p;
    p.Kind = kind;
    p.References = std::move(references);
    return p;
}

} // namespace

// Zero means that the type cannot be stored as a plain run of floats, as with Unknown and
// MatrixList. AddConstant, AddAnimated and Check use it as their test for an invalid type.
int FloatCount(ValueType type)
{
    switch (type) {
    case ValueType::Float:
        return 1;
    case ValueType::Vector2:
        return 2;
    case ValueType::Vector3:
        return 3;
    case ValueType::Vector4:
        return 4;
    case ValueType::Matrix:
        return 16;
    default:
        return 0;
    }
}

Matrix IdentityMatrix()
{
    Matrix m{};
    // The diagonal of a 4 by 4 matrix sits at every fifth element, whether rows or columns are
    // stored first.
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

// Bytes that one attribute of the given format takes in a vertex. Codes not listed, such as 3 or
// 26, give 0, which CheckDrawableMesh reports as a rejected format.
int VertexFormatSize(int32_t format)
{
    switch (format) {
    case 1:
    case 5:
    case 9:
    case 13:
        return 1;
    case 2:
    case 6:
    case 10:
    case 14:
    case 24:
    case 28:
    case 32:
    case 36:
    case 40:
        return 2;
    case 4:
    case 8:
    case 12:
    case 16:
    case 25:
    case 29:
    case 33:
    case 37:
    case 41:
    case 48:
    case 52:
        return 4;
    case 27:
    case 31:
    case 35:
    case 39:
    case 43:
    case 49:
    case 53:
        return 8;
    case 50:
    case 54:
        return 12;
    case 51:
    case 55:
        return 16;
    default:
        return 0;
    }
}

// ---- ByteWriter ----

void ByteWriter::I32(int32_t v)
{
    // Shifting an unsigned copy gives the same bytes on any host and for negative values: 258
    // becomes 02 01 00 00 and -1 becomes four FF bytes.
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        bytes_.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void ByteWriter::F32(float v)
{
    uint32_t u;
    // memcpy takes the bit pattern without breaking the aliasing rules. 1.0f is 0x3F800000, so it
    // is stored as 00 00 80 3F.
    std::memcpy(&u, &v, 4);
    I32(static_cast<int32_t>(u));
}

void ByteWriter::F64(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    // Same byte order as I32 over eight bytes: 1.0 gives six zero bytes, then F0 3F.
    for (int i = 0; i < 8; ++i)
        bytes_.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void ByteWriter::String(const std::string& s)
{
    // The length counts bytes, not characters, and no terminator follows: "AB" is stored as 02 00
    // 00 00 41 42.
    I32(static_cast<int32_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
}

// ---- Mesh ----

void Mesh::AddAttribute(const std::string& name, int32_t componentCount, int32_t format, int32_t bufferIndex,
                        int32_t offset)
{
    // Attribute and placement are pushed together, so entry i of one list belongs to entry i of
    // the other, which CheckDrawableMesh relies on. The buffer index is not tested here, so the
    // vertex buffer may be added later.
    Attribute a;
    a.Name = name;
    a.ComponentCount = componentCount;
    Attributes.push_back(a);
    Placements.push_back(Placement{format, bufferIndex, offset});
}

void Mesh::AddVertexBuffer(int32_t stride, std::vector<uint8_t> bytes)
{
    // VertexCount must be set before the first buffer is added. With 24 vertices and a stride of
    // 12 the data has to be 288 bytes. The sign is tested first because the cast would turn a
    // negative stride into a huge number.
    if (stride < 0 || bytes.size() != static_cast<size_t>(VertexCount) * static_cast<size_t>(stride))
        throw std::invalid_argument("vertex buffer size is not vertex count times stride");
    VertexBuffers.push_back(VertexBuffer{stride, std::move(bytes)});
}

void Mesh::SetIndices(const std::vector<uint32_t>& indices, int32_t indexSize)
{
    // Size 0 asks for the narrowest width that fits: a largest index of 65535 still gives 2 bytes,
    // while 65536 gives 4.
    if (indexSize == 0) {
        indexSize = 2;
        for (uint32_t i : indices)
            if (i > 0xFFFF)
                indexSize = 4;
    }
    if (indexSize != 2 && indexSize != 4)
        throw std::invalid_argument("index size must be 2 or 4");
    IndexCount = static_cast<int32_t>(indices.size());
    IndexSize = indexSize;
    IndexBytes.clear();
    IndexBytes.reserve(indices.size() * static_cast<size_t>(indexSize));
    for (uint32_t i : indices) {
        // This can fail only when the caller asked for 2 bytes, since the automatic choice has
        // already moved to 4 for such a list.
        if (indexSize == 2 && i > 0xFFFF)
            throw std::invalid_argument("index does not fit 16 bits");
        // Low byte first, as in ByteWriter: index 0x0102 in 2 bytes becomes 02 01.
        for (int b = 0; b < indexSize; ++b)
            IndexBytes.push_back(static_cast<uint8_t>(i >> (8 * b)));
    }
}

std::vector<uint32_t> Mesh::Indices() const
{
    std::vector<uint32_t> out;
    // Zero would divide by zero below, and more than four bytes would not fit the 32-bit result.
    if (IndexSize <= 0 || IndexSize > 4)
        return out;
    // The count comes from the stored bytes rather than IndexCount, so the loop cannot read past
    // the end. A partial index at the end is dropped: 7 bytes at size 2 give 3 indices.
    size_t n = IndexBytes.size() / static_cast<size_t>(IndexSize);
    out.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        uint32_t v = 0;
        for (int b = 0; b < IndexSize; ++b)
            v |= static_cast<uint32_t>(IndexBytes[k * IndexSize + b]) << (8 * b);
        out.push_back(v);
    }
    return out;
}

// ---- Parameter ----

ValueType Parameter::ResultType() const
{
    // The body of a raw parameter is not interpreted, so its type is Unknown and Check reports any
    // computed parameter that refers to it.
    if (Raw)
        return ValueType::Unknown;
    switch (Kind) {
    case ParameterKind::Constant:
    case ParameterKind::Animated:
        return Type;
    case ParameterKind::MatrixList:
        return ValueType::MatrixList;
    // Translation, Rotation, Scale and Product all yield a matrix, which lets them feed a Product
    // or a matrix list binding.
    default:
        return ValueType::Matrix;
    }
}

// ---- Scene ----

int32_t Scene::add(Parameter p)
{
    // The position in the table is the parameter's identity in the file: the third one added gets
    // index 2. Entries must therefore not be reordered or removed once an index has been handed
    // out.
    parameters_.push_back(std::move(p));
    return static_cast<int32_t>(parameters_.size() - 1);
}

int32_t Scene::AddConstant(ValueType type, const std::vector<float>& value)
{
    // The zero test is needed besides the size comparison, because an empty value would otherwise
    // match a type that has no floats.
    if (FloatCount(type) == 0 || value.size() != static_cast<size_t>(FloatCount(type)))
        throw std::invalid_argument("constant value does not match its value type");
    Parameter p;
    p.Kind = ParameterKind::Constant;
    p.Type = type;
    p.Value = value;
    return add(std::move(p));
}

int32_t Scene::AddConstantFloat(float value)
{
    return AddConstant(ValueType::Float, {value});
}
int32_t Scene::AddConstantVector3(float x, float y, float z)
{
    return AddConstant(ValueType::Vector3, {x, y, z});
}
int32_t Scene::AddConstantVector4(float x, float y, float z, float w)
{
    return AddConstant(ValueType::Vector4, {x, y, z, w});
}
int32_t Scene::AddConstantMatrix(const Matrix& value)
{
    // The 16 floats are taken in storage order, with no transposing.
    return AddConstant(ValueType::Matrix, std::vector<float>(value.begin(), value.end()));
}

int32_t Scene::AddAnimated(ValueType type, const std::vector<Key>& keys)
{
    if (FloatCount(type) == 0)
        throw std::invalid_argument("animated parameter needs a value type 1 to 5");
    // An empty key list passes here; Check is what reports it.
    for (const Key& k : keys)
        if (k.Value.size() != static_cast<size_t>(FloatCount(type)))
            throw std::invalid_argument("key value does not match its value type");
    Parameter p;
    p.Kind = ParameterKind::Animated;
    p.Type = type;
    p.Keys = keys;
    return add(std::move(p));
}

int32_t Scene::AddTranslation(int32_t vector3)
{
    // The reference is stored as given. Check later requires it to name an earlier Vector3
    // parameter: if AddConstantVector3 returned 0, passing 0 here is valid.
    return add(derived(ParameterKind::Translation, {vector3}));
}

int32_t Scene::AddRotation(int32_t axisVector3, int32_t angleFloat)
{
    // The axis goes before the angle, both in the file and in the tests of Check.
    return add(derived(ParameterKind::Rotation, {axisVector3, angleFloat}));
}

int32_t Scene::AddScale(int32_t vector3)
{
    return add(derived(ParameterKind::Scale, {vector3}));
}

int32_t Scene::AddProduct(int32_t firstMatrix, int32_t secondMatrix)
{
    // The order of the two references is kept, since a matrix product changes when its factors are
    // swapped.
    return add(derived(ParameterKind::Product, {firstMatrix, secondMatrix}));
}

int32_t Scene::AddMatrixList(const std::vector<Matrix>& matrices,
                             const std::vector<std::pair<int32_t, int32_t>>& bindings)
{
    Parameter p;
    p.Kind = ParameterKind::MatrixList;
    p.Matrices = matrices;
    p.ListBindings = bindings;
    return add(std::move(p));
}

int32_t Scene::AddRawParameter(int8_t kind, const std::vector<uint8_t>& body)
{
    // Lets a caller store a kind that has no Add function. Kind 127 would read as the end of the
    // parameter table, so Check reports it.
    Parameter p;
    p.Raw = true;
    p.RawKind = kind;
    p.RawBody = body;
    return add(std::move(p));
}

int32_t Scene::AddMesh(Mesh mesh)
{
    // The scene keeps its own mesh, so it should be complete before this call. The returned index
    // is what Drawable::Mesh refers to.
    meshes_.push_back(std::move(mesh));
    return static_cast<int32_t>(meshes_.size() - 1);
}

int32_t Scene::AddDrawable(Drawable drawable)
{
    drawables_.push_back(std::move(drawable));
    return static_cast<int32_t>(drawables_.size() - 1);
}

std::vector<uint8_t> Scene::Write() const
{
    ByteWriter out;
    // Five header bytes come before the first parameter.
    out.U8('P');
    out.U8('S');
    out.U8('G');
    out.U8(0);
    out.U8(2);
    // No count precedes the parameters. A reader takes one kind byte after another until it meets
    // 127 in that place, which is why no parameter may use 127 as its kind.
    for (const Parameter& p : parameters_)
        writeParameter(out, p);
    out.U8(127);
    // The meshes end the same way, with 127 standing where the next marker would be.
    for (const Mesh& m : meshes_) {
        out.U8(m.Marker);
        writeMesh(out, m);
    }
    out.U8(127);
    // Drawables have a count in front instead of an end byte. They come last and refer back to
    // both tables by index.
    out.I32(static_cast<int32_t>(drawables_.size()));
    for (const Drawable& d : drawables_) {
        out.I32(static_cast<int32_t>(d.Bindings.size()));
        for (const Binding& b : d.Bindings) {
            out.String(b.Name);
            out.I32(b.Parameter);
        }
        out.I32(d.Mesh);
    }
    return out.Data();
}

// Collects the problems it finds instead of stopping at the first. Besides broken references it
// looks for sizes that would make the stream unreadable, such as a value whose length differs from
// what its type implies.
std::vector<std::string> Scene::Check() const
{
    std::vector<std::string> problems;
    // A reference is read while the table holds only the parameters before it.
    auto checkRef = [&](size_t self, int32_t ref, ValueType expected, const char* role) {
        std::string where = describe("parameter", self) + " " + role;
        // A parameter may not refer to itself or to a later one, which also rules out cycles:
        // parameter 3 may use 0 to 2. The early return keeps the lookup below inside the table.
        if (ref < 0 || static_cast<size_t>(ref) >= self) {
            problems.push_back(where + " refers to index " + std::to_string(ref) + ", not an earlier parameter");
            return;
        }
        ValueType found = parameters_[static_cast<size_t>(ref)].ResultType();
        if (found != expected)
            problems.push_back(where + " refers to a parameter of value type " +
                               std::to_string(static_cast<int>(found)));
    };
    for (size_t i = 0; i < parameters_.size(); ++i) {
        const Parameter& p = parameters_[i];
        if (p.Raw) {
            if (p.RawKind == 127)
                problems.push_back(describe("raw parameter", i) + " has the end byte 127 as kind");
            continue;
        }
        int floats = FloatCount(p.Type);
        switch (p.Kind) {
        case ParameterKind::Constant:
            if (floats == 0 || p.Value.size() != static_cast<size_t>(floats))
                problems.push_back(describe("constant parameter", i) + " value does not match its type");
            break;
        case ParameterKind::Animated:
            if (floats == 0)
                problems.push_back(describe("animated parameter", i) + " has no valid value type");
            if (p.Keys.empty())
                problems.push_back(describe("animated parameter", i) + " has no keys");
            for (const Key& k : p.Keys)
                if (k.Value.size() != static_cast<size_t>(floats))
                    problems.push_back(describe("animated parameter", i) + " key value does not match its type");
            break;
        case ParameterKind::Translation:
        case ParameterKind::Scale:
            // The count is tested first because the other branch indexes into References.
            if (p.References.size() != 1)
                problems.push_back(describe("parameter", i) + " needs one reference");
            else
                checkRef(i, p.References[0], ValueType::Vector3, "vector");
            break;
        case ParameterKind::Rotation:
            if (p.References.size() != 2)
                problems.push_back(describe("parameter", i) + " needs two references");
            else {
                checkRef(i, p.References[0], ValueType::Vector3, "axis");
                checkRef(i, p.References[1], ValueType::Float, "angle");
            }
            break;
        case ParameterKind::Product:
            if (p.References.size() != 2)
                problems.push_back(describe("parameter", i) + " needs two references");
            else {
                checkRef(i, p.References[0], ValueType::Matrix, "first");
                checkRef(i, p.References[1], ValueType::Matrix, "second");
            }
            break;
        case ParameterKind::MatrixList: {
            std::set<int32_t> seen;
            for (const auto& b : p.ListBindings) {
                // insert reports false when the list index is already in the set, so each repeat
                // gives a message.
                if (!seen.insert(b.first).second)
                    problems.push_back(describe("matrix list", i) + " binds list index " + std::to_string(b.first) +
                                       " twice");
                checkRef(i, b.second, ValueType::Matrix, "binding");
            }
            break;
        }
        default:
            problems.push_back(describe("parameter", i) + " has an unknown kind");
        }
    }
    for (size_t i = 0; i < meshes_.size(); ++i) {
        const Mesh& m = meshes_[i];
        std::string where = describe("mesh", i);
        if (m.Marker == 127)
            problems.push_back(where + " has the end byte 127 as marker");
        for (const Attribute& a : m.Attributes) {
            if (a.DecoderType != 0 && a.DecoderType != 1)
                problems.push_back(where + " attribute " + a.Name + " has decoder type " +
                                   std::to_string(a.DecoderType));
            // The range test also covers the casts: a negative count is caught before it is
            // compared as a size. With 3 components, both arrays must hold 3 floats.
            if (a.DecoderType == 1 && (a.ComponentCount < 0 || a.ComponentCount > 4 ||
                                       a.DecoderFirst.size() != static_cast<size_t>(a.ComponentCount) ||
                                       a.DecoderSecond.size() != static_cast<size_t>(a.ComponentCount)))
                problems.push_back(where + " attribute " + a.Name + " decoder data does not match 0 to 4 components");
        }
        if (m.VertexCount < 0)
            problems.push_back(where + " has a negative vertex count");
        // Negative counts and strides are taken as 0 in the product, since casting them would give
        // a huge size.
        for (const VertexBuffer& b : m.VertexBuffers)
            if (b.Stride < 0 || b.Bytes.size() != static_cast<size_t>(m.VertexCount < 0 ? 0 : m.VertexCount) *
                                                      static_cast<size_t>(b.Stride < 0 ? 0 : b.Stride))
                problems.push_back(where + " vertex buffer size is not vertex count times stride");
        if (m.IndexCount < 0)
            problems.push_back(where + " has a negative index count");
        // A count of 0 is skipped because writeMesh then stores no index data at all.
        if (m.IndexCount > 0 && (m.IndexSize <= 0 || m.IndexBytes.size() != static_cast<size_t>(m.IndexCount) *
                                                                                static_cast<size_t>(m.IndexSize)))
            problems.push_back(where + " index data is not index count times index size");
    }
    for (size_t i = 0; i < drawables_.size(); ++i) {
        const Drawable& d = drawables_[i];
        // Names must be unique within one drawable; two drawables may use the same name.
        std::set<std::string> names;
        for (const Binding& b : d.Bindings) {
            if (!names.insert(b.Name).second)
                problems.push_back(describe("drawable", i) + " names parameter \"" + b.Name + "\" twice");
            // Unlike a reference between parameters, a binding may name any entry, because the
            // whole table comes before the drawables in the file.
            if (b.Parameter < 0 || static_cast<size_t>(b.Parameter) >= parameters_.size())
                problems.push_back(describe("drawable", i) + " binds a parameter index outside the table");
        }
        if (d.Mesh < 0 || static_cast<size_t>(d.Mesh) >= meshes_.size())
            problems.push_back(describe("drawable", i) + " refers to a mesh index outside the list");
    }
    return problems;
}

void Scene::WriteFile(const std::string& path) const
{
    // The bytes are built before the file is opened, so an exception from Write leaves an existing
    // file untouched.
    std::vector<uint8_t> bytes = Write();
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        throw std::runtime_error("cannot open " + path + " for writing");
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, and a full disk may show only then, so the state is
    // tested after it.
    f.close();
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

// Stricter than Scene::Check about indices and attributes, but it does not compare vertex buffer
// sizes with the vertex count, so a mesh needs both checks.
std::vector<std::string> CheckDrawableMesh(const Mesh& m)
{
    std::vector<std::string> problems;
    if (m.PrimitiveType != 3)
        problems.push_back("primitive type is not a triangle list");
    if (m.IndexCount <= 0)
        problems.push_back("mesh has no index buffer");
    if (m.IndexSize != 2 && m.IndexSize != 4)
        problems.push_back("index size is not 2 or 4");
    if (m.IndexCount % 3 != 0)
        problems.push_back("index count is not a whole number of triangles");
    // Other widths are already reported above, and comparing sizes or decoding indices would mean
    // nothing for them.
    if (m.IndexSize == 2 || m.IndexSize == 4) {
        if (m.IndexBytes.size() != static_cast<size_t>(m.IndexCount < 0 ? 0 : m.IndexCount) * m.IndexSize)
            problems.push_back("index data is not index count times index size");
        // Stops at the first index out of range, so one bad mesh does not fill the list. With 24
        // vertices, 23 passes and 24 is reported.
        for (uint32_t i : m.Indices())
            if (i >= static_cast<uint32_t>(m.VertexCount < 0 ? 0 : m.VertexCount)) {
                problems.push_back("index " + std::to_string(i) + " is not below the vertex count");
                break;
            }
    }
    if (m.Placements.size() != m.Attributes.size())
        problems.push_back("placement count differs from attribute count");
    std::set<std::string> names;
    for (size_t i = 0; i < m.Attributes.size(); ++i) {
        const std::string& name = m.Attributes[i].Name;
        if (!names.insert(name).second)
            problems.push_back("attribute " + name + " appears twice");
        // The empty case comes first because back() needs at least one character. The cast is
        // needed since isdigit is undefined for negative char values.
        if (name.empty())
            problems.push_back("attribute " + std::to_string(i) + " has no name");
        else if (std::isdigit(static_cast<unsigned char>(name.back())))
            problems.push_back("attribute " + name + " ends in a digit");
        // Placements can be the shorter list. That was reported above, and the tests below need an
        // entry.
        if (i >= m.Placements.size())
            continue;
        const Placement& p = m.Placements[i];
        int size = VertexFormatSize(p.Format);
        if (size == 0)
            problems.push_back("attribute " + name + " has a format the graphics layer rejects");
        if (p.BufferIndex < 0 || static_cast<size_t>(p.BufferIndex) >= m.VertexBuffers.size()) {
            problems.push_back("attribute " + name + " names a missing vertex buffer");
            continue;
        }
        // The attribute has to end within the stride: with a stride of 24, offset 12 and 12 bytes
        // just fit, while offset 16 reaches 28 and is reported.
        if (p.Offset < 0 || p.Offset + size > m.VertexBuffers[static_cast<size_t>(p.BufferIndex)].Stride)
            problems.push_back("attribute " + name + " lies outside its vertex");
    }
    return problems;
}

} // namespace PsgWriter
