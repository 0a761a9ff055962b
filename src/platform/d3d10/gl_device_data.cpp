// The OpenGL device's data operations: updates, copies and clears.
#include "platform/d3d10/gl_device.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace NativeGL {

// ---------------------------------------------------------------------------------
// Device: data

namespace {

// Writes a box as its two corners, for example "box (0, 0, 0)-(64, 32, 1)". The second corner is
// exclusive, so that box spans 64 x 32 x 1 texels. It dereferences nothing optional: callers must
// have a box in hand.
std::string boxText(const D3D10_BOX& b)
{
    return "box (" + std::to_string(b.left) + ", " + std::to_string(b.top) + ", " + std::to_string(b.front) + ")-(" +
           std::to_string(b.right) + ", " + std::to_string(b.bottom) + ", " + std::to_string(b.back) + ")";
}

} // namespace

// Prints a refused call once for each pair of call and reason for the life of the process,
// whichever device made it. The detail is not part of the key, so only the first refusal's numbers
// appear: a later one with the same reason but another box stays silent.
void ReportRefused(const char* call, const char* reason, const std::string& detail)
{
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> reported;
    {
        // The lock covers only the lookup and insertion in the shared set. A second caller with
        // the same pair finds it already inserted and returns before printing.
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert({call, reason}).second)
            return;
    }
    std::fprintf(stderr, "%s: %s%s%s; nothing was written\n", call, reason, detail.empty() ? "" : ": ", detail.c_str());
}

// Checks the request in full at the time of the call, then either writes at once or, while a batch
// is open, queues the same write lambda with its own copy of the data. Refusals therefore reach
// ReportRefused immediately in both cases, and a queued write needs no further checks.
void GLDevice::UpdateSubresource(ID3D10Resource* resource, uint32_t subresource, const D3D10_BOX* box, const void* data,
                                 uint32_t rowPitch, uint32_t depthPitch)
{
    static const char* const call = "UpdateSubresource";
    GLResourceData* res = AsGL(resource);
    if (!res || !data)
        return ReportRefused(call, !res ? "no resource" : "no data", "");
    if (res->usage == D3D10_USAGE_IMMUTABLE)
        return ReportRefused(call, "the resource is immutable", "");
    // Buffers use only box->left and box->right, as byte offsets; the other box members are
    // ignored. The source pointer stands for the first byte of the range, not of the buffer: a box
    // from 16 to 48 writes data[0] to data[31] at offset 16.
    if (!res->isTexture()) {
        if (subresource != 0)
            return ReportRefused(call, "a buffer has only subresource 0", "subresource " + std::to_string(subresource));
        uint32_t begin = 0, end = res->byteWidth;
        if (box) {
            begin = box->left;
            end = box->right;
        }
        // Testing begin >= end first matters because the values are unsigned: end - begin below
        // would otherwise wrap to a huge size.
        if (begin >= end || end > res->byteWidth)
            return ReportRefused(call, "the range is empty or beyond the buffer",
                                 "bytes " + std::to_string(begin) + " to " + std::to_string(end) + " of " +
                                     std::to_string(res->byteWidth));
        // No pending clear is flushed here, because clearColor defers clears for texture resources
        // only.
        auto write = [this, res, begin, end](const void* bytes) {
            ctx->makeCurrent();
            glNamedBufferSubData(res->name, begin, end - begin, bytes);
        };
        if (batch_) {
            Command c;
            const auto* bytes = static_cast<const uint8_t*>(data);
            // The caller's memory need only last until this call returns, so the bytes are copied
            // now. The Ref keeps the resource alive, since the lambda otherwise holds just the raw
            // res pointer.
            c.call = [write, keep = Ref<ID3D10Resource>(resource), copy = std::vector<uint8_t>(bytes, bytes + (end - begin))]() {
                write(copy.data());
            };
            batch_->commands.push_back(std::move(c));
            return;
        }
        write(data);
        return;
    }
    if (res->samples > 1)
        return ReportRefused(call, "multisampled textures cannot be written", "");
    // Subresources count through the levels of one layer before the next layer begins. With 4
    // levels, subresource 6 is level 6 % 4 = 2 of layer 6 / 4 = 1.
    const uint32_t level = subresource % res->levels, layer = subresource / res->levels;
    if (layer >= res->layers)
        return ReportRefused(call, "no such subresource",
                             "subresource " + std::to_string(subresource) + " of " +
                                 std::to_string(res->levels * res->layers));
    // Without a box the region is the whole level, measured at that level's size and not at the
    // size of level 0.
    uint32_t x0 = 0, y0 = 0, z0 = 0, x1 = res->levelWidth(level), y1 = res->levelHeight(level),
             z1 = res->levelDepth(level);
    if (box) {
        // Only the far corner is compared with the level. A near corner outside it is caught by
        // the emptiness test below, because it is then at or past the far one.
        if (box->right > x1 || box->bottom > y1 || box->back > z1)
            return ReportRefused(call, "the box is beyond the level",
                                 boxText(*box) + " in level " + std::to_string(level) + " of " + std::to_string(x1) +
                                     " x " + std::to_string(y1) + " x " + std::to_string(z1));
        x0 = box->left, y0 = box->top, z0 = box->front, x1 = box->right, y1 = box->bottom, z1 = box->back;
    }
    if (x0 >= x1 || y0 >= y1 || z0 >= z1)
        return ReportRefused(call, "the box is empty", box ? boxText(*box) : "");
    // Compressed data is stored in whole 4 x 4 blocks, so a region cannot begin inside one.
    // Without a box x0 and y0 are 0 and the test passes, which is why the box can be dereferenced
    // here.
    if (res->compressed() && (x0 % 4 || y0 % 4))
        return ReportRefused(call, "a compressed texture's box must start on a 4 x 4 block", boxText(*box));
    auto write = [this, res, level, layer, x0, y0, z0, x1, y1, z1, rowPitch, depthPitch](const void* bytes) {
        ctx->makeCurrent();
        // A clear asked for before this update may still be waiting. Issued later, it would wipe
        // the new texels, so this texture's clears must run first.
        FlushPendingClears(*ctx, res);
        // The back buffer's picture may live in the window's framebuffer. It is brought into the
        // texture first, so that a partial upload lands on the current picture.
        if (res == ctx->surface.backBuffer)
            ctx->surfaceToTexture();
        uploadRegion(*res, level, layer, x0, y0, z0, x1 - x0, y1 - y0, z1 - z0, static_cast<const uint8_t*>(bytes),
                     rowPitch, depthPitch);
    };
    if (batch_) {
        // The number of bytes to copy follows from the region and both pitches. It has to cover
        // everything uploadRegion reads when the command runs.
        const size_t n = UploadSourceBytes(*res, x1 - x0, y1 - y0, z1 - z0, rowPitch, depthPitch);
        Command c;
        const auto* bytes = static_cast<const uint8_t*>(data);
        c.call = [write, keep = Ref<ID3D10Resource>(resource), copy = std::vector<uint8_t>(bytes, bytes + n)]() {
            write(copy.data());
        };
        batch_->commands.push_back(std::move(c));
        return;
    }
    write(data);
}

// Copies every level and layer between resources of the same shape. Unlike UpdateSubresource it
// returns silently on a mismatch, and when batching, the size and format checks happen only when
// the command runs.
void GLDevice::CopyResource(ID3D10Resource* dst, ID3D10Resource* src)
{
    GLResourceData* d = AsGL(dst);
    GLResourceData* s = AsGL(src);
    if (!d || !s || d == s || d->dimension != s->dimension || d->usage == D3D10_USAGE_IMMUTABLE)
        return;
    if (batch_) {
        Command c;
        // The queued command enters this method again, so batch_ must be null while commands run;
        // otherwise the copy would just be queued once more.
        c.call = [this, to = Ref<ID3D10Resource>(dst), from = Ref<ID3D10Resource>(src)]() {
            CopyResource(to.get(), from.get());
        };
        batch_->commands.push_back(std::move(c));
        return;
    }
    ctx->makeCurrent();
    // Both sides need their clears settled: a late clear of the destination would erase the copy,
    // and a late clear of the source would leave old texels to be copied.
    FlushPendingClears(*ctx, d);
    FlushPendingClears(*ctx, s);
    if (!d->isTexture()) {
        if (d->byteWidth != s->byteWidth)
            return;
        glCopyNamedBufferSubData(s->name, d->name, 0, 0, d->byteWidth);
        return;
    }
    if (d->width != s->width || d->height != s->height || d->depth != s->depth || d->layers != s->layers ||
        d->levels != s->levels || d->samples != s->samples)
        return;
    if (d == ctx->surface.backBuffer || s == ctx->surface.backBuffer)
        ctx->surfaceToTexture();
    if (d->storage != s->storage) {
        // Copies between formats of the same layout only.
        GLenum f1, t1, f2, t2;
        uint32_t b1 = 0, b2 = 0;
        // Differing storage formats are accepted only if both are colour formats with a known
        // pixel transfer and the same size per pixel, since the copy moves raw bits without
        // converting them.
        if (IsDepthFormat(d->storage) || IsDepthFormat(s->storage) || !PixelTransferFor(d->storage, &f1, &t1, &b1) ||
            !PixelTransferFor(s->storage, &f2, &t2, &b2) || b1 != b2)
            return;
    }
    for (uint32_t level = 0; level < d->levels; ++level) {
        // A volume's depth shrinks with the level, so a depth of 8 is copied as 8, 4, 2 and 1
        // slices. Array layers and cube faces do not shrink: a cube of 6 layers copies 6 slices at
        // each level.
        const uint32_t depth = d->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D ? d->levelDepth(level) : d->layers;
        const uint32_t height = d->target == GL_TEXTURE_1D_ARRAY ? d->layers : d->levelHeight(level);
        glCopyImageSubData(s->name, s->target, level, 0, 0, 0, d->name, d->target, level, 0, 0, 0, d->levelWidth(level),
                           height, d->target == GL_TEXTURE_1D_ARRAY ? 1 : depth);
    }
}

namespace {

// Creates the view's clear framebuffer on first use and keeps it in the view. The attachment point
// is fixed by that first call, and later calls get the same object whatever flags they pass, so a
// view must always be asked for with the same depth and stencil values.
GLuint clearFramebufferOf(GLViewData& v, bool depth, bool stencil)
{
    if (!v.clearFramebuffer) {
        glCreateFramebuffers(1, &v.clearFramebuffer);
        const GLenum point = !depth    ? GL_COLOR_ATTACHMENT0
                             : stencil ? GL_DEPTH_STENCIL_ATTACHMENT
                                       : GL_DEPTH_ATTACHMENT;
        // A negative layer means the view covers the whole level: the attachment is then layered
        // and one clear reaches all its layers.
        if (v.layer >= 0) {
            glNamedFramebufferTextureLayer(v.clearFramebuffer, point, v.texture, v.level, v.layer);
        } else {
            glNamedFramebufferTexture(v.clearFramebuffer, point, v.texture, v.level);
        }
        // A depth framebuffer has no colour attachment, so its draw buffer is set to none.
        glNamedFramebufferDrawBuffer(v.clearFramebuffer, depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
    }
    return v.clearFramebuffer;
}

} // namespace

namespace {

// The part of a level a clear rectangle covers (clipped to it); full when rect is
// null or covers the level.
struct ClearRegion {
    GLint X = 0, Y = 0;
    GLsizei W = 0, H = 0;
    bool Full = true;
    bool Empty = false;
};

// Clips the rectangle to the view's level. On a 64 x 32 level, (-8, 0)-(16, 40) becomes x 0 to 16
// and y 0 to 32, so W is 16, H is 32 and Full is false. A rectangle wholly outside, or inverted,
// sets Empty and the callers drop the clear.
ClearRegion clearRegion(const GLViewData& v, const D3D10_RECT* rect)
{
    ClearRegion r;
    const GLint width = v.res ? static_cast<GLint>(v.res->levelWidth(static_cast<uint32_t>(v.level))) : 0;
    const GLint height = v.res ? static_cast<GLint>(v.res->levelHeight(static_cast<uint32_t>(v.level))) : 0;
    r.W = width;
    r.H = height;
    // With no resource the size is 0 and there is nothing to clip against, so the rectangle is
    // ignored and the region stays Full.
    if (!rect || width <= 0 || height <= 0)
        return r;
    const GLint x0 = std::max<GLint>(0, rect->left), y0 = std::max<GLint>(0, rect->top);
    const GLint x1 = std::min<GLint>(width, rect->right), y1 = std::min<GLint>(height, rect->bottom);
    if (x1 <= x0 || y1 <= y0) {
        r.Empty = true;
        return r;
    }
    // A rectangle that covers the level counts as Full, so it takes the same path as a clear
    // without one and needs no scissor.
    r.Full = x0 == 0 && y0 == 0 && x1 == width && y1 == height;
    r.X = x0;
    r.Y = y0;
    r.W = x1 - x0;
    r.H = y1 - y0;
    return r;
}

// A clear of part of a target: the scissor test limits it (texture targets are not
// mirrored, so the rectangle is issued as it is), then the draw's scissor is put back.
class ScissoredClear {
public:
    ScissoredClear(Context& ctx, const ClearRegion& r) : mCtx(ctx), mOn(!r.Full)
    {
        if (!mOn)
            return;
        // Clears are limited by scissor rectangle 0 alone, so this is the one index that has to be
        // set and later restored.
        glScissorIndexed(0, r.X, r.Y, r.W, r.H);
        glEnable(GL_SCISSOR_TEST);
    }
    ~ScissoredClear()
    {
        if (!mOn)
            return;
        // IssueClear has already recorded the test as off in the shadow, so it must be off again
        // here for the shadow to stay true. Only the rectangle is put back.
        glDisable(GL_SCISSOR_TEST);
        mCtx.issueScissor(0);
    }
    ScissoredClear(const ScissoredClear&) = delete;
    ScissoredClear& operator=(const ScissoredClear&) = delete;

private:
    Context& mCtx;
    bool mOn;
};

} // namespace

void GLDevice::ClearRenderTargetView(ID3D10RenderTargetView* view, const float color[4])
{
    clearColor(view, color, nullptr);
}

void GLDevice::ClearRenderTargetViewRect(ID3D10RenderTargetView* view, const float color[4], const D3D10_RECT& rect)
{
    clearColor(view, color, &rect);
}

void GLDevice::ClearDepthStencilView(ID3D10DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil)
{
    clearDepthStencil(view, flags, depth, stencil, nullptr);
}

void GLDevice::ClearDepthStencilViewRect(ID3D10DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil,
                                         const D3D10_RECT& rect)
{
    clearDepthStencil(view, flags, depth, stencil, &rect);
}

// Shared path of both colour clears. A clear of an ordinary texture is only recorded in
// ctx->pendingClears; a clear of the back buffer, or of something that is not a texture, is issued
// at once.
void GLDevice::clearColor(ID3D10RenderTargetView* view, const float color[4], const D3D10_RECT* rect)
{
    GLViewData* v = AsGL(view);
    if (!v || !color)
        return;
    if (batch_) {
        Command c;
        const bool hasRect = rect != nullptr;
        // The rectangle and colour belong to the caller, so the command stores copies. hasRect
        // preserves the difference between no rectangle and an empty one, which would clear
        // nothing.
        const D3D10_RECT r = hasRect ? *rect : D3D10_RECT{};
        c.call = [this, keep = Ref<ID3D10RenderTargetView>(view),
                  rgba = std::array<float, 4>{color[0], color[1], color[2], color[3]}, hasRect, r]() {
            clearColor(keep.get(), rgba.data(), hasRect ? &r : nullptr);
        };
        batch_->commands.push_back(std::move(c));
        return;
    }
    const ClearRegion region = clearRegion(*v, rect);
    if (region.Empty)
        return;
    // The record may outlive this call in the pending list, so it stores the view in keep beside
    // the raw pointer that the flush follows.
    PendingClear p;
    p.keep.reset(view);
    p.view = v;
    std::copy(color, color + 4, p.color);
    p.x = region.X, p.y = region.Y, p.w = region.W, p.h = region.H, p.full = region.Full;
    if (v->res != ctx->surface.backBuffer && v->res && v->res->isTexture()) {
        ctx->pendingClears.push_back(std::move(p));
        return;
    }
    ctx->makeCurrent();
    // Clears recorded earlier go out before this immediate one, which keeps them in the order they
    // were asked for.
    FlushPendingClears(*ctx);
    GLuint fb;
    if (ctx->isSurface(v->res) && v->level == 0 && region.Full) {
        // A clear replaces the whole picture: the window's framebuffer holds it from now on.
        fb = ctx->surface.framebuffer;
        ctx->surface.current = true;
        ctx->surface.presented = false;
    } else {
        // A partial clear leaves the rest of the picture visible, so that picture must be in the
        // texture before the texture is cleared.
        if (v->res == ctx->surface.backBuffer)
            ctx->surfaceToTexture();
        fb = clearFramebufferOf(*v, false, false);
    }
    IssueClear(*ctx, p, fb, 0);
}

// Records a depth, stencil or combined clear; it is never issued from here, and FlushPendingClears
// can send it later.
void GLDevice::clearDepthStencil(ID3D10DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil,
                                 const D3D10_RECT* rect)
{
    auto* v = dynamic_cast<GLDepthStencilView*>(view);
    if (!v || !(flags & (D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL)))
        return;
    if (batch_) {
        Command c;
        const bool hasRect = rect != nullptr;
        const D3D10_RECT r = hasRect ? *rect : D3D10_RECT{};
        c.call = [this, keep = Ref<ID3D10DepthStencilView>(view), flags, depth, stencil, hasRect, r]() {
            clearDepthStencil(keep.get(), flags, depth, stencil, hasRect ? &r : nullptr);
        };
        batch_->commands.push_back(std::move(c));
        return;
    }
    const ClearRegion region = clearRegion(*v, rect);
    if (region.Empty)
        return;
    PendingClear p;
    p.keep.reset(view);
    p.view = v;
    p.depthStencil = true;
    p.clearDepth = (flags & D3D10_CLEAR_DEPTH) != 0;
    // Stencil is dropped for a view without it. A request for stencil alone on such a view then
    // has nothing left to do and returns.
    p.clearStencil = (flags & D3D10_CLEAR_STENCIL) != 0 && v->hasStencil;
    if (!p.clearDepth && !p.clearStencil)
        return;
    // Clamps to 0 to 1: 1.5 becomes 1 and -0.2 becomes 0. The argument order also turns a NaN into
    // 0, because std::max returns its first argument when the comparison is false.
    p.depth = std::min(1.0f, std::max(0.0f, depth));
    p.stencil = stencil;
    p.x = region.X, p.y = region.Y, p.w = region.W, p.h = region.H, p.full = region.Full;
    ctx->pendingClears.push_back(std::move(p));
}

// Clears one attachment of fb. The slot is the draw buffer index for colour and is not used for
// depth and stencil. Each state change is mirrored in the shadow, or the next draw would skip a
// call it needs.
void IssueClear(Context& ctx, const PendingClear& p, GLuint fb, GLint slot)
{
    ctx.makeCurrent();
    // Clears ignore the pipeline's state: the scissor test, rasterizer discard and the
    // write masks that would affect them are switched off (the shadow follows, so the
    // next draw sets them again).
    Shadow& s = ctx.shadow;
    if (s.raster.scissor) {
        glDisable(GL_SCISSOR_TEST);
        s.raster.scissor = false;
    }
    if (s.rasterizerDiscard) {
        glDisable(GL_RASTERIZER_DISCARD);
        s.rasterizerDiscard = false;
    }
    ClearRegion region;
    region.X = p.x, region.Y = p.y, region.W = p.w, region.H = p.h, region.Full = p.full;
    if (!p.depthStencil) {
        // 15 is the four channel bits together. A mask left by an earlier draw would otherwise
        // keep some channels from being cleared.
        if (s.colorMask[slot] != 15) {
            glColorMaski(static_cast<GLuint>(slot), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            s.colorMask[slot] = 15;
        }
        const ScissoredClear scissor(ctx, region);
        const GLenum format = p.view->format;
        const float* color = p.color;
        // Integer targets need the clear call of their own type; a float clear of them is
        // undefined. The signed test comes first, so the next branch takes the remaining integer
        // formats.
        if (IsSignedIntegerFormat(format)) {
            const GLint c[4] = {static_cast<GLint>(color[0]), static_cast<GLint>(color[1]),
                                static_cast<GLint>(color[2]), static_cast<GLint>(color[3])};
            glClearNamedFramebufferiv(fb, GL_COLOR, slot, c);
        } else if (IsIntegerFormat(format)) {
            // Negative values are raised to 0 first, because converting a negative float to an
            // unsigned type is undefined in C++.
            const GLuint c[4] = {
                static_cast<GLuint>(std::max(0.0f, color[0])), static_cast<GLuint>(std::max(0.0f, color[1])),
                static_cast<GLuint>(std::max(0.0f, color[2])), static_cast<GLuint>(std::max(0.0f, color[3]))};
            glClearNamedFramebufferuiv(fb, GL_COLOR, slot, c);
        } else {
            glClearNamedFramebufferfv(fb, GL_COLOR, slot, color);
        }
        return;
    }
    // Write masks apply to clears as well, so each is opened only when its part is being cleared.
    if (p.clearDepth && !s.depth.depthWrite) {
        glDepthMask(GL_TRUE);
        s.depth.depthWrite = true;
    }
    if (p.clearStencil && s.depth.writeMask != 0xFF) {
        glStencilMask(0xFF);
        s.depth.writeMask = 0xFF;
    }
    const ScissoredClear scissor(ctx, region);
    if (p.clearDepth && p.clearStencil) {
        glClearNamedFramebufferfi(fb, GL_DEPTH_STENCIL, 0, p.depth, p.stencil);
    } else if (p.clearDepth) {
        glClearNamedFramebufferfv(fb, GL_DEPTH, 0, &p.depth);
    } else {
        const GLint st = p.stencil;
        glClearNamedFramebufferiv(fb, GL_STENCIL, 0, &st);
    }
}

// Issues the waiting clears in their recorded order. With a resource given, only that resource's
// clears run and the rest go back in the same order; null means all of them.
void FlushPendingClears(Context& ctx, const GLResourceData* only)
{
    if (ctx.pendingClears.empty())
        return;
    std::vector<PendingClear> pending, kept;
    // The list is emptied before any clear is issued, so a flush reached from inside the loop
    // would find nothing and return.
    pending.swap(ctx.pendingClears);
    for (PendingClear& p : pending) {
        if (only && p.view->res != only) {
            kept.push_back(std::move(p));
            continue;
        }
        IssueClearAlone(ctx, p);
    }
    ctx.pendingClears.swap(kept);
}

void IssueClearAlone(Context& ctx, const PendingClear& p)
{
    ctx.makeCurrent();
    // The cast holds because depthStencil is set only by clearDepthStencil, whose view is a
    // GLDepthStencilView. For a colour clear ds is null and the stencil flag becomes false.
    auto* ds = static_cast<GLDepthStencilView*>(p.depthStencil ? p.view : nullptr);
    IssueClear(ctx, p, clearFramebufferOf(*p.view, p.depthStencil, ds && ds->hasStencil), 0);
}

} // namespace NativeGL
