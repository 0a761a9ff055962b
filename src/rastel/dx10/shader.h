#pragma once
// Shaders read from program files: the native shader of one stage and the
// reflection the parameter binding needs (constant buffers with their variables,
// textures and samplers with their bind points), all keyed by interned names.

#include <cstdint>

#include "platform/d3d10/d3d10.h"
#include "quor/array.h"
#include "quor/binaryreader.h"
#include "quor/buffer.h"
#include "quor/hashmap.h"
#include "quor/selector.h"
#include "rastel/shader.h"

namespace Rastel {

class DX10Device;

class DX10Shader : public Shader {
public:
    // Room of the parameter binding per stage; a shader record that needs more is
    // refused when read.
    static const int MaxConstantBuffers = NativeGL::D3D10_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
    static const int MaxSamplers = NativeGL::D3D10_COMMONSHADER_SAMPLER_SLOT_COUNT;
    static const int MaxTextureSlots = NativeGL::D3D10_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT;
    static const int MaxConstantBufferBytes = 16 * NativeGL::D3D10_REQ_CONSTANT_BUFFER_ELEMENT_COUNT;

    struct VariableLocation {
        int ConstantBuffer; // index into the constant-buffer lists (= native slot)
        int Offset;         // bytes from the start of the constant buffer
        int Extent;         // stored with the variable, not interpreted
    };
    struct ResourceLocation {
        int BindPoint; // first native slot
        int BindCount; // consecutive slots
    };
    typedef Quor::HashMap<Quor::Selector, VariableLocation> VariableMap;
    typedef Quor::HashMap<Quor::Selector, ResourceLocation> ResourceMap;

    DX10Shader();
    ~DX10Shader() override;

    // Reads one shader record from the reader's current position: the bytecode
    // (loadShaderBytecode), the native shader (init), the reflection
    // (loadConstantBufferInfo).
    void Load(DX10Device* device, Quor::BinaryReader& reader);

    // Creates the native shader of this kind from the bytecode.
    virtual void init(DX10Device* device, Quor::Buffer* bytecode) = 0;
    virtual NativeGL::IUnknown* GetNativeShader() = 0;

    // Constant buffers in file order: their names and sizes in bytes.
    const Quor::Array<Quor::Selector>& GetConstantBufferNames() const { return mConstantBufferNames; }
    const Quor::Array<int>& GetConstantBufferSizes() const { return mConstantBufferSizes; }
    int GetConstantBufferCount() const { return mConstantBufferNames.Count(); }
    // The index of the constant buffer of that name, or -1.
    int FindConstantBuffer(Quor::Selector name) const;

    const VariableMap& GetVariables() const { return mVariables; }
    const ResourceMap& GetTextures() const { return mTextures; }
    const ResourceMap& GetSamplers() const { return mSamplers; }
    bool FindVariable(Quor::Selector name, VariableLocation& location) const
    {
        return mVariables.TryGet(name, location);
    }
    bool FindTexture(Quor::Selector name, ResourceLocation& location) const { return mTextures.TryGet(name, location); }
    bool FindSampler(Quor::Selector name, ResourceLocation& location) const { return mSamplers.TryGet(name, location); }

    // The name of the program the shader belongs to, for messages ("" when unnamed).
    const Quor::String& GetProgramName() const { return mProgramName; }
    void SetProgramName(const Quor::String& name) { mProgramName = name; }

protected:
    // Checks the record's magic and reads its bytecode into a new buffer.
    Quor::Buffer* loadShaderBytecode(Quor::BinaryReader& reader);
    void loadConstantBufferInfo(Quor::BinaryReader& reader);

    Quor::Array<Quor::Selector> mConstantBufferNames;
    Quor::Array<int> mConstantBufferSizes;
    VariableMap mVariables;
    ResourceMap mTextures;
    ResourceMap mSamplers;
    Quor::String mProgramName;
};

class DX10VertexShader : public DX10Shader {
public:
    DX10VertexShader();
    ~DX10VertexShader() override;

    ShaderType GetShaderType() override { return ShaderTypeVertex; }
    // Keeps the bytecode (input layouts are matched against it).
    void init(DX10Device* device, Quor::Buffer* bytecode) override;
    NativeGL::ID3D10VertexShader* GetNativeShader() override { return mShader; }
    Quor::Buffer* GetBytecode() const { return mBytecode.GetPointer(); }
    // Exchanges the kept bytecode with another vertex shader's (code reload).
    void SwapBytecode(DX10VertexShader& other);

private:
    NativeGL::ID3D10VertexShader* mShader;
    Quor::Managed<Quor::Buffer> mBytecode;
};

class DX10PixelShader : public DX10Shader {
public:
    DX10PixelShader();
    ~DX10PixelShader() override;

    ShaderType GetShaderType() override { return ShaderTypePixel; }
    void init(DX10Device* device, Quor::Buffer* bytecode) override;
    NativeGL::ID3D10PixelShader* GetNativeShader() override { return mShader; }

private:
    NativeGL::ID3D10PixelShader* mShader;
};

class DX10GeometryShader : public DX10Shader {
public:
    DX10GeometryShader();
    ~DX10GeometryShader() override;

    ShaderType GetShaderType() override { return ShaderTypeGeometry; }
    void init(DX10Device* device, Quor::Buffer* bytecode) override;
    NativeGL::ID3D10GeometryShader* GetNativeShader() override { return mShader; }

protected:
    NativeGL::ID3D10GeometryShader* mShader;
};

// A geometry shader whose output vertices are captured into stream-output
// buffers as the output layout declares them, outputStride bytes per vertex.
class DX10GeometryShaderWithStreamOutput : public DX10GeometryShader {
public:
    // outputLayout is the output layout (retained) whose entries, entryCount of
    // them, declare what is captured; the entries are only read by init.
    DX10GeometryShaderWithStreamOutput(Resource* outputLayout, const NativeGL::D3D10_SO_DECLARATION_ENTRY* entries,
                                       int entryCount, int outputStride);
    ~DX10GeometryShaderWithStreamOutput() override;

    void init(DX10Device* device, Quor::Buffer* bytecode) override;
    OutputLayout* GetOutputLayout() const;
    int GetOutputStride() const { return mOutputStride; }

private:
    Quor::Managed<Resource> mOutputLayout;
    const NativeGL::D3D10_SO_DECLARATION_ENTRY* mEntries;
    int mEntryCount;
    int mOutputStride;
};

} // namespace Rastel
