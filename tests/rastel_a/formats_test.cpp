// Translation of formats to native formats, every value of the enumeration.

#include <map>

#include "rastel/dx10/formats.h"
#include "test_util.h"

using namespace NativeGL;

namespace {

// Runs the translation from the engine's format enumeration to DXGI formats over a continuous
// range of raw integers and compares each result with a fixed table. Values in the table must give
// the listed format, and the gaps between them must raise an error carrying the format's name and
// the translating function's name. A second test pins the text of that error for a named format,
// for the unspecified one and for a number outside the range.
TEST(Formats, EverySupportedFormatHasItsNativeCounterpart)
{
    // Keys are raw integers instead of enumerator names, so renumbering the enumeration fails here
    // even if the code still compiles. Gaps such as 3, 7 and 11 are deliberate expectations: a
    // value without an entry must raise.
    const std::map<int, DXGI_FORMAT> table = {
        {1, DXGI_FORMAT_R8_SINT},
        {2, DXGI_FORMAT_R8G8_SINT},
        {4, DXGI_FORMAT_R8G8B8A8_SINT},
        {5, DXGI_FORMAT_R8_UINT},
        {6, DXGI_FORMAT_R8G8_UINT},
        {8, DXGI_FORMAT_R8G8B8A8_UINT},
        {9, DXGI_FORMAT_R8_SNORM},
        {10, DXGI_FORMAT_R8G8_SNORM},
        {12, DXGI_FORMAT_R8G8B8A8_SNORM},
        {13, DXGI_FORMAT_R8_UNORM},
        {14, DXGI_FORMAT_R8G8_UNORM},
        {16, DXGI_FORMAT_R8G8B8A8_UNORM},
        {17, DXGI_FORMAT_R8_TYPELESS},
        {18, DXGI_FORMAT_R8G8_TYPELESS},
        {20, DXGI_FORMAT_R8G8B8A8_TYPELESS},
        {21, DXGI_FORMAT_A8_UNORM},
        {24, DXGI_FORMAT_R16_SINT},
        {25, DXGI_FORMAT_R16G16_SINT},
        {27, DXGI_FORMAT_R16G16B16A16_SINT},
        {28, DXGI_FORMAT_R16_SNORM},
        {29, DXGI_FORMAT_R16G16_SNORM},
        {31, DXGI_FORMAT_R16G16B16A16_SNORM},
        {32, DXGI_FORMAT_R16_UINT},
        {33, DXGI_FORMAT_R16G16_UINT},
        {35, DXGI_FORMAT_R16G16B16A16_UINT},
        {36, DXGI_FORMAT_R16_UNORM},
        {37, DXGI_FORMAT_R16G16_UNORM},
        {39, DXGI_FORMAT_R16G16B16A16_UNORM},
        {40, DXGI_FORMAT_R16_FLOAT},
        {41, DXGI_FORMAT_R16G16_FLOAT},
        {43, DXGI_FORMAT_R16G16B16A16_FLOAT},
        {44, DXGI_FORMAT_R16_TYPELESS},
        {45, DXGI_FORMAT_R16G16_TYPELESS},
        {47, DXGI_FORMAT_R16G16B16A16_TYPELESS},
        {48, DXGI_FORMAT_R32_FLOAT},
        {49, DXGI_FORMAT_R32G32_FLOAT},
        {50, DXGI_FORMAT_R32G32B32_FLOAT},
        {51, DXGI_FORMAT_R32G32B32A32_FLOAT},
        {52, DXGI_FORMAT_R32_UINT},
        {53, DXGI_FORMAT_R32G32_UINT},
        {54, DXGI_FORMAT_R32G32B32_UINT},
        {55, DXGI_FORMAT_R32G32B32A32_UINT},
        {56, DXGI_FORMAT_R32_TYPELESS},
        {57, DXGI_FORMAT_R32G32_TYPELESS},
        {58, DXGI_FORMAT_R32G32B32_TYPELESS},
        {59, DXGI_FORMAT_R32G32B32A32_TYPELESS},
        {60, DXGI_FORMAT_BC1_UNORM},
        {61, DXGI_FORMAT_BC2_UNORM},
        {62, DXGI_FORMAT_BC3_UNORM},
        {63, DXGI_FORMAT_BC4_UNORM},
        {64, DXGI_FORMAT_BC5_UNORM},
        {500, DXGI_FORMAT_D32_FLOAT},
        {501, DXGI_FORMAT_D32_FLOAT_S8X24_UINT},
        {502, DXGI_FORMAT_D24_UNORM_S8_UINT},
    };
    // Every value from -1 to 503: the table's values translate, all others raise
    // the format's name followed by " is not supported in DXGI".
    int unsupported = 0;
    for (int value = -1; value <= 503; ++value) {
        // The cast also makes values that may have no enumerator, which is how the gaps and both
        // ends of the range are reached.
        Quor::Format format = static_cast<Quor::Format>(value);
        auto it = table.find(value);
        if (it != table.end()) {
            EXPECT_EQ(Rastel::QuorFormatToDXGI_FORMAT(format), it->second) << value;
            continue;
        }
        ++unsupported;
        // The name is taken from ToString at run time, so the gaps need no list of names here.
        rat::expectRaise([&] { Rastel::QuorFormatToDXGI_FORMAT(format); },
                         std::string(Quor::FormatInfo::ToString(format)) + " is not supported in DXGI",
                         "Rastel::QuorFormatToDXGI_FORMAT");
    }
    // The range holds 503 - (-1) + 1 = 505 values and the table 54 entries, leaving 451 to raise.
    // A key outside the range would be counted in the size but never visited, and would break this
    // equality.
    EXPECT_EQ(unsupported, 505 - static_cast<int>(table.size()));
}

TEST(Formats, UnsupportedMessagesUseTheFormatName)
{
    // The name is spelled out here, whereas the loop above takes it from ToString and would follow
    // a change in that function.
    rat::expectRaise([] { Rastel::QuorFormatToDXGI_FORMAT(Quor::FormatRGB_8_8_8_UInt_Normalize); },
                     "FormatRGB_8_8_8_UInt_Normalize is not supported in DXGI", "Rastel::QuorFormatToDXGI_FORMAT");
    rat::expectRaise([] { Rastel::QuorFormatToDXGI_FORMAT(Quor::FormatUnspecified); },
                     std::string(Quor::FormatInfo::ToString(Quor::FormatUnspecified)) + " is not supported in DXGI",
                     "Rastel::QuorFormatToDXGI_FORMAT");
    // 777 lies beyond the range walked above and checks the fallback text given to a number
    // without a name.
    rat::expectRaise([] { Rastel::QuorFormatToDXGI_FORMAT(static_cast<Quor::Format>(777)); },
                     "<Unknown Format> is not supported in DXGI", "Rastel::QuorFormatToDXGI_FORMAT");
}

} // namespace
