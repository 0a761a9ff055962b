/*
 * Supplies the default copy, which raises unless a derived class overrides it.
 */
#include "rastel/resource.h"

#include "quor/exception.h"

namespace Rastel {

void Resource::CopyFrom(Resource*)
{
    QUOR_THROW_IN("Rastel::Resource::CopyFrom", Quor::Exception, "CopyFrom() not supported for this resource type");
}

} // namespace Rastel
