#pragma once
// Input and output layouts over native declarations. An input layout makes one
// native input layout per vertex shader it is used with, on first use, and is
// frozen from then on.

#include <cstdint>

#include "platform/d3d10/d3d10.h"
#include "quor/array.h"
#include "quor/object.h"
#include "quor/string.h"
#include "rastel/dx10/shader.h"
#include "rastel/layout.h"

namespace Rastel {

class DX10Device;

class DX10InputLayout : public InputLayout {
public:
    explicit DX10InputLayout(DX10Device* device);
    ~DX10InputLayout() override;

    // Both raise "InputLayout can not be changed after being bound to a DrawCall"
    // once a native layout exists, and the format translation's message for a
    // format without a native counterpart.
    void AddVertexAttribute(Quor::Selector semantic, int semanticIndex, Quor::Format format, int slot,
                            int offset) override;
    void AddInstanceAttribute(Quor::Selector semantic, int semanticIndex, Quor::Format format, int slot, int offset,
                              int stepRate) override;

    // The native input layout for this vertex shader, created from every attribute
    // and the shader's bytecode on first request. Raises "Error finalizing input
    // layout" when the native layout cannot be made.
    NativeGL::ID3D10InputLayout* Finalize(DX10VertexShader* vertexShader);

    int GetAttributeCount() const { return mAttributes.Count(); }
    // The native element of attribute i (its semantic name points into the layout).
    NativeGL::D3D10_INPUT_ELEMENT_DESC GetElement(int i) const;
    int GetNativeLayoutCount() const { return mLayouts.Count(); }
    bool IsFrozen() const { return mLayouts.Count() > 0; }

private:
    struct Attribute {
        Quor::NarrowString Name;
        NativeGL::D3D10_INPUT_ELEMENT_DESC Desc; // SemanticName filled in when used
    };
    struct NativeLayout {
        Quor::Managed<DX10VertexShader> Shader; // retained so its address stays unique
        NativeGL::ID3D10InputLayout* Layout;
    };

    void add(Quor::Selector semantic, int semanticIndex, Quor::Format format, int slot, int offset,
             NativeGL::D3D10_INPUT_CLASSIFICATION classification, int stepRate);

    DX10Device* mDevice;
    Quor::Array<Attribute> mAttributes;
    Quor::Array<NativeLayout> mLayouts;
};

class DX10OutputLayout : public OutputLayout {
public:
    DX10OutputLayout();
    ~DX10OutputLayout() override;

    // Counts are narrowed to 8 bits, as the native declaration stores them.
    void AddAttribute(Quor::Selector semantic, int semanticIndex, int outputSlot, int startComponent,
                      int componentCount) override;

    // The native declaration entries in the order added; valid until the next
    // AddAttribute.
    const NativeGL::D3D10_SO_DECLARATION_ENTRY* GetEntries();
    int GetEntryCount() const { return mEntries.Count(); }

private:
    Quor::Array<Quor::NarrowString> mNames;
    Quor::Array<NativeGL::D3D10_SO_DECLARATION_ENTRY> mEntries;
};

} // namespace Rastel
