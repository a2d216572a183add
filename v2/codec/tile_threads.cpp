#include "codec/tile_threads.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tesk::v2 {

std::uint32_t effective_thread_count(std::uint32_t requested, bool threaded, std::uint64_t items) {
    if (!threaded || items < 2) return 1;
    const std::uint64_t hardware = std::max(1u, std::thread::hardware_concurrency());
    std::uint64_t n = requested == 0 ? std::min<std::uint64_t>(hardware, 8) : requested;
    n = std::min(n, items);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 1));
}

namespace {

// What the workers of one call share; lives in the calling thread's frame for the call.
class TileQueue {
public:
    TileQueue(std::uint64_t count, TileBody body) : count_(count), body_(body) {}

    // A worker's loop: take the next index until they run out or a tile fails.
    void work() noexcept {
        for (;;) {
            const std::uint64_t index = next_.fetch_add(1);
            if (index >= count_) return;
            try {
                body_(index);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
        }
    }

    // Keeps the first error and stops handing out indices.
    void fail(std::exception_ptr error) noexcept {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::move(error);
        next_.exchange(count_);
    }

    void rethrow_if_failed() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::atomic<std::uint64_t> next_{0};
    const std::uint64_t count_;
    const TileBody body_;
    std::mutex mutex_;
    std::exception_ptr error_;
};

// The workers of one call; joins every started one, in start order, when it goes out of scope.
class WorkerThreads {
public:
    explicit WorkerThreads(std::uint32_t capacity) { threads_.reserve(capacity); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    ~WorkerThreads() {
        for (WorkerThread& thread : threads_) thread.join();
    }

    // The room was reserved up front, so adding a started thread cannot fail.
    void add(WorkerThread thread) noexcept { threads_.push_back(std::move(thread)); }

private:
    std::vector<WorkerThread> threads_;
};

}  // namespace

namespace detail {

void parallel_for_tiles(std::uint64_t count, std::uint32_t threads, TileBody body,
                        const WorkerStarter& start_worker) {
    if (threads <= 1) {
        for (std::uint64_t index = 0; index < count; ++index) body(index);
        return;
    }
    TileQueue queue(count, body);
    {
        WorkerThreads workers(threads);
        for (std::uint32_t worker = 0; worker < threads; ++worker) {
            try {
                workers.add(start_worker(worker, [&queue] { queue.work(); }));
            } catch (...) {
                queue.fail(std::current_exception());
                break;
            }
        }
    }
    queue.rethrow_if_failed();
}

}  // namespace detail

void parallel_for_tiles(std::uint64_t count, std::uint32_t threads, TileBody body) {
    const detail::WorkerStarter start_thread = [](std::uint32_t, std::function<void()> work) {
        return WorkerThread(std::move(work));
    };
    detail::parallel_for_tiles(count, threads, body, start_thread);
}

}  // namespace tesk::v2
