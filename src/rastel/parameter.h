#pragma once
// Shader parameters set by name: the typed-setter interface shared by parameter
// blocks and draw calls, parameter blocks themselves (a CPU copy of one constant
// buffer of one shader, uploaded only when changed) and the sampler enumerations.

#include <cstdint>

#include "quor/matrix.h"
#include "quor/object.h"
#include "quor/selector.h"
#include "quor/vector.h"
#include "rastel/forward.h"

namespace Rastel {

// An opaque reference to a shader variable, handed out by GetParameter and valid
// for the object that made it. Null stands for an unknown variable: every setter
// ignores a null handle.
struct ParameterHandle;
typedef ParameterHandle* Handle;

// Texture filtering: minification, magnification and mip filters. 9 to 17 are
// the comparison variants of 0 to 8 in the same order.
enum Filter : int {
    FilterMinMagMipPoint = 0,
    FilterMinMagPointMipLinear = 1,
    FilterMinPointMagLinearMipPoint = 2,
    FilterMinPointMagMipLinear = 3,
    FilterMinLinearMagMipPoint = 4,
    FilterMinLinearMagPointMipLinear = 5,
    FilterMinMagLinearMipPoint = 6,
    FilterMinMagMipLinear = 7,
    FilterAnisotropic = 8,
    FilterComparisonMinMagMipPoint = 9,
    FilterComparisonMinMagPointMipLinear = 10,
    FilterComparisonMinPointMagLinearMipPoint = 11,
    FilterComparisonMinPointMagMipLinear = 12,
    FilterComparisonMinLinearMagMipPoint = 13,
    FilterComparisonMinLinearMagPointMipLinear = 14,
    FilterComparisonMinMagLinearMipPoint = 15,
    FilterComparisonMinMagMipLinear = 16,
    FilterComparisonAnisotropic = 17,
    FilterText1Bit = 18,
};

// Texture addressing outside 0..1.
enum WrapMode : int {
    WrapModeWrap = 1,
    WrapModeMirror = 2,
    WrapModeClamp = 3,
    WrapModeBorder = 4,
    WrapModeMirrorOnce = 5,
};

// Comparison of a new value with a stored one (depth test, stencil test, sampler
// comparison).
enum CompareFunc : int {
    CompareFuncAlways = 0,
    CompareFuncLess = 1,
    CompareFuncLessEqual = 2,
    CompareFuncEqual = 3,
    CompareFuncNotEqual = 4,
    CompareFuncGreaterEqual = 5,
    CompareFuncGreater = 6,
    CompareFuncNever = 7,
};

// Values are written in the constant-buffer packing of the shader language: every
// array element starts on a 16-byte register. Matrices are copied in their own
// element order, without transposition.
class ParameterInterface : public Quor::Object {
public:
    // The handle of the named variable, null when unknown.
    virtual Handle GetParameter(Quor::Selector name) = 0;

    // Single values: the array forms with a count of 1.
    virtual void Set(Handle handle, const Quor::Matrix4& value);
    virtual void Set(Handle handle, const Quor::Matrix3& value);
    virtual void Set(Handle handle, const Quor::Vector4& value);
    virtual void Set(Handle handle, const Quor::Vector3& value);
    virtual void Set(Handle handle, const Quor::Vector2& value);
    virtual void Set(Handle handle, float value);

    // Arrays: Matrix4 at 64-byte strides, Matrix3 as three registers of three floats
    // (48-byte strides), vectors and floats one per 16-byte register. A register's
    // unused floats are left as they are.
    virtual void Set(Handle handle, int count, const Quor::Matrix4* values) = 0;
    virtual void Set(Handle handle, int count, const Quor::Matrix3* values) = 0;
    virtual void Set(Handle handle, int count, const Quor::Vector4* values) = 0;
    virtual void Set(Handle handle, int count, const Quor::Vector3* values) = 0;
    virtual void Set(Handle handle, int count, const Quor::Vector2* values) = 0;
    virtual void Set(Handle handle, int count, const float* values) = 0;

    // Integer values are not supported: each raises.
    virtual void Set(Handle handle, int count, const int32_t* values) = 0;
    virtual void Set(Handle handle, int count, const uint32_t* values) = 0;
    virtual void Set(Handle handle, int count, const int16_t* values) = 0;
    virtual void Set(Handle handle, int count, const uint16_t* values) = 0;
    virtual void Set(Handle handle, int count, const int8_t* values) = 0;
    virtual void Set(Handle handle, int count, const uint8_t* values) = 0;
};

// A CPU copy of one constant buffer of one shader. Its handles are valid as long
// as the block.
class ParameterBlock : public ParameterInterface {
public:
    using ParameterInterface::Set;

    // Copies the CPU copy to the native constant buffer if it changed since the
    // last upload.
    virtual void Upload() = 0;
};

} // namespace Rastel
