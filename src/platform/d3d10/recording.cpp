// The recording backend: objects that keep their descriptions and reference counts,
// a device that records every call and can be told to fail.
#include "platform/d3d10/recording.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/d3d10/backend.h"
#include "platform/d3d10/shader_container.h"

namespace NativeGL {

// ---------------------------------------------------------------------------------
// Recorder

struct Recorder::Impl {
    // Grows by one entry per finished call until clear(). Growth can move the entries, so a
    // pointer from last() or a reference to an element of calls() goes stale once another call is
    // recorded.
    std::vector<RecordedCall> calls;
    // Tally by kind, kept in step with calls by record() and Recorder::clear(), so count() needs
    // no scan of the list.
    size_t counts[static_cast<int>(CallKind::Count_)] = {};
    // Failures still owed to each kind. failNext() adds one and shouldFail() takes one away.
    int failures[static_cast<int>(CallKind::Count_)] = {};
    // Failures owed to whichever creating call comes next, whatever its kind.
    int failAnyCreate = 0;
    // The mocks alive now, by address. The Mock constructor adds an entry and its destructor
    // removes it, so the size of this map is the live-object count.
    std::map<const void*, uint64_t> ids;
    // Numbers are not handed out twice, so when the allocator reuses an address the new object
    // still reads differently in the text.
    uint64_t nextId = 1;

    // Looks the address up without dereferencing it, so a stale pointer may be asked about: null
    // gives "null", a live mock "#3", anything else "?". The key is the address of the Mock, so a
    // lookup through an interface pointer relies on both having the same address, as they do under
    // single inheritance.
    std::string name(const void* object) const
    {
        if (!object)
            return "null";
        auto it = ids.find(object);
        return it == ids.end() ? "?" : "#" + std::to_string(it->second);
    }
    // Uses up a failure when it returns true, so it may be asked once per call. A failure set for
    // the exact kind goes first: with failNext(CreateBuffer) and failNextCreate() both pending,
    // the next CreateBuffer takes the first and the creating call after it takes the second.
    bool shouldFail(CallKind kind)
    {
        int& f = failures[static_cast<int>(kind)];
        if (f > 0) {
            --f;
            return true;
        }
        if (failAnyCreate > 0 && IsCreatingCall(kind)) {
            --failAnyCreate;
            return true;
        }
        return false;
    }
    // Takes the call by value and moves it into the list. The tally is raised first, while call
    // still holds its kind for certain.
    void record(RecordedCall call)
    {
        ++counts[static_cast<int>(call.kind)];
        calls.push_back(std::move(call));
    }
};

namespace {

// Indexed by the numeric value of CallKind, so the order here must follow the order of the
// enumerators.
const char* const kNames[] = {
    "CreateDXGIFactory",
    "EnumAdapters",
    "CreateDeviceAndSwapChain",
    "GetBuffer",
    "Present",
    "CreateBuffer",
    "CreateTexture1D",
    "CreateTexture2D",
    "CreateTexture3D",
    "CreateShaderResourceView",
    "CreateRenderTargetView",
    "CreateDepthStencilView",
    "CheckMultisampleQualityLevels",
    "CreateVertexShader",
    "CreateGeometryShader",
    "CreateGeometryShaderWithStreamOutput",
    "CreatePixelShader",
    "CreateInputLayout",
    "CreateBlendState",
    "CreateDepthStencilState",
    "CreateRasterizerState",
    "CreateSamplerState",
    "UpdateSubresource",
    "CopyResource",
    "ClearRenderTargetView",
    "ClearDepthStencilView",
    "ClearRenderTargetViewRect",
    "ClearDepthStencilViewRect",
    "VSSetShader",
    "GSSetShader",
    "PSSetShader",
    "VSSetConstantBuffers",
    "GSSetConstantBuffers",
    "PSSetConstantBuffers",
    "VSSetSamplers",
    "GSSetSamplers",
    "PSSetSamplers",
    "VSSetShaderResources",
    "GSSetShaderResources",
    "PSSetShaderResources",
    "IASetInputLayout",
    "IASetPrimitiveTopology",
    "IASetVertexBuffers",
    "IASetIndexBuffer",
    "SOSetTargets",
    "RSSetState",
    "RSSetViewports",
    "RSSetScissorRects",
    "OMSetRenderTargets",
    "OMSetBlendState",
    "OMSetDepthStencilState",
    "Draw",
    "DrawInstanced",
    "DrawIndexed",
    "DrawIndexedInstanced",
    "Flush",
};
// Catches a kind added without a name. It compares the number of entries and not their order, so
// two swapped names would pass.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(CallKind::Count_), "a name per kind");

// Not owned. UseRecordingBackend sets it, and the destructor of the recorder it points to resets
// it.
Recorder* gBackend = nullptr;

using ImplPtr = std::shared_ptr<Recorder::Impl>;

// Builds one record: "Name(arg, arg, ...)" plus the objects and values passed.
class Call {
public:
    // Keeps a plain reference to the Impl, so a Call belongs on the stack of a method whose object
    // holds the Impl alive. Nothing reaches the log until done().
    Call(Recorder::Impl& r, CallKind kind) : r_(r) { c_.kind = kind; }
    // The name is resolved now, so the text keeps the object's number after the object is gone.
    // The stored pointer carries no reference and serves for comparing, not for calling through.
    Call& obj(const void* p)
    {
        sep();
        out_ << r_.name(p);
        c_.objects.push_back(p);
        return *this;
    }
    // A null array is taken as n null entries: n = 2 gives "[null, null]" and two entries in
    // objects, n = 0 gives "[]". The number of entries in objects therefore follows n, whatever p
    // is.
    template <class T> Call& objs(uint32_t n, T* const* p)
    {
        sep();
        out_ << '[';
        for (uint32_t i = 0; i < n; ++i) {
            const void* o = p ? p[i] : nullptr;
            out_ << (i ? ", " : "") << r_.name(o);
            c_.objects.push_back(o);
        }
        out_ << ']';
        return *this;
    }
    // Widening to 64 bits holds both a full uint32_t and a negative int32_t without change, so
    // 4294967295 and -1 stay distinct in values.
    Call& val(int64_t v)
    {
        sep();
        out_ << v;
        c_.values.push_back(v);
        return *this;
    }
    // A null array is recorded as n zeros, so the record looks the same as for an array of zeros.
    Call& vals(uint32_t n, const uint32_t* p)
    {
        sep();
        out_ << '[';
        for (uint32_t i = 0; i < n; ++i) {
            const int64_t v = p ? p[i] : 0;
            out_ << (i ? ", " : "") << v;
            c_.values.push_back(v);
        }
        out_ << ']';
        return *this;
    }
    // A value kept in the record without appearing in its text.
    Call& keep(int64_t v)
    {
        c_.values.push_back(v);
        return *this;
    }
    // Goes into the text alone and adds nothing to values, so the positions of later values do not
    // shift. The stream's default precision applies: 0.123456789 is written as 0.123457.
    Call& flt(double v)
    {
        sep();
        out_ << v;
        return *this;
    }
    Call& text(const std::string& s)
    {
        sep();
        out_ << s;
        return *this;
    }
    // Closes the record and passes hr through, so a method can end with "return c.done(...)". It
    // moves the record out, which makes it the last step and one to take once per Call. A created
    // object must be constructed before this, since its number is looked up here.
    HRESULT done(HRESULT hr = S_OK, const void* created = nullptr)
    {
        c_.result = hr;
        c_.created = created;
        std::string t = std::string(CallKindName(c_.kind)) + "(" + out_.str() + ")";
        // Gives "Name(args) -> #5" for an object and "Name(args) -> failed" for a failure. The
        // failure code itself is not in the text but in result.
        if (created) {
            t += " -> " + r_.name(created);
        } else if (FAILED(hr)) {
            t += " -> failed";
        }
        c_.text = std::move(t);
        r_.record(std::move(c_));
        return hr;
    }

private:
    // Puts the separator before an argument instead of after it, so no trailing comma has to be
    // removed. Each method that writes an argument must call it once, before writing.
    void sep()
    {
        if (!first_)
            out_ << ", ";
        first_ = false;
    }
    // The Impl that resolves names and receives the finished record.
    Recorder::Impl& r_;
    RecordedCall c_;
    std::ostringstream out_;
    bool first_ = true;
};

// Base of the mock objects: it implements interface I's reference counting and enters the object
// in the recorder's id table for as long as it lives. Methods the recorder cares about are added
// by the derived classes.
template <class I> class Mock : public I {
public:
    // The number is given at construction, before the derived part is built, so numbers follow the
    // order in which objects are constructed.
    explicit Mock(ImplPtr r) : rec(std::move(r)) { rec->ids[this] = rec->nextId++; }
    uint32_t AddRef() override { return ++refs_; }
    // The count is copied to a local because refs_ no longer exists after "delete this". The
    // virtual destructor makes the delete reach the derived class, so a view or swap chain can let
    // go of what it holds.
    uint32_t Release() override
    {
        uint32_t n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }
    // Shared ownership lets an object outlive its Recorder: it can still record calls and remove
    // its own id.
    ImplPtr rec;

protected:
    // The body runs before the member rec is destroyed, so the table is still there even when this
    // object is its last owner. Being protected, it keeps code outside from deleting through a
    // Mock pointer and leads it to Release().
    ~Mock() override { rec->ids.erase(this); }

private:
    // Starts at one, the reference that belongs to whoever asked for the object. It is a plain
    // integer, so the counting of an object must not run on two threads at once.
    uint32_t refs_ = 1;
};

// The one resource mock that keeps bytes. UpdateSubresource, CopyResource and
// RecordingReadSubresource recognise it with dynamic_cast and treat other resources as having no
// contents.
class MockBuffer final : public Mock<ID3D10Buffer> {
public:
    using Mock::Mock;
    void GetType(D3D10_RESOURCE_DIMENSION* d) override { *d = D3D10_RESOURCE_DIMENSION_BUFFER; }
    void GetDesc(D3D10_BUFFER_DESC* d) override { *d = desc; }
    D3D10_BUFFER_DESC desc{};
    // Holds desc.ByteWidth bytes from creation on. Later writes keep that size, because updates
    // stay inside it and copies need equal sizes.
    std::vector<uint8_t> contents;
};

// Keeps a description and no texels, so initial data and updates for a texture leave a trace in
// the log alone.
class MockTexture1D final : public Mock<ID3D10Texture1D> {
public:
    using Mock::Mock;
    void GetType(D3D10_RESOURCE_DIMENSION* d) override { *d = D3D10_RESOURCE_DIMENSION_TEXTURE1D; }
    void GetDesc(D3D10_TEXTURE1D_DESC* d) override { *d = desc; }
    // As requested, except that a MipLevels of 0 has been replaced by the real number of levels.
    D3D10_TEXTURE1D_DESC desc{};
};

// Made by CreateTexture2D and also directly for the swap chain's back buffer. It holds a
// description and no texels.
class MockTexture2D final : public Mock<ID3D10Texture2D> {
public:
    using Mock::Mock;
    void GetType(D3D10_RESOURCE_DIMENSION* d) override { *d = D3D10_RESOURCE_DIMENSION_TEXTURE2D; }
    void GetDesc(D3D10_TEXTURE2D_DESC* d) override { *d = desc; }
    D3D10_TEXTURE2D_DESC desc{};
};

// Description only, like the other textures; its depth also counts towards the length of a full
// mip chain.
class MockTexture3D final : public Mock<ID3D10Texture3D> {
public:
    using Mock::Mock;
    void GetType(D3D10_RESOURCE_DIMENSION* d) override { *d = D3D10_RESOURCE_DIMENSION_TEXTURE3D; }
    void GetDesc(D3D10_TEXTURE3D_DESC* d) override { *d = desc; }
    D3D10_TEXTURE3D_DESC desc{};
};

template <class I, class D> class MockView final : public Mock<I> {
public:
    MockView(ImplPtr r, ID3D10Resource* res, const D& d) : Mock<I>(std::move(r)), resource(res), desc(d)
    {
        if (resource)
            resource->AddRef();
    }
    // This release can destroy the resource. The view is still in the id table at that moment,
    // since the base destructor runs afterwards.
    ~MockView() override
    {
        if (resource)
            resource->Release();
    }
    // Follows the COM rule for returned interfaces: the caller gets a reference of its own and has
    // to release it.
    void GetResource(ID3D10Resource** r) override
    {
        *r = resource;
        if (resource)
            resource->AddRef();
    }
    // Returns the description passed at creation, or an all-zero one if the view was created with
    // a null description.
    void GetDesc(D* d) override { *d = desc; }
    ID3D10Resource* resource;
    D desc;
};

// For objects with nothing to query, such as shaders and input layouts. What matters about them is
// their identity and lifetime.
template <class I> class MockPlain final : public Mock<I> {
public:
    using Mock<I>::Mock;
};

// A state object that returns its description unchanged. Equal descriptions give separate objects
// with separate numbers, as nothing here looks for an existing one.
template <class I, class D> class MockState final : public Mock<I> {
public:
    MockState(ImplPtr r, const D& d) : Mock<I>(std::move(r)), desc(d) {}
    void GetDesc(D* d) override { *d = desc; }
    D desc;
};

// Number of mip levels down to 1x1x1, set by the largest side, which is halved and rounded down
// each time. For 5x3x1 that side goes 5, 2, 1, so the result is 3; for 256x64x1 it is 9. Unused
// dimensions are passed as 1.
uint32_t fullChain(uint32_t w, uint32_t h, uint32_t d)
{
    uint32_t m = std::max(w, std::max(h, d)), n = 1;
    while (m > 1)
        m >>= 1, ++n;
    return n;
}

// Uses a stream of its own so that the switch to hexadecimal does not stay behind in the caller's
// stream. 40 becomes "0x28".
std::string hex(uint32_t v)
{
    std::ostringstream o;
    o << "0x" << std::hex << v;
    return o.str();
}

// Comparison that ignores case, as Direct3D does for semantic names. A null a matches nothing, not
// even an empty b.
bool sameText(const char* a, const std::string& b)
{
    if (!a || std::strlen(a) != b.size())
        return false;
    for (size_t i = 0; i < b.size(); ++i) {
        // The casts are needed because toupper is undefined for negative values, which a plain
        // char can hold.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Tells whether the structure was passed, not whether its pSysMem is set.
std::string initText(const D3D10_SUBRESOURCE_DATA* init)
{
    return std::string("data=") + (init ? "yes" : "no");
}

// The creating methods share one order: null the output, start the Call, describe the arguments,
// test them and then the injected failure, construct the mock, finish through created(). The
// binding and drawing methods just record: they take no references, keep no bound state and reject
// nothing.
class MockDevice final : public Mock<ID3D10Device> {
public:
    using Mock::Mock;

    // Hands the object over with the single reference it was constructed with, so there is no
    // AddRef here. Callers cast the mock to its interface first, so that T comes out the same for
    // object and out.
    template <class T> HRESULT created(Call& c, CallKind kind, T* object, T** out)
    {
        if (out)
            *out = object;
        return c.done(S_OK, object);
    }
    // Uses up a pending failure, so it stands last in each condition, behind the argument tests.
    bool failing(CallKind kind) { return rec->shouldFail(kind); }

    HRESULT CreateBuffer(const D3D10_BUFFER_DESC* d, const D3D10_SUBRESOURCE_DATA* init, ID3D10Buffer** out) override
    {
        // Nulled before anything can fail, so a caller that ignores the result finds null and not
        // an old pointer.
        if (out)
            *out = nullptr;
        Call c(*rec, CallKind::CreateBuffer);
        // Written before the arguments are judged, so a rejected call still shows what was asked
        // for.
        if (d) {
            c.text("ByteWidth=" + std::to_string(d->ByteWidth) + " Usage=" + std::to_string(d->Usage) +
                   " BindFlags=" + hex(d->BindFlags) + " CPUAccess=" + hex(d->CPUAccessFlags) +
                   " Misc=" + hex(d->MiscFlags) + " " + initText(init));
            // Positions in values: 0 ByteWidth, 1 Usage, 2 BindFlags. With a null description
            // values is empty.
            c.keep(d->ByteWidth).keep(d->Usage).keep(d->BindFlags);
        }
        // Evaluation stops at the first bad argument, so such a call leaves a pending failure in
        // place for the next well-formed one.
        if (!d || !out || d->ByteWidth == 0 || failing(CallKind::CreateBuffer))
            return c.done(E_FAIL);
        auto* b = new MockBuffer(rec);
        b->desc = *d;
        // A buffer created without data reads back as zeros.
        b->contents.assign(d->ByteWidth, 0);
        // Reads ByteWidth bytes, so pSysMem must point to at least that many. If pSysMem is null
        // the buffer stays zeroed, though the text says "data=yes".
        if (init && init->pSysMem)
            std::memcpy(b->contents.data(), init->pSysMem, d->ByteWidth);
        return created(c, CallKind::CreateBuffer, static_cast<ID3D10Buffer*>(b), out);
    }

    HRESULT CreateTexture1D(const D3D10_TEXTURE1D_DESC* d, const D3D10_SUBRESOURCE_DATA* init,
                            ID3D10Texture1D** out) override
    {
        if (out)
            *out = nullptr;
        Call c(*rec, CallKind::CreateTexture1D);
        if (d) {
            c.text("Width=" + std::to_string(d->Width) + " MipLevels=" + std::to_string(d->MipLevels) +
                   " ArraySize=" + std::to_string(d->ArraySize) + " Format=" + std::to_string(d->Format) +
                   " BindFlags=" + hex(d->BindFlags) + " Misc=" + hex(d->MiscFlags) + " " + initText(init));
            // Positions in values: 0 Width, 1 MipLevels, 2 Format, 3 BindFlags. ArraySize is in
            // the text alone.
            c.keep(d->Width).keep(d->MipLevels).keep(d->Format).keep(d->BindFlags);
        }
        if (!d || !out || !d->Width || failing(CallKind::CreateTexture1D))
            return c.done(E_FAIL);
        auto* t = new MockTexture1D(rec);
        t->desc = *d;
        // In Direct3D 0 asks for the full chain. The object's description gets the real number, 7
        // for a width of 64, while the record keeps the 0 that was passed.
        if (!t->desc.MipLevels)
            t->desc.MipLevels = fullChain(d->Width, 1, 1);
        return created(c, CallKind::CreateTexture1D, static_cast<ID3D10Texture1D*>(t), out);
    }

    HRESULT CreateTexture2D(const D3D10_TEXTURE2D_DESC* d, const D3D10_SUBRESOURCE_DATA* init,
                            ID3D10Texture2D** out) override
    {
        if (out)
            *out = nullptr;
        Call c(*rec, CallKind::CreateTexture2D);
        if (d) {
            c.text("Width=" + std::to_string(d->Width) + " Height=" + std::to_string(d->Height) +
                   " MipLevels=" + std::to_string(d->MipLevels) + " ArraySize=" + std::to_string(d->ArraySize) +
                   " Format=" + std::to_string(d->Format) + " Samples=" + std::to_string(d->SampleDesc.Count) + "/" +
                   std::to_string(d->SampleDesc.Quality) + " Usage=" + std::to_string(d->Usage) +
                   " BindFlags=" + hex(d->BindFlags) + " CPUAccess=" + hex(d->CPUAccessFlags) +
                   " Misc=" + hex(d->MiscFlags) + " " + initText(init));
            // Positions in values: 0 Width, 1 Height, 2 MipLevels, 3 ArraySize, 4 Format, 5
            // BindFlags, 6 MiscFlags. Tests that index them depend on this order.
            c.keep(d->Width)
                .keep(d->Height)
                .keep(d->MipLevels)
                .keep(d->ArraySize)
                .keep(d->Format)
                .keep(d->BindFlags)
                .keep(d->MiscFlags);
        }
        if (!d || !out || !d->Width || !d->Height || failing(CallKind::CreateTexture2D))
            return c.done(E_FAIL);
        auto* t = new MockTexture2D(rec);
        t->desc = *d;
        // A 1280x720 texture gets 11 levels: 1280 is halved ten times to reach 1.
        if (!t->desc.MipLevels)
            t->desc.MipLevels = fullChain(d->Width, d->Height, 1);
        return created(c, CallKind::CreateTexture2D, static_cast<ID3D10Texture2D*>(t), out);
    }

    HRESULT CreateTexture3D(const D3D10_TEXTURE3D_DESC* d, const D3D10_SUBRESOURCE_DATA* init,
                            ID3D10Texture3D** out) override
    {
        if (out)
            *out = nullptr;
        Call c(*rec, CallKind::CreateTexture3D);
        if (d) {
            c.text("Width=" + std::to_string(d->Width) + " Height=" + std::to_string(d->Height) +
                   " Depth=" + std::to_string(d->Depth) + " MipLevels=" + std::to_string(d->MipLevels) +
                   " Format=" + std::to_string(d->Format) + " BindFlags=" + hex(d->BindFlags) + " " + initText(init));
            // Positions in values: 0 Width, 1 Height, 2 Depth, 3 MipLevels, 4 Format, 5 BindFlags.
            c.keep(d->Width).keep(d->Height).keep(d->Depth).keep(d->MipLevels).keep(d->Format).keep(d->BindFlags);
        }
        if (!d || !out || !d->Width || !d->Height || !d->Depth || failing(CallKind::CreateTexture3D))
            return c.done(E_FAIL);
        auto* t = new MockTexture3D(rec);
        t->desc = *d;
        // Depth takes part here: 16x16x64 has 7 levels, not 5.
        if (!t->desc.MipLevels)
            t->desc.MipLevels = fullChain(d->Width, d->Height, d->Depth);
        return created(c, CallKind::CreateTexture3D, static_cast<ID3D10Texture3D*>(t), out);
    }

    HRESULT CreateShaderResourceView(ID3D10Resource* r, const D3D10_SHADER_RESOURCE_VIEW_DESC* d,
                                     ID3D10ShaderResourceView** out) override
    {
        if (out)
            *out = nullptr;
        Call c(*rec, CallKind::CreateShaderResourceView);
        c.obj(r);
        if (d) {
            // The mip fields are read through the Texture2D member whatever ViewDimension says.
            // MipLevels is made signed so that the "all remaining levels" value reads as -1 and
            // not 4294967295.
            c.text("Format=" + std::to_string(d->Format) + " Dimension=" + std::to_string(d->ViewDimension) +
                   " MostDetailedMip=" + std::to_string(d->Texture2D.MostDetailedMip) +
                   " MipLevels=" + std::to_string(static_cast<int32_t>(d->Texture2D.MipLevels)));
            c.keep(d->Format)
                .keep(d->ViewDimension)
                .keep(d->Texture2D.MostDetailedMip)
                .keep(static_cast<int32_t>(d->Texture2D.MipLevels));
        } else {
            // No values are kept in this case, so code reading the record should check values
            // before indexing it.
            c.text("desc=null");
        }
        if (!r || !out || failing(CallKind::CreateShaderResourceView))
            return c.done(E_FAIL);
        // For a null description the view reports zeros from GetDesc; nothing is derived from the
        // resource.
        D3D10_SHADER_RESOURCE_VIEW_DESC vd{};
        if (d)
            vd = *d;
        auto* v = new MockView<ID3D10ShaderResourceView, D3D10_SHADER_RESOURCE_VIEW_DESC>(rec, r, vd);
        return created(c, CallKind::CreateShaderResourceView, static_cast<ID3D10ShaderResourceView*>(v), out);
    }

    // Render-target and depth-stencil views record the same fields (a format, a
    // dimension and one mip slice).
    template <class I, class D> HRESULT sliceView(CallKind kind, ID3D10Resource* r, const D* d, I** out)
    {
        if (out)
            *out = nullptr;
        Call c(*rec, kind);
        c.obj(r);
        if (d) {
            c.text("Format=" + std::to_string(d->Format) + " Dimension=" + std::to_string(d->ViewDimension) +
                   " MipSlice=" + std::to_string(d->Texture2D.MipSlice));
            // Positions in values: 0 Format, 1 ViewDimension, 2 MipSlice, the same for both kinds
            // of view.
            c.keep(d->Format).keep(d->ViewDimension).keep(d->Texture2D.MipSlice);
        } else {
            c.text("desc=null");
        }
        if (!r || !out || failing(kind))
            return c.done(E_FAIL);
        D vd{};
        if (d)
            vd = *d;
        // The view takes its own reference on r; the caller's reference is not used up.
        auto* v = new MockView<I, D>(rec, r, vd);
        return created(c, kind, static_cast<I*>(v), out);
    }

    HRESULT CreateRenderTargetView(ID3D10Resource* r, const D3D10_RENDER_TARGET_VIEW_DESC* d,
                                   ID3D10RenderTargetView** out) override
    {
        return sliceView(CallKind::CreateRenderTargetView, r, d, out);
    }

    HRESULT CreateDepthStencilView(ID3D10Resource* r, const D3D10_DEPTH_STENCIL_VIEW_DESC* d,
                                   ID3D10DepthStencilView** out) override
    {
        return sliceView(CallKind::CreateDepthStencilView, r, d, out);
    }

    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t count, uint32_t* levels) override
    {
        Call c(*rec, CallKind::CheckMultisampleQualityLevels);
        c.val(format).val(count);
        // On failure *levels is left unwritten. Otherwise the answer depends on count alone and
        // not on format: 1, 2, 4 and 8 samples report one quality level, another count such as 3
        // reports 0, and both return S_OK.
        if (!levels || failing(CallKind::CheckMultisampleQualityLevels))
            return c.done(E_FAIL);
        *levels = (count == 1 || count == 2 || count == 4 || count == 8) ? 1 : 0;
        return c.done(S_OK);
    }

    // Common path of the shader kinds. The bytecode is tested for presence and not parsed or kept,
    // so a few arbitrary bytes will do. The record holds its length as values[0], with extra
    // appended to the text when it is not empty.
    template <class I>
    HRESULT shader(CallKind kind, const void* bytecode, size_t length, I** out, const std::string& extra = "")
    {
        if (out)
            *out = nullptr;
        Call c(*rec, kind);
        c.val(static_cast<int64_t>(length));
        if (!extra.empty())
            c.text(extra);
        if (!bytecode || !length || !out || failing(kind))
            return c.done(E_FAIL);
        auto* s = new MockPlain<I>(rec);
        return created(c, kind, static_cast<I*>(s), out);
    }

    HRESULT CreateVertexShader(const void* b, size_t n, ID3D10VertexShader** out) override
    {
        return shader(CallKind::CreateVertexShader, b, n, out);
    }
    HRESULT CreateGeometryShader(const void* b, size_t n, ID3D10GeometryShader** out) override
    {
        return shader(CallKind::CreateGeometryShader, b, n, out);
    }
    HRESULT CreateGeometryShaderWithStreamOutput(const void* b, size_t n, const D3D10_SO_DECLARATION_ENTRY* e,
                                                 uint32_t count, uint32_t stride, ID3D10GeometryShader** out) override
    {
        // The declaration is formatted before a Call exists, because shader() starts the Call
        // itself and takes the finished text.
        std::ostringstream o;
        o << "entries=[";
        for (uint32_t i = 0; e && i < count; ++i) {
            // Semantic name and index, first component, component count and slot:
            // "SV_POSITION0:0+4@0" is four components from 0 in slot 0. An entry without a name
            // reads "(gap)". The casts to int make byte-sized fields print as numbers and not as
            // characters.
            o << (i ? ", " : "") << (e[i].SemanticName ? e[i].SemanticName : "(gap)") << e[i].SemanticIndex << ":"
              << int(e[i].StartComponent) << "+" << int(e[i].ComponentCount) << "@" << int(e[i].OutputSlot);
        }
        o << "] stride=" << stride;
        // Handled here because shader() knows nothing of entries. The record has the same shape as
        // the one shader() writes, but the result is E_INVALIDARG and a pending failure is not
        // used up.
        if (!e || !count) {
            if (out)
                *out = nullptr;
            Call c(*rec, CallKind::CreateGeometryShaderWithStreamOutput);
            c.val(static_cast<int64_t>(n)).text(o.str());
            return c.done(E_INVALIDARG);
        }
        return shader(CallKind::CreateGeometryShaderWithStreamOutput, b, n, out, o.str());
    }
    HRESULT CreatePixelShader(const void* b, size_t n, ID3D10PixelShader** out) override
    {
        return shader(CallKind::CreatePixelShader, b, n, out);
    }

    HRESULT CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* e, uint32_t count, const void* bytecode, size_t length,
                              ID3D10InputLayout** out) override
    {
        // Null until the layout has passed all checks below, including the match against the
        // shader's inputs.
        if (out)
            *out = nullptr;
        Call c(*rec, CallKind::CreateInputLayout);
        std::ostringstream o;
        o << "[";
        for (uint32_t i = 0; e && i < count; ++i) {
            // An element reads like "POSITION0 fmt=6 slot=0 off=0"; per-instance ones add the step
            // rate, as in " instance/1". A null name is written "?".
            o << (i ? ", " : "") << (e[i].SemanticName ? e[i].SemanticName : "?") << e[i].SemanticIndex
              << " fmt=" << e[i].Format << " slot=" << e[i].InputSlot << " off=" << e[i].AlignedByteOffset
              << (e[i].InputSlotClass == D3D10_INPUT_PER_INSTANCE_DATA
                      ? " instance/" + std::to_string(e[i].InstanceDataStepRate)
                      : "");
        }
        o << "]";
        // Positions in values: 0 the element count, 1 the bytecode length.
        c.val(count).text(o.str()).val(static_cast<int64_t>(length));
        // A null element array is accepted when count is 0. Past this line e can be indexed for
        // each i below count.
        if (!bytecode || !length || !out || (count && !e) || failing(CallKind::CreateInputLayout))
            return c.done(E_FAIL);
        // A real vertex-shader container is checked like the real device does: every input
        // the shader reads needs an element of its semantic.
        ShaderContainer sc;
        // Bytes that do not parse as a container skip the check, so a layout can be created from
        // placeholder bytecode.
        if (ParseShaderContainer(bytecode, length, sc)) {
            for (const ShaderSignatureElement& in : sc.inputs) {
                // An input with a negative location is not required to have an element.
                if (in.location < 0)
                    continue;
                bool found = false;
                // Name, ignoring case, and index must both agree: an input TEXCOORD1 is not met by
                // an element TEXCOORD with index 0. Format, slot and offset are not compared, and
                // elements the shader does not read are accepted.
                for (uint32_t i = 0; i < count && !found; ++i)
                    found = sameText(e[i].SemanticName, in.semantic) &&
                            e[i].SemanticIndex == static_cast<uint32_t>(in.semanticIndex);
                // A mismatch gives E_INVALIDARG where an injected failure gives E_FAIL, so a test
                // can tell them apart by result.
                if (!found)
                    return c.done(E_INVALIDARG);
            }
        }
        auto* l = new MockPlain<ID3D10InputLayout>(rec);
        return created(c, CallKind::CreateInputLayout, static_cast<ID3D10InputLayout*>(l), out);
    }

    // A state object: its description recorded as text by describe, and a mock that
    // keeps a copy of it.
    template <class I, class D, class Describe> HRESULT state(CallKind kind, const D* d, I** out, Describe describe)
    {
        if (out)
            *out = nullptr;
        Call c(*rec, kind);
        // describe receives a reference, so it is called only when there is a description. State
        // records carry text and no values.
        if (d) {
            std::ostringstream o;
            describe(o, *d);
            c.text(o.str());
        }
        if (!d || !out || failing(kind))
            return c.done(E_FAIL);
        auto* s = new MockState<I, D>(rec, *d);
        return created(c, kind, static_cast<I*>(s), out);
    }

    HRESULT CreateBlendState(const D3D10_BLEND_DESC* d, ID3D10BlendState** out) override
    {
        return state(CallKind::CreateBlendState, d, out, [](std::ostringstream& o, const D3D10_BLEND_DESC& d) {
            o << "AlphaToCoverage=" << d.AlphaToCoverageEnable << " BlendEnable=[";
            // One entry for each of Direct3D 10's eight render-target slots, written out even if
            // fewer are in use.
            for (int i = 0; i < 8; ++i)
                o << (i ? "," : "") << d.BlendEnable[i];
            o << "] Src=" << d.SrcBlend << " Dest=" << d.DestBlend << " Op=" << d.BlendOp
              << " SrcAlpha=" << d.SrcBlendAlpha << " DestAlpha=" << d.DestBlendAlpha << " OpAlpha=" << d.BlendOpAlpha
              << " WriteMask=[";
            // The masks are byte-sized, so without the cast they would print as characters.
            for (int i = 0; i < 8; ++i)
                o << (i ? "," : "") << int(d.RenderTargetWriteMask[i]);
            o << "]";
        });
    }

    HRESULT CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* d, ID3D10DepthStencilState** out) override
    {
        return state(
            CallKind::CreateDepthStencilState, d, out, [](std::ostringstream& o, const D3D10_DEPTH_STENCIL_DESC& d) {
                // Writes one face as fail/depth-fail/pass/function; it is shared so that front and
                // back read alike.
                auto face = [&](const D3D10_DEPTH_STENCILOP_DESC& f) {
                    o << f.StencilFailOp << "/" << f.StencilDepthFailOp << "/" << f.StencilPassOp << "/"
                      << f.StencilFunc;
                };
                o << "DepthEnable=" << d.DepthEnable << " DepthWriteMask=" << d.DepthWriteMask
                  << " DepthFunc=" << d.DepthFunc << " StencilEnable=" << d.StencilEnable
                  << " ReadMask=" << int(d.StencilReadMask) << " WriteMask=" << int(d.StencilWriteMask) << " Front=";
                face(d.FrontFace);
                o << " Back=";
                face(d.BackFace);
            });
    }

    HRESULT CreateRasterizerState(const D3D10_RASTERIZER_DESC* d, ID3D10RasterizerState** out) override
    {
        return state(CallKind::CreateRasterizerState, d, out,
                     [](std::ostringstream& o, const D3D10_RASTERIZER_DESC& d) {
                         o << "Fill=" << d.FillMode << " Cull=" << d.CullMode << " FrontCCW=" << d.FrontCounterClockwise
                           << " DepthBias=" << d.DepthBias << " BiasClamp=" << d.DepthBiasClamp
                           << " SlopeBias=" << d.SlopeScaledDepthBias << " DepthClip=" << d.DepthClipEnable
                           << " Scissor=" << d.ScissorEnable << " Multisample=" << d.MultisampleEnable
                           << " AALines=" << d.AntialiasedLineEnable;
                     });
    }

    HRESULT CreateSamplerState(const D3D10_SAMPLER_DESC* d, ID3D10SamplerState** out) override
    {
        return state(CallKind::CreateSamplerState, d, out, [](std::ostringstream& o, const D3D10_SAMPLER_DESC& d) {
            // The filter is written in hexadecimal because Direct3D composes it from bit fields,
            // which a decimal number would hide.
            o << "Filter=" << hex(d.Filter) << " Address=" << d.AddressU << "/" << d.AddressV << "/" << d.AddressW
              << " LodBias=" << d.MipLODBias << " MaxAnisotropy=" << d.MaxAnisotropy << " Compare=" << d.ComparisonFunc
              << " Border=" << d.BorderColor[0] << "," << d.BorderColor[1] << "," << d.BorderColor[2] << ","
              << d.BorderColor[3] << " MinLOD=" << d.MinLOD << " MaxLOD=" << d.MaxLOD;
        });
    }

    void UpdateSubresource(ID3D10Resource* r, uint32_t sub, const D3D10_BOX* box, const void* data, uint32_t rowPitch,
                           uint32_t depthPitch) override
    {
        Call c(*rec, CallKind::UpdateSubresource);
        c.obj(r).val(sub);
        // The box reads as left,top,front-right,bottom,back: bytes 16 to 32 of a buffer give
        // "box=16,0,0-32,1,1".
        if (box) {
            c.text("box=" + std::to_string(box->left) + "," + std::to_string(box->top) + "," +
                   std::to_string(box->front) + "-" + std::to_string(box->right) + "," + std::to_string(box->bottom) +
                   "," + std::to_string(box->back));
            // These two sit between the subresource index and the pitches. With a box values is
            // sub, left, right, rowPitch, depthPitch; without one it is sub, rowPitch, depthPitch.
            c.keep(box->left).keep(box->right);
        } else {
            c.text("box=null");
        }
        c.val(rowPitch).val(depthPitch);
        // Buffers alone have bytes to change; for a texture or a null resource the call is just
        // recorded.
        if (auto* b = dynamic_cast<MockBuffer*>(r)) {
            if (data && sub == 0) {
                // For a buffer left and right are byte offsets, with right exclusive. Without a
                // box the whole ByteWidth is replaced, so data must hold that many bytes.
                const uint32_t begin = box ? box->left : 0, end = box ? box->right : b->desc.ByteWidth;
                // A range that is empty, reversed or too long is skipped whole and not clipped: a
                // box of 48 to 80 leaves a 64-byte buffer unchanged. The first byte of data
                // belongs at begin, so the source pointer is not advanced.
                if (begin < end && end <= b->contents.size())
                    std::memcpy(b->contents.data() + begin, data, end - begin);
            }
        }
        c.done();
    }

    void CopyResource(ID3D10Resource* dst, ID3D10Resource* src) override
    {
        Call c(*rec, CallKind::CopyResource);
        c.obj(dst).obj(src);
        // The cast yields null for a null pointer or a resource that is not a buffer; the call is
        // then recorded without a copy.
        auto* d = dynamic_cast<MockBuffer*>(dst);
        auto* s = dynamic_cast<MockBuffer*>(src);
        // Equal size is required, which also keeps contents in step with the destination's
        // ByteWidth.
        if (d && s && d->contents.size() == s->contents.size())
            d->contents = s->contents;
        c.done();
    }

    void ClearRenderTargetView(ID3D10RenderTargetView* v, const float color[4]) override
    {
        Call c(*rec, CallKind::ClearRenderTargetView);
        c.obj(v);
        // The colour goes into the text and not into values; a null colour adds nothing at all.
        if (color)
            c.flt(color[0]).flt(color[1]).flt(color[2]).flt(color[3]);
        c.done();
    }

    void ClearDepthStencilView(ID3D10DepthStencilView* v, uint32_t flags, float depth, uint8_t stencil) override
    {
        Call c(*rec, CallKind::ClearDepthStencilView);
        // Positions in values: 0 flags, 1 stencil. The depth is found in the text.
        c.obj(v).val(flags).flt(depth).val(stencil);
        c.done();
    }

    void ClearRenderTargetViewRect(ID3D10RenderTargetView* v, const float color[4], const D3D10_RECT& r) override
    {
        Call c(*rec, CallKind::ClearRenderTargetViewRect);
        c.obj(v);
        if (color)
            c.flt(color[0]).flt(color[1]).flt(color[2]).flt(color[3]);
        // As the colour takes no place in values, the rectangle is at 0 to 3: left, top, right,
        // bottom.
        c.val(r.left).val(r.top).val(r.right).val(r.bottom);
        c.done();
    }

    void ClearDepthStencilViewRect(ID3D10DepthStencilView* v, uint32_t flags, float depth, uint8_t stencil,
                                   const D3D10_RECT& r) override
    {
        Call c(*rec, CallKind::ClearDepthStencilViewRect);
        c.obj(v).val(flags).flt(depth).val(stencil);
        // Flags and stencil come first in values, so the rectangle is at 2 to 5.
        c.val(r.left).val(r.top).val(r.right).val(r.bottom);
        c.done();
    }

    // The temporary Call lives to the end of the whole expression, which is long enough for done()
    // to file the record. A null shader is recorded as "null".
    void VSSetShader(ID3D10VertexShader* s) override { Call(*rec, CallKind::VSSetShader).obj(s).done(); }
    void GSSetShader(ID3D10GeometryShader* s) override { Call(*rec, CallKind::GSSetShader).obj(s).done(); }
    void PSSetShader(ID3D10PixelShader* s) override { Call(*rec, CallKind::PSSetShader).obj(s).done(); }

    // Shared by the constant buffer, sampler and shader resource setters of the three stages. The
    // text reads like "PSSetSamplers(0, 2, [#4, null])": values holds start and count, and objects
    // has one entry per slot, so objects[i] belongs to slot start + i.
    template <class T> void slots(CallKind kind, uint32_t start, uint32_t count, T* const* objects)
    {
        Call(*rec, kind).val(start).val(count).objs(count, objects).done();
    }
    void VSSetConstantBuffers(uint32_t s, uint32_t n, ID3D10Buffer* const* b) override
    {
        slots(CallKind::VSSetConstantBuffers, s, n, b);
    }
    void GSSetConstantBuffers(uint32_t s, uint32_t n, ID3D10Buffer* const* b) override
    {
        slots(CallKind::GSSetConstantBuffers, s, n, b);
    }
    void PSSetConstantBuffers(uint32_t s, uint32_t n, ID3D10Buffer* const* b) override
    {
        slots(CallKind::PSSetConstantBuffers, s, n, b);
    }
    void VSSetSamplers(uint32_t s, uint32_t n, ID3D10SamplerState* const* p) override
    {
        slots(CallKind::VSSetSamplers, s, n, p);
    }
    void GSSetSamplers(uint32_t s, uint32_t n, ID3D10SamplerState* const* p) override
    {
        slots(CallKind::GSSetSamplers, s, n, p);
    }
    void PSSetSamplers(uint32_t s, uint32_t n, ID3D10SamplerState* const* p) override
    {
        slots(CallKind::PSSetSamplers, s, n, p);
    }
    void VSSetShaderResources(uint32_t s, uint32_t n, ID3D10ShaderResourceView* const* v) override
    {
        slots(CallKind::VSSetShaderResources, s, n, v);
    }
    void GSSetShaderResources(uint32_t s, uint32_t n, ID3D10ShaderResourceView* const* v) override
    {
        slots(CallKind::GSSetShaderResources, s, n, v);
    }
    void PSSetShaderResources(uint32_t s, uint32_t n, ID3D10ShaderResourceView* const* v) override
    {
        slots(CallKind::PSSetShaderResources, s, n, v);
    }

    void IASetInputLayout(ID3D10InputLayout* l) override { Call(*rec, CallKind::IASetInputLayout).obj(l).done(); }
    void IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY t) override
    {
        Call(*rec, CallKind::IASetPrimitiveTopology).val(t).done();
    }
    void IASetVertexBuffers(uint32_t start, uint32_t count, ID3D10Buffer* const* b, const uint32_t* strides,
                            const uint32_t* offsets) override
    {
        // The strides and then the offsets follow start and count in values without a break. With
        // count = 2 the strides are at 2 and 3 and the offsets at 4 and 5.
        Call(*rec, CallKind::IASetVertexBuffers)
            .val(start)
            .val(count)
            .objs(count, b)
            .vals(count, strides)
            .vals(count, offsets)
            .done();
    }
    void IASetIndexBuffer(ID3D10Buffer* b, DXGI_FORMAT f, uint32_t offset) override
    {
        Call(*rec, CallKind::IASetIndexBuffer).obj(b).val(f).val(offset).done();
    }
    void SOSetTargets(uint32_t count, ID3D10Buffer* const* b, const uint32_t* offsets) override
    {
        // The offsets follow the count in values, so the one for target i is at 1 + i. A null
        // offset array reads as zeros.
        Call(*rec, CallKind::SOSetTargets).val(count).objs(count, b).vals(count, offsets).done();
    }
    void RSSetState(ID3D10RasterizerState* s) override { Call(*rec, CallKind::RSSetState).obj(s).done(); }
    void RSSetViewports(uint32_t count, const D3D10_VIEWPORT* v) override
    {
        Call c(*rec, CallKind::RSSetViewports);
        c.val(count);
        // A null array leaves just the count in the record, even when count is not 0.
        for (uint32_t i = 0; v && i < count; ++i) {
            c.text("(" + std::to_string(v[i].TopLeftX) + "," + std::to_string(v[i].TopLeftY) + " " +
                   std::to_string(v[i].Width) + "x" + std::to_string(v[i].Height) + " " +
                   std::to_string(v[i].MinDepth) + ".." + std::to_string(v[i].MaxDepth) + ")");
            // Four values per viewport after the count, so viewport i starts at 1 + 4 * i. The
            // depth range is in the text alone.
            c.keep(v[i].TopLeftX).keep(v[i].TopLeftY).keep(v[i].Width).keep(v[i].Height);
        }
        c.done();
    }
    void RSSetScissorRects(uint32_t count, const D3D10_RECT* r) override
    {
        Call c(*rec, CallKind::RSSetScissorRects);
        c.val(count);
        for (uint32_t i = 0; r && i < count; ++i) {
            c.text("(" + std::to_string(r[i].left) + "," + std::to_string(r[i].top) + "," + std::to_string(r[i].right) +
                   "," + std::to_string(r[i].bottom) + ")");
            // Laid out as for viewports: rectangle i starts at 1 + 4 * i, in the order left, top,
            // right, bottom.
            c.keep(r[i].left).keep(r[i].top).keep(r[i].right).keep(r[i].bottom);
        }
        c.done();
    }
    void OMSetRenderTargets(uint32_t count, ID3D10RenderTargetView* const* v, ID3D10DepthStencilView* ds) override
    {
        // The depth-stencil view is added after the targets, so it is at objects[count], also when
        // it is null.
        Call(*rec, CallKind::OMSetRenderTargets).val(count).objs(count, v).obj(ds).done();
    }
    void OMSetBlendState(ID3D10BlendState* s, const float factor[4], uint32_t mask) override
    {
        Call c(*rec, CallKind::OMSetBlendState);
        c.obj(s);
        // A null factor is written as "null", so it can be told from an explicit factor of zeros.
        // Neither adds to values, where mask is at 0.
        if (factor) {
            c.flt(factor[0]).flt(factor[1]).flt(factor[2]).flt(factor[3]);
        } else {
            c.text("null");
        }
        c.val(mask).done();
    }
    void OMSetDepthStencilState(ID3D10DepthStencilState* s, uint32_t ref) override
    {
        Call(*rec, CallKind::OMSetDepthStencilState).obj(s).val(ref).done();
    }
    void Draw(uint32_t n, uint32_t start) override { Call(*rec, CallKind::Draw).val(n).val(start).done(); }
    void DrawInstanced(uint32_t n, uint32_t instances, uint32_t start, uint32_t startInstance) override
    {
        // values follows the parameter order: vertices per instance, instances, first vertex,
        // first instance.
        Call(*rec, CallKind::DrawInstanced).val(n).val(instances).val(start).val(startInstance).done();
    }
    void DrawIndexed(uint32_t n, uint32_t start, int32_t base) override
    {
        // base is signed and may be negative; it is kept as such in values[2].
        Call(*rec, CallKind::DrawIndexed).val(n).val(start).val(base).done();
    }
    void DrawIndexedInstanced(uint32_t n, uint32_t instances, uint32_t start, int32_t base,
                              uint32_t startInstance) override
    {
        // values follows the parameter order, with the signed base at 3 and the first instance at
        // 4.
        Call(*rec, CallKind::DrawIndexedInstanced).val(n).val(instances).val(start).val(base).val(startInstance).done();
    }
    void Flush() override { Call(*rec, CallKind::Flush).done(); }
};

// Owns the single back buffer it hands out through GetBuffer, and keeps a copy of the description
// it was created with.
class MockSwapChain final : public Mock<IDXGISwapChain> {
public:
    // Takes over the reference bb was constructed with, which is why there is no AddRef here. The
    // destructor gives it back.
    MockSwapChain(ImplPtr r, const DXGI_SWAP_CHAIN_DESC& d, ID3D10Texture2D* bb)
        : Mock(std::move(r)), desc(d), backBuffer(bb)
    {}
    // The texture survives this if someone still holds a reference from GetBuffer or through a
    // view.
    ~MockSwapChain() override
    {
        if (backBuffer)
            backBuffer->Release();
    }
    HRESULT GetBuffer(uint32_t index, ID3D10Texture2D** out) override
    {
        Call c(*rec, CallKind::GetBuffer);
        c.val(index);
        if (out)
            *out = nullptr;
        // Buffer 0 is the one that exists. An injected failure returns the same code as a bad
        // index, and a bad index does not use one up.
        if (!out || index != 0 || rec->shouldFail(CallKind::GetBuffer))
            return c.done(DXGI_ERROR_INVALID_CALL);
        // The caller's reference, to be released by the caller.
        backBuffer->AddRef();
        *out = backBuffer;
        // Recorded as created although no new object is made, so repeated calls show the same
        // number.
        return c.done(S_OK, backBuffer);
    }
    HRESULT Present(uint32_t sync, uint32_t flags) override
    {
        Call c(*rec, CallKind::Present);
        c.val(sync).val(flags);
        // Present is not a creating call, so failNextCreate() passes it by and
        // failNext(CallKind::Present) is what makes it fail.
        return c.done(rec->shouldFail(CallKind::Present) ? E_FAIL : S_OK);
    }
    // A plain query that leaves no record and cannot be made to fail by injection.
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* d) override
    {
        if (!d)
            return E_INVALIDARG;
        *d = desc;
        return S_OK;
    }
    DXGI_SWAP_CHAIN_DESC desc;
    // Holds one reference for the lifetime of the swap chain.
    ID3D10Texture2D* backBuffer;
};

// Has an identity and a reference count and nothing more; it can be passed to device creation,
// where its number shows in the record.
class MockAdapter final : public Mock<IDXGIAdapter> {
public:
    using Mock::Mock;
};

class MockFactory final : public Mock<IDXGIFactory> {
public:
    using Mock::Mock;
    HRESULT EnumAdapters(uint32_t index, IDXGIAdapter** out) override
    {
        Call c(*rec, CallKind::EnumAdapters);
        c.val(index);
        if (out)
            *out = nullptr;
        // Tested before the index, so a loop's closing probe past the last adapter can also use up
        // a pending failure.
        if (!out || rec->shouldFail(CallKind::EnumAdapters))
            return c.done(E_FAIL);
        // There is one adapter. Index 1 gives DXGI_ERROR_NOT_FOUND, the DXGI code that ends an
        // enumeration loop.
        if (index > 0)
            return c.done(DXGI_ERROR_NOT_FOUND);
        // A fresh object for each call, with its own number and its own reference to release.
        auto* a = new MockAdapter(rec);
        *out = a;
        return c.done(S_OK, a);
    }
};

} // namespace

// Returns a string with static lifetime, so the pointer may be kept. A value outside the
// enumerators, Count_ included, gives "?".
const char* CallKindName(CallKind kind)
{
    const int i = static_cast<int>(kind);
    return i >= 0 && i < static_cast<int>(CallKind::Count_) ? kNames[i] : "?";
}

// Decides which calls failNextCreate() can hit. The list also has calls that return something
// without making a new object, such as GetBuffer and CheckMultisampleQualityLevels. A kind added
// to the enum counts as not creating until it is listed here.
bool IsCreatingCall(CallKind kind)
{
    switch (kind) {
    case CallKind::CreateDXGIFactory:
    case CallKind::EnumAdapters:
    case CallKind::CreateDeviceAndSwapChain:
    case CallKind::GetBuffer:
    case CallKind::CreateBuffer:
    case CallKind::CreateTexture1D:
    case CallKind::CreateTexture2D:
    case CallKind::CreateTexture3D:
    case CallKind::CreateShaderResourceView:
    case CallKind::CreateRenderTargetView:
    case CallKind::CreateDepthStencilView:
    case CallKind::CheckMultisampleQualityLevels:
    case CallKind::CreateVertexShader:
    case CallKind::CreateGeometryShader:
    case CallKind::CreateGeometryShaderWithStreamOutput:
    case CallKind::CreatePixelShader:
    case CallKind::CreateInputLayout:
    case CallKind::CreateBlendState:
    case CallKind::CreateDepthStencilState:
    case CallKind::CreateRasterizerState:
    case CallKind::CreateSamplerState:
        return true;
    default:
        return false;
    }
}

// The state is shared because each mock holds it too and may be released after the Recorder is
// gone.
Recorder::Recorder() : impl_(std::make_shared<Impl>()) {}
Recorder::~Recorder()
{
    // Compares first, so destroying one recorder does not switch off another that is in use.
    if (gBackend == this)
        gBackend = nullptr;
}

// Failures add up: two calls make the next two calls of that kind fail. They wait until used or
// cleared.
void Recorder::failNext(CallKind kind)
{
    ++impl_->failures[static_cast<int>(kind)];
}
// Hits the next creating call that has no failure of its own kind pending.
void Recorder::failNextCreate()
{
    ++impl_->failAnyCreate;
}
// Drops both sorts of pending failure and leaves the recorded calls alone.
void Recorder::clearFailures()
{
    for (int& f : impl_->failures)
        f = 0;
    impl_->failAnyCreate = 0;
}
// A reference to the live list, which goes on growing; copy it to compare before and after.
const std::vector<RecordedCall>& Recorder::calls() const
{
    return impl_->calls;
}
// Counts since the last clear(), failed calls included.
size_t Recorder::count(CallKind kind) const
{
    return impl_->counts[static_cast<int>(kind)];
}

// Returns copies, so the result stays valid after more calls or a clear(). Order is that of the
// calls.
std::vector<RecordedCall> Recorder::callsOf(CallKind kind) const
{
    std::vector<RecordedCall> out;
    for (const RecordedCall& c : impl_->calls) {
        if (c.kind == kind)
            out.push_back(c);
    }
    return out;
}

// Searches from the end and returns null if the kind has not been recorded. The pointer leads into
// the live list, so use it before the next recorded call or clear().
const RecordedCall* Recorder::last(CallKind kind) const
{
    for (auto it = impl_->calls.rbegin(); it != impl_->calls.rend(); ++it) {
        if (it->kind == kind)
            return &*it;
    }
    return nullptr;
}

// Forgets the calls and their tally. Pending failures stay, and so do the ids: live objects keep
// their numbers and new ones go on from there.
void Recorder::clear()
{
    impl_->calls.clear();
    for (size_t& c : impl_->counts)
        c = 0;
}

// One line per call, oldest first, each ending in a newline; an empty log gives an empty string.
std::string Recorder::dump() const
{
    std::string out;
    for (const RecordedCall& c : impl_->calls)
        out += c.text + "\n";
    return out;
}

std::string Recorder::name(const void* object) const
{
    return impl_->name(object);
}
// Mocks not yet destroyed, among them the back buffer the swap chain holds. It reaches 0 once
// everything has been released, which makes it a check for leaked references.
size_t Recorder::liveObjects() const
{
    return impl_->ids.size();
}

// Passing null turns the recording backend off. No ownership is taken; the recorder's destructor
// resets the pointer.
void UseRecordingBackend(Recorder* recorder)
{
    gBackend = recorder;
}
Recorder* GetRecordingBackend()
{
    return gBackend;
}

HRESULT RecordingCreateDXGIFactory(Recorder& recorder, IDXGIFactory** factory)
{
    const ImplPtr& rec = recorder.impl();
    Call c(*rec, CallKind::CreateDXGIFactory);
    if (factory)
        *factory = nullptr;
    // A null factory pointer does not use up a pending failure.
    if (!factory || rec->shouldFail(CallKind::CreateDXGIFactory))
        return c.done(E_FAIL);
    auto* f = new MockFactory(rec);
    *factory = f;
    return c.done(S_OK, f);
}

HRESULT RecordingCreateDeviceAndSwapChain(Recorder& recorder, IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType,
                                          uint32_t flags, uint32_t sdkVersion, const DXGI_SWAP_CHAIN_DESC* desc,
                                          IDXGISwapChain** swapChain, ID3D10Device** device)
{
    const ImplPtr& rec = recorder.impl();
    // Both outputs are nulled before the checks, so after a failure neither holds an old pointer.
    if (swapChain)
        *swapChain = nullptr;
    if (device)
        *device = nullptr;
    Call c(*rec, CallKind::CreateDeviceAndSwapChain);
    c.obj(adapter).val(driverType).val(flags).val(sdkVersion);
    if (desc) {
        const DXGI_SWAP_CHAIN_DESC& d = *desc;
        std::ostringstream o;
        o << "Width=" << d.BufferDesc.Width << " Height=" << d.BufferDesc.Height
          << " Refresh=" << d.BufferDesc.RefreshRate.Numerator << "/" << d.BufferDesc.RefreshRate.Denominator
          << " Format=" << d.BufferDesc.Format << " Scanline=" << d.BufferDesc.ScanlineOrdering
          << " Scaling=" << d.BufferDesc.Scaling << " Samples=" << d.SampleDesc.Count << "/" << d.SampleDesc.Quality
          << " Usage=" << hex(d.BufferUsage) << " BufferCount=" << d.BufferCount
          << " Window=" << (d.OutputWindow ? "yes" : "null") << " Windowed=" << d.Windowed
          << " SwapEffect=" << d.SwapEffect << " Flags=" << d.Flags;
        c.text(o.str());
        // values already holds driver type, flags and SDK version, so these follow at 3 Width, 4
        // Height, 5 Format, 6 sample count and 7 Windowed.
        c.keep(d.BufferDesc.Width)
            .keep(d.BufferDesc.Height)
            .keep(d.BufferDesc.Format)
            .keep(d.SampleDesc.Count)
            .keep(d.Windowed);
    }
    // Both outputs are required. Only the pointers are tested; the contents of the description are
    // taken as they are.
    if (!desc || !swapChain || !device || rec->shouldFail(CallKind::CreateDeviceAndSwapChain))
        return c.done(E_FAIL);
    DXGI_SWAP_CHAIN_DESC d = *desc;
    // Construction order fixes the numbers: with a fresh recorder the device is #1, the back
    // buffer #2 and the swap chain #3.
    auto* dev = new MockDevice(rec);
    auto* bb = new MockTexture2D(rec);
    // The initialiser is positional: size, one mip level, one array slice, format, samples, usage,
    // bind flags, then no CPU access and no misc flags. The texture is built directly, so no
    // CreateTexture2D appears in the log. A width or height of 0 stays 0.
    bb->desc = D3D10_TEXTURE2D_DESC{d.BufferDesc.Width,
                                    d.BufferDesc.Height,
                                    1,
                                    1,
                                    d.BufferDesc.Format,
                                    d.SampleDesc,
                                    D3D10_USAGE_DEFAULT,
                                    D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE,
                                    0,
                                    0};
    // Passes on the back buffer's only reference; from here the swap chain releases it.
    auto* chain = new MockSwapChain(rec, d, bb);
    *swapChain = chain;
    *device = dev;
    // The record names the device as the created object. The swap chain's number can be had from
    // Recorder::name().
    return c.done(S_OK, dev);
}

// Shortcut without factory or adapter, whose record shows "null" for the adapter.
HRESULT CreateRecordingDeviceAndSwapChain(Recorder& recorder, const DXGI_SWAP_CHAIN_DESC* desc,
                                          IDXGISwapChain** swapChain, ID3D10Device** device)
{
    DXGI_SWAP_CHAIN_DESC d{};
    if (desc) {
        d = *desc;
    } else {
        // Defaults for a null description: 1280x720, one sample, one buffer, windowed. The fields
        // not set here stay zero from the initialiser, so the record shows "Window=null".
        d.BufferDesc.Width = 1280;
        d.BufferDesc.Height = 720;
        d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        d.SampleDesc = {1, 0};
        d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        d.BufferCount = 1;
        d.Windowed = 1;
    }
    return RecordingCreateDeviceAndSwapChain(recorder, nullptr, D3D10_DRIVER_TYPE_HARDWARE, 0, D3D10_SDK_VERSION, &d,
                                             swapChain, device);
}

// Reads a mock buffer's bytes back. It makes no record and uses up no failure, so a test can look
// at contents without changing the log.
HRESULT RecordingReadSubresource(ID3D10Device* device, ID3D10Resource* resource, uint32_t subresource,
                                 std::vector<uint8_t>& data, SubresourceLayout* layout)
{
    // Turns away a null device or one from another backend. data and layout are left untouched on
    // each error return.
    if (!dynamic_cast<MockDevice*>(device))
        return E_INVALIDARG;
    // Textures fail here because their mocks hold no bytes. A buffer has one subresource, number
    // 0.
    auto* b = dynamic_cast<MockBuffer*>(resource);
    if (!b || subresource != 0)
        return E_INVALIDARG;
    // Replaces whatever data held with a copy, so later updates to the buffer do not show in it.
    data = b->contents;
    const uint32_t n = static_cast<uint32_t>(data.size());
    // A buffer is laid out as a single run of bytes: 64 bytes give {64, 1, 1, 64, 64}.
    if (layout)
        *layout = SubresourceLayout{n, 1, 1, n, n};
    return S_OK;
}

} // namespace NativeGL
