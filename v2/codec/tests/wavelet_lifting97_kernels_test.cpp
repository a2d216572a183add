/*
 * Checks that the AVX2 9/7 kernels give exactly the same bits as the portable kernels, for lines
 * of every length from 0 to 120 and for column passes over strided planes of several shapes. Both
 * forward and inverse are checked; the tests skip when the CPU lacks AVX2.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/cpu_features.hpp"
#include "codec/wavelet_lifting97_kernels.hpp"

namespace tesk::v2 {
namespace {

// Bit patterns, so the comparison is exact and does not depend on floating-point ==.
std::vector<std::uint64_t> bits(const std::vector<double>& v) {
    std::vector<std::uint64_t> out;
    for (const double x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
    return out;
}

std::vector<double> random_values(std::size_t n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> values(-3e5, 3e5);
    std::vector<double> v(n);
    for (double& x : v) x = values(rng);
    return v;
}

TEST(Lifting97Kernels, Avx2LinesMatchPortableBitForBit) {
    if (!detect_cpu_features().avx2) GTEST_SKIP() << "no AVX2";
    std::mt19937_64 rng(21);
    // Shared low and high buffers of 64 values each; a line of 120 has halves of at most 60.
    std::vector<double> low(64), high(64);
    // Length 0 is included, as are odd lengths, where the low half is one longer.
    for (std::size_t n = 0; n <= 120; ++n) {
        const std::vector<double> line = random_values(n, rng);
        for (const bool inverse : {false, true}) {
            // Both kernels start from the same copy of the line.
            auto fast = line, portable = line;
            (inverse ? lift97_avx2::line_inverse : lift97_avx2::line_forward)(fast.data(), n, low.data(), high.data());
            (inverse ? lift97_portable::line_inverse : lift97_portable::line_forward)(portable.data(), n, low.data(),
                                                                                     high.data());
            EXPECT_EQ(bits(fast), bits(portable)) << "length " << n << (inverse ? " inverse" : " forward");
        }
    }
}

TEST(Lifting97Kernels, Avx2ColumnsMatchPortableBitForBit) {
    if (!detect_cpu_features().avx2) GTEST_SKIP() << "no AVX2";
    struct Shape {
        std::size_t stride, width, height;
    };
    // Widths around the vector length and the strip width, heights odd and even.
    const Shape shapes[] = {{1, 1, 1}, {5, 3, 2}, {7, 7, 5}, {9, 8, 8}, {70, 65, 9}, {150, 130, 16}, {64, 64, 33}};
    std::mt19937_64 rng(22);
    // One scratch buffer of 64 * 16 doubles serves both kernels for every shape, including widths
    // beyond 64.
    std::vector<double> scratch(64 * 16);
    for (const Shape& s : shapes) {
        const std::vector<double> plane = random_values(s.stride * s.height, rng);
        for (const bool inverse : {false, true}) {
            auto fast = plane, portable = plane;
            (inverse ? lift97_avx2::columns_inverse : lift97_avx2::columns_forward)(fast.data(), s.stride, s.width,
                                                                                 s.height, scratch.data());
            (inverse ? lift97_portable::columns_inverse : lift97_portable::columns_forward)(
                portable.data(), s.stride, s.width, s.height, scratch.data());
            EXPECT_EQ(bits(fast), bits(portable)) << s.width << "x" << s.height << (inverse ? " inverse" : " forward");
        }
    }
}

}  // namespace
}  // namespace tesk::v2
