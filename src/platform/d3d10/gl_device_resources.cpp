// The OpenGL device's calls that create buffers and textures.
#include "platform/d3d10/gl_device.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace NativeGL {

namespace {

// Counts the levels down to a largest side of 1, halving and rounding down. For 300 x 64 the sides
// run 300, 150, 75, 37, 18, 9, 4, 2, 1, which gives 9.
uint32_t fullChain(uint32_t w, uint32_t h, uint32_t d)
{
    uint32_t m = std::max(w, std::max(h, d)), n = 1;
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

// The common form of the three texture descriptions. Dimensions a type lacks must be 1, not 0,
// because createTexture refuses zeros; levels may be 0, which asks for the full chain. For cubes,
// layers counts faces.
struct TextureParams {
    D3D10_RESOURCE_DIMENSION dimension;
    uint32_t width, height, depth, levels, layers, samples;
    DXGI_FORMAT format;
    D3D10_USAGE usage;
    uint32_t bindFlags, cpuAccess, misc;
};

// Asks the driver whether this storage format can be a framebuffer attachment for the target.
// Limited support counts as yes. A current context is required.
bool renderable(GLenum target, GLenum storage)
{
    GLint support = GL_NONE;
    glGetInternalformativ(target, storage, GL_FRAMEBUFFER_RENDERABLE, 1, &support);
    return support != GL_NONE;
}

// Common path of the three texture calls: it validates everything, picks the GL target, allocates
// immutable storage and uploads the initial data. No GL object exists until the checks have
// passed, so the early returns have nothing to release.
template <class I>
HRESULT createTexture(const ContextPtr& ctx, const TextureParams& p, const D3D10_SUBRESOURCE_DATA* init, I** out)
{
    if (out)
        *out = nullptr;
    const FormatInfo* info = GetFormatInfo(p.format);
    if (!info)
        return E_INVALIDARG;
    const uint32_t allowed = D3D10_BIND_SHADER_RESOURCE | D3D10_BIND_RENDER_TARGET | D3D10_BIND_DEPTH_STENCIL;
    if (p.bindFlags & ~allowed)
        return E_INVALIDARG;
    // Staging is the highest usage value, so this refuses numbers outside the enumeration.
    if (p.usage > D3D10_USAGE_STAGING)
        return E_INVALIDARG;
    // An immutable texture can get its contents only here, since UpdateSubresource and
    // CopyResource refuse to write to it.
    if (p.usage == D3D10_USAGE_IMMUTABLE && !init)
        return E_INVALIDARG;
    if ((p.bindFlags & D3D10_BIND_RENDER_TARGET) && (p.bindFlags & D3D10_BIND_DEPTH_STENCIL))
        return E_INVALIDARG;
    if (!p.width || !p.height || !p.depth || !p.layers || !p.samples)
        return E_INVALIDARG;
    const bool cube = (p.misc & D3D10_RESOURCE_MISC_TEXTURECUBE) != 0;
    // The storage depends on the bind flags as well as the format, so one DXGI format can map to
    // different GL formats. Zero means there is no match.
    const GLenum storage = StorageFormat(p.format, p.bindFlags);
    if (!storage)
        return E_INVALIDARG;
    const bool depth = IsDepthFormat(storage);
    if ((p.bindFlags & D3D10_BIND_DEPTH_STENCIL) && !depth)
        return E_INVALIDARG;
    if (info->compressed && (p.dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D ||
                             (p.bindFlags & (D3D10_BIND_RENDER_TARGET | D3D10_BIND_DEPTH_STENCIL))))
        return E_INVALIDARG;
    // This format is kept in the red channel and moved to alpha by a swizzle. Swizzles affect
    // sampling but not framebuffer writes, so rendered alpha would not reach the stored channel.
    if (p.format == DXGI_FORMAT_A8_UNORM && (p.bindFlags & D3D10_BIND_RENDER_TARGET))
        return E_INVALIDARG;

    ctx->makeCurrent();
    // The limit depends on the kind of texture. Unused dimensions are 1, so the same three
    // comparisons serve them all.
    const uint32_t maxSize =
        static_cast<uint32_t>(p.dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D ? ctx->max3DTextureSize
                              : cube                                            ? ctx->maxCubeSize
                                                                                : ctx->maxTextureSize);
    if (p.width > maxSize || p.height > maxSize || p.depth > maxSize)
        return E_INVALIDARG;
    if (p.layers > static_cast<uint32_t>(ctx->maxArrayLayers))
        return E_INVALIDARG;
    // The chain is also the upper bound for an explicit count: a 256 x 256 texture has 9 levels,
    // so 0 becomes 9 and 10 is refused.
    const uint32_t chain = fullChain(p.width, p.height, p.depth);
    const uint32_t levels = p.levels ? p.levels : chain;
    if (levels > chain)
        return E_INVALIDARG;

    GLenum target = 0;
    switch (p.dimension) {
    case D3D10_RESOURCE_DIMENSION_TEXTURE1D:
        target = p.layers > 1 ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D;
        break;
    case D3D10_RESOURCE_DIMENSION_TEXTURE2D:
        if (cube) {
            // Six layers make one cube. 6 gives a plain cube map, 12 gives an array of two cubes,
            // and 8 is refused.
            if (p.layers % 6 != 0 || p.width != p.height || p.samples != 1)
                return E_INVALIDARG;
            target = p.layers > 6 ? GL_TEXTURE_CUBE_MAP_ARRAY : GL_TEXTURE_CUBE_MAP;
        } else if (p.samples > 1) {
            target = p.layers > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
        } else {
            target = p.layers > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
        }
        break;
    case D3D10_RESOURCE_DIMENSION_TEXTURE3D:
        target = GL_TEXTURE_3D;
        break;
    default:
        return E_INVALIDARG;
    }
    if (p.samples > 1) {
        // Multisampled textures have a single level and take no initial data. A level count of 0
        // was already expanded to the full chain, so it passes only for a 1 x 1 texture.
        if (levels != 1 || init || info->compressed || p.samples > static_cast<uint32_t>(ctx->maxSamples))
            return E_INVALIDARG;
    }
    // A cube map's face is attached as a two-dimensional image, so the plain cube target is
    // queried as GL_TEXTURE_2D.
    if ((p.bindFlags & (D3D10_BIND_RENDER_TARGET | D3D10_BIND_DEPTH_STENCIL)) &&
        !renderable(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_2D : target, storage))
        return E_INVALIDARG;
    // A volume's slices belong to their level and are not subresources of their own. A cube with 9
    // levels has 9 * 6 = 54, a volume with 9 levels has 9. The init array must hold this many
    // entries.
    const uint32_t subresources = levels * (p.dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D ? 1 : p.layers);
    if (init) {
        for (uint32_t i = 0; i < subresources; ++i) {
            if (!init[i].pSysMem)
                return E_INVALIDARG;
        }
    }
    // Without an out pointer the call only validates: S_FALSE says the description would be
    // accepted, as in Direct3D.
    if (!out)
        return S_FALSE;

    // Sets earlier GL errors aside, so that failedSinceStash below reports only those raised by
    // this texture's own calls.
    ctx->stashErrors();
    auto* t = new GLResource<I>();
    t->ctx = ctx;
    t->dimension = p.dimension;
    t->target = target;
    t->storage = storage;
    t->format = p.format;
    t->width = p.width;
    t->height = p.height;
    t->depth = p.depth;
    t->layers = p.layers;
    t->levels = levels;
    t->samples = p.samples;
    t->usage = p.usage;
    t->bindFlags = p.bindFlags;
    t->cpuAccess = p.cpuAccess;
    t->miscFlags = p.misc;
    glCreateTextures(target, 1, &t->name);
    // Layers take the place of the next dimension: height for a 1D array, depth for a 2D one. The
    // plain cube map uses the 2D call because its six faces are implied, while 2D arrays and cube
    // arrays share the default case.
    switch (target) {
    case GL_TEXTURE_1D:
        glTextureStorage1D(t->name, levels, storage, p.width);
        break;
    case GL_TEXTURE_1D_ARRAY:
        glTextureStorage2D(t->name, levels, storage, p.width, p.layers);
        break;
    case GL_TEXTURE_2D:
    case GL_TEXTURE_CUBE_MAP:
        glTextureStorage2D(t->name, levels, storage, p.width, p.height);
        break;
    case GL_TEXTURE_2D_MULTISAMPLE:
        glTextureStorage2DMultisample(t->name, p.samples, storage, p.width, p.height, GL_TRUE);
        break;
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        glTextureStorage3DMultisample(t->name, p.samples, storage, p.width, p.height, p.layers, GL_TRUE);
        break;
    case GL_TEXTURE_3D:
        glTextureStorage3D(t->name, levels, storage, p.width, p.height, p.depth);
        break;
    default:
        glTextureStorage3D(t->name, levels, storage, p.width, p.height, p.layers);
        break;
    }
    if (p.format == DXGI_FORMAT_A8_UNORM) {
        // Sampling returns 0, 0, 0 and the stored red value as alpha.
        const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTextureParameteriv(t->name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    // Integer textures are incomplete under a linear filter. Multisampled ones are left out
    // because they have no filter state; setting it would raise an error and fail the creation.
    if (IsIntegerFormat(storage) && p.samples == 1)
        nearestOnly(t->name);
    if (init) {
        for (uint32_t i = 0; i < subresources; ++i) {
            // The same numbering as in UpdateSubresource: with 3 levels, entry 4 is level 1 of
            // layer 1.
            const uint32_t level = i % levels, layer = i / levels;
            uploadRegion(*t, level, layer, 0, 0, 0, t->levelWidth(level), t->levelHeight(level), t->levelDepth(level),
                         static_cast<const uint8_t*>(init[i].pSysMem), init[i].SysMemPitch, init[i].SysMemSlicePitch);
        }
    }
    // One check covers allocation, parameters and uploads. On failure the object is released and
    // the caller's pointer keeps the null written at the start.
    if (ctx->failedSinceStash()) {
        t->Release();
        return E_FAIL;
    }
    *out = t;
    return S_OK;
}

} // namespace

// ---------------------------------------------------------------------------------
// Device: resources

GLDevice::~GLDevice()
{
    // Bindings and queued calls go first, so objects only held by them are released
    // while the context lives.
    ctx->makeCurrent();
    // The context must not keep pointing at a device that is going away.
    if (ctx->batchingDevice == this)
        ctx->batchingDevice = nullptr;
    // Queued commands are dropped without being run. Destroying them releases the references they
    // captured.
    batch_.reset();
    // Recorded clears are still carried out, unlike the queued commands, because the textures may
    // outlive this device.
    FlushPendingClears(*ctx);
    endStreamOutput();
    if (feedbackQuery_)
        glDeleteQueries(1, &feedbackQuery_);
    // Replacing the bindings with an empty set releases whatever they still held, while the
    // context is current.
    bound_ = Bindings();
}

// Validates the description, then creates the buffer with a fixed size and optional initial data.
// As with textures, a null out pointer turns the call into a check that returns S_FALSE.
HRESULT GLDevice::CreateBuffer(const D3D10_BUFFER_DESC* desc, const D3D10_SUBRESOURCE_DATA* init, ID3D10Buffer** out)
{
    if (out)
        *out = nullptr;
    if (!desc || desc->ByteWidth == 0)
        return E_INVALIDARG;
    const uint32_t allowed = D3D10_BIND_VERTEX_BUFFER | D3D10_BIND_INDEX_BUFFER | D3D10_BIND_CONSTANT_BUFFER |
                             D3D10_BIND_SHADER_RESOURCE | D3D10_BIND_STREAM_OUTPUT;
    if (desc->BindFlags & ~allowed)
        return E_INVALIDARG;
    if (desc->Usage > D3D10_USAGE_STAGING)
        return E_INVALIDARG;
    if (desc->BindFlags & D3D10_BIND_CONSTANT_BUFFER) {
        // A constant buffer is nothing else, is a whole number of registers and fits a block.
        if (desc->BindFlags != D3D10_BIND_CONSTANT_BUFFER || desc->ByteWidth % 16 != 0 ||
            desc->ByteWidth > 16 * D3D10_REQ_CONSTANT_BUFFER_ELEMENT_COUNT)
            return E_INVALIDARG;
    }
    if (desc->Usage == D3D10_USAGE_IMMUTABLE && (!init || !init->pSysMem))
        return E_INVALIDARG;
    // A descriptor without data is refused for every usage, not only for immutable buffers.
    if (init && !init->pSysMem)
        return E_INVALIDARG;
    if (!out)
        return S_FALSE;
    ctx->makeCurrent();
    ctx->stashErrors();
    auto* b = new GLResource<ID3D10Buffer>();
    b->ctx = ctx;
    b->dimension = D3D10_RESOURCE_DIMENSION_BUFFER;
    b->byteWidth = desc->ByteWidth;
    b->usage = desc->Usage;
    b->bindFlags = desc->BindFlags;
    b->cpuAccess = desc->CPUAccessFlags;
    b->miscFlags = desc->MiscFlags;
    glCreateBuffers(1, &b->name);
    // The storage cannot be resized afterwards. The dynamic bit is what permits
    // glNamedBufferSubData, which UpdateSubresource relies on; without it those writes would raise
    // an error.
    glNamedBufferStorage(b->name, desc->ByteWidth, init ? init->pSysMem : nullptr, GL_DYNAMIC_STORAGE_BIT);
    if (ctx->failedSinceStash()) {
        b->Release();
        return E_OUTOFMEMORY;
    }
    *out = b;
    return S_OK;
}

HRESULT GLDevice::CreateTexture1D(const D3D10_TEXTURE1D_DESC* d, const D3D10_SUBRESOURCE_DATA* init,
                                  ID3D10Texture1D** out)
{
    if (out)
        *out = nullptr;
    if (!d)
        return E_INVALIDARG;
    TextureParams p{D3D10_RESOURCE_DIMENSION_TEXTURE1D,
                    d->Width,
                    1,
                    1,
                    d->MipLevels,
                    d->ArraySize,
                    1,
                    d->Format,
                    d->Usage,
                    d->BindFlags,
                    d->CPUAccessFlags,
                    d->MiscFlags};
    // The flag has no meaning in one dimension, and createTexture would apply the cube size limit
    // because of it.
    if (d->MiscFlags & D3D10_RESOURCE_MISC_TEXTURECUBE)
        return E_INVALIDARG;
    return createTexture(ctx, p, init, out);
}

HRESULT GLDevice::CreateTexture2D(const D3D10_TEXTURE2D_DESC* d, const D3D10_SUBRESOURCE_DATA* init,
                                  ID3D10Texture2D** out)
{
    if (out)
        *out = nullptr;
    if (!d)
        return E_INVALIDARG;
    TextureParams p{D3D10_RESOURCE_DIMENSION_TEXTURE2D,
                    d->Width,
                    d->Height,
                    1,
                    d->MipLevels,
                    d->ArraySize,
                    d->SampleDesc.Count,
                    d->Format,
                    d->Usage,
                    d->BindFlags,
                    d->CPUAccessFlags,
                    d->MiscFlags};
    // Only quality 0 exists, in line with CheckMultisampleQualityLevels, which reports at most one
    // level.
    if (d->SampleDesc.Count > 1 && d->SampleDesc.Quality != 0)
        return E_INVALIDARG;
    return createTexture(ctx, p, init, out);
}

HRESULT GLDevice::CreateTexture3D(const D3D10_TEXTURE3D_DESC* d, const D3D10_SUBRESOURCE_DATA* init,
                                  ID3D10Texture3D** out)
{
    if (out)
        *out = nullptr;
    if (!d)
        return E_INVALIDARG;
    // The layer and sample counts are fixed at 1, so the slices are described by the depth alone.
    TextureParams p{D3D10_RESOURCE_DIMENSION_TEXTURE3D,
                    d->Width,
                    d->Height,
                    d->Depth,
                    d->MipLevels,
                    1,
                    1,
                    d->Format,
                    d->Usage,
                    d->BindFlags,
                    d->CPUAccessFlags,
                    d->MiscFlags};
    if (d->MiscFlags & D3D10_RESOURCE_MISC_TEXTURECUBE)
        return E_INVALIDARG;
    return createTexture(ctx, p, init, out);
}

// Creates an empty texture through the device for callers that have no initial data; the result
// and the out pointer follow CreateTexture2D.
HRESULT CreateTexture2DOn(GLDevice* device, const D3D10_TEXTURE2D_DESC& desc, ID3D10Texture2D** out)
{
    return device->CreateTexture2D(&desc, nullptr, out);
}

// Reports 1 when the exact sample count is available and 0 when it is not. An unsupported format
// is not an error: the call returns S_OK with 0 levels.
HRESULT GLDevice::CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t sampleCount, uint32_t* levels)
{
    if (!levels)
        return E_INVALIDARG;
    *levels = 0;
    if (sampleCount == 0 || sampleCount > 32)
        return E_INVALIDARG;
    // Tries the format as a plain one first, then as a depth format, since some formats have
    // storage only with the depth flag.
    const GLenum storage =
        StorageFormat(format, 0) ? StorageFormat(format, 0) : StorageFormat(format, D3D10_BIND_DEPTH_STENCIL);
    const FormatInfo* info = GetFormatInfo(format);
    if (!storage || !info || info->compressed)
        return S_OK;
    // One sample needs no driver support beyond the storage format itself, so no query is made.
    if (sampleCount == 1) {
        *levels = 1;
        return S_OK;
    }
    ctx->makeCurrent();
    GLint count = 0;
    // The first query gives the length of the list and the second fills it. The clamp to 0 keeps a
    // negative count from becoming a huge vector size.
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, storage, GL_NUM_SAMPLE_COUNTS, 1, &count);
    std::vector<GLint> counts(static_cast<size_t>(std::max(count, 0)));
    if (count > 0)
        glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, storage, GL_SAMPLES, count, counts.data());
    for (GLint c : counts) {
        // Only an exact match counts. If the driver lists 8, 4 and 2, a request for 4 gives 1 and
        // a request for 3 gives 0.
        if (static_cast<uint32_t>(c) == sampleCount)
            *levels = 1;
    }
    return S_OK;
}

} // namespace NativeGL
