/*
 * Collects the parameters of one shader stage on the CPU side and hands them to the native device
 * in one go. The constructor makes parameter blocks from the shader's variable table, and Set and
 * EditSampler look names up in the shader and change only arrays kept here. Nothing reaches the
 * stage until Apply, which uploads, creates and binds; Unbind clears the stage's slots again but
 * keeps the arrays, so a later Apply can bind the same parameters. With a null shader, Set,
 * EditSampler, Apply and Unbind do nothing.
 */
#include "rastel/dx10/parametermanager.h"

#include <cfloat>

#include "quor/exception.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/view.h"

using namespace NativeGL;

namespace Rastel {

namespace {

// Slots handed to the native device to empty a stage.
ID3D10Buffer* const kNoBuffers[DX10ShaderParameterManager::ConstantBufferSlots] = {};
ID3D10SamplerState* const kNoSamplers[DX10ShaderParameterManager::SamplerSlots] = {};
ID3D10ShaderResourceView* const kNoViews[DX10ShaderParameterManager::TextureSlots] = {};

} // namespace

// The struct starts uninitialised, so each field is written here. MaxAnisotropy, ComparisonFunc
// and BorderColor have no effect with this filter and wrap addressing; they count once a caller of
// EditSampler picks an anisotropic or comparison filter or border addressing.
D3D10_SAMPLER_DESC DX10ShaderParameterManager::DefaultSamplerDesc()
{
    D3D10_SAMPLER_DESC d;
    d.Filter = D3D10_FILTER_MIN_MAG_MIP_LINEAR;
    d.AddressU = D3D10_TEXTURE_ADDRESS_WRAP;
    d.AddressV = D3D10_TEXTURE_ADDRESS_WRAP;
    d.AddressW = D3D10_TEXTURE_ADDRESS_WRAP;
    d.MipLODBias = 0.0f;
    d.MaxAnisotropy = 1;
    d.ComparisonFunc = D3D10_COMPARISON_ALWAYS;
    for (float& c : d.BorderColor)
        c = 0.0f;
    d.MinLOD = 0.0f;
    d.MaxLOD = FLT_MAX;
    return d;
}

DX10ShaderParameterManager::DX10ShaderParameterManager(DX10Device* device, DX10Shader* shader)
    : mDevice(device), mNative(device->GetNativeDevice()), mShader(shader)
{
    // The raw pointer arrays have no initial value of their own, and the destructor, Set and Apply
    // test them for null, so they are cleared even when there is no shader.
    for (int i = 0; i < BlockSlots; ++i)
        mBlocks[i] = nullptr;
    for (int i = 0; i < ConstantBufferSlots; ++i)
        mConstantBuffers[i] = nullptr;
    for (int i = 0; i < TextureSlots; ++i)
        mViews[i] = nullptr;
    const D3D10_SAMPLER_DESC defaults = DefaultSamplerDesc();
    for (int i = 0; i < SamplerSlots; ++i) {
        mSamplerDescs[i] = defaults;
        mSamplerStates[i] = nullptr;
        mSamplerChanged[i] = false;
    }
    if (!shader)
        return;

    // One block per constant buffer that holds a variable.
    const DX10Shader::VariableMap& variables = shader->GetVariables();
    for (int it = variables.Begin(); it != variables.End(); it = variables.Next(it)) {
        const int index = variables.GetValue(it).ConstantBuffer;
        if (index < 0 || index >= BlockSlots || index >= shader->GetConstantBufferCount())
            continue;
        // Variables of the same buffer share one block, made when the first of them is met. With
        // variables in buffers 0, 0 and 2, blocks 0 and 2 are made and mBlocks[1] stays null,
        // which Apply binds as an empty slot.
        if (!mOwnedBlocks[index]) {
            mOwnedBlocks[index] = new DX10ParameterBlock(device, shader, index);
            mBlocks[index] = mOwnedBlocks[index].GetPointer();
        }
    }
}

// Gives back the view and sampler state references held here. Blocks made by the constructor go
// with mOwnedBlocks; mBlocks and mConstantBuffers only borrow their pointers and must not be
// released.
DX10ShaderParameterManager::~DX10ShaderParameterManager()
{
    for (int i = 0; i < TextureSlots; ++i)
        if (mViews[i])
            mViews[i]->Release();
    for (int i = 0; i < SamplerSlots; ++i) {
        if (mSamplerStates[i])
            mSamplerStates[i]->Release();
    }
}

DX10ParameterBlock* DX10ShaderParameterManager::GetBlock(int index) const
{
    if (index < 0 || index >= BlockSlots)
        return nullptr;
    return mBlocks[index];
}

// The block must be a DX10ParameterBlock, as the cast is unchecked, and must outlive its use by
// Apply. Null is accepted and empties the buffer slot at the next Apply. The block made by the
// constructor stays in mOwnedBlocks, so pointers to it remain valid after the replacement.
void DX10ShaderParameterManager::SetBlock(int index, ParameterBlock* block)
{
    if (index < 0 || index >= BlockSlots)
        return;
    mBlocks[index] = static_cast<DX10ParameterBlock*>(block);
}

// Fills consecutive slots from the texture's bind point. For BindPoint 3, BindCount 4 and count 2,
// slots 3 and 4 are written while 5 and 6 keep their views. A null views array empties the count
// slots.
void DX10ShaderParameterManager::Set(Quor::Selector name, int count, ShaderResourceView* const* views)
{
    if (!mShader)
        return;
    DX10Shader::ResourceLocation location;
    if (!mShader->FindTexture(name, location))
        return;
    // Raised before any slot changes; a larger count would run into slots that belong to other
    // textures.
    if (count > location.BindCount)
        QUOR_THROW(Quor::Exception, "Set(): too many resources for target variable");
    for (int i = 0; i < count; ++i) {
        const int slot = location.BindPoint + i;
        if (slot < 0 || slot >= TextureSlots)
            continue;
        ID3D10ShaderResourceView* view =
            views && views[i] ? static_cast<DX10ShaderResourceView*>(views[i])->GetNativeView() : nullptr;
        // The new reference is taken before the old one is dropped: when the same view is set
        // again, releasing first could destroy it.
        if (view)
            view->AddRef();
        if (mViews[slot])
            mViews[slot]->Release();
        mViews[slot] = view;
    }
}

D3D10_SAMPLER_DESC* DX10ShaderParameterManager::EditSampler(Quor::Selector name)
{
    if (!mShader)
        return nullptr;
    DX10Shader::ResourceLocation location;
    if (!mShader->FindSampler(name, location))
        return nullptr;
    if (location.BindPoint < 0 || location.BindPoint >= SamplerSlots)
        return nullptr;
    // The flag is raised before the caller has written anything, so the edit must be finished
    // before the next Apply. That Apply clears the flag, and a later edit needs a new call;
    // writing through an old pointer would go unnoticed.
    mSamplerChanged[location.BindPoint] = true;
    return &mSamplerDescs[location.BindPoint];
}

void DX10ShaderParameterManager::Apply()
{
    if (!mShader)
        return;

    const int bufferCount = mShader->GetConstantBufferCount();
    for (int i = 0; i < bufferCount && i < ConstantBufferSlots; ++i) {
        DX10ParameterBlock* block = mBlocks[i];
        if (block) {
            // The CPU copy has to reach the native buffer before the draw reads it, so the upload
            // comes ahead of the binding below.
            block->Upload();
            mConstantBuffers[i] = block->GetNativeBuffer();
        } else {
            mConstantBuffers[i] = nullptr;
        }
    }

    const DX10Shader::ResourceMap& samplers = mShader->GetSamplers();
    for (int it = samplers.Begin(); it != samplers.End(); it = samplers.Next(it)) {
        const int slot = samplers.GetValue(it).BindPoint;
        if (slot < 0 || slot >= SamplerSlots)
            continue;
        // The first Apply finds no state and creates one, even from untouched defaults; later ones
        // reuse it until EditSampler marks the slot.
        if (mSamplerChanged[slot] || !mSamplerStates[slot]) {
            ID3D10SamplerState* state = nullptr;
            // On failure the old state and the changed flag are still in place, so the next Apply
            // tries again.
            if (mNative->CreateSamplerState(&mSamplerDescs[slot], &state) != S_OK)
                QUOR_THROW(Quor::Exception, "Failed to create sampler state");
            if (mSamplerStates[slot])
                mSamplerStates[slot]->Release();
            mSamplerStates[slot] = state;
            mSamplerChanged[slot] = false;
        }
    }

    // The shader type selects both the native entry points and the cast. Whole arrays are bound
    // from slot 0, so slots this shader does not use are set to null and nothing from an earlier
    // draw stays in them.
    switch (mShader->GetShaderType()) {
    case ShaderTypeVertex:
        mNative->VSSetShader(static_cast<DX10VertexShader*>(mShader)->GetNativeShader());
        mNative->VSSetConstantBuffers(0, ConstantBufferSlots, mConstantBuffers);
        mNative->VSSetSamplers(0, SamplerSlots, mSamplerStates);
        mNative->VSSetShaderResources(0, TextureSlots, mViews);
        break;
    case ShaderTypeGeometry:
        mNative->GSSetShader(static_cast<DX10GeometryShader*>(mShader)->GetNativeShader());
        mNative->GSSetConstantBuffers(0, ConstantBufferSlots, mConstantBuffers);
        mNative->GSSetSamplers(0, SamplerSlots, mSamplerStates);
        mNative->GSSetShaderResources(0, TextureSlots, mViews);
        break;
    case ShaderTypePixel:
        mNative->PSSetShader(static_cast<DX10PixelShader*>(mShader)->GetNativeShader());
        mNative->PSSetConstantBuffers(0, ConstantBufferSlots, mConstantBuffers);
        mNative->PSSetSamplers(0, SamplerSlots, mSamplerStates);
        mNative->PSSetShaderResources(0, TextureSlots, mViews);
        break;
    }
}

// Leaves the native shader itself set. Clearing the resource slots matters when a texture read by
// this draw is next used as a render target, since it cannot be bound for both.
void DX10ShaderParameterManager::Unbind()
{
    if (!mShader)
        return;
    switch (mShader->GetShaderType()) {
    case ShaderTypeVertex:
        mNative->VSSetConstantBuffers(0, ConstantBufferSlots, kNoBuffers);
        mNative->VSSetSamplers(0, SamplerSlots, kNoSamplers);
        mNative->VSSetShaderResources(0, TextureSlots, kNoViews);
        break;
    case ShaderTypeGeometry:
        mNative->GSSetConstantBuffers(0, ConstantBufferSlots, kNoBuffers);
        mNative->GSSetSamplers(0, SamplerSlots, kNoSamplers);
        mNative->GSSetShaderResources(0, TextureSlots, kNoViews);
        break;
    case ShaderTypePixel:
        mNative->PSSetConstantBuffers(0, ConstantBufferSlots, kNoBuffers);
        mNative->PSSetSamplers(0, SamplerSlots, kNoSamplers);
        mNative->PSSetShaderResources(0, TextureSlots, kNoViews);
        break;
    }
}

} // namespace Rastel
