#include "codec/worker_thread.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>

namespace tesk::v2 {
namespace {

// The stack the running thread was given.
std::size_t own_stack_bytes() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

TEST(WorkerThread, RunsTheWorkOnItsOwnThreadWithTheWorkerStack) {
    std::thread::id ran_on;
    std::size_t stack = 0;
    WorkerThread thread([&] {
        ran_on = std::this_thread::get_id();
        stack = own_stack_bytes();
    });
    EXPECT_TRUE(thread.joinable());
    thread.join();
    EXPECT_FALSE(thread.joinable());
    EXPECT_NE(ran_on, std::thread::id{});
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_GE(stack, WorkerThread::kStackBytes);
    EXPECT_LT(stack, 2 * WorkerThread::kStackBytes);
}

// The per-thread zstd contexts and buffers rely on this: a worker's thread-local objects are
// destroyed when it ends, before join returns.
TEST(WorkerThread, ThreadLocalObjectsAreDestroyedBeforeJoinReturns) {
    static std::atomic<int> destroyed{0};
    struct Counted {
        ~Counted() { destroyed.fetch_add(1); }
    };
    WorkerThread thread([] {
        thread_local Counted counted;
        (void)counted;
    });
    thread.join();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(WorkerThread, MovingHandsOverTheThreadAndDestructionJoins) {
    std::atomic<int> runs{0};
    {
        WorkerThread first([&] { runs.fetch_add(1); });
        WorkerThread second(std::move(first));
        EXPECT_FALSE(first.joinable());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
        EXPECT_TRUE(second.joinable());
        WorkerThread third;
        third = std::move(second);
        EXPECT_TRUE(third.joinable());
    }  // joined here
    EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace tesk::v2
