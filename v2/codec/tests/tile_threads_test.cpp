/*
 * Tests for effective_thread_count and parallel_for_tiles, which runs a body once per tile index
 * either on the calling thread or on worker threads. The detail overload takes a WorkerStarter, so
 * CountingStarter can start real threads, count starts and ends, and refuse one worker to mimic a
 * thread that cannot be created. The tests pin down the error rules: with one thread the loop
 * stops at the first throw; with workers, no new index is handed out after a failure, every
 * started worker is joined, and then one stored error is rethrown.
 */
#include "codec/tile_threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tesk::v2 {
namespace {

// std::thread::hardware_concurrency may report 0, so the count is raised to at least 1.
std::uint32_t hardware_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

TEST(EffectiveThreadCount, Rules) {
    // A request of 0 means automatic: the hardware count, capped at 8.
    const std::uint32_t automatic = std::min(hardware_threads(), 8u);
    struct Case {
        std::uint32_t requested;
        bool threaded;
        std::uint64_t items;
        std::uint32_t expected;
    };
    // Every result is capped by the item count, with a floor of 1 (so 0 items still gives 1); an
    // unthreaded call always gives 1.
    const Case cases[] = {
        {0, true, 100, automatic},
        {0, true, 3, std::min(automatic, 3u)},
        {0, true, 2, std::min(automatic, 2u)},
        {12, true, 100, 12},  // a request is capped neither at 8 nor at the hardware count
        {12, true, 5, 5},
        {0xFFFFFFFFu, true, 1u << 24, 1u << 24},
        {12, false, 100, 1},
        {0, false, 100, 1},
        {5, true, 1, 1},
        {5, true, 0, 1},
        {1, true, 100, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(effective_thread_count(c.requested, c.threaded, c.items), c.expected)
            << c.requested << " " << c.threaded << " " << c.items;
    }
}

TEST(ParallelForTiles, OneThreadRunsInOrderAndStopsAtTheFirstError) {
    // Both 0 and 1 are expected to run serially on the caller, in index order.
    for (const std::uint32_t threads : {0u, 1u}) {
        std::vector<std::uint64_t> ran;
        std::set<std::thread::id> ran_on;
        try {
            parallel_for_tiles(10, threads, [&](std::uint64_t i) {
                ran.push_back(i);
                ran_on.insert(std::this_thread::get_id());
                if (i == 3) throw std::out_of_range("tile 3");
            });
            FAIL() << "no error";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "tile 3");
        }
        // The throw at index 3 must end the loop before index 4 is run.
        EXPECT_EQ(ran, (std::vector<std::uint64_t>{0, 1, 2, 3})) << "threads " << threads;
        EXPECT_EQ(ran_on, std::set<std::thread::id>{std::this_thread::get_id()});
    }
}

TEST(ParallelForTiles, WorkersRunEveryIndexOnceAndTheCallerNone) {
    struct Case {
        std::uint64_t count;
        std::uint32_t threads;
    };
    // Covers no tiles, fewer tiles than threads (3 on 16), and many tiles per thread.
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{2, 4}, Case{100, 2}, Case{1000, 8}, Case{3, 16}}) {
        std::vector<std::atomic<int>> runs(c.count);
        std::atomic<int> on_caller{0};
        const std::thread::id caller = std::this_thread::get_id();
        parallel_for_tiles(c.count, c.threads, [&](std::uint64_t i) {
            runs[i].fetch_add(1);
            if (std::this_thread::get_id() == caller) on_caller.fetch_add(1);
        });
        for (std::uint64_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << "index " << i;
        // Once workers are used, the caller only waits and runs no tile itself.
        EXPECT_EQ(on_caller.load(), 0) << c.count << " tiles on " << c.threads << " threads";
    }
}

// A starter that starts real threads, counts starts and ends, and can refuse one start.
struct CountingStarter {
    std::atomic<std::uint32_t> started{0};
    std::atomic<std::uint32_t> ended{0};
    std::uint32_t refuse_worker = UINT32_MAX;

    // A refused worker throws before started is counted, so started counts only threads that were
    // really created. ended is raised after the work returns, and notify_all wakes the tests that
    // block in ended.wait.
    detail::WorkerStarter starter() {
        return [this](std::uint32_t worker, std::function<void()> work) {
            if (worker == refuse_worker)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            started.fetch_add(1);
            return WorkerThread([this, work = std::move(work)] {
                work();
                ended.fetch_add(1);
                ended.notify_all();
            });
        };
    }
};

TEST(ParallelForTiles, StartsExactlyTheRequestedWorkers) {
    CountingStarter counting;
    std::vector<std::atomic<int>> runs(2);
    // Two tiles on four threads still start four workers: unlike effective_thread_count, the
    // detail overload does not cap the thread count by the number of items.
    detail::parallel_for_tiles(2, 4, [&](std::uint64_t i) { runs[i].fetch_add(1); }, counting.starter());
    EXPECT_EQ(counting.started.load(), 4u);
    EXPECT_EQ(counting.ended.load(), 4u);
    EXPECT_EQ(runs[0].load(), 1);
    EXPECT_EQ(runs[1].load(), 1);
}

TEST(ParallelForTiles, EachWorkerIsItsOwnThread) {
    std::latch all_busy(4);
    std::mutex mutex;
    std::set<std::thread::id> ids;
    parallel_for_tiles(4, 4, [&](std::uint64_t) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ids.insert(std::this_thread::get_id());
        }
        // The latch releases only when four tiles are running at once, so the test hangs unless
        // four distinct threads exist.
        all_busy.arrive_and_wait();  // four tiles in flight at once need four threads
    });
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

struct TileFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Four workers each hold one of tiles 0..3. Tile 0 fails; the other three go on only after its
// worker has ended (so the failure is stored and the counter pushed to its end), then tile 2
// fails as well and tiles 1 and 3 complete.
TEST(ParallelForTiles, FirstWorkerErrorIsRethrownAfterAllWorkersEnd) {
    CountingStarter counting;
    std::latch all_busy(4);
    std::vector<std::atomic<int>> finished(1000);
    std::atomic<int> ran{0};
    try {
        detail::parallel_for_tiles(
            finished.size(), 4,
            [&](std::uint64_t i) {
                ran.fetch_add(1);
                all_busy.arrive_and_wait();
                if (i == 0) throw TileFailure("tile 0 failed");
                // This waits until some worker has ended. Passing the value just loaded to wait
                // means a change made between the load and the wait is not missed.
                for (std::uint32_t e = counting.ended.load(); e == 0; e = counting.ended.load()) counting.ended.wait(e);
                if (i == 2) throw std::logic_error("tile 2 failed");
                finished[i].store(1);
            },
            counting.starter());
        FAIL() << "no error";
    } catch (const TileFailure& e) {
        EXPECT_STREQ(e.what(), "tile 0 failed");
    }
    EXPECT_EQ(counting.ended.load(), 4u);
    // Only the four indices taken before the latch ran; the failure stops the other 996.
    EXPECT_EQ(ran.load(), 4);  // no index was handed out after the failure
    EXPECT_EQ(finished[1].load(), 1);
    EXPECT_EQ(finished[3].load(), 1);
}

TEST(ParallelForTiles, SeveralFailingTilesGiveOneOfTheirErrors) {
    // Which failing tile is caught first depends on timing, so several rounds check that the error
    // always comes from a failing tile (i % 5 == 1).
    for (int round = 0; round < 20; ++round) {
        try {
            parallel_for_tiles(64, 4, [](std::uint64_t i) {
                if (i % 5 == 1) throw std::runtime_error("tile " + std::to_string(i));
            });
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            // An rfind at position 0 checks that the message starts with "tile ".
            ASSERT_EQ(message.rfind("tile ", 0), 0u) << message;
            EXPECT_EQ(std::stoi(message.substr(5)) % 5, 1) << message;
        }
    }
}

TEST(ParallelForTiles, FirstWorkerThatCannotStartRunsNothing) {
    CountingStarter counting;
    counting.refuse_worker = 0;
    std::atomic<int> ran{0};
    try {
        detail::parallel_for_tiles(10, 4, [&](std::uint64_t) { ran.fetch_add(1); }, counting.starter());
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
    }
    // When the first start fails, no thread exists, so no tile may run and the system_error passes
    // straight out.
    EXPECT_EQ(counting.started.load(), 0u);
    EXPECT_EQ(ran.load(), 0);
}

TEST(ParallelForTiles, LaterWorkerThatCannotStartJoinsTheStartedOnes) {
    CountingStarter counting;
    counting.refuse_worker = 2;
    std::vector<std::atomic<int>> runs(1000);
    try {
        detail::parallel_for_tiles(runs.size(), 4, [&](std::uint64_t i) { runs[i].fetch_add(1); },
                                   counting.starter());
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
    }
    // Workers 0 and 1 were started and joined before the start error was rethrown; tiles may be
    // left unrun, but none runs twice.
    EXPECT_EQ(counting.started.load(), 2u);
    EXPECT_EQ(counting.ended.load(), 2u);
    for (const auto& r : runs) EXPECT_LE(r.load(), 1);
}

TEST(ParallelForTiles, BodyErrorBeforeAFailedStartWins) {
    CountingStarter counting;
    counting.refuse_worker = 1;
    const auto body = [](std::uint64_t) { throw TileFailure("first tile failed"); };
    // Worker 1 is refused only once worker 0 has failed its tile and ended.
    const detail::WorkerStarter starter = [&counting, inner = counting.starter()](std::uint32_t worker,
                                                                                 std::function<void()> work) {
        // Blocks until ended is no longer 0, that is until worker 0 has failed its tile and ended.
        if (worker == 1) counting.ended.wait(0);
        return inner(worker, std::move(work));
    };
    // The tile error, stored before worker 1's start fails, is the one rethrown instead of the
    // system_error.
    EXPECT_THROW(detail::parallel_for_tiles(10, 4, body, starter), TileFailure);
    EXPECT_EQ(counting.started.load(), 1u);
    EXPECT_EQ(counting.ended.load(), 1u);
}

}  // namespace
}  // namespace tesk::v2
