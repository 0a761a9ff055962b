#include "quor/object.h"

#include <exception>

namespace Quor {

Object::~Object() noexcept(false)
{
    // Raising while another exception unwinds the stack would end the process,
    // so the check only applies outside of unwinding.
    if (RefCount > 1 && std::uncaught_exceptions() == 0)
        QUOR_THROW_IN("Quor::Object::~Object", BadDeleteException);
}

void Object::Delete()
{
    delete this;
}

} // namespace Quor
