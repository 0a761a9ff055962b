/*
 * Collects vertex attributes and stream-output entries and turns them into native declarations.
 * Attributes are gathered first; Finalize then builds a native input layout for a given vertex
 * shader and caches it, and that first cached entry is what blocks further attributes. Semantic
 * names are kept as strings beside the native structures, whose name pointers are filled in only
 * when a declaration is handed out, because growing an array may move the strings.
 */
#include "rastel/dx10/layout.h"

#include "quor/exception.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/formats.h"

using namespace NativeGL;

namespace Rastel {

namespace {

Quor::NarrowString semanticName(Quor::Selector semantic)
{
    return Quor::NarrowString(Quor::getSymbolFromSelector(semantic));
}

} // namespace

DX10InputLayout::DX10InputLayout(DX10Device* device) : mDevice(device) {}

DX10InputLayout::~DX10InputLayout()
{
    for (int i = 0; i < mLayouts.Count(); ++i) {
        ID3D10InputLayout* layout = mLayouts[i].Layout;
        if (layout) {
            // The device's record of bound state has to drop this layout before the release, or it
            // could go on naming a freed object.
            mDevice->GetBoundState().ClearIfBound(layout);
            layout->Release();
        }
    }
}

// The format is translated before anything is stored, so an unsupported format raises and leaves
// the attribute list as it was. An offset of -1 turns into 0xFFFFFFFF, which is
// D3D10_APPEND_ALIGNED_ELEMENT.
void DX10InputLayout::add(Quor::Selector semantic, int semanticIndex, Quor::Format format, int slot, int offset,
                          D3D10_INPUT_CLASSIFICATION classification, int stepRate)
{
    Attribute a;
    a.Name = semanticName(semantic);
    a.Desc.SemanticName = nullptr;
    a.Desc.SemanticIndex = static_cast<uint32_t>(semanticIndex);
    a.Desc.Format = QuorFormatToDXGI_FORMAT(format);
    a.Desc.InputSlot = static_cast<uint32_t>(slot);
    a.Desc.AlignedByteOffset = static_cast<uint32_t>(offset);
    a.Desc.InputSlotClass = classification;
    a.Desc.InstanceDataStepRate = static_cast<uint32_t>(stepRate);
    mAttributes.Add(a);
}

void DX10InputLayout::AddVertexAttribute(Quor::Selector semantic, int semanticIndex, Quor::Format format, int slot,
                                         int offset)
{
    if (IsFrozen())
        QUOR_THROW(Quor::Exception, "InputLayout can not be changed after being bound to a DrawCall");
    // Direct3D requires a step rate of 0 for per-vertex data.
    add(semantic, semanticIndex, format, slot, offset, D3D10_INPUT_PER_VERTEX_DATA, 0);
}

void DX10InputLayout::AddInstanceAttribute(Quor::Selector semantic, int semanticIndex, Quor::Format format, int slot,
                                           int offset, int stepRate)
{
    if (IsFrozen())
        QUOR_THROW(Quor::Exception, "InputLayout can not be changed after being bound to a DrawCall");
    // The step rate is the number of instances that share one element: with 2, instances 0 and 1
    // read the first element, 2 and 3 the second.
    add(semantic, semanticIndex, format, slot, offset, D3D10_INPUT_PER_INSTANCE_DATA, stepRate);
}

D3D10_INPUT_ELEMENT_DESC DX10InputLayout::GetElement(int i) const
{
    const Attribute& a = mAttributes.Get(i);
    D3D10_INPUT_ELEMENT_DESC desc = a.Desc;
    desc.SemanticName = a.Name.GetData();
    return desc;
}

// The returned layout stays owned by this object, which releases it in its destructor; callers
// must not release it.
ID3D10InputLayout* DX10InputLayout::Finalize(DX10VertexShader* vertexShader)
{
    if (!vertexShader)
        QUOR_THROW(Quor::NullPointerException);
    for (int i = 0; i < mLayouts.Count(); ++i)
        if (mLayouts[i].Shader.GetPointer() == vertexShader)
            return mLayouts[i].Layout;

    Quor::Array<D3D10_INPUT_ELEMENT_DESC, 16> elements;
    for (int i = 0; i < mAttributes.Count(); ++i)
        elements.Add(GetElement(i));
    // Direct3D checks the elements against the input signature in the bytecode, which is why a
    // native layout is tied to a shader.
    Quor::Buffer* bytecode = vertexShader->GetBytecode();
    ID3D10InputLayout* layout = nullptr;
    const HRESULT hr = mDevice->GetNativeDevice()->CreateInputLayout(
        elements.GetData(), static_cast<uint32_t>(elements.Count()), bytecode ? bytecode->GetData() : nullptr,
        bytecode ? static_cast<size_t>(bytecode->GetSizeInBytes()) : 0, &layout);
    // Nothing has been cached yet, so a failure here does not freeze the layout and attributes can
    // still be added.
    if (hr != S_OK || !layout)
        QUOR_THROW(Quor::Exception, "Error finalizing input layout");

    NativeLayout entry;
    // The lookup above compares addresses. Were the shader freed, a new one at the same address
    // would wrongly match this entry.
    vertexShader->Retain();
    entry.Shader = vertexShader;
    entry.Layout = layout;
    mLayouts.Add(entry);
    return layout;
}

DX10OutputLayout::DX10OutputLayout() {}

DX10OutputLayout::~DX10OutputLayout() {}

void DX10OutputLayout::AddAttribute(Quor::Selector semantic, int semanticIndex, int outputSlot, int startComponent,
                                    int componentCount)
{
    // Names and entries are parallel arrays, added to together: entry i takes its semantic name
    // from name i.
    mNames.Add(semanticName(semantic));
    D3D10_SO_DECLARATION_ENTRY entry;
    entry.SemanticName = nullptr;
    entry.SemanticIndex = static_cast<uint32_t>(semanticIndex);
    entry.StartComponent = static_cast<uint8_t>(startComponent);
    entry.ComponentCount = static_cast<uint8_t>(componentCount);
    entry.OutputSlot = static_cast<uint8_t>(outputSlot);
    mEntries.Add(entry);
}

const D3D10_SO_DECLARATION_ENTRY* DX10OutputLayout::GetEntries()
{
    // The names may have moved while the arrays grew: point at them afresh.
    for (int i = 0; i < mEntries.Count(); ++i)
        mEntries[i].SemanticName = mNames[i].GetData();
    return mEntries.GetData();
}

InputLayout* DX10Device::CreateInputLayout()
{
    // The layout keeps a plain pointer to the device and uses it in its destructor, so the device
    // must outlive it.
    return new DX10InputLayout(this);
}

OutputLayout* DX10Device::CreateOutputLayout()
{
    return new DX10OutputLayout();
}

} // namespace Rastel
