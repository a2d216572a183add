/*
 * Checks that the column liftings, which work across a strided plane, give the same result as
 * applying the line lifting to every column of the region one at a time. by_columns builds the
 * expected plane from a copy and changes only the region, so equality also proves that values
 * beyond the region's width are left alone. The integer 5/3 form is checked with small values and
 * with full-range values whose sums wrap. The double 9/7 and 5/3 forms are compared by bit
 * pattern, with 1e300 and NaN in the input.
 */
#include "codec/wavelet_column_lifting.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "codec/wavelet_lifting.hpp"

namespace tesk::v2 {
namespace {

// A plane of `stride` x `height` values with a region of width x height at its top left; the
// values outside the region must come through untouched.
struct Plane {
    // stride is the distance in values between rows and is never less than width; columns from
    // width to stride hold margin values.
    std::size_t stride, width, height;
};

// Heights from 1 up, widths equal to the stride and smaller, and a single column.
constexpr Plane shapes[] = {{1, 1, 1}, {3, 3, 1}, {1, 1, 2}, {2, 2, 3}, {7, 5, 4}, {9, 9, 5},
                            {16, 13, 6}, {33, 33, 7}, {40, 37, 16}, {64, 64, 64},
                            {5, 4, 8}, {70, 66, 11},
                            {150, 130, 9}};  // three strips: 64, 64 and 2 columns

// The line lifting applied to every column of the region: the reference the row-at-a-time
// lifting must match value for value.
template <class T, class Lift>
std::vector<T> by_columns(std::vector<T> plane, const Plane& p, Lift lift) {
    // Each column is gathered into a contiguous line, lifted, and scattered back. plane is taken
    // by value, so the caller's plane is unchanged.
    std::vector<T> line(p.height);
    for (std::size_t x = 0; x < p.width; ++x) {
        for (std::size_t y = 0; y < p.height; ++y) line[y] = plane[y * p.stride + x];
        lift(std::span<T>(line));
        for (std::size_t y = 0; y < p.height; ++y) plane[y * p.stride + x] = line[y];
    }
    return plane;
}

template <class T>
std::vector<std::uint64_t> bits(const std::vector<T>& v) {
    std::vector<std::uint64_t> out;
    for (const T x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
    return out;
}

template <class T, class Dist>
std::vector<T> random_plane(const Plane& p, std::mt19937_64& rng, Dist dist) {
    // Fills the margin as well as the region, so any stray write beyond width shows up.
    std::vector<T> v(p.stride * p.height);
    for (T& x : v) x = static_cast<T>(dist(rng));
    return v;
}

TEST(ColumnLifting, IntegerFiveThreeMatchesTheLineLiftingIncludingWrappingSums) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::int64_t> small(-70000, 70000);
    std::uniform_int_distribution<std::int64_t> any(std::numeric_limits<std::int64_t>::min(),
                                                    std::numeric_limits<std::int64_t>::max());
    // One scratch is reused across every shape and value range, so state left from a larger plane
    // must not affect a smaller one.
    LiftingScratch<std::int64_t> scratch;
    std::vector<std::int64_t> low, high;
    for (const Plane& p : shapes) {
        for (int wide = 0; wide < 2; ++wide) {
            // small keeps every sum inside int64; any draws full-range values whose sums wrap.
            const auto plane = wide ? random_plane<std::int64_t>(p, rng, any) : random_plane<std::int64_t>(p, rng, small);
            auto forward = plane;
            lift53_columns_forward(forward.data(), p.stride, p.width, p.height, scratch);
            EXPECT_EQ(forward, by_columns(plane, p, [&](std::span<std::int64_t> l) { lift53_forward(l, low, high); }))
                << p.width << "x" << p.height;
            auto inverse = plane;
            lift53_columns_inverse(inverse.data(), p.stride, p.width, p.height, scratch);
            EXPECT_EQ(inverse, by_columns(plane, p, [&](std::span<std::int64_t> l) { lift53_inverse(l, low, high); }))
                << p.width << "x" << p.height;
            // The inverse applied to the forward result must restore the original plane exactly.
            lift53_columns_inverse(forward.data(), p.stride, p.width, p.height, scratch);
            EXPECT_EQ(forward, plane);
        }
    }
}

TEST(ColumnLifting, DoublePlanesMatchTheLineLiftingBitForBit) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> values(-3e5, 3e5);
    LiftingScratch<std::int64_t> scratch53;
    std::vector<std::int64_t> low53, high53;
    LiftingScratch<double> scratch97;
    std::vector<double> low97, high97;
    for (const Plane& p : shapes) {
        auto plane = random_plane<double>(p, rng, values);
        // Values the truncating 5/3 form must handle: beyond the int64 range, and NaN.
        plane[0] = 1e300;
        if (plane.size() > 1) plane[1] = std::numeric_limits<double>::quiet_NaN();
        using Lift = void (*)(double*, std::size_t, std::size_t, std::size_t, LiftingScratch<double>&);
        const struct {
            Lift columns;
            void (*line)(std::span<double>, std::vector<double>&, std::vector<double>&);
        } schemes97[] = {{lift97_columns_forward, lift97_forward}, {lift97_columns_inverse, lift97_inverse}};
        for (const auto& scheme : schemes97) {
            auto got = plane;
            scheme.columns(got.data(), p.stride, p.width, p.height, scratch97);
            EXPECT_EQ(bits(got), bits(by_columns(plane, p, [&](std::span<double> l) { scheme.line(l, low97, high97); })))
                << p.width << "x" << p.height;
        }
        auto forward = plane;
        lift53_columns_forward(forward.data(), p.stride, p.width, p.height, scratch53);
        // The 5/3 lifting on a double plane uses the int64 scratch and int64 line buffers, the
        // same types the line form takes for double lines.
        EXPECT_EQ(bits(forward), bits(by_columns(plane, p, [&](std::span<double> l) { lift53_forward(l, low53, high53); })));
        auto inverse = plane;
        lift53_columns_inverse(inverse.data(), p.stride, p.width, p.height, scratch53);
        EXPECT_EQ(bits(inverse), bits(by_columns(plane, p, [&](std::span<double> l) { lift53_inverse(l, low53, high53); })));
    }
}

}  // namespace
}  // namespace tesk::v2
