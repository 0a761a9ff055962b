/*
 * Maps the layer's format and usage values to their Direct3D 10 counterparts through two stateless
 * switch tables, so calls may come in any order. A match returns at once, and a value without a
 * case leaves the switch and reaches the throw behind it. A caller therefore gets either a real
 * counterpart or an exception, never DXGI_FORMAT_UNKNOWN. Input layouts use the format table as
 * each attribute is added, so an unsupported format fails there and not at draw time.
 */
#include "rastel/dx10/formats.h"

#include "quor/exception.h"

namespace Rastel {

using namespace NativeGL;

// The default label takes whatever has no case, so a compiler is unlikely to point out a forgotten
// enumerator; it shows up as the exception at run time.
DXGI_FORMAT QuorFormatToDXGI_FORMAT(Quor::Format format)
{
    switch (format) {
    // Plain Int and UInt formats reach the shader as integers. The Normalize forms become SNORM
    // and UNORM and are read as fractions: a UNORM byte of 255 reads as 1.0, an SNORM byte of -127
    // as -1.0.
    case Quor::FormatR_8_Int:
        return DXGI_FORMAT_R8_SINT;
    case Quor::FormatRG_8_8_Int:
        return DXGI_FORMAT_R8G8_SINT;
    case Quor::FormatRGBA_8_8_8_8_Int:
        return DXGI_FORMAT_R8G8B8A8_SINT;
    case Quor::FormatR_8_UInt:
        return DXGI_FORMAT_R8_UINT;
    case Quor::FormatRG_8_8_UInt:
        return DXGI_FORMAT_R8G8_UINT;
    case Quor::FormatRGBA_8_8_8_8_UInt:
        return DXGI_FORMAT_R8G8B8A8_UINT;
    case Quor::FormatR_8_Int_Normalize:
        return DXGI_FORMAT_R8_SNORM;
    case Quor::FormatRG_8_8_Int_Normalize:
        return DXGI_FORMAT_R8G8_SNORM;
    case Quor::FormatRGBA_8_8_8_8_Int_Normalize:
        return DXGI_FORMAT_R8G8B8A8_SNORM;
    case Quor::FormatR_8_UInt_Normalize:
        return DXGI_FORMAT_R8_UNORM;
    case Quor::FormatRG_8_8_UInt_Normalize:
        return DXGI_FORMAT_R8G8_UNORM;
    case Quor::FormatRGBA_8_8_8_8_UInt_Normalize:
        return DXGI_FORMAT_R8G8B8A8_UNORM;
    // Typeless formats fix only the component widths. A view on such a resource has to name a
    // typed format that says how the bits are read.
    case Quor::FormatR_8_Typeless:
        return DXGI_FORMAT_R8_TYPELESS;
    case Quor::FormatRG_8_8_Typeless:
        return DXGI_FORMAT_R8G8_TYPELESS;
    case Quor::FormatRGBA_8_8_8_8_Typeless:
        return DXGI_FORMAT_R8G8B8A8_TYPELESS;
    case Quor::FormatA_8_UInt_Normalize:
        return DXGI_FORMAT_A8_UNORM;
    case Quor::FormatR_16_Int:
        return DXGI_FORMAT_R16_SINT;
    case Quor::FormatRG_16_16_Int:
        return DXGI_FORMAT_R16G16_SINT;
    case Quor::FormatRGBA_16_16_16_16_Int:
        return DXGI_FORMAT_R16G16B16A16_SINT;
    case Quor::FormatR_16_Int_Normalize:
        return DXGI_FORMAT_R16_SNORM;
    case Quor::FormatRG_16_16_Int_Normalize:
        return DXGI_FORMAT_R16G16_SNORM;
    case Quor::FormatRGBA_16_16_16_16_Int_Normalize:
        return DXGI_FORMAT_R16G16B16A16_SNORM;
    case Quor::FormatR_16_UInt:
        return DXGI_FORMAT_R16_UINT;
    case Quor::FormatRG_16_16_UInt:
        return DXGI_FORMAT_R16G16_UINT;
    case Quor::FormatRGBA_16_16_16_16_UInt:
        return DXGI_FORMAT_R16G16B16A16_UINT;
    case Quor::FormatR_16_UInt_Normalize:
        return DXGI_FORMAT_R16_UNORM;
    case Quor::FormatRG_16_16_UInt_Normalize:
        return DXGI_FORMAT_R16G16_UNORM;
    case Quor::FormatRGBA_16_16_16_16_UInt_Normalize:
        return DXGI_FORMAT_R16G16B16A16_UNORM;
    case Quor::FormatR_16_Float:
        return DXGI_FORMAT_R16_FLOAT;
    case Quor::FormatRG_16_16_Float:
        return DXGI_FORMAT_R16G16_FLOAT;
    case Quor::FormatRGBA_16_16_16_16_Float:
        return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case Quor::FormatR_16_Typeless:
        return DXGI_FORMAT_R16_TYPELESS;
    case Quor::FormatRG_16_16_Typeless:
        return DXGI_FORMAT_R16G16_TYPELESS;
    case Quor::FormatRGBA_16_16_16_16_Typeless:
        return DXGI_FORMAT_R16G16B16A16_TYPELESS;
    case Quor::FormatR_32_Float:
        return DXGI_FORMAT_R32_FLOAT;
    case Quor::FormatRG_32_32_Float:
        return DXGI_FORMAT_R32G32_FLOAT;
    // Three-component cases exist at 32 bits per component only, because DXGI has no such layout
    // with 8 or 16 bits per component.
    case Quor::FormatRGB_32_32_32_Float:
        return DXGI_FORMAT_R32G32B32_FLOAT;
    case Quor::FormatRGBA_32_32_32_32_Float:
        return DXGI_FORMAT_R32G32B32A32_FLOAT;
    case Quor::FormatR_32_UInt:
        return DXGI_FORMAT_R32_UINT;
    case Quor::FormatRG_32_32_UInt:
        return DXGI_FORMAT_R32G32_UINT;
    case Quor::FormatRGB_32_32_32_UInt:
        return DXGI_FORMAT_R32G32B32_UINT;
    case Quor::FormatRGBA_32_32_32_32_UInt:
        return DXGI_FORMAT_R32G32B32A32_UINT;
    case Quor::FormatR_32_Typeless:
        return DXGI_FORMAT_R32_TYPELESS;
    case Quor::FormatRG_32_32_Typeless:
        return DXGI_FORMAT_R32G32_TYPELESS;
    case Quor::FormatRGB_32_32_32_Typeless:
        return DXGI_FORMAT_R32G32B32_TYPELESS;
    case Quor::FormatRGBA_32_32_32_32_Typeless:
        return DXGI_FORMAT_R32G32B32A32_TYPELESS;
    // The block-compressed formats map to the UNORM variants, so sampling applies no sRGB
    // conversion, and BC4 and BC5 are read as unsigned.
    case Quor::FormatCompressed_BC1:
        return DXGI_FORMAT_BC1_UNORM;
    case Quor::FormatCompressed_BC2:
        return DXGI_FORMAT_BC2_UNORM;
    case Quor::FormatCompressed_BC3:
        return DXGI_FORMAT_BC3_UNORM;
    case Quor::FormatCompressed_BC4:
        return DXGI_FORMAT_BC4_UNORM;
    case Quor::FormatCompressed_BC5:
        return DXGI_FORMAT_BC5_UNORM;
    case Quor::FormatD_32_Float:
        return DXGI_FORMAT_D32_FLOAT;
    // Takes 64 bits per texel: 32 of float depth, 8 of stencil and 24 unused. The next case packs
    // depth and stencil into 32.
    case Quor::FormatDSX_32_8_24_Float_UInt_Typeless:
        return DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    case Quor::FormatDS_24_8_UInt_Normalize_UInt:
        return DXGI_FORMAT_D24_UNORM_S8_UINT;
    default:
        break;
    }
    QUOR_THROW_IN("Rastel::QuorFormatToDXGI_FORMAT", Quor::Exception,
                  Quor::String(Quor::FormatInfo::ToString(format)) + " is not supported in DXGI");
}

D3D10_USAGE UsageToDXUsage(Usage usage)
{
    // Without a default label, a compiler that checks enum switches can warn about a Usage added
    // without a case. A value cast from outside the enumeration still reaches the throw.
    switch (usage) {
    case UsageDefault:
        return D3D10_USAGE_DEFAULT;
    // The usage restricts the rest of a native description: an immutable resource needs its data
    // at creation, and a staging one cannot have bind flags.
    case UsageImmutable:
        return D3D10_USAGE_IMMUTABLE;
    case UsageDynamic:
        return D3D10_USAGE_DYNAMIC;
    case UsageStaging:
        return D3D10_USAGE_STAGING;
    }
    QUOR_THROW_IN("Rastel::UsageToDXUsage", Quor::Exception, "Unknown Usage");
}

} // namespace Rastel
