// Warm-up batches: the driver's shader compiles at first draw spread over worker
// contexts in threads of their own.
//
// A software driver compiles its code for each program and state combination at the
// first draw with it, on the thread that draws, one draw after the other. While a
// batch is open the device queues its data and drawing calls, each draw with a copy of
// what was bound for it. Closing the batch carries the queue out on the device's own
// context while worker threads make the distinct queued draws, from the last one
// backwards, on contexts of their own: each with its own copies of the objects the
// draw reads (programs, layouts, states, buffers filled with zeros, textures of the
// same description) and writing only into copies, at a one-pixel viewport with the
// fewest vertices that make a primitive; so nothing the device owns is touched by
// another thread, and the workers run on any driver with headless contexts. When the
// device's context reaches a draw a worker has made, the driver finds the code in its
// shader cache (Mesa keys it by the program and the state, not by the context).
// Without a cache, or when no worker context can be made, the device compiles as it
// would have without the batch: the pictures are the same either way.
#include <EGL/egl.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/d3d10/gl_device.h"

namespace NativeGL {

// ---------------------------------------------------------------------------------
// Queueing and carrying out

bool GLDevice::beginBatch()
{
    if (batch_ || ctx->batchingDevice)
        return false;
    FlushPendingClears(*ctx);
    batch_.reset(new Batch());
    ctx->batchingDevice = this;
    return true;
}

// Each draw with what was bound for it; what is bound afterwards is what was bound
// before (the binding calls made since the draws were queued have already changed it).
void GLDevice::carryOut(std::vector<Command>& commands)
{
    ctx->makeCurrent();
    const std::unique_ptr<Bindings> after(new Bindings(bound_));
    for (Command& c : commands) {
        if (c.bindings) {
            bound_ = *c.bindings;
            draw(c.args);
        } else if (c.call) {
            c.call();
        }
    }
    bound_ = *after;
}

void GLDevice::drainBatch()
{
    if (!batch_ || batch_->commands.empty())
        return;
    // Carried out with the batch set aside, so the calls run instead of queueing again.
    std::unique_ptr<Batch> held = std::move(batch_);
    carryOut(held->commands);
    held->commands.clear();
    batch_ = std::move(held);
}

void DrainBatch(Context& ctx)
{
    if (ctx.batchingDevice)
        ctx.batchingDevice->drainBatch();
    FlushPendingClears(ctx);
}

// ---------------------------------------------------------------------------------
// Copies of what a draw reads, made on a worker's device

struct GLDevice::Copies {
    // By the original object; targets' textures apart, as small copies.
    std::map<const void*, Ref<IUnknown>> objects, targetTextures;
    std::vector<uint8_t> zeros;

    template <class T> T* find(const void* original, bool target = false) const
    {
        const auto& in = target ? targetTextures : objects;
        auto it = in.find(original);
        return it == in.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <class T> T* keep(const void* original, T* copy, bool target = false)
    {
        // The map holds the only reference.
        (target ? targetTextures : objects)[original] = Ref<IUnknown>(copy, false);
        return copy;
    }
};

namespace {

uint32_t minimumVertices(D3D10_PRIMITIVE_TOPOLOGY t)
{
    switch (t) {
    case D3D10_PRIMITIVE_TOPOLOGY_POINTLIST:
        return 1;
    case D3D10_PRIMITIVE_TOPOLOGY_LINELIST:
    case D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP:
        return 2;
    case D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ:
    case D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ:
        return 4;
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ:
    case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ:
        return 6;
    default:
        return 3;
    }
}

ID3D10Buffer* copyBuffer(GLDevice& device, GLDevice::Copies& copies, ID3D10Buffer* original)
{
    if (!original)
        return nullptr;
    if (auto* c = copies.find<ID3D10Buffer>(original))
        return c;
    D3D10_BUFFER_DESC d{};
    original->GetDesc(&d);
    d.Usage = D3D10_USAGE_DEFAULT;
    d.CPUAccessFlags = 0;
    // Zeros: index buffers then address the first vertex only.
    if (copies.zeros.size() < d.ByteWidth)
        copies.zeros.resize(d.ByteWidth);
    D3D10_SUBRESOURCE_DATA init{copies.zeros.data(), 0, 0};
    ID3D10Buffer* b = nullptr;
    if (FAILED(device.CreateBuffer(&d, d.ByteWidth ? &init : nullptr, &b)))
        return nullptr;
    return copies.keep(original, b);
}

// A texture of the same description, its contents undefined. A target's copy (only
// drawn into, at one pixel) is as small as its mip levels allow: the driver compiles
// for a target's format, not its size; a texture that is read keeps its size.
ID3D10Resource* copyTexture(GLDevice& device, GLDevice::Copies& copies, ID3D10Resource* original, bool target = false)
{
    if (!original)
        return nullptr;
    if (auto* c = copies.find<ID3D10Resource>(original, target))
        return c;
    auto shrink = [target](uint32_t& w, uint32_t& h, uint32_t levels) {
        if (!target)
            return;
        const uint32_t side = 1u << std::min<uint32_t>(levels > 0 ? levels - 1 : 0, 15);
        w = std::min(w, side);
        h = std::min(h, side);
    };
    ID3D10Resource* made = nullptr;
    if (auto* t = dynamic_cast<ID3D10Texture1D*>(original)) {
        D3D10_TEXTURE1D_DESC d{};
        t->GetDesc(&d);
        d.Usage = D3D10_USAGE_DEFAULT;
        d.CPUAccessFlags = 0;
        uint32_t one = 1;
        shrink(d.Width, one, d.MipLevels);
        ID3D10Texture1D* c = nullptr;
        if (SUCCEEDED(device.CreateTexture1D(&d, nullptr, &c)))
            made = c;
    } else if (auto* t2 = dynamic_cast<ID3D10Texture2D*>(original)) {
        D3D10_TEXTURE2D_DESC d{};
        t2->GetDesc(&d);
        d.Usage = D3D10_USAGE_DEFAULT;
        d.CPUAccessFlags = 0;
        shrink(d.Width, d.Height, d.MipLevels);
        ID3D10Texture2D* c = nullptr;
        if (SUCCEEDED(device.CreateTexture2D(&d, nullptr, &c)))
            made = c;
    } else if (auto* t3 = dynamic_cast<ID3D10Texture3D*>(original)) {
        D3D10_TEXTURE3D_DESC d{};
        t3->GetDesc(&d);
        d.Usage = D3D10_USAGE_DEFAULT;
        d.CPUAccessFlags = 0;
        // The depth stays: views address its slices.
        shrink(d.Width, d.Height, d.MipLevels);
        ID3D10Texture3D* c = nullptr;
        if (SUCCEEDED(device.CreateTexture3D(&d, nullptr, &c)))
            made = c;
    }
    return made ? copies.keep(original, made, target) : nullptr;
}

ID3D10ShaderResourceView* copyView(GLDevice& device, GLDevice::Copies& copies, ID3D10ShaderResourceView* original)
{
    if (!original)
        return nullptr;
    if (auto* c = copies.find<ID3D10ShaderResourceView>(original))
        return c;
    auto* v = static_cast<GLShaderResourceView*>(original);
    ID3D10Resource* texture = copyTexture(device, copies, v->resource.get());
    ID3D10ShaderResourceView* c = nullptr;
    if (!texture || FAILED(device.CreateShaderResourceView(texture, &v->desc, &c)))
        return nullptr;
    return copies.keep(original, c);
}

ID3D10RenderTargetView* copyView(GLDevice& device, GLDevice::Copies& copies, ID3D10RenderTargetView* original)
{
    if (!original)
        return nullptr;
    if (auto* c = copies.find<ID3D10RenderTargetView>(original))
        return c;
    auto* v = static_cast<GLRenderTargetView*>(original);
    ID3D10Resource* texture = copyTexture(device, copies, v->resource.get(), true);
    ID3D10RenderTargetView* c = nullptr;
    if (!texture || FAILED(device.CreateRenderTargetView(texture, &v->desc, &c)))
        return nullptr;
    return copies.keep(original, c);
}

ID3D10DepthStencilView* copyView(GLDevice& device, GLDevice::Copies& copies, ID3D10DepthStencilView* original)
{
    if (!original)
        return nullptr;
    if (auto* c = copies.find<ID3D10DepthStencilView>(original))
        return c;
    auto* v = static_cast<GLDepthStencilView*>(original);
    ID3D10Resource* texture = copyTexture(device, copies, v->resource.get(), true);
    ID3D10DepthStencilView* c = nullptr;
    if (!texture || FAILED(device.CreateDepthStencilView(texture, &v->desc, &c)))
        return nullptr;
    return copies.keep(original, c);
}

IUnknown* copyShader(GLDevice& device, GLDevice::Copies& copies, const GLShaderData* original)
{
    if (!original)
        return nullptr;
    if (auto* c = copies.find<IUnknown>(original))
        return c;
    const std::vector<uint8_t> code = SerializeShaderContainer(original->container);
    IUnknown* made = nullptr;
    if (original->stage == kVertexStage) {
        ID3D10VertexShader* s = nullptr;
        if (SUCCEEDED(device.CreateVertexShader(code.data(), code.size(), &s)))
            made = s;
    } else if (original->stage == kPixelStage) {
        ID3D10PixelShader* s = nullptr;
        if (SUCCEEDED(device.CreatePixelShader(code.data(), code.size(), &s)))
            made = s;
    } else {
        ID3D10GeometryShader* s = nullptr;
        const HRESULT hr = original->streamOut
                               ? device.CreateGeometryShaderWithStreamOutput(
                                     code.data(), code.size(), original->soEntries.data(),
                                     static_cast<uint32_t>(original->soEntries.size()), original->soStride, &s)
                               : device.CreateGeometryShader(code.data(), code.size(), &s);
        if (SUCCEEDED(hr))
            made = s;
    }
    return made ? copies.keep(original, made) : nullptr;
}

template <class State, class Desc, class Make>
State* copyState(GLDevice::Copies& copies, const void* original, const Desc& desc, Make make)
{
    if (!original)
        return nullptr;
    if (auto* c = copies.find<State>(original))
        return c;
    State* s = nullptr;
    if (FAILED(make(&desc, &s)))
        return nullptr;
    return copies.keep(original, s);
}

} // namespace

bool GLDevice::drawCopy(const Bindings& b, const DrawArgs& args, Copies& copies)
{
    bound_ = Bindings();
    Bindings& w = bound_;
    for (int i = 0; i < 3; ++i) {
        const Stage& from = b.stages[i];
        if (!from.shader)
            continue;
        IUnknown* shader = copyShader(*this, copies, from.shader);
        if (!shader)
            return false;
        setShader(static_cast<StageIndex>(i), dynamic_cast<GLShaderData*>(shader), shader);
        Stage& to = w.stages[i];
        // Only what the program reads.
        for (const ShaderUniformBlock& block : from.shader->container.blocks)
            to.constantBuffers[block.slot].reset(copyBuffer(*this, copies, from.constantBuffers[block.slot].get()));
        for (const GLShaderData::Sampler& s : from.shader->samplers) {
            to.resources[s.textureSlot].reset(copyView(*this, copies, from.resources[s.textureSlot].get()));
            if (s.samplerSlot >= 0) {
                if (auto* original = static_cast<GLSamplerState*>(from.samplers[s.samplerSlot].get())) {
                    to.samplers[s.samplerSlot].reset(copyState<ID3D10SamplerState>(
                        copies, original, original->desc, [this](const D3D10_SAMPLER_DESC* d, ID3D10SamplerState** o) {
                            return CreateSamplerState(d, o);
                        }));
                }
            }
        }
    }
    if (GLInputLayout* layout = b.inputLayout.get()) {
        ID3D10InputLayout* c = copies.find<ID3D10InputLayout>(layout);
        if (!c) {
            if (FAILED(CreateInputLayout(layout->elements.data(), static_cast<uint32_t>(layout->elements.size()),
                                         layout->shaderBytecode.data(), layout->shaderBytecode.size(), &c)))
                return false;
            copies.keep(layout, c);
        }
        w.inputLayout.reset(static_cast<GLInputLayout*>(c));
        for (const GLInputLayout::Attribute& a : layout->attributes) {
            const VertexBuffer& from = b.vertexBuffers[a.slot];
            w.vertexBuffers[a.slot].buffer.reset(copyBuffer(*this, copies, from.buffer.get()));
            w.vertexBuffers[a.slot].stride = from.stride;
            w.vertexBuffers[a.slot].offset = from.offset;
        }
    }
    w.topology = b.topology;
    w.indexBuffer.reset(copyBuffer(*this, copies, b.indexBuffer.get()));
    w.indexFormat = b.indexFormat;
    w.indexOffset = b.indexOffset;
    for (uint32_t i = 0; i < kStreamOutputSlots; ++i) {
        w.streamTargets[i].buffer.reset(copyBuffer(*this, copies, b.streamTargets[i].buffer.get()));
        w.streamTargets[i].offset = b.streamTargets[i].offset;
    }

    ID3D10RenderTargetView* targets[kRenderTargetSlots] = {};
    for (uint32_t i = 0; i < kRenderTargetSlots; ++i)
        targets[i] = copyView(*this, copies, b.renderTargets[i].get());
    OMSetRenderTargets(kRenderTargetSlots, targets, copyView(*this, copies, b.depthStencil.get()));
    if (GLBlendState* s = b.blendState.get())
        w.blendState.reset(static_cast<GLBlendState*>(copyState<ID3D10BlendState>(
            copies, s, s->desc,
            [this](const D3D10_BLEND_DESC* d, ID3D10BlendState** o) { return CreateBlendState(d, o); })));
    std::copy(b.blendFactor, b.blendFactor + 4, w.blendFactor);
    w.sampleMask = b.sampleMask;
    if (GLDepthStencilState* s = b.depthStencilState.get())
        w.depthStencilState.reset(static_cast<GLDepthStencilState*>(copyState<ID3D10DepthStencilState>(
            copies, s, s->desc, [this](const D3D10_DEPTH_STENCIL_DESC* d, ID3D10DepthStencilState** o) {
                return CreateDepthStencilState(d, o);
            })));
    w.stencilRef = b.stencilRef;
    if (GLRasterizerState* s = b.rasterizerState.get())
        w.rasterizerState.reset(static_cast<GLRasterizerState*>(copyState<ID3D10RasterizerState>(
            copies, s, s->desc, [this](const D3D10_RASTERIZER_DESC* d, ID3D10RasterizerState** o) {
                return CreateRasterizerState(d, o);
            })));
    // One pixel: the driver compiles for the state, whatever the size.
    for (uint32_t i = 0; i < kViewportSlots; ++i) {
        w.viewports[i] = b.viewports[i];
        w.viewports[i].x = w.viewports[i].y = 0;
        w.viewports[i].w = w.viewports[i].h = 1;
        w.scissors[i] = ScissorGL{0, 0, 1, 1};
    }

    DrawArgs a = args;
    a.count = std::min(a.count, minimumVertices(b.topology));
    a.instances = std::min<uint32_t>(a.instances, 1);
    draw(a);
    endStreamOutput();
    return true;
}

// ---------------------------------------------------------------------------------
// Closing a batch

namespace {

template <class T> void put(std::string& key, const T& value)
{
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// What a draw's compiled code may depend on: programs, vertex formats, what each
// texture read sees (formats, kinds, sizes, samplers), the targets' formats and the
// fixed-function states. Draws with the same key are made once.
std::string variantKey(const GLDevice::Bindings& b, const GLDevice::DrawArgs& args)
{
    std::string key;
    put(key, args.kind);
    put(key, b.topology);
    for (const GLDevice::Stage& s : b.stages) {
        put(key, static_cast<const void*>(s.shader));
        if (!s.shader)
            continue;
        for (const GLShaderData::Sampler& cs : s.shader->samplers) {
            auto* v = static_cast<GLShaderResourceView*>(s.resources[cs.textureSlot].get());
            if (v) {
                put(key, v->res->target);
                put(key, v->res->storage);
                put(key, v->res->width);
                put(key, v->res->height);
                put(key, v->res->depth);
                put(key, v->res->levels);
                put(key, v->res->samples);
                put(key, v->texture == v->res->name);
                put(key, v->format);
                put(key, v->desc.ViewDimension);
            } else {
                put(key, 0);
            }
            auto* sampler =
                cs.samplerSlot >= 0 ? static_cast<GLSamplerState*>(s.samplers[cs.samplerSlot].get()) : nullptr;
            if (sampler)
                put(key, sampler->desc);
            else
                put(key, 0);
        }
    }
    if (GLInputLayout* layout = b.inputLayout.get()) {
        put(key, static_cast<const void*>(layout));
        for (const GLInputLayout::Attribute& a : layout->attributes)
            put(key, b.vertexBuffers[a.slot].stride);
    }
    if (args.kind == GLDevice::DrawKind::Indexed || args.kind == GLDevice::DrawKind::IndexedInstanced)
        put(key, b.indexFormat);
    for (const auto& t : b.renderTargets) {
        auto* v = static_cast<GLRenderTargetView*>(t.get());
        put(key, v ? v->format : 0);
        put(key, v ? v->res->samples : 0);
        put(key, v ? v->layer : -2);
    }
    auto* d = static_cast<GLDepthStencilView*>(b.depthStencil.get());
    put(key, d ? d->format : 0);
    put(key, b.surfaceBound);
    put(key, b.hasAttachments);
    put(key, bool(b.streamTargets[0].buffer));
    put(key, b.sampleMask);
    if (b.blendState)
        put(key, b.blendState->desc);
    if (b.depthStencilState) {
        const D3D10_DEPTH_STENCIL_DESC& d = b.depthStencilState->desc;
        put(key, d.DepthEnable);
        put(key, d.DepthWriteMask);
        put(key, d.DepthFunc);
        put(key, d.StencilEnable);
        put(key, d.StencilReadMask);
        put(key, d.StencilWriteMask);
        put(key, d.FrontFace);
        put(key, d.BackFace);
    }
    if (b.rasterizerState)
        put(key, b.rasterizerState->desc);
    return key;
}

std::atomic<bool> gWorkerContextsAllowed{true};

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The distinct draws of a batch and who makes each: the workers take them from the
// last one backwards; the device's context, carrying the queue out from the first,
// makes each one no worker has begun itself and waits for the ones begun.
struct Jobs {
    enum : int { Open = 0, Taken = 1, Done = 2 };
    std::vector<const GLDevice::Command*> draws;
    std::unique_ptr<std::atomic<int>[]> state;
    std::atomic<int> back{0};
    std::atomic<int> done{0};
    std::atomic<int> started{0};
    std::atomic<int> failed{0};
    std::mutex mutex;
    std::condition_variable changed;

    bool take(int i)
    {
        int open = Open;
        return state[i].compare_exchange_strong(open, Taken);
    }
    void finish(int i)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            state[i] = Done;
            ++done;
        }
        changed.notify_all();
    }
};

void runWorker(Jobs& jobs)
{
    std::string error;
    ContextPtr ctx = gWorkerContextsAllowed ? Context::CreateHeadless(false, &error) : nullptr;
    if (ctx) {
        ++jobs.started;
        auto* device = new GLDevice(ctx);
        {
            GLDevice::Copies copies;
            for (int i = jobs.back--; i >= 0; i = jobs.back--) {
                if (!jobs.take(i))
                    continue;
                const GLDevice::Command& c = *jobs.draws[i];
                if (!device->drawCopy(*c.bindings, c.args, copies) || ctx->pollError() != GL_NO_ERROR)
                    ++jobs.failed;
                // The compile happened in the draw call; the drawing itself is not waited for.
                jobs.finish(i);
            }
            glFinish();
        }
        device->Release();
        ctx.reset();
    }
    eglReleaseThread();
}

} // namespace

void GLDevice::drawIntoSurfaceEarly(const std::vector<const Command*>& draws, const std::vector<int>& which)
{
    WindowSurface& surface = ctx->surface;
    if (which.empty() || !surface.usable)
        return;
    ctx->makeCurrent();
    // The draws touch one pixel of the window's framebuffer. Its picture matters only
    // when it holds the latest one and something was drawn into it since it was
    // presented: then it is kept aside and put back.
    const bool current = surface.current, presented = surface.presented;
    const GLResourceData* bb = surface.backBuffer;
    const GLint w = static_cast<GLint>(bb->width), h = static_cast<GLint>(bb->height);
    GLuint keep = 0, keepFramebuffer = 0;
    auto copy = [&](GLuint from, GLuint to) {
        if (ctx->shadow.raster.scissor) {
            glDisable(GL_SCISSOR_TEST);
            ctx->shadow.raster.scissor = false;
        }
        glBlitNamedFramebuffer(from, to, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    };
    if (current && !presented) {
        glCreateTextures(GL_TEXTURE_2D, 1, &keep);
        glTextureStorage2D(keep, 1, GL_RGBA8, w, h);
        glCreateFramebuffers(1, &keepFramebuffer);
        glNamedFramebufferTexture(keepFramebuffer, GL_COLOR_ATTACHMENT0, keep, 0);
        glNamedFramebufferReadBuffer(keepFramebuffer, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferDrawBuffer(keepFramebuffer, GL_COLOR_ATTACHMENT0);
        copy(surface.framebuffer, keepFramebuffer);
    }
    // Not brought up to date from the back buffer's texture first: the draws' pixel
    // does not matter.
    surface.current = true;
    const std::unique_ptr<Bindings> after(new Bindings(bound_));
    for (int i : which) {
        const Command& c = *draws[i];
        bound_ = *c.bindings;
        for (uint32_t v = 0; v < kViewportSlots; ++v) {
            bound_.viewports[v].x = bound_.viewports[v].y = 0;
            bound_.viewports[v].w = bound_.viewports[v].h = 1;
            bound_.scissors[v] = ScissorGL{0, 0, 1, 1};
        }
        DrawArgs a = c.args;
        a.count = std::min(a.count, minimumVertices(bound_.topology));
        a.instances = std::min<uint32_t>(a.instances, 1);
        draw(a);
    }
    bound_ = *after;
    if (keep) {
        copy(keepFramebuffer, surface.framebuffer);
        glDeleteFramebuffers(1, &keepFramebuffer);
        glDeleteTextures(1, &keep);
    }
    surface.current = current;
    surface.presented = presented;
}

void GLDevice::runBatch(int threads, const std::function<void(int done, int total)>& progress,
                        WarmUpBatchStats* stats)
{
    if (!batch_)
        return;
    std::unique_ptr<Batch> held = std::move(batch_);
    if (ctx->batchingDevice == this)
        ctx->batchingDevice = nullptr;
    std::vector<Command>& commands = held->commands;
    WarmUpBatchStats s;
    Jobs jobs;
    // The distinct draw each queued draw stands for.
    std::vector<int> jobOf(commands.size(), -1);
    {
        std::map<std::string, int> seen;
        for (size_t i = 0; i < commands.size(); ++i) {
            if (!commands[i].bindings)
                continue;
            ++s.draws;
            auto found = seen.emplace(variantKey(*commands[i].bindings, commands[i].args),
                                      static_cast<int>(jobs.draws.size()));
            if (found.second)
                jobs.draws.push_back(&commands[i]);
            jobOf[i] = found.first->second;
        }
    }
    const int total = static_cast<int>(jobs.draws.size());
    s.variants = total;
    jobs.state.reset(new std::atomic<int>[std::max(total, 1)]);
    for (int i = 0; i < total; ++i)
        jobs.state[i] = Jobs::Open;
    jobs.back = total - 1;

    // Draws into the window's framebuffer compile for its format, which no worker's
    // target has: the device's context makes them first, while the workers begin.
    std::vector<int> surfaceJobs;
    if (threads > 0) {
        for (int i = 0; i < total; ++i) {
            const Bindings& b = *jobs.draws[i]->bindings;
            const GLShaderData* gs = b.stages[kGeometryStage].shader;
            const bool streams = gs && gs->streamOut && b.streamTargets[0].buffer;
            if (b.surfaceBound && !streams && jobs.take(i))
                surfaceJobs.push_back(i);
        }
    }

    const double start = seconds();
    const int workers = std::min(threads, total);
    std::vector<std::thread> pool;
    for (int i = 0; i < workers; ++i)
        pool.emplace_back(runWorker, std::ref(jobs));
    drawIntoSurfaceEarly(jobs.draws, surfaceJobs);
    for (int i : surfaceJobs)
        jobs.finish(i);

    // What the callers' binding calls have made bound, restored after each draw's own
    // bindings; progress draws with it (and may change it).
    std::unique_ptr<Bindings> after(new Bindings(bound_));

    std::exception_ptr failure;
    int reported = -1;
    double lastReport = 0.0;
    auto report = [&](bool force) {
        const int done = jobs.done;
        const double now = seconds();
        if (!progress || failure || done == reported || (!force && now - lastReport < 0.05))
            return;
        reported = done;
        lastReport = now;
        bound_ = *after;
        // A stream-output session of the queue's goes on after the callback (paused
        // meanwhile): the callback's calls cannot end it.
        const bool active = feedbackActive_;
        feedbackActive_ = false;
        try {
            progress(done, total);
        } catch (...) {
            failure = std::current_exception();
        }
        feedbackActive_ = active;
        *after = bound_;
    };
    ctx->makeCurrent();
    for (size_t i = 0; i < commands.size(); ++i) {
        Command& c = commands[i];
        if (!c.bindings) {
            if (c.call)
                c.call();
            continue;
        }
        const int job = jobOf[i];
        const bool mine = jobs.take(job);
        if (!mine) {
            std::unique_lock<std::mutex> lock(jobs.mutex);
            while (jobs.state[job] != Jobs::Done) {
                jobs.changed.wait_for(lock, std::chrono::milliseconds(50));
                lock.unlock();
                report(false);
                lock.lock();
            }
        }
        bound_ = *c.bindings;
        draw(c.args);
        if (mine)
            jobs.finish(job);
        report(false);
    }
    bound_ = *after;
    for (std::thread& t : pool)
        t.join();
    ctx->makeCurrent();
    report(true);
    bound_ = *after;
    held.reset();
    s.threads = jobs.started;
    s.failed = jobs.failed;
    s.seconds = seconds() - start;
    if (stats)
        *stats = s;
    if (failure)
        std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------
// The interface

namespace {

GLDevice* glDevice(ID3D10Device* device)
{
    return dynamic_cast<GLDevice*>(device);
}

bool envFlag(const char* name)
{
    const char* v = std::getenv(name);
    if (!v)
        return false;
    std::string s(v);
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s == "1" || s == "true" || s == "yes";
}

} // namespace

int WarmUpThreads()
{
    if (const char* v = std::getenv("NIMBRA_WARMUP_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && n >= 0)
            return static_cast<int>(std::min<long>(n, 64));
    }
    // Compiled code reaches the device's context only through Mesa's shader cache.
    if (envFlag("MESA_SHADER_CACHE_DISABLE") || envFlag("MESA_GLSL_CACHE_DISABLE"))
        return 0;
    // The processors this process may run on; the device's own thread compiles too.
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    return static_cast<int>(std::min(cores > 1 ? cores - 1 : 0u, 8u));
}

void SetWorkerContextsAllowed(bool allowed)
{
    gWorkerContextsAllowed = allowed;
}

bool BeginWarmUpBatch(ID3D10Device* device)
{
    GLDevice* d = glDevice(device);
    return d && d->beginBatch();
}

void RunWarmUpBatch(ID3D10Device* device, int threads, const std::function<void(int done, int total)>& progress,
                    WarmUpBatchStats* stats)
{
    if (GLDevice* d = glDevice(device))
        d->runBatch(threads, progress, stats);
}

} // namespace NativeGL
