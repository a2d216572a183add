#include "codec/parallel_copy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace tesk::v2 {
namespace {

// Lengths around the 1 MiB pieces (none, one, a piece and a byte either side, several with a
// short last one), on the calling thread and on workers: every byte arrives, nothing past the
// end is written.
TEST(ParallelCopy, CopiesEveryByteOnAnyThreadCount) {
    constexpr std::uint64_t piece = std::uint64_t{1} << 20;
    std::mt19937 random(3);
    std::vector<std::uint8_t> source(3 * piece + 17);
    for (auto& v : source) v = static_cast<std::uint8_t>(random());
    for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, piece - 1, piece, piece + 1, 3 * piece + 17}) {
        for (const std::uint32_t threads : {1u, 2u, 8u}) {
            std::vector<std::uint8_t> target(n + 1, 0xEE);
            copy_bytes(target.data(), source.data(), n, threads);
            EXPECT_TRUE(std::equal(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(n), target.begin()))
                << n << " bytes on " << threads;
            EXPECT_EQ(target[n], 0xEE);
        }
    }
    EXPECT_EQ(copy_thread_count(0, false, 8 * piece), 1u);
    EXPECT_EQ(copy_thread_count(4, true, 8 * piece), 4u);
    EXPECT_EQ(copy_thread_count(8, true, 3 * piece), 3u);  // no more threads than pieces
}

// Ranges of every size class (empty ones among them, one spanning several pieces) gathered back
// to back: the same bytes as copying them one after the other.
TEST(ParallelCopy, GathersRangesBackToBack) {
    constexpr std::uint64_t piece = std::uint64_t{1} << 20;
    std::mt19937 random(5);
    std::vector<std::vector<std::uint8_t>> parts;
    for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{3}, piece - 2, std::uint64_t{0}, 2 * piece + 5,
                                     std::uint64_t{1}, piece / 3, std::uint64_t{0}}) {
        parts.emplace_back(size);
        for (auto& v : parts.back()) v = static_cast<std::uint8_t>(random());
    }
    std::vector<SourceRange> ranges;
    std::vector<std::uint8_t> expected;
    for (const auto& part : parts) {
        ranges.push_back({part.data(), part.size()});
        expected.insert(expected.end(), part.begin(), part.end());
    }
    for (const std::uint32_t threads : {1u, 3u, 8u}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{2}, ranges.size()}) {
            std::uint64_t total = 0;
            for (std::size_t i = 0; i < count; ++i) total += ranges[i].size;
            std::vector<std::uint8_t> target(total + 1, 0xEE);
            gather_bytes(target.data(), ranges.data(), count, threads);
            EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(total),
                                   target.begin()))
                << count << " ranges on " << threads;
            EXPECT_EQ(target[total], 0xEE);
        }
    }
}

}  // namespace
}  // namespace tesk::v2
