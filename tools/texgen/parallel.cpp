/*
 * Calls the body with row numbers drawn from a shared counter, or in order on the calling thread
 * if one thread is enough, and returns only after the workers have joined; the body must tolerate
 * different rows running at once.
 */
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "image.h"

namespace Texgen {

void ParallelRows(int rows, int threads, const std::function<void(int)>& body)
{
    if (threads <= 0)
        threads = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    threads = std::max(1, std::min(threads, rows));
    if (threads == 1) {
        for (int y = 0; y < rows; ++y)
            body(y);
        return;
    }
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto worker = [&] {
        try {
            for (int y; (y = next.fetch_add(1)) < rows;)
                body(y);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureLock);
            if (!failure)
                failure = std::current_exception();
            // Exhausts the counter so that no new rows start; rows already running finish, and the
            // first stored exception is rethrown after the joins.
            next.store(rows);
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(worker);
    for (auto& t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace Texgen
