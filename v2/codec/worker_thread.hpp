#pragma once
// A joinable thread for tile workers, started with a stack of a fixed, modest size.
//
// Why not std::thread: its threads get the platform's default stack (8 MiB with glibc), and
// glibc keeps the stacks of ended threads for reuse only up to 40 MiB in all. Eight workers
// overflow that cache, so every threaded call unmapped some stacks when it joined its workers
// and mapped fresh ones when it started the next set, with the page faults and cross-processor
// TLB flushes that go with it. A full set of workers with these stacks stays in the cache.

#include <cstddef>
#include <functional>
#include <pthread.h>

namespace tesk::v2 {

class WorkerThread {
public:
    // 2 MiB: the deepest tile code path uses a few tens of KiB (the largest frame is the content
    // measures' 8.5 KiB), and zstd's one-shot functions keep their state in the context.
    static constexpr std::size_t kStackBytes = std::size_t{2} << 20;

    WorkerThread() noexcept = default;
    // Starts a thread running work(), which must not throw (as with std::thread, an escaping
    // exception terminates the process). Throws std::system_error with the platform's error
    // (errc::resource_unavailable_try_again when no thread can be had) or std::bad_alloc.
    explicit WorkerThread(std::function<void()> work);
    WorkerThread(WorkerThread&& other) noexcept;
    WorkerThread& operator=(WorkerThread&& other) noexcept;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread();  // joins a thread that was not joined yet

    bool joinable() const noexcept { return joinable_; }
    void join() noexcept;

private:
    pthread_t handle_{};
    bool joinable_ = false;
};

}  // namespace tesk::v2
