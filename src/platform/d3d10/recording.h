// The recording backend of the native graphics interface, for unit tests of the
// layers above it. Its objects behave like the real ones as far as bookkeeping goes
// (reference counts, descriptions reported back by GetDesc, buffer contents) but draw
// nothing. Every call is recorded in order with its arguments; calls are counted by
// kind; the next call of a kind, or the next creating call of any kind, can be made
// to fail.
//
// Objects are named in the records by creation number: "#1", "#2", ... in the order
// the recorder saw them created (null is "null").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d10/d3d10.h"

namespace NativeGL {

enum class CallKind : int {
    // Start-up and presentation
    CreateDXGIFactory,
    EnumAdapters,
    CreateDeviceAndSwapChain,
    GetBuffer,
    Present,
    // Creating calls on the device
    CreateBuffer,
    CreateTexture1D,
    CreateTexture2D,
    CreateTexture3D,
    CreateShaderResourceView,
    CreateRenderTargetView,
    CreateDepthStencilView,
    CheckMultisampleQualityLevels,
    CreateVertexShader,
    CreateGeometryShader,
    CreateGeometryShaderWithStreamOutput,
    CreatePixelShader,
    CreateInputLayout,
    CreateBlendState,
    CreateDepthStencilState,
    CreateRasterizerState,
    CreateSamplerState,
    // Data
    UpdateSubresource,
    CopyResource,
    ClearRenderTargetView,
    ClearDepthStencilView,
    ClearRenderTargetViewRect,
    ClearDepthStencilViewRect,
    // Binding
    VSSetShader,
    GSSetShader,
    PSSetShader,
    VSSetConstantBuffers,
    GSSetConstantBuffers,
    PSSetConstantBuffers,
    VSSetSamplers,
    GSSetSamplers,
    PSSetSamplers,
    VSSetShaderResources,
    GSSetShaderResources,
    PSSetShaderResources,
    IASetInputLayout,
    IASetPrimitiveTopology,
    IASetVertexBuffers,
    IASetIndexBuffer,
    SOSetTargets,
    RSSetState,
    RSSetViewports,
    RSSetScissorRects,
    OMSetRenderTargets,
    OMSetBlendState,
    OMSetDepthStencilState,
    // Drawing
    Draw,
    DrawInstanced,
    DrawIndexed,
    DrawIndexedInstanced,
    Flush,
    Count_
};

// The kind's name as it appears in the records ("CreateBlendState").
const char* CallKindName(CallKind kind);
// True for the kinds that create an object or answer a query that can fail.
bool IsCreatingCall(CallKind kind);

struct RecordedCall {
    CallKind kind;
    // The call as text: name and arguments, e.g. "Draw(3, 0)" or
    // "CreateBuffer(ByteWidth=64 Usage=0 BindFlags=0x1 CPUAccess=0x0 Misc=0x0 data=yes) -> #4".
    std::string text;
    // The objects passed in, in argument order (nulls included for slot arrays).
    std::vector<const void*> objects;
    // The numeric arguments in order (counts, slots, strides, offsets, enum values).
    std::vector<int64_t> values;
    // The object a creating call made, or null.
    const void* created = nullptr;
    // The result a call returned (S_OK for calls without a result).
    HRESULT result = S_OK;
};

class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The next call of this kind fails (returns E_FAIL, or for GetBuffer
    // DXGI_ERROR_INVALID_CALL); calls of other kinds are unaffected. Cumulative:
    // failNext twice fails the next two calls of that kind.
    void failNext(CallKind kind);
    // The next creating call of any kind fails.
    void failNextCreate();
    // No call fails from now on.
    void clearFailures();

    const std::vector<RecordedCall>& calls() const;
    size_t count(CallKind kind) const;
    size_t total() const { return calls().size(); }
    std::vector<RecordedCall> callsOf(CallKind kind) const;
    // The last call of that kind, or null.
    const RecordedCall* last(CallKind kind) const;
    // Forgets recorded calls and counts (objects keep their numbers).
    void clear();
    // All recorded calls as text, one per line.
    std::string dump() const;
    // The name of an object in the records ("#3", "null", "?" for unknown).
    std::string name(const void* object) const;
    // Objects created through this recorder and not yet destroyed.
    size_t liveObjects() const;

    // The recording objects' shared state; they keep it alive, so objects may outlive
    // their recorder (they then record into nothing anyone reads).
    struct Impl;
    const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

// While a recorder is set, CreateDXGIFactory and D3D10CreateDeviceAndSwapChain create
// recording objects reporting to it; null returns to OpenGL.
void UseRecordingBackend(Recorder* recorder);
Recorder* GetRecordingBackend();

// Creates a recording device and swap chain directly (desc may be null: 1280x720).
HRESULT CreateRecordingDeviceAndSwapChain(Recorder& recorder, const DXGI_SWAP_CHAIN_DESC* desc,
                                          IDXGISwapChain** swapChain, ID3D10Device** device);

} // namespace NativeGL
