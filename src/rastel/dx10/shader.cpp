/*
 * Reads shader records and creates the native shaders from them. Load fixes the order: bytecode
 * first, then init, which each shader kind implements with its own native create call, then the
 * tables of constant buffers, variables, samplers and textures. The tables are checked against the
 * slot limits while being read, and parameter binding later looks names up in them. Any failure
 * raises and can leave the shader partly filled, so such an object must be dropped.
 */
#include "rastel/dx10/shader.h"

#include <cstring>

#include "quor/exception.h"
#include "rastel/dx10/device.h"

namespace Rastel {

using namespace NativeGL;

namespace {

const char kShaderMagic[15] = {'R', 'S', '4', '_', 'D', 'X', '1', '0', '_', 'S', 'H', 'A', 'D', 'E', 'R'};
const char* const kLoadInfo = "Rastel::DX10Shader::loadConstantBufferInfo";

// A counted name, widened (each byte sign-extended) and interned.
Quor::Selector readName(Quor::BinaryReader& reader)
{
    Quor::NarrowString name = reader.ReadString();
    return Quor::Selector(Quor::String(name));
}

} // namespace

DX10Shader::DX10Shader() {}

DX10Shader::~DX10Shader() {}

void DX10Shader::Load(DX10Device* device, Quor::BinaryReader& reader)
{
    Quor::Managed<Quor::Buffer> bytecode = loadShaderBytecode(reader);
    init(device, bytecode.GetPointer());
    // Drops this reference before the tables are read; a shader kind that needs the bytecode later
    // has retained it in init.
    bytecode = nullptr;
    loadConstantBufferInfo(reader);
}

// Returns the index in file order, which is also the buffer's slot, or -1 when no buffer has the
// name.
int DX10Shader::FindConstantBuffer(Quor::Selector name) const
{
    for (int i = 0; i < mConstantBufferNames.Count(); ++i)
        if (mConstantBufferNames[i] == name)
            return i;
    return -1;
}

// Returns the bytecode with one reference for the caller, which Load hands to its Managed local.
Quor::Buffer* DX10Shader::loadShaderBytecode(Quor::BinaryReader& reader)
{
    char magic[15];
    reader.ReadBytes(magic, 15);
    if (std::memcmp(magic, kShaderMagic, 15) != 0)
        QUOR_THROW_IN("Rastel::DX10Shader::loadShaderBytecode", Quor::Exception, "Invalid RS4_DX10_SHADER file");

    int size = reader.ReadInt32();
    if (size < 0)
        QUOR_THROW_IN("Rastel::DX10Shader::loadShaderBytecode", Quor::Exception, "Invalid RS4_DX10_SHADER file");
    // A size beyond the stream's end is a truncated file: refused before a huge
    // block is allocated for it.
    Quor::Stream* stream = reader.GetStream();
    // The subtraction is done in 64 bits. A size of 1000 with 400 bytes left is refused here; on a
    // stream that cannot seek, running out is left to ReadBytes.
    if (stream->CanSeek()) {
        long long remaining = static_cast<long long>(stream->GetLength()) - stream->GetPosition();
        if (size > remaining)
            QUOR_THROW_IN("Rastel::DX10Shader::loadShaderBytecode", Quor::EndOfStreamException);
    }
    Quor::Managed<Quor::Buffer> bytecode = Quor::Buffer::Create(size);
    if (size > 0)
        reader.ReadBytes(bytecode->GetData(), size);
    Quor::Buffer* result = bytecode.GetPointer();
    // Balances the release by the Managed local at the end of the scope; without it the caller
    // would receive a freed buffer.
    result->Retain();
    return result;
}

void DX10Shader::loadConstantBufferInfo(Quor::BinaryReader& reader)
{
    int constantBufferCount = reader.ReadInt32();
    // The parameter binding has room for MaxConstantBuffers per stage.
    if (constantBufferCount > MaxConstantBuffers)
        QUOR_THROW_IN(kLoadInfo, Quor::Exception, "Too many constant buffers (precompiled shader corrupt)");
    // The names and sizes are added in step, so index j means the same buffer in both lists and in
    // the ConstantBuffer of its variables.
    for (int j = 0; j < constantBufferCount; ++j) {
        Quor::Selector name = readName(reader);
        int size = reader.ReadInt32();
        // A constant buffer holds at most 4096 vectors of 16 bytes.
        if (size < 0 || size > MaxConstantBufferBytes)
            QUOR_THROW_IN(kLoadInfo, Quor::Exception, "Invalid constant buffer size (precompiled shader corrupt)");
        mConstantBufferNames.Add(name);
        mConstantBufferSizes.Add(size);
        int variableCount = reader.ReadInt32();
        for (int v = 0; v < variableCount; ++v) {
            VariableLocation location;
            location.ConstantBuffer = j;
            // The file stores offset, extent and name in this order, and the reads must follow it.
            // With a size of 64, offset 60 is accepted and 64 is refused; a buffer of size 0 can
            // hold no variable.
            location.Offset = reader.ReadInt32();
            location.Extent = reader.ReadInt32();
            Quor::Selector variable = readName(reader);
            // Values are written at the offset inside a CPU copy of the buffer's size.
            if (location.Offset < 0 || location.Offset >= size)
                QUOR_THROW_IN(kLoadInfo, Quor::Exception,
                              "Variable outside its constant buffer (precompiled shader corrupt)");
            mVariables.Add(variable, location);
        }
    }

    int resourceCount = reader.ReadInt32();
    for (int r = 0; r < resourceCount; ++r) {
        uint8_t type = reader.ReadUInt8();
        // A record of this type is just its type byte, so the loop goes on before the reads below,
        // which would eat into the next record.
        if (type == 2)
            continue;
        ResourceLocation location;
        location.BindPoint = reader.ReadInt32();
        location.BindCount = reader.ReadInt32();
        Quor::Selector name = readName(reader);
        if (type == 0) {
            // Sampler slots 0 to MaxSamplers - 1.
            if (location.BindPoint < 0 || location.BindPoint >= MaxSamplers)
                QUOR_THROW_IN(kLoadInfo, Quor::Exception,
                              "Sampler bind point out of range (precompiled shader corrupt)");
            mSamplers.Add(name, location);
        } else if (type == 1) {
            // Texture slots 0 to MaxTextureSlots - 1.
            if (location.BindPoint < 0 || location.BindCount < 0 ||
                location.BindCount > MaxTextureSlots - location.BindPoint)
                QUOR_THROW_IN(kLoadInfo, Quor::Exception,
                              "Texture bind point out of range (precompiled shader corrupt)");
            mTextures.Add(name, location);
        } else {
            QUOR_THROW_IN(kLoadInfo, Quor::Exception, "Unknown resource type (precompiled shader corrupt)");
        }
    }
}

// ---------------------------------------------------------------------------------
// Shader kinds

DX10VertexShader::DX10VertexShader() : mShader(nullptr) {}

DX10VertexShader::~DX10VertexShader()
{
    if (mShader)
        mShader->Release();
}

// Keeps the bytecode besides the native shader, since Direct3D 10 needs the vertex shader's input
// signature to create an input layout. The Retain supplies the reference that mBytecode takes
// over.
void DX10VertexShader::init(DX10Device* device, Quor::Buffer* bytecode)
{
    bytecode->Retain();
    mBytecode = bytecode;
    HRESULT hr = device->GetNativeDevice()->CreateVertexShader(
        bytecode->GetData(), static_cast<size_t>(bytecode->GetSizeInBytes()), &mShader);
    // Stricter than a FAILED test: success codes other than S_OK are refused too, as is a null
    // shader.
    if (hr != S_OK || !mShader)
        QUOR_THROW_IN("Rastel::DX10VertexShader::init", Quor::Exception, "Error while creating VertexShader");
}

// Assigning to a Managed releases its old buffer, so both buffers are retained first. With one
// reference each, the counts go to 2 and fall back to 1 as the two assignments run; without the
// extra reference the first assignment would free mine before it is handed over. Either side may
// be null.
void DX10VertexShader::SwapBytecode(DX10VertexShader& other)
{
    Quor::Buffer* mine = mBytecode.GetPointer();
    Quor::Buffer* theirs = other.mBytecode.GetPointer();
    if (mine)
        mine->Retain();
    if (theirs)
        theirs->Retain();
    mBytecode = theirs;
    other.mBytecode = mine;
}

DX10PixelShader::DX10PixelShader() : mShader(nullptr) {}

DX10PixelShader::~DX10PixelShader()
{
    if (mShader)
        mShader->Release();
}

// Only passes the bytecode to the native device and keeps no reference, unlike the vertex shader.
void DX10PixelShader::init(DX10Device* device, Quor::Buffer* bytecode)
{
    HRESULT hr = device->GetNativeDevice()->CreatePixelShader(
        bytecode->GetData(), static_cast<size_t>(bytecode->GetSizeInBytes()), &mShader);
    if (hr != S_OK || !mShader)
        QUOR_THROW_IN("Rastel::DX10PixelShader::init", Quor::Exception, "Error while creating PixelShader");
}

DX10GeometryShader::DX10GeometryShader() : mShader(nullptr) {}

DX10GeometryShader::~DX10GeometryShader()
{
    if (mShader)
        mShader->Release();
}

void DX10GeometryShader::init(DX10Device* device, Quor::Buffer* bytecode)
{
    HRESULT hr = device->GetNativeDevice()->CreateGeometryShader(
        bytecode->GetData(), static_cast<size_t>(bytecode->GetSizeInBytes()), &mShader);
    if (hr != S_OK || !mShader)
        QUOR_THROW_IN("Rastel::DX10GeometryShader::init", Quor::Exception, "Error while creating GeometryShader");
}

// Retains the layout but merely points at the entries, so they must stay valid until init has run.
DX10GeometryShaderWithStreamOutput::DX10GeometryShaderWithStreamOutput(Resource* outputLayout,
                                                                       const D3D10_SO_DECLARATION_ENTRY* entries,
                                                                       int entryCount, int outputStride)
    : mOutputLayout(Quor::retainedOrNull(outputLayout)), mEntries(entries), mEntryCount(entryCount),
      mOutputStride(outputStride)
{}

DX10GeometryShaderWithStreamOutput::~DX10GeometryShaderWithStreamOutput() {}

void DX10GeometryShaderWithStreamOutput::init(DX10Device* device, Quor::Buffer* bytecode)
{
    // Starts as a failure so that a negative count or stride skips the native call and ends in the
    // exception below. Cast to unsigned, a count of -1 would become 4294967295.
    HRESULT hr = E_INVALIDARG;
    if (mEntryCount >= 0 && mOutputStride >= 0)
        hr = device->GetNativeDevice()->CreateGeometryShaderWithStreamOutput(
            bytecode->GetData(), static_cast<size_t>(bytecode->GetSizeInBytes()), mEntries,
            static_cast<uint32_t>(mEntryCount), static_cast<uint32_t>(mOutputStride), &mShader);
    // The entries are borrowed and not needed once the native shader exists; clearing the pointer,
    // also on failure, keeps it from dangling.
    mEntries = nullptr;
    if (hr != S_OK || !mShader)
        QUOR_THROW_IN("Rastel::DX10GeometryShaderWithStreamOutput::init", Quor::Exception,
                      "Error while creating GeometryShaderWithStreamOutput");
}

} // namespace Rastel
