#include "codec/subband_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace tesk::v2 {
namespace {

using Plane = std::vector<std::int64_t>;

// A plane whose values are their own positions, offset by one so that 0 marks "not covered".
Plane positions_plus_one(std::size_t n) {
    Plane p(n);
    std::iota(p.begin(), p.end(), 1);
    return p;
}

Plane minus_one(Plane p) {
    for (auto& v : p) --v;
    return p;
}

TEST(SubbandOrder, FourByFour) {
    const Plane expected{0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
    EXPECT_EQ(minus_one(to_subband_order(positions_plus_one(16), 4, 4, 1)), expected);
    EXPECT_EQ(minus_one(to_subband_order(positions_plus_one(16), 4, 4, 2)), expected);
    EXPECT_EQ(to_subband_order(positions_plus_one(16), 4, 4, 0), positions_plus_one(16));
}

TEST(SubbandOrder, RectangularTwoLevels) {
    // 8 wide, 4 high, 2 levels: LL 2x1, level-2 HL/LH/HH of 2x1, then level 1 of 4x2.
    const Plane expected{0,  1,  2,  3,  8,  9,  10, 11, 4,  5,  6,  7,  12, 13, 14, 15,
                         16, 17, 18, 19, 24, 25, 26, 27, 20, 21, 22, 23, 28, 29, 30, 31};
    EXPECT_EQ(minus_one(to_subband_order(positions_plus_one(32), 8, 4, 2)), expected);
}

TEST(SubbandOrder, RoundTripOnPowerOfTwoMultiples) {
    struct Case {
        std::uint32_t w, h, levels;
    };
    for (const Case c : {Case{2, 2, 1}, Case{8, 4, 2}, Case{16, 16, 3}, Case{256, 32, 3}, Case{12, 8, 2}}) {
        const Plane p = positions_plus_one(std::size_t{c.w} * c.h);
        const Plane ordered = to_subband_order(p, c.w, c.h, c.levels);
        EXPECT_TRUE(std::is_permutation(ordered.begin(), ordered.end(), p.begin())) << c.w << "x" << c.h;
        EXPECT_EQ(from_subband_order(ordered, c.w, c.h, c.levels), p) << c.w << "x" << c.h;
    }
}

TEST(SubbandOrder, UncoveredPositionsStayZero) {
    // 5 x 3, one level: blocks are 2 x 1 each, covering columns 0..3 of rows 0 and 1.
    const Plane ordered = to_subband_order(positions_plus_one(15), 5, 3, 1);
    EXPECT_EQ(ordered, (Plane{1, 2, 3, 4, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(from_subband_order(positions_plus_one(15), 5, 3, 1),
              (Plane{1, 2, 3, 4, 0, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0}));
    // Level counts past the plane's halvings, up to values no shift could take.
    const Plane deep{2, 5, 6, 3, 4, 7, 8, 9, 10, 13, 14, 11, 12, 15, 16, 0};
    EXPECT_EQ(to_subband_order(positions_plus_one(16), 4, 4, 40), deep);
    EXPECT_EQ(to_subband_order(positions_plus_one(16), 4, 4, 0xFFFFFFFFu), deep);
}

// Into a buffer holding other values: the same plane as a fresh one, on a covering shape and on
// one that leaves positions uncovered (which must come out zero).
TEST(SubbandOrder, IntoAReusedBufferOverwritesEverything) {
    for (const auto& [w, h, levels] : {std::tuple{8u, 4u, 2u}, std::tuple{5u, 3u, 1u}, std::tuple{6u, 6u, 3u}}) {
        const Plane ordered = positions_plus_one(std::size_t{w} * h);
        Plane reused(3, 77);
        from_subband_order_into(ordered, w, h, levels, reused);
        EXPECT_EQ(reused, from_subband_order(ordered, w, h, levels)) << w << "x" << h;
        std::fill(reused.begin(), reused.end(), -1);
        from_subband_order_into(ordered, w, h, levels, reused);
        EXPECT_EQ(reused, from_subband_order(ordered, w, h, levels)) << w << "x" << h;
    }
}

TEST(SubbandOrder, RefusesAPlaneOfTheWrongLength) {
    EXPECT_THROW(to_subband_order(Plane(15), 4, 4, 1), std::invalid_argument);
    EXPECT_THROW(from_subband_order(Plane(17), 4, 4, 1), std::invalid_argument);
}

}  // namespace
}  // namespace tesk::v2
