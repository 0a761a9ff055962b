#pragma once
// The parameters of one shader stage of one draw call: its parameter blocks (one per
// constant buffer with variables, created here), texture slots and sampler
// descriptions, bound on the native stage before each draw and unbound after it.

#include <cstdint>

#include "platform/d3d10/d3d10.h"
#include "quor/object.h"
#include "quor/selector.h"
#include "quor/vector.h"
#include "rastel/dx10/parameterblock.h"
#include "rastel/dx10/shader.h"
#include "rastel/view.h"

namespace Rastel {

class DX10Device;

class DX10ShaderParameterManager {
public:
    static const int BlockSlots = 15;
    static const int ConstantBufferSlots = DX10Shader::MaxConstantBuffers; // bound per stage
    static const int SamplerSlots = DX10Shader::MaxSamplers;
    static const int TextureSlots = DX10Shader::MaxTextureSlots;

    // shader may be null (a stage the program does not have); it is not retained:
    // the draw call holds the program.
    DX10ShaderParameterManager(DX10Device* device, DX10Shader* shader);
    ~DX10ShaderParameterManager();
    DX10ShaderParameterManager(const DX10ShaderParameterManager&) = delete;
    DX10ShaderParameterManager& operator=(const DX10ShaderParameterManager&) = delete;

    DX10Shader* GetShader() const { return mShader; }
    bool HasShader() const { return mShader != nullptr; }

    // The block of a constant-buffer index, null when none.
    DX10ParameterBlock* GetBlock(int index) const;
    // Replaces the block of a constant-buffer index (not retained).
    void SetBlock(int index, ParameterBlock* block);

    // Binds the views to the slots of the named texture; a stage without the
    // texture is left alone. A null view empties its slot.
    void Set(Quor::Selector name, int count, ShaderResourceView* const* views);

    // The description of the named sampler's first slot, marked changed, or null
    // when the stage has no such sampler.
    NativeGL::D3D10_SAMPLER_DESC* EditSampler(Quor::Selector name);

    // Uploads changed blocks, re-creates changed sampler states and binds the
    // stage's shader, constant buffers, samplers and shader resources.
    void Apply();
    // Empties the stage's constant-buffer, sampler and shader-resource slots.
    void Unbind();

    const NativeGL::D3D10_SAMPLER_DESC& GetSamplerDesc(int slot) const { return mSamplerDescs[slot]; }
    NativeGL::ID3D10SamplerState* GetSamplerState(int slot) const { return mSamplerStates[slot]; }
    NativeGL::ID3D10ShaderResourceView* GetTextureSlot(int slot) const { return mViews[slot]; }

    // The description every sampler starts with.
    static NativeGL::D3D10_SAMPLER_DESC DefaultSamplerDesc();

private:
    DX10Device* mDevice;
    NativeGL::ID3D10Device* mNative;
    DX10Shader* mShader;
    DX10ParameterBlock* mBlocks[BlockSlots];
    Quor::Managed<DX10ParameterBlock> mOwnedBlocks[BlockSlots];
    NativeGL::ID3D10Buffer* mConstantBuffers[ConstantBufferSlots];
    NativeGL::ID3D10ShaderResourceView* mViews[TextureSlots]; // one native reference each
    NativeGL::D3D10_SAMPLER_DESC mSamplerDescs[SamplerSlots];
    NativeGL::ID3D10SamplerState* mSamplerStates[SamplerSlots];
    bool mSamplerChanged[SamplerSlots];
};

} // namespace Rastel
