#pragma once
// The interned-name table's lock: a portable mutex whose failures become the
// library's exceptions (message-only form).

#include <mutex>

namespace Quor {

class Mutex {
public:
    // Raises "Unable to lock mutex" when the platform reports a failure.
    void Lock();
    void Unlock();

private:
    std::mutex mMutex;
};

// Holds a Mutex for the lifetime of the guard.
class MutexLock {
public:
    explicit MutexLock(Mutex& m) : mMutex(m) { mMutex.Lock(); }
    ~MutexLock() { mMutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mMutex;
};

} // namespace Quor
