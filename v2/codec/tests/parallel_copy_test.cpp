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

}  // namespace
}  // namespace tesk::v2
