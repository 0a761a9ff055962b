/*
 * Lends out render-target sets by description. Lock takes the set at the front of the matching
 * free list or builds one, and Unlock files it at the back, so a set on loan is known only to the
 * framebuffer that holds it. Passes that lock in turn with equal descriptions can share the same
 * textures, and Lock clears nothing, so a pass must clear or overwrite what it reads. The
 * accessors and clears raise unless a set is locked.
 */
#include "ostra/render/framebuffer.h"

#include "ostra/globals.h"
#include "quor/exception.h"
#include "quor/object.h"
#include "quor/rect.h"
#include "rastel/device.h"
#include "rastel/output.h"
#include "rastel/texture.h"
#include "rastel/view.h"

namespace Ostra {

namespace {

typedef Quor::MultiHashMap<FramebufferDesc, SharedFramebuffer*> Pool;

// The free sets, by description; each list is first-in first-out. The map is made
// on first use and never destroyed, so framebuffers that outlive static
// destruction still find it.
Pool& pool()
{
    static Pool* p = new Pool();
    return *p;
}

// Builds the textures, views and output of a description. Objects made before a
// failure are released again, so a failed set leaves nothing behind.
SharedFramebuffer* createSharedFramebuffer(const FramebufferDesc& desc)
{
    Rastel::GraphicsDevice* device = Device;
    if (!device)
        QUOR_THROW(Quor::NullPointerException);

    // These managed pointers own the new objects until the set takes its own references; an
    // exception on the way releases them.
    Quor::Managed<Rastel::Texture2D> colors[4];
    Rastel::RenderTargetView* views[4] = {};
    int viewCount = 0;
    for (int i = 0; i < 4; ++i) {
        if (desc.ColorFormats[i] == Quor::FormatUnspecified)
            continue;
        colors[i] = device->CreateTexture2D(Rastel::BindRenderTarget | Rastel::BindShaderResource, desc.ColorFormats[i],
                                            desc.Width, desc.Height, 1);
        // Views are packed while textures keep their slot. With formats in slots 0 and 2 only,
        // views[0] and views[1] are filled and viewCount is 2, so the second bound target is
        // ColorTextures[2].
        views[viewCount++] = colors[i]->GetRenderTargetView();
    }

    Quor::Managed<Rastel::Texture2D> depth;
    Quor::Managed<Rastel::ShaderResourceView> depthResource;
    Quor::Managed<Rastel::DepthStencilView> ownDepthView;
    Rastel::DepthStencilView* depthView = nullptr;
    if (desc.DepthFormat != Quor::FormatUnspecified) {
        if (desc.DepthShaderResourceFormat != Quor::FormatUnspecified) {
            // A depth texture that shaders also read needs both bind flags at creation. Its own
            // format may then differ from those of its two views, which is why the description
            // carries three depth formats.
            depth = device->CreateTexture2D(Rastel::BindDepthStencil | Rastel::BindShaderResource, desc.DepthFormat,
                                            desc.Width, desc.Height, 1);
            depthResource = depth->CreateShaderResourceView(0, 1, desc.DepthShaderResourceFormat);
        } else {
            depth = device->CreateTexture2D(Rastel::BindDepthStencil, desc.DepthFormat, desc.Width, desc.Height, 1);
        }
        if (desc.DepthViewFormat != Quor::FormatUnspecified) {
            ownDepthView = depth->CreateDepthStencilView(0, desc.DepthViewFormat);
            depthView = ownDepthView.GetPointer();
        } else {
            // The default view is fetched from the texture, not created here, so it gets no
            // reference of its own below; keeping the texture keeps the view.
            depthView = depth->GetDepthStencilView();
        }
    }

    const Quor::Recti rect(0, 0, desc.Width, desc.Height);
    Rastel::DrawOutput* output = device->CreateDrawOutput(depthView, viewCount, views, 1, &rect, &rect);

    // Everything exists: the set keeps the references for the rest of the run.
    SharedFramebuffer* set = new SharedFramebuffer();
    // Each Retain balances the release that the managed pointer performs when this function
    // returns. Without it the set would hold dangling pointers.
    for (int i = 0; i < 4; ++i) {
        set->ColorTextures[i] = colors[i].GetPointer();
        if (set->ColorTextures[i])
            set->ColorTextures[i]->Retain();
    }
    set->DepthTexture = depth.GetPointer();
    if (set->DepthTexture)
        set->DepthTexture->Retain();
    set->DepthStencilView = depthView;
    // Only a view created here needs this.
    if (ownDepthView)
        ownDepthView->Retain();
    set->DepthShaderResourceView = depthResource.GetPointer();
    if (set->DepthShaderResourceView)
        set->DepthShaderResourceView->Retain();
    set->Output = output;
    return set;
}

} // namespace

uint32_t FramebufferDesc::Hash() const
{
    // Order plays no part in an exclusive-or: 1280 x 720 and 720 x 1280 both start from 2000, and
    // two equal formats cancel out. Such collisions are harmless because operator== tells the keys
    // apart; equal descriptions must merely hash alike.
    uint32_t h = static_cast<uint32_t>(Width) ^ static_cast<uint32_t>(Height);
    for (int i = 0; i < 4; ++i)
        h ^= static_cast<uint32_t>(ColorFormats[i]);
    h ^= static_cast<uint32_t>(DepthFormat);
    h ^= static_cast<uint32_t>(DepthShaderResourceFormat);
    h ^= static_cast<uint32_t>(DepthViewFormat);
    return h;
}

bool FramebufferDesc::operator==(const FramebufferDesc& o) const
{
    if (Width != o.Width || Height != o.Height)
        return false;
    // Compared slot by slot, so the same formats in other slots make a different description. A
    // field added to the struct has to be added here too, or sets that differ in it would be
    // exchanged.
    for (int i = 0; i < 4; ++i)
        if (ColorFormats[i] != o.ColorFormats[i])
            return false;
    return DepthFormat == o.DepthFormat && DepthShaderResourceFormat == o.DepthShaderResourceFormat &&
           DepthViewFormat == o.DepthViewFormat;
}

Framebuffer::~Framebuffer()
{
    // Returns a set still on loan, so leaving a scope through an exception does not lose it. The
    // test also keeps Unlock from raising inside a destructor.
    if (mLocked)
        Unlock();
}

void Framebuffer::Lock()
{
    if (mLocked)
        QUOR_THROW_IN("Ostra::Framebuffer::Lock", Quor::Exception, "Can not Lock Framebuffer: already locked!");
    Quor::List<SharedFramebuffer*> free;
    // A description can be known while all its sets are on loan, so the count is tested as well.
    // RemoveFirst must act on the storage shared with the pool's list, or the same set could be
    // lent twice.
    if (pool().TryGet(Desc, free) && free.Count() > 0) {
        mLocked = free.RemoveFirst();
        return;
    }
    // If creation raises, mLocked stays null and the framebuffer still counts as unlocked.
    mLocked = createSharedFramebuffer(Desc);
}

void Framebuffer::Unlock()
{
    if (!mLocked)
        QUOR_THROW_IN("Ostra::Framebuffer::Unlock", Quor::Exception, "Can not Unlock Framebuffer: not locked!");
    // Filed under the current Desc, which therefore must still be the one used by Lock; otherwise
    // a later Lock would receive targets of the wrong size or format.
    pool().Add(Desc, mLocked);
    mLocked = nullptr;
}

Rastel::DrawOutput* Framebuffer::GetOutput()
{
    if (!mLocked)
        QUOR_THROW_IN("Ostra::Framebuffer::GetOutput", Quor::Exception,
                      "Can not GetOutput from Framebuffer: not locked!");
    return mLocked->Output;
}

Rastel::Texture2D* Framebuffer::GetColorBuffer()
{
    if (!mLocked)
        QUOR_THROW_IN("Ostra::Framebuffer::GetColorBuffer", Quor::Exception,
                      "Can not GetColorBuffer from Framebuffer: not locked!");
    return mLocked->ColorTextures[0];
}

SharedFramebuffer* Framebuffer::GetShared()
{
    if (!mLocked)
        QUOR_THROW_IN("Ostra::Framebuffer::GetShared", Quor::Exception,
                      "Can not GetShared from Framebuffer: not locked!");
    // The pointer is good for use only until Unlock, after which another framebuffer may be
    // drawing into the set.
    return mLocked;
}

void Framebuffer::ClearColorBuffer(float r, float g, float b, float a)
{
    if (!mLocked)
        QUOR_THROW_IN("Ostra::Framebuffer::ClearColorBuffer", Quor::Exception,
                      "Can not Clear from Framebuffer: not locked!");
    if (mLocked->ColorTextures[0])
        mLocked->ColorTextures[0]->GetRenderTargetView()->Clear(Quor::Vector4(r, g, b, a));
}

void Framebuffer::ClearDepthBuffer(float depth)
{
    if (!mLocked)
        QUOR_THROW_IN("Ostra::Framebuffer::ClearDepthBuffer", Quor::Exception,
                      "Can not Clear from Framebuffer: not locked!");
    if (mLocked->DepthStencilView)
        mLocked->DepthStencilView->Clear(depth, 0);
}

void Framebuffer::Clear(float r, float g, float b, float a, float depth)
{
    if (!mLocked)
        QUOR_THROW_IN("Ostra::Framebuffer::Clear", Quor::Exception, "Can not Clear from Framebuffer: not locked!");
    // All four slots are visited, since an empty one may come before a used one.
    for (int i = 0; i < 4; ++i)
        if (mLocked->ColorTextures[i])
            mLocked->ColorTextures[i]->GetRenderTargetView()->Clear(Quor::Vector4(r, g, b, a));
    if (mLocked->DepthStencilView)
        mLocked->DepthStencilView->Clear(depth, 0);
}

} // namespace Ostra
