/*
 * Forwards each single value to the pure virtual array setter of its type, so derived classes
 * write the register packing only there.
 */
#include "rastel/parameter.h"

namespace Rastel {

void ParameterInterface::Set(Handle handle, const Quor::Matrix4& value)
{
    Set(handle, 1, &value);
}
void ParameterInterface::Set(Handle handle, const Quor::Matrix3& value)
{
    Set(handle, 1, &value);
}
void ParameterInterface::Set(Handle handle, const Quor::Vector4& value)
{
    Set(handle, 1, &value);
}
void ParameterInterface::Set(Handle handle, const Quor::Vector3& value)
{
    Set(handle, 1, &value);
}
void ParameterInterface::Set(Handle handle, const Quor::Vector2& value)
{
    Set(handle, 1, &value);
}
void ParameterInterface::Set(Handle handle, float value)
{
    // Points at the by-value parameter, which is gone once this call returns.
    Set(handle, 1, &value);
}

} // namespace Rastel
