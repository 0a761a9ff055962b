/*
 * Maps the graphics layer's render-state, sampler and topology enumerations to Direct3D 10 values,
 * one static table per function. Each function passes its enumerator, less 1 where the first table
 * entry stands for value 1, to the shared lookup helper, which does the range check. A failed
 * lookup ends in an exception, so an unset result is never returned. An entry's position carries
 * its meaning: reordering a table here, or the enumerators it follows, changes the mapping without
 * a compile error.
 */
#include "rastel/dx10/statetables.h"

#include "quor/exception.h"

using namespace NativeGL;

namespace Rastel {

namespace {

// N is deduced from the array argument, so the bound follows the table when entries are added or
// removed. out is written on success alone; after false it is still as the caller left it.
template <class T, int N> bool lookup(const T (&table)[N], int index, T& out)
{
    if (index < 0 || index >= N)
        return false;
    out = table[index];
    return true;
}

} // namespace

D3D10_FILTER FilterToDXFilter(Filter filter)
{
    // Entries 0 to 8 are the plain filters and 9 to 17 their comparison forms in the same order,
    // so the two lie 9 apart: 7 is linear in all three stages and 16 is the same with comparison.
    static const D3D10_FILTER table[] = {
        D3D10_FILTER_MIN_MAG_MIP_POINT,
        D3D10_FILTER_MIN_MAG_POINT_MIP_LINEAR,
        D3D10_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT,
        D3D10_FILTER_MIN_POINT_MAG_MIP_LINEAR,
        D3D10_FILTER_MIN_LINEAR_MAG_MIP_POINT,
        D3D10_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
        D3D10_FILTER_MIN_MAG_LINEAR_MIP_POINT,
        D3D10_FILTER_MIN_MAG_MIP_LINEAR,
        D3D10_FILTER_ANISOTROPIC,
        D3D10_FILTER_COMPARISON_MIN_MAG_MIP_POINT,
        D3D10_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR,
        D3D10_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT,
        D3D10_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR,
        D3D10_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT,
        D3D10_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
        D3D10_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT,
        D3D10_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR,
        D3D10_FILTER_COMPARISON_ANISOTROPIC,
        D3D10_FILTER_TEXT_1BIT,
    };
    D3D10_FILTER result;
    if (!lookup(table, filter, result))
        QUOR_THROW(Quor::Exception, "Unknown Filter enum in Rastel::FilterToDXFilter");
    return result;
}

D3D10_TEXTURE_ADDRESS_MODE WrapModeToDXAddressMode(WrapMode mode)
{
    static const D3D10_TEXTURE_ADDRESS_MODE table[] = {
        D3D10_TEXTURE_ADDRESS_WRAP,   D3D10_TEXTURE_ADDRESS_MIRROR,      D3D10_TEXTURE_ADDRESS_CLAMP,
        D3D10_TEXTURE_ADDRESS_BORDER, D3D10_TEXTURE_ADDRESS_MIRROR_ONCE,
    };
    D3D10_TEXTURE_ADDRESS_MODE result;
    // Value 1 gives WRAP and 5 gives MIRROR_ONCE; 0 turns into index -1, which lookup refuses.
    if (!lookup(table, mode - 1, result))
        QUOR_THROW(Quor::Exception, "Unknown WrapMode enum in Rastel::WrapModeToDXAddressMode");
    return result;
}

D3D10_COMPARISON_FUNC CompareFuncToDXComparisionFunc(CompareFunc func)
{
    // The native enumeration runs from NEVER to ALWAYS, so a plain cast would select another test:
    // here 0 is ALWAYS and 7 is NEVER.
    static const D3D10_COMPARISON_FUNC table[] = {
        D3D10_COMPARISON_ALWAYS,    D3D10_COMPARISON_LESS,          D3D10_COMPARISON_LESS_EQUAL, D3D10_COMPARISON_EQUAL,
        D3D10_COMPARISON_NOT_EQUAL, D3D10_COMPARISON_GREATER_EQUAL, D3D10_COMPARISON_GREATER,    D3D10_COMPARISON_NEVER,
    };
    D3D10_COMPARISON_FUNC result;
    if (!lookup(table, func, result))
        QUOR_THROW(Quor::Exception, "Unknown CompareFunc enum in Rastel::CompareFuncToDXComparisionFunc");
    return result;
}

D3D10_BLEND_OP BlendOpToDXBlendOp(BlendOp op)
{
    static const D3D10_BLEND_OP table[] = {
        D3D10_BLEND_OP_ADD, D3D10_BLEND_OP_SUBTRACT, D3D10_BLEND_OP_REV_SUBTRACT,
        D3D10_BLEND_OP_MIN, D3D10_BLEND_OP_MAX,
    };
    D3D10_BLEND_OP result;
    // Value 1 gives ADD and 5 gives MAX; 0 and 6 both fall outside the table.
    if (!lookup(table, op - 1, result))
        QUOR_THROW(Quor::Exception, "Unknown BlendOp enum in Rastel::BlendOpToDXBlendOp");
    return result;
}

D3D10_BLEND BlendToDXBlend(Blend blend)
{
    // From index 2 on, each even entry is a factor and the next odd one its inverse: 2 is
    // SRC_ALPHA, 3 is INV_SRC_ALPHA.
    static const D3D10_BLEND table[] = {
        D3D10_BLEND_ZERO,       D3D10_BLEND_ONE,
        D3D10_BLEND_SRC_ALPHA,  D3D10_BLEND_INV_SRC_ALPHA,
        D3D10_BLEND_SRC_COLOR,  D3D10_BLEND_INV_SRC_COLOR,
        D3D10_BLEND_DEST_ALPHA, D3D10_BLEND_INV_DEST_ALPHA,
        D3D10_BLEND_DEST_COLOR, D3D10_BLEND_INV_DEST_COLOR,
    };
    D3D10_BLEND result;
    if (!lookup(table, blend, result))
        QUOR_THROW(Quor::Exception, "Unknown Blend enum in Rastel::BlendToDXBlend");
    return result;
}

D3D10_STENCIL_OP StencilOpToDXStencilOp(StencilOp op)
{
    // Value 0 clears the stencil value and 1 keeps it, the reverse of the native numbering. INCR
    // and DECR are the wrapping forms, so 255 plus one becomes 0.
    static const D3D10_STENCIL_OP table[] = {
        D3D10_STENCIL_OP_ZERO, D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_REPLACE,
        D3D10_STENCIL_OP_INCR, D3D10_STENCIL_OP_DECR, D3D10_STENCIL_OP_INVERT,
    };
    D3D10_STENCIL_OP result;
    if (!lookup(table, op, result))
        QUOR_THROW(Quor::Exception, "Unknown StencilOp enum");
    return result;
}

D3D10_PRIMITIVE_TOPOLOGY PrimitiveTypeToDXPrimitiveTopology(PrimitiveType type)
{
    static const D3D10_PRIMITIVE_TOPOLOGY table[] = {
        D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST,      D3D10_PRIMITIVE_TOPOLOGY_LINELIST,
        D3D10_PRIMITIVE_TOPOLOGY_POINTLIST,         D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
        D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP,         D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ,
        D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ,     D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ,
        D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ,
    };
    D3D10_PRIMITIVE_TOPOLOGY result;
    // Value 1 gives TRIANGLELIST and 9 gives TRIANGLESTRIP_ADJ; 0 is refused, so an undefined
    // topology is never returned.
    if (!lookup(table, type - 1, result))
        QUOR_THROW(Quor::Exception, "Unknown PrimitiveType");
    return result;
}

} // namespace Rastel
