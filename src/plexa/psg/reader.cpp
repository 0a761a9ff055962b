/*
 * Builds a Scene from a binary PSG stream in one forward pass. The constructor checks the
 * signature, then ReadScene reads parameters, meshes and drawables in that order. Later records
 * name earlier ones by position, so each parameter is appended to mParameters before the next is
 * read, and drawables come last. Counts and sizes are checked against the remaining bytes when the
 * stream's length is known; otherwise large blocks grow as data arrives. Objects under
 * construction sit in counted holders, so an exception releases them, and the read functions
 * return a reference that the caller owns.
 */
#include "plexa/psg/reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "quor/exception.h"
#include "quor/spline.h"

namespace Plexa {
namespace Psg {

namespace {

const char* const kReaderFunction = "Plexa::Psg::Reader::Reader";
const char* const kReadParameterFunction = "Plexa::Psg::Reader::ReadParameter";
const char* const kReadParameterIndexFunction = "Plexa::Psg::Reader::ReadParameterIndex";
const char* const kReadMeshFunction = "Plexa::Psg::Reader::ReadMesh";
const char* const kReadSceneFunction = "Plexa::Psg::Reader::ReadScene";

// Byte that ends the parameter and the mesh sections.
const int kSectionEnd = 127;
// Blocks above this size are read piecewise from streams of unknown length.
const int kChunkSize = 1 << 20;

// Bytes of the smallest possible record of each list element.
const int kMinAttributeBytes = 12;   // name length, component count, decoder type
const int kPlacementBytes = 12;      // format, buffer index, offset
const int kMinVertexBufferBytes = 4; // stride
const int kMinDrawableBytes = 8;     // binding count, mesh index
const int kMinBindingBytes = 8;      // name length, parameter index
const int kMatrixBytes = 64;         // 16 floats
const int kListBindingBytes = 8;     // list index, parameter index

// Being noreturn matters to the callers: they use the value they have just rejected without a
// further branch. The reported function is the caller's, passed in by name.
[[noreturn]] void raiseCorrupt(const char* function, const Quor::String& detail)
{
    Quor::RaiseNamed(Quor::Exception(Quor::String("Corrupt PSG file: ") + detail), function, __LINE__);
}

[[noreturn]] void raiseCorrupt(const char* function, const char* what, long long value)
{
    // The longest text is a space, 20 characters for the most negative 64-bit value and the
    // terminator, 22 bytes in all.
    char number[32];
    std::snprintf(number, sizeof(number), " %lld", value);
    raiseCorrupt(function, Quor::String(what) + number);
}

[[noreturn]] void raiseUnsupportedParameter(int kind)
{
    Quor::RaiseNamed(Quor::Exception(Quor::String("Unsupported Parmeter type ") + Quor::String(kind)),
                     kReadParameterFunction, __LINE__);
}

[[noreturn]] void raiseUnsupportedDecoder(int type)
{
    Quor::RaiseNamed(Quor::Exception(Quor::String("Unsupported Decoder Type: ") + Quor::String(type)),
                     kReadMeshFunction, __LINE__);
}

// Number of floats a value takes in the file. The primary template has no definition, so reading
// an unlisted type fails to compile instead of guessing a size from sizeof(T).
template <class T> struct FloatCount;
template <> struct FloatCount<float> {
    enum { Value = 1 };
};
template <> struct FloatCount<Quor::Vector2t<float>> {
    enum { Value = 2 };
};
template <> struct FloatCount<Quor::Vector3t<float>> {
    enum { Value = 3 };
};
template <> struct FloatCount<Quor::Vector4t<float>> {
    enum { Value = 4 };
};
template <> struct FloatCount<Quor::Matrix4t<float>> {
    enum { Value = 16 };
};

// Builds a value from FloatCount<T>::Value floats in file order. Going through a float array keeps
// the file format independent of how the vector and matrix classes are laid out.
template <class T> T fromFloats(const float* f);
template <> float fromFloats<float>(const float* f)
{
    return f[0];
}
template <> Quor::Vector2t<float> fromFloats<Quor::Vector2t<float>>(const float* f)
{
    return Quor::Vector2t<float>(f[0], f[1]);
}
template <> Quor::Vector3t<float> fromFloats<Quor::Vector3t<float>>(const float* f)
{
    return Quor::Vector3t<float>(f[0], f[1], f[2]);
}
template <> Quor::Vector4t<float> fromFloats<Quor::Vector4t<float>>(const float* f)
{
    return Quor::Vector4t<float>(f[0], f[1], f[2], f[3]);
}
template <> Quor::Matrix4t<float> fromFloats<Quor::Matrix4t<float>>(const float* f)
{
    Quor::Matrix4t<float> m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = f[i];
    return m;
}

} // namespace

// The length is optional: a stream that cannot seek, or that fails to report its length, leaves
// mLength at -1, which turns the size checks off and selects the piecewise reading in readBlock.
// The accepted header is the five bytes 'P', 'S', 'G', 0, 2, after which the stream stands at the
// first parameter record.
Reader::Reader(Quor::Stream* stream) : Quor::BinaryReader(stream), mLength(-1)
{
    Quor::Stream* s = mStream.Get();
    if (s->CanSeek()) {
        try {
            mLength = s->GetLength();
        } catch (const Quor::StreamException&) {
            mLength = -1;
        }
    }
    if (ReadCStr(3) != Quor::NarrowString("PSG"))
        QUOR_THROW_IN(kReaderFunction, Quor::Exception, "Invalid PSG file");
    if (ReadUInt8() != 0)
        QUOR_THROW_IN(kReaderFunction, Quor::Exception, "Unsupported PSG file");
    if (ReadUInt8() != 2)
        QUOR_THROW_IN(kReaderFunction, Quor::Exception, "Unsupported PSG file");
}

// Raises before anything is allocated or read when the stream cannot hold sizeInBytes more bytes.
// With an unknown length it lets everything pass, so callers must not reserve memory on the
// strength of this check alone.
void Reader::requireBytes(long long sizeInBytes, const char* function)
{
    if (mLength < 0 || sizeInBytes <= 0)
        return;
    const long long remaining = mLength - mStream->GetPosition();
    if (sizeInBytes > remaining)
        QUOR_THROW_IN(function, Quor::EndOfStreamException);
}

// Reads an element count and rejects it if even the smallest records could not fit. With 100 bytes
// left, 8 attributes of at least 12 bytes (96) pass and 9 (108) raise. The product is formed in 64
// bits so that a huge count cannot wrap round to a small one.
int Reader::readCount(const char* what, int minBytesEach, const char* function)
{
    const int count = ReadInt32();
    if (count < 0)
        raiseCorrupt(function, what, count);
    requireBytes(static_cast<long long>(count) * minBytesEach, function);
    return count;
}

// Returns count * elementSize bytes in a new buffer owned by the caller.
Quor::Buffer* Reader::readBlock(int count, int elementSize, const char* what, const char* function)
{
    const long long size = static_cast<long long>(count) * elementSize;
    // Buffer sizes are ints, so the 64-bit product is tested before it is narrowed: 50000 vertices
    // of 50000 bytes make 2500000000, above INT_MAX, and are refused.
    if (count < 0 || elementSize < 0 || size > INT_MAX)
        raiseCorrupt(function, what, size);
    requireBytes(size, function);
    const int bytes = static_cast<int>(size);
    if (mLength >= 0 || bytes <= kChunkSize) {
        Quor::Local<Quor::Buffer> block(Quor::Buffer::Create(bytes));
        if (bytes > 0)
            mStream->ReadSafe(block->GetData(), elementSize, count);
        // The extra reference outlives the Local, which gives up its own on return, and passes to
        // the caller.
        block->Retain();
        return block.Get();
    }
    // Unknown length: grow with the data, so a false size cannot reserve memory.
    Quor::Array<unsigned char, 4> data;
    int done = 0;
    while (done < bytes) {
        const int part = std::min(kChunkSize, bytes - done);
        if (data.Capacity() < done + part) {
            // Capacity doubles but stops at the final size. For a block of 5 MiB the requests are
            // 1, 2, 4 and then 5 MiB, when Reserve grants just what is asked. The doubling is done
            // in 64 bits because twice a large int capacity would overflow.
            const long long doubled = 2LL * data.Capacity();
            data.Reserve(static_cast<int>(std::max<long long>(done + part, std::min<long long>(bytes, doubled))));
        }
        data.Resize(done + part);
        ReadBytes(data.GetData() + done, part);
        done += part;
    }
    return Quor::Buffer::Create(data.GetData(), bytes);
}

// Reads a name stored as an int32 length and that many bytes, without a terminator. Up to 256
// bytes go through the stack; longer names use readBlock for its size checks and gradual growth.
Quor::String Reader::readName(const char* function)
{
    const int length = ReadInt32();
    if (length < 0)
        raiseCorrupt(function, "string length", length);
    if (length == 0)
        return Quor::String();
    char small[256];
    if (length <= static_cast<int>(sizeof(small))) {
        ReadBytes(small, length);
        return Quor::String(small, length);
    }
    Quor::Local<Quor::Buffer> text(readBlock(length, 1, "string length", function));
    return Quor::String(static_cast<const char*>(text->GetData()), length);
}

template <class T> T Reader::readValue()
{
    float f[FloatCount<T>::Value];
    ReadBytes(f, static_cast<int>(sizeof(f)));
    return fromFloats<T>(f);
}

template <class T, int N> Plexa::Parameter* Reader::readConstant()
{
    return new ConstantParameter<T, N>(readValue<T>());
}

template <class T, int N> Plexa::Parameter* Reader::readAnimated()
{
    typedef Quor::SplineKey<double, T> Key;
    // A key is a double time followed by its value, so a 3-vector key takes 8 + 12 = 20 bytes.
    const int count = readCount("key count", static_cast<int>(sizeof(double) + sizeof(float) * FloatCount<T>::Value),
                                kReadParameterFunction);
    // AnimatedParameter takes its starting value and time from the first key, so an empty curve
    // cannot be wrapped.
    if (count == 0)
        raiseCorrupt(kReadParameterFunction, "animated parameter without keys");

    // The curve keeps its keys sorted by time, equal times in the order read. Keys
    // are sorted here with a stable sort and then appended, which gives the same
    // order as inserting each one after its predecessors in time, without the
    // quadratic cost of inserting into the front of a long curve.
    Quor::Array<Key, 4> keys;
    // Only with a known length has the count been checked against the data; otherwise the array
    // grows key by key.
    if (mLength >= 0)
        keys.Reserve(count);
    for (int i = 0; i < count; ++i) {
        Key k;
        k.Time = ReadDouble();
        k.Value = readValue<T>();
        // NaN compares false with everything, which breaks the strict weak ordering
        // std::stable_sort requires.
        if (std::isnan(k.Time))
            raiseCorrupt(kReadParameterFunction, "key time is not a number");
        keys.Add(k);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.Time < b.Time; });

    Quor::Local<Quor::LinearSpline<double, T>> curve(new Quor::LinearSpline<double, T>());
    for (const Key& k : keys)
        curve->AddKey(k.Time, k.Value);
    return new AnimatedParameter<T, N>(curve.Get());
}

// Checks twice: ReadParameterIndex compares the type number, then the cast confirms the C++ class.
// The result is retained before found lets go of its reference, so the caller owns one and has to
// release it.
template <class P> P* Reader::readParameterIndexAs(int expectedType)
{
    Quor::Local<Plexa::Parameter> found(ReadParameterIndex(expectedType));
    P* typed = dynamic_cast<P*>(found.Get());
    if (!typed)
        Quor::RaiseNamed(Quor::Exception(Quor::String("Unexpected Parameter Type: ") + Quor::String(found->GetType())),
                         kReadParameterIndexFunction, __LINE__);
    typed->Retain();
    return typed;
}

// Resolves an index into the parameters read so far. mParameters keeps its own reference, and the
// one added here belongs to the caller.
Plexa::Parameter* Reader::ReadParameterIndex(int expectedType)
{
    const int index = ReadInt32();
    Plexa::Parameter* parameter = mParameters.Get(index).Get();
    if (parameter->GetType() != expectedType)
        QUOR_THROW_IN(kReadParameterIndexFunction, Quor::Exception,
                      Quor::String("Unexpected Parameter Type: ") + Quor::String(parameter->GetType()));
    parameter->Retain();
    return parameter;
}

// A lenient counterpart of ReadParameterIndex: -1 stands for no transform, and a parameter that is
// not a single matrix also gives null instead of raising. A non-null result carries a reference
// for the caller.
MatrixParameter* Reader::ReadTransformIndex()
{
    const int index = ReadInt32();
    if (index == -1)
        return nullptr;
    MatrixParameter* matrix = dynamic_cast<MatrixParameter*>(mParameters.Get(index).Get());
    if (!matrix || matrix->GetType() != ParameterValueMatrix)
        return nullptr;
    matrix->Retain();
    return matrix;
}

Plexa::Parameter* Reader::readMatrixList()
{
    if (ReadUInt8() != ParameterValueMatrix)
        raiseUnsupportedParameter(ParameterKindMatrixList);
    Quor::Local<MatrixListParameter> list(new MatrixListParameter());
    // The matrices have to be in the list before the bindings are read, since AddBinding checks
    // each index against the current matrix count.
    const int matrixCount = readCount("matrix count", kMatrixBytes, kReadParameterFunction);
    for (int i = 0; i < matrixCount; ++i)
        list->AddMatrix(readValue<Quor::Matrix4t<float>>());
    const int bindingCount = readCount("matrix binding count", kListBindingBytes, kReadParameterFunction);
    for (int i = 0; i < bindingCount; ++i) {
        const int listIndex = ReadInt32();
        Quor::Local<MatrixParameter> bound(readParameterIndexAs<MatrixParameter>(ParameterValueMatrix));
        list->AddBinding(listIndex, bound.Get());
    }
    list->Retain();
    return list.Get();
}

// Creates the parameter for a record whose kind byte has already been consumed, and returns it
// with the caller's reference. Composite kinds hold only an index for each reference, so what they
// refer to must have been read earlier.
Plexa::Parameter* Reader::ReadParameter(int type)
{
    using Quor::Matrix4t;
    using Quor::Vector2t;
    using Quor::Vector3t;
    using Quor::Vector4t;

    switch (type) {
    case ParameterKindConstant:
        // These labels are the ParameterValueType numbers. The default case cannot run on into the
        // next kind, because the raising function does not return.
        switch (ReadUInt8()) {
        case 1:
            return readConstant<float, 1>();
        case 2:
            return readConstant<Vector2t<float>, 2>();
        case 3:
            return readConstant<Vector3t<float>, 3>();
        case 4:
            return readConstant<Vector4t<float>, 4>();
        case 5:
            return readConstant<Matrix4t<float>, 5>();
        default:
            raiseUnsupportedParameter(ParameterKindConstant);
        }
    case ParameterKindAnimated:
        if (ReadUInt8() != CurveKindLinear)
            raiseUnsupportedParameter(ParameterKindAnimated);
        switch (ReadUInt8()) {
        case 1:
            return readAnimated<float, 1>();
        case 2:
            return readAnimated<Vector2t<float>, 2>();
        case 3:
            return readAnimated<Vector3t<float>, 3>();
        case 4:
            return readAnimated<Vector4t<float>, 4>();
        case 5:
            return readAnimated<Matrix4t<float>, 5>();
        default:
            raiseUnsupportedParameter(ParameterKindAnimated);
        }
    case ParameterKindTranslation: {
        Quor::Local<Vector3Parameter> v(readParameterIndexAs<Vector3Parameter>(ParameterValueVector3));
        return new TranslationParameter(v.Get());
    }
    case ParameterKindRotation: {
        // Each index is read in its own statement since C++ leaves the evaluation order of
        // constructor arguments open; the file stores the axis first, then the angle. The Locals
        // drop their references once the new parameter has retained both.
        Quor::Local<Vector3Parameter> axis(readParameterIndexAs<Vector3Parameter>(ParameterValueVector3));
        Quor::Local<FloatParameter> angle(readParameterIndexAs<FloatParameter>(ParameterValueFloat));
        return new RotationParameter(axis.Get(), angle.Get());
    }
    case ParameterKindScale: {
        Quor::Local<Vector3Parameter> v(readParameterIndexAs<Vector3Parameter>(ParameterValueVector3));
        return new ScaleParameter(v.Get());
    }
    case ParameterKindProduct: {
        // The file order is first, then second, and swapping them would reverse the matrix
        // product.
        Quor::Local<MatrixParameter> first(readParameterIndexAs<MatrixParameter>(ParameterValueMatrix));
        Quor::Local<MatrixParameter> second(readParameterIndexAs<MatrixParameter>(ParameterValueMatrix));
        return new ProductParameter(first.Get(), second.Get());
    }
    case ParameterKindMatrixList:
        return readMatrixList();
    default:
        raiseUnsupportedParameter(type);
    }
}

// Reads one mesh record, whose marker byte ReadScene has already consumed. The vertex and index
// counts come first because they size the data blocks further on.
Mesh* Reader::ReadMesh()
{
    Quor::Local<Mesh> mesh(new Mesh());
    mesh->PrimitiveType = ReadInt32();
    mesh->VertexCount = ReadInt32();
    mesh->IndexCount = ReadInt32();
    if (mesh->VertexCount < 0)
        raiseCorrupt(kReadMeshFunction, "vertex count", mesh->VertexCount);
    if (mesh->IndexCount < 0)
        raiseCorrupt(kReadMeshFunction, "index count", mesh->IndexCount);

    const int attributeCount = readCount("attribute count", kMinAttributeBytes, kReadMeshFunction);
    if (mLength >= 0)
        mesh->Attributes.Reserve(attributeCount);
    for (int i = 0; i < attributeCount; ++i) {
        VertexAttribute attribute;
        attribute.Name = readName(kReadMeshFunction);
        attribute.ComponentCount = ReadInt32();
        const int decoderType = ReadInt32();
        if (decoderType == 0) {
            attribute.Decoder = new Decoder();
        } else if (decoderType == 1) {
            const int c = attribute.ComponentCount;
            // The count sets how many floats go into arrays of MaxComponents entries, so it must
            // be bounded before the reads below. The plain decoder stores nothing and needs no
            // such limit.
            if (c < 0 || c > Decoder::MaxComponents)
                raiseCorrupt(kReadMeshFunction, "decoder component count", c);
            ArrayDecoder* decoder = new ArrayDecoder();
            // The attribute takes hold of the decoder before the reads, which may raise. With c =
            // 3, 12 bytes fill First[0..2] and 12 more Second[0..2], while entry 3 of each stays
            // 0.
            attribute.Decoder = decoder;
            ReadBytes(decoder->First, c * static_cast<int>(sizeof(float)));
            ReadBytes(decoder->Second, c * static_cast<int>(sizeof(float)));
        } else {
            raiseUnsupportedDecoder(decoderType);
        }
        mesh->Attributes.Add(attribute);
    }

    const int placementCount = readCount("placement count", kPlacementBytes, kReadMeshFunction);
    if (mLength >= 0)
        mesh->Layout.Reserve(placementCount);
    for (int i = 0; i < placementCount; ++i) {
        AttributePlacement placement;
        placement.Format = static_cast<Quor::Format>(ReadInt32());
        placement.BufferIndex = ReadInt32();
        placement.Offset = ReadInt32();
        mesh->Layout.Add(placement);
    }

    const int bufferCount = readCount("vertex buffer count", kMinVertexBufferBytes, kReadMeshFunction);
    if (mLength >= 0)
        mesh->VertexBuffers.Reserve(bufferCount);
    for (int i = 0; i < bufferCount; ++i) {
        // The stride is stored per buffer but the vertex count is shared: 24 vertices with a
        // stride of 32 are followed by 768 bytes. A stride of 0 is accepted and gives an empty
        // buffer.
        const int stride = ReadInt32();
        if (stride < 0)
            raiseCorrupt(kReadMeshFunction, "vertex stride", stride);
        Quor::Buffer* bytes = readBlock(mesh->VertexCount, stride, "vertex buffer size", kReadMeshFunction);
        // MeshBuffer adopts the reference that readBlock returned, so it is not released here.
        mesh->VertexBuffers.Add(Quor::Managed<MeshBuffer>(new MeshBuffer(stride, bytes)));
    }

    // Without indices the record ends here: not even the index size is stored, and IndexBuffer
    // stays null.
    if (mesh->IndexCount != 0) {
        const int indexSize = ReadInt32();
        if (indexSize <= 0)
            raiseCorrupt(kReadMeshFunction, "index size", indexSize);
        Quor::Buffer* bytes = readBlock(mesh->IndexCount, indexSize, "index buffer size", kReadMeshFunction);
        mesh->IndexBuffer = new MeshBuffer(indexSize, bytes);
    }

    mesh->Retain();
    return mesh.Get();
}

Scene* Reader::ReadScene()
{
    Quor::Local<Scene> scene(new Scene());

    // The kind is read as a signed byte, so 255 arrives as -1 and is raised as unsupported. The
    // value 127 ends the section and so can never serve as a kind.
    for (int type = Read<int8_t>(); type != kSectionEnd; type = Read<int8_t>()) {
        Quor::Managed<Plexa::Parameter> parameter(ReadParameter(type));
        // Appending after the read means that a record cannot refer to itself or to a later one,
        // which keeps the parameter graph free of cycles.
        mParameters.Add(parameter);
    }

    // Any byte other than 127 announces another mesh; its value is not otherwise used.
    for (int marker = ReadUInt8(); marker != kSectionEnd; marker = ReadUInt8()) {
        Quor::Managed<Mesh> mesh(ReadMesh());
        scene->Meshes.Add(mesh);
    }

    const int drawableCount = readCount("drawable count", kMinDrawableBytes, kReadSceneFunction);
    if (mLength >= 0)
        scene->Drawables.Reserve(drawableCount);
    for (int i = 0; i < drawableCount; ++i) {
        Quor::Managed<Drawable> drawable(new Drawable());
        const int bindingCount = readCount("binding count", kMinBindingBytes, kReadSceneFunction);
        for (int k = 0; k < bindingCount; ++k) {
            Quor::String name = readName(kReadSceneFunction);
            const int index = ReadInt32();
            // Drawables that name the same index share one parameter object, so they also share
            // its current value and change state.
            drawable->Parameters.Add(name, mParameters.Get(index));
        }
        const int meshIndex = ReadInt32();
        // Meshes are shared in the same way, by their position in the mesh section.
        drawable->MeshRef = scene->Meshes.Get(meshIndex);
        scene->Drawables.Add(drawable);
    }

    scene->Retain();
    return scene.Get();
}

} // namespace Psg
} // namespace Plexa
