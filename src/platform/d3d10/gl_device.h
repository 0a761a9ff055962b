// The OpenGL device: creating calls (gl_device.cpp), bindings and draws (gl_draw.cpp).
#pragma once

#include <functional>
#include <memory>

#include "platform/d3d10/gl_internal.h"

namespace NativeGL {

class GLDevice final : public RefCounted<ID3D10Device> {
public:
    explicit GLDevice(ContextPtr context) : ctx(std::move(context)) {}
    ~GLDevice() override;

    HRESULT CreateBuffer(const D3D10_BUFFER_DESC* desc, const D3D10_SUBRESOURCE_DATA* initialData,
                         ID3D10Buffer** buffer) override;
    HRESULT CreateTexture1D(const D3D10_TEXTURE1D_DESC* desc, const D3D10_SUBRESOURCE_DATA* initialData,
                            ID3D10Texture1D** texture) override;
    HRESULT CreateTexture2D(const D3D10_TEXTURE2D_DESC* desc, const D3D10_SUBRESOURCE_DATA* initialData,
                            ID3D10Texture2D** texture) override;
    HRESULT CreateTexture3D(const D3D10_TEXTURE3D_DESC* desc, const D3D10_SUBRESOURCE_DATA* initialData,
                            ID3D10Texture3D** texture) override;
    HRESULT CreateShaderResourceView(ID3D10Resource* resource, const D3D10_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D10ShaderResourceView** view) override;
    HRESULT CreateRenderTargetView(ID3D10Resource* resource, const D3D10_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D10RenderTargetView** view) override;
    HRESULT CreateDepthStencilView(ID3D10Resource* resource, const D3D10_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D10DepthStencilView** view) override;
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t sampleCount,
                                          uint32_t* numQualityLevels) override;
    HRESULT CreateVertexShader(const void* bytecode, size_t length, ID3D10VertexShader** shader) override;
    HRESULT CreateGeometryShader(const void* bytecode, size_t length, ID3D10GeometryShader** shader) override;
    HRESULT CreateGeometryShaderWithStreamOutput(const void* bytecode, size_t length,
                                                 const D3D10_SO_DECLARATION_ENTRY* entries, uint32_t numEntries,
                                                 uint32_t outputStreamStride, ID3D10GeometryShader** shader) override;
    HRESULT CreatePixelShader(const void* bytecode, size_t length, ID3D10PixelShader** shader) override;
    HRESULT CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* elements, uint32_t numElements,
                              const void* vertexShaderBytecode, size_t length, ID3D10InputLayout** layout) override;
    HRESULT CreateBlendState(const D3D10_BLEND_DESC* desc, ID3D10BlendState** state) override;
    HRESULT CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* desc, ID3D10DepthStencilState** state) override;
    HRESULT CreateRasterizerState(const D3D10_RASTERIZER_DESC* desc, ID3D10RasterizerState** state) override;
    HRESULT CreateSamplerState(const D3D10_SAMPLER_DESC* desc, ID3D10SamplerState** state) override;

    void UpdateSubresource(ID3D10Resource* resource, uint32_t subresource, const D3D10_BOX* box, const void* srcData,
                           uint32_t rowPitch, uint32_t depthPitch) override;
    void CopyResource(ID3D10Resource* destination, ID3D10Resource* source) override;
    void ClearRenderTargetView(ID3D10RenderTargetView* view, const float color[4]) override;
    void ClearDepthStencilView(ID3D10DepthStencilView* view, uint32_t clearFlags, float depth,
                               uint8_t stencil) override;
    void ClearRenderTargetViewRect(ID3D10RenderTargetView* view, const float color[4],
                                   const D3D10_RECT& rect) override;
    void ClearDepthStencilViewRect(ID3D10DepthStencilView* view, uint32_t clearFlags, float depth, uint8_t stencil,
                                   const D3D10_RECT& rect) override;

    void VSSetShader(ID3D10VertexShader* shader) override;
    void GSSetShader(ID3D10GeometryShader* shader) override;
    void PSSetShader(ID3D10PixelShader* shader) override;
    void VSSetConstantBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers) override;
    void GSSetConstantBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers) override;
    void PSSetConstantBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers) override;
    void VSSetSamplers(uint32_t startSlot, uint32_t count, ID3D10SamplerState* const* samplers) override;
    void GSSetSamplers(uint32_t startSlot, uint32_t count, ID3D10SamplerState* const* samplers) override;
    void PSSetSamplers(uint32_t startSlot, uint32_t count, ID3D10SamplerState* const* samplers) override;
    void VSSetShaderResources(uint32_t startSlot, uint32_t count, ID3D10ShaderResourceView* const* views) override;
    void GSSetShaderResources(uint32_t startSlot, uint32_t count, ID3D10ShaderResourceView* const* views) override;
    void PSSetShaderResources(uint32_t startSlot, uint32_t count, ID3D10ShaderResourceView* const* views) override;
    void IASetInputLayout(ID3D10InputLayout* layout) override;
    void IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY topology) override;
    void IASetVertexBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers, const uint32_t* strides,
                            const uint32_t* offsets) override;
    void IASetIndexBuffer(ID3D10Buffer* buffer, DXGI_FORMAT format, uint32_t offset) override;
    void SOSetTargets(uint32_t count, ID3D10Buffer* const* buffers, const uint32_t* offsets) override;
    void RSSetState(ID3D10RasterizerState* state) override;
    void RSSetViewports(uint32_t count, const D3D10_VIEWPORT* viewports) override;
    void RSSetScissorRects(uint32_t count, const D3D10_RECT* rects) override;
    void OMSetRenderTargets(uint32_t count, ID3D10RenderTargetView* const* views,
                            ID3D10DepthStencilView* depthStencil) override;
    void OMSetBlendState(ID3D10BlendState* state, const float blendFactor[4], uint32_t sampleMask) override;
    void OMSetDepthStencilState(ID3D10DepthStencilState* state, uint32_t stencilRef) override;
    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance) override;
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                              int32_t baseVertex, uint32_t startInstance) override;
    void Flush() override;

    ContextPtr ctx;
    uint32_t creationFlags = 0;

private:
    template <class I> HRESULT createShader(const void* bytecode, size_t length, ShaderStage stage,
                                            const D3D10_SO_DECLARATION_ENTRY* entries, uint32_t numEntries,
                                            uint32_t stride, I** out);
    void setShader(StageIndex stage, GLShaderData* shader, IUnknown* object);
    void setConstantBuffers(StageIndex stage, uint32_t start, uint32_t count, ID3D10Buffer* const* buffers);
    void setSamplers(StageIndex stage, uint32_t start, uint32_t count, ID3D10SamplerState* const* samplers);
    void setShaderResources(StageIndex stage, uint32_t start, uint32_t count, ID3D10ShaderResourceView* const* views);

    bool prepareDraw(bool indexed);
    void applyFramebuffer();
    void takePendingClears(std::vector<std::pair<PendingClear, GLint>>& into);
    void applyRenderState();
    void applyTextures();
    void applyVertexInput(bool indexed);
    // The primitives a streaming draw with this geometry shader records.
    GLenum feedbackModeFor(const GLShaderData* gs) const;
    bool beginStreamOutput();
    void endStreamOutput();
    void finishDraw(bool streaming);
    void clearColor(ID3D10RenderTargetView* view, const float color[4], const D3D10_RECT* rect);
    void clearDepthStencil(ID3D10DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil,
                           const D3D10_RECT* rect);
    GLenum drawMode() const;

public:
    // What is bound: everything a draw reads. Binding calls only change it; a draw
    // brings GL up to date from it.
    struct Stage {
        Ref<IUnknown> shaderObject;
        GLShaderData* shader = nullptr;
        Ref<ID3D10Buffer> constantBuffers[kConstantBufferSlots];
        Ref<ID3D10SamplerState> samplers[kSamplerSlots];
        Ref<ID3D10ShaderResourceView> resources[kResourceSlots];
    };
    struct VertexBuffer {
        Ref<ID3D10Buffer> buffer;
        uint32_t stride = 0, offset = 0;
    };
    struct StreamTarget {
        Ref<ID3D10Buffer> buffer;
        uint32_t offset = 0;
    };
    struct Bindings {
        Stage stages[3];
        Ref<GLInputLayout> inputLayout;
        D3D10_PRIMITIVE_TOPOLOGY topology = D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED;
        VertexBuffer vertexBuffers[kVertexBufferSlots];
        Ref<ID3D10Buffer> indexBuffer;
        DXGI_FORMAT indexFormat = DXGI_FORMAT_R16_UINT;
        uint32_t indexOffset = 0;
        StreamTarget streamTargets[kStreamOutputSlots];
        Ref<ID3D10RenderTargetView> renderTargets[kRenderTargetSlots];
        Ref<ID3D10DepthStencilView> depthStencil;
        GLuint framebuffer = 0; // for the bound views; 0 = nothing bound
        bool hasAttachments = false;
        bool surfaceBound = false;           // the back buffer alone, in the window's framebuffer
        bool drawsBackBufferTexture = false; // the back-buffer texture among other targets
        Ref<GLBlendState> blendState;
        float blendFactor[4] = {0, 0, 0, 0};
        uint32_t sampleMask = 0xFFFFFFFFu;
        Ref<GLDepthStencilState> depthStencilState;
        uint32_t stencilRef = 0;
        Ref<GLRasterizerState> rasterizerState;
        ViewportGL viewports[kViewportSlots]; // as given (top-left origin)
        ScissorGL scissors[kViewportSlots];
    };
    enum class DrawKind { Plain, Instanced, Indexed, IndexedInstanced };
    struct DrawArgs {
        DrawKind kind = DrawKind::Plain;
        uint32_t count = 0, instances = 0, start = 0, startInstance = 0;
        int32_t baseVertex = 0;
    };

    // Warm-up batches (gl_warmup.cpp): while one is open, the data and drawing calls
    // are queued with what was bound at each draw instead of being carried out.
    bool beginBatch();
    bool batching() const { return batch_ != nullptr; }
    // Carries out what is queued, in order, on this device's context; the batch stays open.
    void drainBatch();
    // Closes the batch: the queued draws are first made on worker contexts of their own,
    // at most threads at a time, then everything queued is carried out here.
    void runBatch(int threads, const std::function<void(int done, int total)>& progress, WarmUpBatchStats* stats);
    // The queued draw made on this device with copies of the objects it reads (for a
    // worker context: nothing it writes is shared), at the smallest size that still
    // has the driver compile for it.
    struct Copies;
    // False when a copy could not be made.
    bool drawCopy(const Bindings& b, const DrawArgs& args, Copies& copies);

    // One queued call: a draw with what was bound for it, or any other call.
    struct Command {
        std::unique_ptr<Bindings> bindings; // draws
        DrawArgs args;
        std::function<void()> call; // the rest
    };
    struct Batch {
        std::vector<Command> commands;
    };

private:
    void draw(const DrawArgs& args);
    void carryOut(std::vector<Command>& commands);
    // Makes these draws first, each at one pixel of the window's framebuffer (its
    // picture kept), so the driver compiles for the window's format.
    void drawIntoSurfaceEarly(const std::vector<const Command*>& draws, const std::vector<int>& which);
    void queueDraw(const DrawArgs& args);
    void applyConstantBuffers();
    void applyViewports();

    Bindings bound_;
    // The transform feedback session over the current targets: begun at the first
    // streaming draw, paused between draws, ended when the targets or the program change.
    bool feedbackActive_ = false;
    GLShaderData* feedbackShader_ = nullptr;
    // The session's primitives and their vertices.
    GLenum feedbackMode_ = GL_POINTS;
    uint32_t feedbackVertices_ = 1;
    GLuint feedbackQuery_ = 0;
    uint64_t feedbackBase_[kStreamOutputSlots] = {};
    std::unique_ptr<Batch> batch_;
};

} // namespace NativeGL
