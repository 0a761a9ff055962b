/*
 * Answers three questions about a Format value: how many bytes one element takes, how many
 * components it has, and what its enumerator is called. Sizes and component counts come from one
 * shared switch in which zero means no answer, and the two public lookups turn that zero into an
 * exception carrying the format's name. The name lookup is a separate switch that never raises, so
 * it can be used while an error text is being built. No state is kept, so calls may come in any
 * order. A new format needs a case in both switches, because the default labels let a missing one
 * compile.
 */
#include "quor/format.h"

#include "quor/exception.h"

namespace Quor {

namespace {

// Size in bytes and component count of one format; 0 where the format has none.
struct FormatShape {
    // Bytes of the whole element, not of one component: FormatRGB_16_16_16_Float has 6, not 2.
    int Size;
    // Stored separately because it does not follow from Size: 4 bytes are four components in
    // FormatRGBA_8_8_8_8_Int, two in FormatRG_16_16_Int and one in FormatR_32_Float.
    int Components;
};

// Cases are grouped by layout alone, so signedness, normalization and float make no difference to
// the result. It reports a missing value as zero instead of raising, and a caller must test the
// very field it uses, since one can be set while the other is zero.
FormatShape shapeOf(Format format)
{
    switch (format) {
    case FormatR_8_Int:
    case FormatR_8_UInt:
    case FormatR_8_Int_Normalize:
    case FormatR_8_UInt_Normalize:
    // Single-channel A and L formats have the same shape as R; the channel's meaning does not
    // matter here.
    case FormatA_8_UInt_Normalize:
    case FormatL_8_UInt_Normalize:
        return {1, 1};
    case FormatRG_8_8_Int:
    case FormatRG_8_8_UInt:
    case FormatRG_8_8_Int_Normalize:
    case FormatRG_8_8_UInt_Normalize:
    case FormatLA_8_8_UInt_Normalize:
        return {2, 2};
    case FormatRGB_8_8_8_Int:
    case FormatRGB_8_8_8_UInt:
    case FormatRGB_8_8_8_Int_Normalize:
    case FormatRGB_8_8_8_UInt_Normalize:
        return {3, 3};
    case FormatRGBA_8_8_8_8_Int:
    case FormatRGBA_8_8_8_8_UInt:
    case FormatRGBA_8_8_8_8_Int_Normalize:
    case FormatRGBA_8_8_8_8_UInt_Normalize:
        return {4, 4};
    case FormatR_16_Int:
    case FormatR_16_Int_Normalize:
    case FormatR_16_UInt:
    case FormatR_16_UInt_Normalize:
    case FormatR_16_Float:
        return {2, 1};
    case FormatRG_16_16_Int:
    case FormatRG_16_16_Int_Normalize:
    case FormatRG_16_16_UInt:
    case FormatRG_16_16_UInt_Normalize:
    case FormatRG_16_16_Float:
        return {4, 2};
    // Three components of 2 bytes give 6; no padding to 8 is counted, so elements are taken as
    // tightly packed.
    case FormatRGB_16_16_16_Int:
    case FormatRGB_16_16_16_Int_Normalize:
    case FormatRGB_16_16_16_UInt:
    case FormatRGB_16_16_16_UInt_Normalize:
    case FormatRGB_16_16_16_Float:
        return {6, 3};
    case FormatRGBA_16_16_16_16_Int:
    case FormatRGBA_16_16_16_16_Int_Normalize:
    case FormatRGBA_16_16_16_16_UInt:
    case FormatRGBA_16_16_16_16_UInt_Normalize:
    case FormatRGBA_16_16_16_16_Float:
        return {8, 4};
    case FormatR_32_Float:
    case FormatR_32_UInt:
        return {4, 1};
    case FormatRG_32_32_Float:
    case FormatRG_32_32_UInt:
        return {8, 2};
    case FormatRGB_32_32_32_Float:
    case FormatRGB_32_32_32_UInt:
        return {12, 3};
    case FormatRGBA_32_32_32_32_Float:
    case FormatRGBA_32_32_32_32_UInt:
        return {16, 4};
    // Depth formats have a size but no component count.
    case FormatD_32_Float:
    case FormatDS_24_8_UInt_Normalize_UInt:
        return {4, 0};
    // The widths in the name add up to 32 + 8 + 24 = 64 bits, so the typeless 24 bits count
    // towards the 8 bytes.
    case FormatDSX_32_8_24_Float_UInt_Typeless:
        return {8, 0};
    // Typeless colour formats, compressed formats, FormatUnspecified and integers matching no
    // enumerator end here. Both public lookups therefore raise for them, even where the name
    // spells out the widths, as in FormatR_8_Typeless.
    default:
        return {0, 0};
    }
}

} // namespace

// A returned size is always positive, so callers can multiply with it unchecked, as
// ImageReader::ReadBitmap does to get its bytes per row.
int FormatInfo::SizeOf(Format format)
{
    int size = shapeOf(format).Size;
    // Zero can mark a missing size because no format in the table is zero bytes long.
    // FormatCompressed_BC1, for example, raises "Unknown size of FormatCompressed_BC1".
    if (size == 0)
        QUOR_THROW(Exception, String("Unknown size of ") + ToString(format));
    return size;
}

// Succeeds for fewer formats than SizeOf: FormatD_32_Float has the shape {4, 0}, so SizeOf returns
// 4 while this raises.
int FormatInfo::ComponentCount(Format format)
{
    int components = shapeOf(format).Components;
    if (components == 0)
        QUOR_THROW(Exception, String("Unknown size of ") + ToString(format));
    return components;
}

// The result points to a string literal, which lives as long as the program, so callers must not
// free it. It is never null, which lets the lookups above append it to a String directly.
const char* FormatInfo::ToString(Format format)
{
    switch (format) {
    case FormatUnspecified:
        return "FormatUnspecified";
    case FormatR_8_Int:
        return "FormatR_8_Int";
    case FormatRG_8_8_Int:
        return "FormatRG_8_8_Int";
    case FormatRGB_8_8_8_Int:
        return "FormatRGB_8_8_8_Int";
    case FormatRGBA_8_8_8_8_Int:
        return "FormatRGBA_8_8_8_8_Int";
    case FormatR_8_UInt:
        return "FormatR_8_UInt";
    case FormatRG_8_8_UInt:
        return "FormatRG_8_8_UInt";
    case FormatRGB_8_8_8_UInt:
        return "FormatRGB_8_8_8_UInt";
    case FormatRGBA_8_8_8_8_UInt:
        return "FormatRGBA_8_8_8_8_UInt";
    case FormatR_8_Int_Normalize:
        return "FormatR_8_Int_Normalize";
    case FormatRG_8_8_Int_Normalize:
        return "FormatRG_8_8_Int_Normalize";
    case FormatRGB_8_8_8_Int_Normalize:
        return "FormatRGB_8_8_8_Int_Normalize";
    case FormatRGBA_8_8_8_8_Int_Normalize:
        return "FormatRGBA_8_8_8_8_Int_Normalize";
    case FormatR_8_UInt_Normalize:
        return "FormatR_8_UInt_Normalize";
    case FormatRG_8_8_UInt_Normalize:
        return "FormatRG_8_8_UInt_Normalize";
    case FormatRGB_8_8_8_UInt_Normalize:
        return "FormatRGB_8_8_8_UInt_Normalize";
    case FormatRGBA_8_8_8_8_UInt_Normalize:
        return "FormatRGBA_8_8_8_8_UInt_Normalize";
    case FormatR_8_Typeless:
        return "FormatR_8_Typeless";
    case FormatRG_8_8_Typeless:
        return "FormatRG_8_8_Typeless";
    case FormatRGB_8_8_8_Typeless:
        return "FormatRGB_8_8_8_Typeless";
    case FormatRGBA_8_8_8_8_Typeless:
        return "FormatRGBA_8_8_8_8_Typeless";
    case FormatA_8_UInt_Normalize:
        return "FormatA_8_UInt_Normalize";
    case FormatL_8_UInt_Normalize:
        return "FormatL_8_UInt_Normalize";
    case FormatLA_8_8_UInt_Normalize:
        return "FormatLA_8_8_UInt_Normalize";
    case FormatR_16_Int:
        return "FormatR_16_Int";
    case FormatRG_16_16_Int:
        return "FormatRG_16_16_Int";
    case FormatRGB_16_16_16_Int:
        return "FormatRGB_16_16_16_Int";
    case FormatRGBA_16_16_16_16_Int:
        return "FormatRGBA_16_16_16_16_Int";
    case FormatR_16_Int_Normalize:
        return "FormatR_16_Int_Normalize";
    case FormatRG_16_16_Int_Normalize:
        return "FormatRG_16_16_Int_Normalize";
    case FormatRGB_16_16_16_Int_Normalize:
        return "FormatRGB_16_16_16_Int_Normalize";
    case FormatRGBA_16_16_16_16_Int_Normalize:
        return "FormatRGBA_16_16_16_16_Int_Normalize";
    case FormatR_16_UInt:
        return "FormatR_16_UInt";
    case FormatRG_16_16_UInt:
        return "FormatRG_16_16_UInt";
    case FormatRGB_16_16_16_UInt:
        return "FormatRGB_16_16_16_UInt";
    case FormatRGBA_16_16_16_16_UInt:
        return "FormatRGBA_16_16_16_16_UInt";
    case FormatR_16_UInt_Normalize:
        return "FormatR_16_UInt_Normalize";
    case FormatRG_16_16_UInt_Normalize:
        return "FormatRG_16_16_UInt_Normalize";
    case FormatRGB_16_16_16_UInt_Normalize:
        return "FormatRGB_16_16_16_UInt_Normalize";
    case FormatRGBA_16_16_16_16_UInt_Normalize:
        return "FormatRGBA_16_16_16_16_UInt_Normalize";
    case FormatR_16_Float:
        return "FormatR_16_Float";
    case FormatRG_16_16_Float:
        return "FormatRG_16_16_Float";
    case FormatRGB_16_16_16_Float:
        return "FormatRGB_16_16_16_Float";
    case FormatRGBA_16_16_16_16_Float:
        return "FormatRGBA_16_16_16_16_Float";
    case FormatR_16_Typeless:
        return "FormatR_16_Typeless";
    case FormatRG_16_16_Typeless:
        return "FormatRG_16_16_Typeless";
    case FormatRGB_16_16_16_Typeless:
        return "FormatRGB_16_16_16_Typeless";
    case FormatRGBA_16_16_16_16_Typeless:
        return "FormatRGBA_16_16_16_16_Typeless";
    case FormatR_32_Float:
        return "FormatR_32_Float";
    case FormatRG_32_32_Float:
        return "FormatRG_32_32_Float";
    case FormatRGB_32_32_32_Float:
        return "FormatRGB_32_32_32_Float";
    case FormatRGBA_32_32_32_32_Float:
        return "FormatRGBA_32_32_32_32_Float";
    case FormatR_32_Typeless:
        return "FormatR_32_Typeless";
    case FormatRG_32_32_Typeless:
        return "FormatRG_32_32_Typeless";
    case FormatRGB_32_32_32_Typeless:
        return "FormatRGB_32_32_32_Typeless";
    case FormatRGBA_32_32_32_32_Typeless:
        return "FormatRGBA_32_32_32_32_Typeless";
    case FormatCompressed_BC1:
        return "FormatCompressed_BC1";
    case FormatCompressed_BC2:
        return "FormatCompressed_BC2";
    case FormatCompressed_BC3:
        return "FormatCompressed_BC3";
    case FormatCompressed_BC4:
        return "FormatCompressed_BC4";
    case FormatCompressed_BC5:
        return "FormatCompressed_BC5";
    case FormatCompressed_ETC:
        return "FormatCompressed_ETC";
    case FormatD_32_Float:
        return "FormatD_32_Float";
    case FormatDSX_32_8_24_Float_UInt_Typeless:
        return "FormatDSX_32_8_24_Float_UInt_Typeless";
    case FormatDS_24_8_UInt_Normalize_UInt:
        return "FormatDS_24_8_UInt_Normalize_UInt";
    // Format has int as its fixed underlying type, so a cast can produce values that match no
    // enumerator; they get this text instead of an error.
    default:
        return "<Unknown Format>";
    }
}

} // namespace Quor
