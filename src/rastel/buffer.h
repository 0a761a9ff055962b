#pragma once
// Vertex and index buffers.

#include "rastel/resource.h"

namespace Rastel {

class Buffer : public Resource {
public:
    ResourceType GetType() override { return ResourceTypeBuffer; }
    // begin 0 and end -1 replace the whole buffer from data; otherwise the byte
    // range [begin, end) is replaced (pass an explicit end whenever begin is not 0).
    virtual void Update(const void* data, int begin = 0, int end = -1) = 0;
};

} // namespace Rastel
