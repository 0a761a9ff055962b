/*
 * Builds programs from a stream by reading the magic, then the shader records in file order, each
 * loaded by its own shader object. Both loaders hold every finished shader in a Managed local, so
 * an exception part way releases what was already read. The new program retains the shaders it is
 * given, and the locals then drop their own references.
 */
#include "rastel/dx10/program.h"

#include <cstring>

#include "quor/binaryreader.h"
#include "quor/exception.h"
#include "rastel/dx10/device.h"

namespace Rastel {

namespace {

// Exactly 15 characters with no terminating zero, so it is compared by length and must not be used
// as a C string.
const char kProgramMagic[15] = {'R', 'S', '_', 'D', 'X', '1', '0', '_', 'P', 'R', 'O', 'G', 'R', 'A', 'M'};

// The cast yields null both for a null device and for a device of another kind, so both raise the
// same exception, reported under the name of the calling loader.
DX10Device* nativeDevice(GraphicsDevice* device, const char* function)
{
    DX10Device* dx10 = dynamic_cast<DX10Device*>(device);
    if (!dx10)
        QUOR_THROW_IN(function, Quor::NullPointerException);
    return dx10;
}

void readMagic(Quor::BinaryReader& reader, const char* function)
{
    char magic[15];
    reader.ReadBytes(magic, 15);
    if (std::memcmp(magic, kProgramMagic, 15) != 0)
        QUOR_THROW_IN(function, Quor::Exception, "Invalid RS_DX10_PROGRAM");
}

// Reads one shader record into a new shader of kind T.
template <class T> T* readShader(DX10Device* device, Quor::BinaryReader& reader, T* shader)
{
    // Takes over the reference that new gave, so a Load that raises frees the shader. On success
    // the Retain below adds the caller's reference before this one is dropped, leaving exactly
    // one.
    Quor::Managed<T> held = shader;
    shader->Load(device, reader);
    shader->Retain();
    return shader;
}

} // namespace

DX10Program::DX10Program(DX10VertexShader* vertexShader, DX10GeometryShader* geometryShader,
                         DX10PixelShader* pixelShader)
    : mVertexShader(Quor::retainedOrNull(vertexShader)), mGeometryShader(Quor::retainedOrNull(geometryShader)),
      mPixelShader(Quor::retainedOrNull(pixelShader))
{}

DX10Program::~DX10Program() {}

void DX10Program::SetName(const Quor::String& name)
{
    // The array views the three kinds through their common base; stages the program lacks are null
    // and skipped.
    DX10Shader* shaders[] = {mVertexShader.GetPointer(), mGeometryShader.GetPointer(), mPixelShader.GetPointer()};
    for (DX10Shader* shader : shaders)
        if (shader)
            shader->SetProgramName(name);
}

Program* DX10Program::Load(GraphicsDevice* graphicsDevice, Quor::Stream* stream)
{
    const char* const function = "Rastel::DX10Program::Load";
    DX10Device* device = nativeDevice(graphicsDevice, function);
    Quor::BinaryReader reader(stream);
    readMagic(reader, function);

    Quor::Managed<DX10VertexShader> vertex = readShader(device, reader, new DX10VertexShader());
    Quor::Managed<DX10GeometryShader> geometry;
    // The flag byte must be consumed even when it is zero, or the next read would start one byte
    // early.
    if (reader.ReadUInt8() != 0)
        geometry = readShader(device, reader, new DX10GeometryShader());
    Quor::Managed<DX10PixelShader> pixel;
    if (reader.ReadUInt8() != 0)
        pixel = readShader(device, reader, new DX10PixelShader());
    return new DX10Program(vertex.GetPointer(), geometry.GetPointer(), pixel.GetPointer());
}

Program* DX10Program::loadWithStreamOutput(GraphicsDevice* graphicsDevice, Quor::Stream* stream, Resource* outputLayout,
                                           const NativeGL::D3D10_SO_DECLARATION_ENTRY* entries, int entryCount,
                                           int outputStride)
{
    const char* const function = "Rastel::DX10Program::LoadWithStreamOutput";
    DX10Device* device = nativeDevice(graphicsDevice, function);
    Quor::BinaryReader reader(stream);
    readMagic(reader, function);

    Quor::Managed<DX10VertexShader> vertex = readShader(device, reader, new DX10VertexShader());
    if (reader.ReadUInt8() == 0)
        QUOR_THROW_IN(function, Quor::Exception,
                      "RS_DX10_PROGRAM can not be loaded with stream output; contains no geometry shader");
    // The record has the same format as in Load; only the shader class differs, and its init
    // creates the native shader with stream output. The entries are needed only during this call,
    // while the layout is retained by the shader.
    Quor::Managed<DX10GeometryShader> geometry = readShader(
        device, reader, new DX10GeometryShaderWithStreamOutput(outputLayout, entries, entryCount, outputStride));
    // A pixel shader is read completely and dropped: the stream-output program has
    // no pixel stage.
    if (reader.ReadUInt8() != 0) {
        // Loading it moves the stream past the record, so the position ends where Load would leave
        // it; a corrupt pixel record still raises.
        Quor::Managed<DX10PixelShader> pixel = readShader(device, reader, new DX10PixelShader());
    }
    return new DX10Program(vertex.GetPointer(), geometry.GetPointer(), nullptr);
}

} // namespace Rastel
