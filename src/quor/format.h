#pragma once

namespace Quor {

// Element formats of pixels, vertex attributes and depth buffers.
// Names read components, bit widths and interpretation; Normalize formats
// are read as 0..1 (unsigned) or -1..1 (signed).
enum Format : int {
    FormatUnspecified = 0,
    FormatR_8_Int = 1,
    FormatRG_8_8_Int = 2,
    FormatRGB_8_8_8_Int = 3,
    FormatRGBA_8_8_8_8_Int = 4,
    FormatR_8_UInt = 5,
    FormatRG_8_8_UInt = 6,
    FormatRGB_8_8_8_UInt = 7,
    FormatRGBA_8_8_8_8_UInt = 8,
    FormatR_8_Int_Normalize = 9,
    FormatRG_8_8_Int_Normalize = 10,
    FormatRGB_8_8_8_Int_Normalize = 11,
    FormatRGBA_8_8_8_8_Int_Normalize = 12,
    FormatR_8_UInt_Normalize = 13,
    FormatRG_8_8_UInt_Normalize = 14,
    FormatRGB_8_8_8_UInt_Normalize = 15,
    FormatRGBA_8_8_8_8_UInt_Normalize = 16,
    FormatR_8_Typeless = 17,
    FormatRG_8_8_Typeless = 18,
    FormatRGB_8_8_8_Typeless = 19,
    FormatRGBA_8_8_8_8_Typeless = 20,
    FormatA_8_UInt_Normalize = 21,
    FormatL_8_UInt_Normalize = 22,
    FormatLA_8_8_UInt_Normalize = 23,
    FormatR_16_Int = 24,
    FormatRG_16_16_Int = 25,
    FormatRGB_16_16_16_Int = 26,
    FormatRGBA_16_16_16_16_Int = 27,
    FormatR_16_Int_Normalize = 28,
    FormatRG_16_16_Int_Normalize = 29,
    FormatRGB_16_16_16_Int_Normalize = 30,
    FormatRGBA_16_16_16_16_Int_Normalize = 31,
    FormatR_16_UInt = 32,
    FormatRG_16_16_UInt = 33,
    FormatRGB_16_16_16_UInt = 34,
    FormatRGBA_16_16_16_16_UInt = 35,
    FormatR_16_UInt_Normalize = 36,
    FormatRG_16_16_UInt_Normalize = 37,
    FormatRGB_16_16_16_UInt_Normalize = 38,
    FormatRGBA_16_16_16_16_UInt_Normalize = 39,
    FormatR_16_Float = 40,
    FormatRG_16_16_Float = 41,
    FormatRGB_16_16_16_Float = 42,
    FormatRGBA_16_16_16_16_Float = 43,
    FormatR_16_Typeless = 44,
    FormatRG_16_16_Typeless = 45,
    FormatRGB_16_16_16_Typeless = 46,
    FormatRGBA_16_16_16_16_Typeless = 47,
    FormatR_32_Float = 48,
    FormatRG_32_32_Float = 49,
    FormatRGB_32_32_32_Float = 50,
    FormatRGBA_32_32_32_32_Float = 51,
    // The 32-bit unsigned integer formats have sizes but no name string.
    FormatR_32_UInt = 52,
    FormatRG_32_32_UInt = 53,
    FormatRGB_32_32_32_UInt = 54,
    FormatRGBA_32_32_32_32_UInt = 55,
    FormatR_32_Typeless = 56,
    FormatRG_32_32_Typeless = 57,
    FormatRGB_32_32_32_Typeless = 58,
    FormatRGBA_32_32_32_32_Typeless = 59,
    FormatCompressed_BC1 = 60,
    FormatCompressed_BC2 = 61,
    FormatCompressed_BC3 = 62,
    FormatCompressed_BC4 = 63,
    FormatCompressed_BC5 = 64,
    FormatCompressed_ETC = 65,
    FormatD_32_Float = 500,
    FormatDSX_32_8_24_Float_UInt_Typeless = 501,
    FormatDS_24_8_UInt_Normalize_UInt = 502
};

// Size, component count and name of each format.
class FormatInfo {
public:
    // Bytes per element; raises "Unknown size of <name>" for formats without one.
    static int SizeOf(Format format);
    // Components per element; raises "Unknown size of <name>" for formats without one.
    static int ComponentCount(Format format);
    // The format's name, "<Unknown Format>" for a value without one.
    static const char* ToString(Format format);
};

} // namespace Quor
