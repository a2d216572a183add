/*
 * Tests the 5/3 and 9/7 liftings on single lines. The lifted layout puts the low values first,
 * then the high values. The tests cover hand-worked examples, floor rounding of negative sums,
 * short lines, truncation of double input, wrapping sums and non-finite input. Each fused
 * implementation is also compared with a reference written as separate split, step and merge
 * passes. The saturating conversions that 5/3 uses to take double input are checked against a
 * table and against std::round.
 */
#include "codec/wavelet_lifting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <algorithm>
#include <bit>
#include <vector>

#include "codec/saturating_conversion.hpp"

namespace tesk::v2 {
namespace {

// These helpers take the line by value, lift it in place with fresh scratch, and return it.
std::vector<double> lifted53(std::vector<double> line) {
    std::vector<std::int64_t> low, high;
    lift53_forward(line, low, high);
    return line;
}

std::vector<double> unlifted53(std::vector<double> line) {
    std::vector<std::int64_t> low, high;
    lift53_inverse(line, low, high);
    return line;
}

std::vector<double> lifted97(std::vector<double> line) {
    std::vector<double> low, high;
    lift97_forward(line, low, high);
    return line;
}

std::vector<double> unlifted97(std::vector<double> line) {
    std::vector<double> low, high;
    lift97_inverse(line, low, high);
    return line;
}

TEST(Lift53, FiveValueLineLayoutAndClampedNeighbours) {
    // d0 = 9 - floor(7/2) = 6, d1 = 1 - floor(11/2) = -4;
    // s0 = 3 + floor((6+6+2)/4) = 6, s1 = 4 + floor((6-4+2)/4) = 5,
    // s2 = 7 + floor((-4-4+2)/4) = 5 (d1 is both neighbours of the last low value).
    EXPECT_EQ(lifted53({3, 9, 4, 1, 7}), (std::vector<double>{6, 5, 5, 6, -4}));
    // The inverse takes the lifted layout back to the original interleaved line.
    EXPECT_EQ(unlifted53({6, 5, 5, 6, -4}), (std::vector<double>{3, 9, 4, 1, 7}));
}

TEST(Lift53, NegativeSumsRoundDown) {
    // Predict floor((1 + -4) / 2) = -2, so d0 = 0 + 2 = 2; truncation would give 1.
    // Update floor((2 + 2 + 2) / 4) = 1.
    EXPECT_EQ(lifted53({1, 0, -4}), (std::vector<double>{2, -3, 2}));
    // d0 = 6 - 10 = -4, d1 = 7 - 10 = -3; s0 = 10 + floor(-6 / 4) = 8 and
    // s1 = 10 + floor((-4 + -3 + 2) / 4) = 10 + floor(-5 / 4) = 8 (truncation would give 9).
    EXPECT_EQ(lifted53({10, 6, 10, 7}), (std::vector<double>{8, 8, -4, -3}));
}

// A line of one value has no high value, so no step applies and the value passes through
// unchanged.
TEST(Lift53, ShortLinesAndTruncatedInput) {
    EXPECT_EQ(lifted53({-7}), std::vector<double>{-7});
    EXPECT_EQ(unlifted53({-7}), std::vector<double>{-7});
    EXPECT_EQ(lifted53({}), std::vector<double>{});
    // Values enter truncated toward zero.
    EXPECT_EQ(lifted53({2.9, -1.9}), lifted53({2, -1}));
}

// Lengths 1 to 33 cover odd and even splits; small values keep the 5/3 round trip inside int64.
TEST(Lift53, InverseUndoesForwardIncludingWrappedSums) {
    std::mt19937_64 rng(7);
    std::vector<std::int64_t> low, high;
    for (std::size_t n = 1; n <= 33; ++n) {
        std::vector<double> line(n);
        for (double& v : line) v = static_cast<double>(static_cast<std::int64_t>(rng() % 2001) - 1000);
        std::vector<double> copy = line;
        lift53_forward(copy, low, high);
        lift53_inverse(copy, low, high);
        EXPECT_EQ(copy, line) << n;
    }
    // Extreme values whose sums leave the 64-bit range wrap: a defined, finite result.
    const double big = 9.2e18;
    // Only finiteness is checked, not specific wrapped values.
    const std::vector<double> extreme{big, -big, big, big, -big};
    const std::vector<double> there = lifted53(extreme);
    for (double v : there) EXPECT_TRUE(std::isfinite(v));
}

// The 5/3 lifting as separate passes (split, predict, update, merge) straight from the rule in
// wavelet_lifting.hpp, with wrapping sums and flooring shifts: the reference for the fused
// passes of the implementation.
std::vector<std::int64_t> reference53(std::vector<std::int64_t> x, bool forward) {
    // ns = ceil(n / 2) low values and nd = floor(n / 2) high values; n = 5 gives 3 and 2.
    const std::size_t ns = (x.size() + 1) / 2, nd = x.size() / 2;
    if (ns == 0) return x;
    // Adding as uint64 makes overflow wrap with a defined result instead of being signed overflow.
    auto add = [](std::int64_t a, std::int64_t b) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
    };
    // Right shift of a negative int64 rounds toward minus infinity, giving floor((a + b) / 2).
    // update gives floor((a + b + 2) / 4).
    auto predict = [&](std::int64_t a, std::int64_t b) { return add(a, b) >> 1; };
    auto update = [&](std::int64_t a, std::int64_t b) { return add(add(a, b), 2) >> 2; };
    std::vector<std::int64_t> s(ns), d(nd);
    for (std::size_t i = 0; i < ns; ++i) s[i] = forward ? x[2 * i] : x[i];
    for (std::size_t j = 0; j < nd; ++j) d[j] = forward ? x[2 * j + 1] : x[ns + j];
    // d[j] moves by the predict from s[j] and s[j + 1]; past the last low value the neighbour is
    // clamped to s[ns - 1].
    auto high = [&](int sign) {
        for (std::size_t j = 0; j < nd; ++j) d[j] = add(d[j], sign * predict(s[j], s[std::min(j + 1, ns - 1)]));
    };
    // The left neighbour of s[0] is clamped to d[0] and the right neighbour to the last high
    // value. With no high values, as for length one, nothing changes.
    auto low = [&](int sign) {
        for (std::size_t i = 0; i < ns && nd > 0; ++i)
            s[i] = add(s[i], sign * update(d[i == 0 ? 0 : i - 1], d[std::min(i, nd - 1)]));
    };
    // Forward applies the predict, then the update, and writes low then high. Inverse undoes the
    // update first, then the predict, and interleaves the values back.
    if (forward) {
        high(-1);
        low(1);
        for (std::size_t i = 0; i < ns; ++i) x[i] = s[i];
        for (std::size_t j = 0; j < nd; ++j) x[ns + j] = d[j];
    } else {
        low(-1);
        high(1);
        for (std::size_t i = 0; i < ns; ++i) x[2 * i] = s[i];
        for (std::size_t j = 0; j < nd; ++j) x[2 * j + 1] = d[j];
    }
    return x;
}

// Lines of every length up to 70, small values and values whose sums wrap, through the
// integer and the double forms (the double form on values exact in double precision),
// forward and inverse, with scratch reused from a longer line.
TEST(Lift53, FusedPassesEqualSeparatePasses) {
    std::mt19937_64 rng(11);
    // Scratch of 100 is longer than any line here, as when it is reused after a longer line.
    std::vector<std::int64_t> low(100), high(100);
    for (std::size_t n = 1; n <= 70; ++n) {
        for (const bool wide : {false, true}) {
            std::vector<std::int64_t> line(n);
            for (auto& v : line)
                v = wide ? static_cast<std::int64_t>(rng()) : static_cast<std::int64_t>(rng() % 2001) - 1000;
            for (const bool forward : {true, false}) {
                std::vector<std::int64_t> got = line;
                if (forward)
                    lift53_forward(std::span<std::int64_t>(got), low, high);
                else
                    lift53_inverse(std::span<std::int64_t>(got), low, high);
                ASSERT_EQ(got, reference53(line, forward)) << n << (forward ? " forward" : " inverse");
                // Full-range int64 values are not exact in double, so the double form is checked
                // on small values only.
                if (wide) continue;
                std::vector<double> as_double(line.begin(), line.end());
                forward ? lift53_forward(as_double, low, high) : lift53_inverse(as_double, low, high);
                const std::vector<std::int64_t> expected = reference53(line, forward);
                ASSERT_EQ(as_double, std::vector<double>(expected.begin(), expected.end())) << n;
            }
        }
    }
}

TEST(Lift53, NonFiniteInputIsDefined) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN enters as 0, and the infinities saturate to the int64 extremes, as in truncate_to_int64.
    EXPECT_EQ(lifted53({nan}), std::vector<double>{0});
    EXPECT_EQ(lifted53({inf}), std::vector<double>{static_cast<double>(std::numeric_limits<std::int64_t>::max())});
    EXPECT_EQ(lifted53({-inf}), std::vector<double>{static_cast<double>(std::numeric_limits<std::int64_t>::min())});
}

// truncate_to_int64 rounds toward zero, maps NaN to 0 and saturates. 9223372036854775808.0 is
// 2^63, one past int64 max. round_to_int64 rounds halves away from zero. The largest double below
// 0.5 must give 0, and 2^52 + 1 must stay exact.
TEST(SaturatingConversion, Table) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(truncate_to_int64(2.9), 2);
    EXPECT_EQ(truncate_to_int64(-2.9), -2);
    EXPECT_EQ(truncate_to_int64(nan), 0);
    EXPECT_EQ(truncate_to_int64(9223372036854775808.0), max);
    EXPECT_EQ(truncate_to_int64(-9223372036854775808.0), min);
    EXPECT_EQ(truncate_to_int64(-1e300), min);
    EXPECT_EQ(truncate_to_int64(9223372036854774784.0), 9223372036854774784);
    EXPECT_EQ(round_to_int64(0.5), 1);
    EXPECT_EQ(round_to_int64(-0.5), -1);
    EXPECT_EQ(round_to_int64(2.5), 3);
    EXPECT_EQ(round_to_int64(-2.4999), -2);
    EXPECT_EQ(round_to_int64(nan), 0);
    EXPECT_EQ(round_to_int64(0.49999999999999994), 0);
    EXPECT_EQ(round_to_int64(-0.49999999999999994), 0);
    EXPECT_EQ(round_to_int64(4503599627370497.0), 4503599627370497);
    EXPECT_EQ(round_to_int64(-4503599627370495.5), -4503599627370496);
    EXPECT_EQ(round_to_int64(4503599627370495.5), 4503599627370496);  // just below 2^52 and at it
    EXPECT_EQ(round_to_int64(4503599627370496.0), 4503599627370496);
    EXPECT_EQ(round_to_int64(-4503599627370496.0), -4503599627370496);
    EXPECT_EQ(truncate_to_int64(-9223372036854774784.0), -9223372036854774784);
    EXPECT_EQ(round_to_int64(1e300), max);
    EXPECT_EQ(round_to_int64(-9223372036854775808.0), min);
    // Agrees with std::round wherever that has an int64 result.
    std::mt19937_64 rng(5);
    // Mantissas up to plus or minus a million, scaled by 2^-20 to 2^19, give many halves and
    // fractions as well as large integers.
    for (int i = 0; i < 10000; ++i) {
        const double v = std::ldexp(static_cast<double>(rng() % 2000001) - 1000000.0, static_cast<int>(rng() % 40) - 20);
        ASSERT_EQ(round_to_int64(v), static_cast<std::int64_t>(std::round(v))) << v;
    }
}

TEST(Lift97, ReferenceValuesBitForBit) {
    // Computed step by step in double precision without fused multiply-add.
    EXPECT_EQ(lifted97({3, 9, 4, 1, 7}),
              (std::vector<double>{0x1.1e5813d81f548p+3, 0x1.892232731d4c5p+2, 0x1.68ba79dc5ba6ap+2,
                                   0x1.1e41ab81f143dp+2, -0x1.e200dd4fbf095p+1}));
    // A line of even length, where the last high value uses a clamped low neighbour.
    EXPECT_EQ(lifted97({200, 13, 77, 250, 0, 31}),
              (std::vector<double>{0x1.2ec85b00003c5p+7, 0x1.214e7b1e34671p+7, 0x1.96f3e9b1978edp+6,
                                   -0x1.bd2c1a654d6adp+6, 0x1.60176b6a835d7p+7, 0x1.c131d57902cf7p+3}));
}

// The 9/7 lifting as separate passes (split, four steps, scaling, merge), each value formed as
// v + c * (a + b) or v - c * (a + b): the reference for the fused passes of the implementation.
std::vector<double> reference97(std::vector<double> x, bool forward) {
    // Inverse first undoes the forward scaling, dividing the low values by k and multiplying the
    // high values by k.
    const std::size_t ns = (x.size() + 1) / 2, nd = x.size() / 2;
    if (ns == 0) return x;
    std::vector<double> s(ns), d(nd);
    for (std::size_t i = 0; i < ns; ++i) s[i] = forward ? x[2 * i] : x[i] / lift97_k;
    for (std::size_t j = 0; j < nd; ++j) d[j] = forward ? x[2 * j + 1] : x[ns + j] * lift97_k;
    // Forward adds c * (a + b), and inverse subtracts it with the same c. The steps run in reverse
    // order, so each step is undone in turn.
    auto high = [&](double c, bool add) {
        for (std::size_t j = 0; j < nd; ++j) {
            const double sum = s[j] + s[std::min(j + 1, ns - 1)];
            d[j] = add ? d[j] + c * sum : d[j] - c * sum;
        }
    };
    auto low = [&](double c, bool add) {
        for (std::size_t i = 0; i < ns && nd > 0; ++i) {
            const double sum = d[i == 0 ? 0 : i - 1] + d[std::min(i, nd - 1)];
            s[i] = add ? s[i] + c * sum : s[i] - c * sum;
        }
    };
    if (forward) {
        // The comma operator runs the steps left to right: alpha on the high values, beta on the
        // low values, gamma on the high values, delta on the low values.
        high(lift97_alpha, true), low(lift97_beta, true), high(lift97_gamma, true), low(lift97_delta, true);
        for (std::size_t i = 0; i < ns; ++i) x[i] = s[i] * lift97_k;
        for (std::size_t j = 0; j < nd; ++j) x[ns + j] = d[j] / lift97_k;
    } else {
        low(lift97_delta, false), high(lift97_gamma, false), low(lift97_beta, false), high(lift97_alpha, false);
        for (std::size_t i = 0; i < ns; ++i) x[2 * i] = s[i];
        for (std::size_t j = 0; j < nd; ++j) x[2 * j + 1] = d[j];
    }
    return x;
}

// Lines of every length up to 70, forward and inverse, bit for bit (NaN compared as NaN).
TEST(Lift97, FusedPassesEqualSeparatePasses) {
    std::mt19937_64 rng(13);
    std::vector<double> low(100), high(100);
    for (std::size_t n = 1; n <= 70; ++n) {
        std::vector<double> line(n);
        // Integers divided by 7, so most values are inexact binary fractions and rounding
        // differences would show.
        for (auto& v : line) v = static_cast<double>(static_cast<std::int64_t>(rng() % 131071) - 65535) / 7.0;
        // A NaN at length 9 spreads through its neighbours; the bit comparison requires the same
        // NaN results in both forms.
        if (n == 9) line[4] = std::numeric_limits<double>::quiet_NaN();
        for (const bool forward : {true, false}) {
            std::vector<double> got = line;
            forward ? lift97_forward(got, low, high) : lift97_inverse(got, low, high);
            const std::vector<double> expected = reference97(line, forward);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(expected[i]))
                    << n << (forward ? " forward " : " inverse ") << i;
        }
    }
}

// For one value no lifting step applies; only the scaling by k in the forward direction, or
// division by k in the inverse, remains.
TEST(Lift97, LengthOneIsScaledByK) {
    EXPECT_EQ(lifted97({10}), std::vector<double>{10 * lift97_k});
    EXPECT_EQ(unlifted97({10}), std::vector<double>{10 / lift97_k});
}

// The 9/7 round trip is inexact in floating point, so values up to 65535 are compared within 1e-9.
TEST(Lift97, InverseUndoesForwardClosely) {
    std::mt19937 rng(3);
    std::vector<double> low, high;
    for (std::size_t n = 1; n <= 33; ++n) {
        std::vector<double> line(n);
        for (double& v : line) v = static_cast<double>(rng() % 65536);
        std::vector<double> copy = line;
        lift97_forward(copy, low, high);
        lift97_inverse(copy, low, high);
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(copy[i], line[i], 1e-9) << n << " " << i;
    }
}

}  // namespace
}  // namespace tesk::v2
