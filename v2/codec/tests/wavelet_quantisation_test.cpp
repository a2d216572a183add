/*
 * Checks the quantisation kernels: the portable versions against their definitions through
 * round_to_int64 and clamped rounding, and the AVX2 versions against the portable ones on edge and
 * random values. The AVX2 comparison is skipped on CPUs without AVX2.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "codec/cpu_features.hpp"
#include "codec/saturating_conversion.hpp"
#include "codec/wavelet_quantisation.hpp"

namespace tesk::v2 {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// 2^51, one of the edges tested on both signs.
constexpr double two_51 = 2251799813685248.0;

// Values around every edge of the kernels' fast ranges and of the rounding, mixed into random
// ones, so that blocks of four hold edge values at every position.
std::vector<double> edge_values() {
    std::vector<double> v = {0.0,   -0.0,  0.5,     -0.5,   1.5,        -1.5,       2.5,        0.49999999999999994,
                             254.5, 255.0, 255.49,  255.5,  256.0,      -1.0,       -0.4,       nan,
                             inf,   -inf,  two_51,  -two_51, two_51 - 1, -two_51 + 1, two_51 + 1, 4503599627370495.5,
                             9.3e18, -9.3e18, 1e300, -1e300, 3.0,      7.25,       -7.75,      127.5};
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> wide(-400.0, 400.0);
    // 600 more values: about a third copy one of the 32 fixed entries, and the rest are uniform in
    // [-400, 400), giving 632 in all.
    for (int i = 0; i < 600; ++i) v.push_back(rng() % 3 == 0 ? v[rng() % 32] : wide(rng));
    return v;
}

// Bit patterns, so that NaN results and the sign of zero compare exactly.
std::vector<std::uint64_t> bits(const std::vector<double>& v) {
    std::vector<std::uint64_t> out;
    for (const double x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
    return out;
}

TEST(WaveletQuantisation, PortableKernelsFollowTheDefinitions) {
    const std::vector<double> v = edge_values();
    std::vector<std::int64_t> q(v.size());
    quantise_values_portable(v.data(), v.size(), 0.75, q.data());
    std::vector<std::uint8_t> b(v.size());
    round_to_bytes_portable(v.data(), v.size(), b.data());
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(q[i], round_to_int64(v[i] / 0.75)) << v[i];
        // The byte reference: NaN becomes 0, other values clamp to [0, 255], and std::round takes
        // halves away from zero, so 254.5 gives 255.
        const double clamped = std::isnan(v[i]) ? 0.0 : std::fmin(std::fmax(v[i], 0.0), 255.0);
        EXPECT_EQ(b[i], static_cast<std::uint8_t>(std::round(clamped))) << v[i];
    }
}

TEST(WaveletQuantisation, Avx2MatchesPortable) {
    if (!detect_cpu_features().avx2) GTEST_SKIP() << "no AVX2";
    const std::vector<double> v = edge_values();
    for (const double step : {1.0, 0.75, 3.1, -2.0, 1e-300, nan}) {
        // n = 629 and n = 3 leave a tail shorter than a block of four, and n = 0 covers an empty
        // input.
        for (std::size_t n : {v.size(), v.size() - 3, std::size_t{3}, std::size_t{0}}) {
            std::vector<std::int64_t> fast(n), portable(n);
            quantise_values_avx2(v.data(), n, step, fast.data());
            quantise_values_portable(v.data(), n, step, portable.data());
            EXPECT_EQ(fast, portable) << "step " << step << " n " << n;
        }
    }
    std::vector<std::uint8_t> fast_bytes(v.size()), portable_bytes(v.size());
    round_to_bytes_avx2(v.data(), v.size(), fast_bytes.data());
    round_to_bytes_portable(v.data(), v.size(), portable_bytes.data());
    EXPECT_EQ(fast_bytes, portable_bytes);

    const std::int64_t max = std::numeric_limits<std::int64_t>::max(), min = std::numeric_limits<std::int64_t>::min();
    // 2^51 and its neighbours on both signs, together with the int64 extremes.
    const std::int64_t edge = std::int64_t{1} << 51;
    std::vector<std::int64_t> c = {0, 1, -1, edge - 1, -edge, edge, -edge - 1, max, min, 12345, -777, 1 << 30};
    std::mt19937_64 rng(9);
    // 400 more coefficients: about a quarter repeat one of the 12 listed, and the rest lie in
    // -2000..2000.
    for (int i = 0; i < 400; ++i) c.push_back(rng() % 4 == 0 ? c[rng() % 12] : static_cast<std::int64_t>(rng() % 4001) - 2000);
    for (const double step : {1.0, 0.6, 1e300, -3.5}) {
        std::vector<double> fast(c.size()), portable(c.size());
        dequantise_values_avx2(c.data(), c.size(), step, fast.data());
        dequantise_values_portable(c.data(), c.size(), step, portable.data());
        EXPECT_EQ(bits(fast), bits(portable)) << "step " << step;
    }
}

}  // namespace
}  // namespace tesk::v2
