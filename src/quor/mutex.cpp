#include "quor/mutex.h"

#include <system_error>

#include "quor/exception.h"

namespace Quor {

void Mutex::Lock()
{
    try {
        mMutex.lock();
    } catch (const std::system_error&) {
        throw Exception("Unable to lock mutex");
    }
}

void Mutex::Unlock()
{
    // Releasing a std::mutex held by this thread cannot fail.
    mMutex.unlock();
}

} // namespace Quor
