/*
 * Drives the token functions directly on a PyOperationToken, with no interpreter involved. It
 * checks the initial state, how report sequences settle the stage and counts, cancel followed by
 * reset, and two multi-threaded runs.
 */
#include "operation_token.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tesk::v2::module {
namespace {

// The arguments of one token_report_progress call.
struct Report {
    const char* stage;
    std::uint64_t completed;
    std::uint64_t total;
};

TEST(OperationToken, NewState) {
    PyOperationToken token;
    EXPECT_FALSE(token_is_cancelled(&token));
    EXPECT_EQ(token.completed.load(), 0u);
    EXPECT_EQ(token.total.load(), 0u);
    EXPECT_EQ(token_stage(token), "");
}

TEST(OperationToken, ReportSequences) {
    constexpr std::uint64_t max = UINT64_MAX;
    struct Case {
        std::vector<Report> reports;
        std::string stage;
        std::uint64_t completed, total;
    };
    // Each case feeds its reports to a fresh token and gives the stage and counts expected
    // afterwards. In the first case the second "encode" report carries 2, which is below 3, so
    // completed stays 3 while total becomes 10.
    const Case cases[] = {
        {{{"encode", 3, 10}, {"encode", 2, 10}}, "encode", 3, 10},
        {{{"encode", 10, 10}, {"container", 10, 10}, {"decode", 0, 5}}, "decode", 0, 5},
        {{{"encode", 5, 10}, {"encode", 7, 4}}, "encode", 7, 4},
        {{{"", 5, 9}, {"", 2, 8}}, "", 5, 8},  // an empty stage text matches a new token's stage
        {{{"decode", 10, 10}, {"encode", 1, 3}}, "encode", 1, 3},  // a new stage may lower the count
        {{{"encode", max, max}, {"encode", 5, 1}}, "encode", max, 1},
        {{{"encode", 1, 2}, {"encodes", 0, 2}}, "encodes", 0, 2},  // whole-text comparison
        // Two decodes without a reset, over 10 and then 4 tiles.
        {{{"decode", 0, 10}, {"decode", 7, 10}, {"decode", 10, 10}, {"decode", 0, 4}, {"decode", 3, 4}, {"decode", 4, 4}},
         "decode", 10, 4},
    };
    for (const Case& c : cases) {
        PyOperationToken token;
        for (const Report& r : c.reports) token_report_progress(&token, r.stage, r.completed, r.total);
        EXPECT_EQ(token_stage(token), c.stage);
        // The stage is streamed on failure to show which case failed.
        EXPECT_EQ(token.completed.load(), c.completed) << c.stage;
        EXPECT_EQ(token.total.load(), c.total) << c.stage;
    }
}

TEST(OperationToken, CancelAndReset) {
    PyOperationToken token;
    token.cancelled.store(true);
    EXPECT_TRUE(token_is_cancelled(&token));
    // A report made while cancelled is still stored; the reset below must clear it.
    token_report_progress(&token, "encode", 4, 9);
    token_reset(token);
    EXPECT_FALSE(token_is_cancelled(&token));
    EXPECT_EQ(token.completed.load(), 0u);
    EXPECT_EQ(token.total.load(), 0u);
    EXPECT_EQ(token_stage(token), "");
    token_report_progress(&token, "encode", 2, 9);  // reports after a reset fill the fields again
    EXPECT_EQ(token_stage(token), "encode");
    EXPECT_EQ(token.completed.load(), 2u);
}

// Many threads report the tiles of one stage in any order: the token ends at the largest count.
TEST(OperationToken, ConcurrentReportsOfOneStageEndAtTheTotal) {
    // Each count from 1 to 40000 is reported exactly once, so the largest, 40000, must win
    // whatever the interleaving.
    constexpr std::uint64_t tiles = 40000;
    constexpr unsigned threads = 8;
    std::vector<std::uint64_t> order(tiles);
    for (std::uint64_t k = 0; k < tiles; ++k) order[k] = k + 1;
    // A fixed seed gives the same report order on every run.
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    PyOperationToken token;
    // This first report sets the stage, so every worker report takes the compare-and-exchange
    // path.
    token_report_progress(&token, "encode", 0, tiles);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Thread t takes every eighth index starting at t, so the eight threads cover every
            // index exactly once between them.
            for (std::uint64_t i = t; i < tiles; i += threads) {
                token_report_progress(&token, "encode", order[i], tiles);
                // Nothing in this test sets the flag, so each worker runs to its end.
                if (token_is_cancelled(&token)) return;
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(token_stage(token), "encode");
    EXPECT_EQ(token.completed.load(), tiles);
    EXPECT_EQ(token.total.load(), tiles);
}

// Reports of different stages, cancels, resets and reads at once: no torn state, every field
// ends with a value some report or the reset gave it.
TEST(OperationToken, ConcurrentStagesResetsAndReads) {
    PyOperationToken token;
    const char* const stages[] = {"encode", "container", "decode"};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            // Thread t always reports total 5000 + t and counts of at most 5000, which gives the
            // bounds checked at the end.
            for (std::uint64_t k = 1; k <= 5000; ++k) token_report_progress(&token, stages[(t + k) % 3], k, 5000 + t);
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
            // No report reads the flag, so storing it only adds atomic writes alongside the stage
            // reads and resets.
            token.cancelled.store(true);
            const std::string stage = token_stage(token);
            EXPECT_TRUE(stage.empty() || stage == "encode" || stage == "container" || stage == "decode") << stage;
            if (i % 10 == 0) token_reset(token);
        }
    });
    for (std::thread& t : threads) t.join();
    const std::string stage = token_stage(token);
    EXPECT_TRUE(stage.empty() || stage == "encode" || stage == "container" || stage == "decode") << stage;
    EXPECT_LE(token.completed.load(), 5000u);
    // A total of 0 means a reset came after the last report that set it.
    EXPECT_TRUE(token.total.load() == 0 || (token.total.load() >= 5000 && token.total.load() < 5006));
}

}  // namespace
}  // namespace tesk::v2::module
