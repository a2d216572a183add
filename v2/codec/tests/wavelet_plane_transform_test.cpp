/*
 * Checks the plane wavelet transform from outside: forward planes of 1- or 2-byte samples into
 * int64 coefficients, and the inverse back to clamped samples, for the reversible 5/3 and
 * irreversible 9/7 schemes at 0 to 8 levels with a quantisation step. The helpers make seeded
 * random samples, capture the text of an invalid_argument, and wrap the inverse so that the
 * coefficient count is the vector's size. The tests cover exact lossless round trips, the
 * buffer-reusing lossless variant, pinned 9/7 coefficients, rounding and clamping at the edges,
 * agreement with the line lifting, refusals, empty planes and inputs that have no int64 result.
 */
#include "codec/wavelet_plane_transform.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/saturating_conversion.hpp"
#include "codec/wavelet_lifting.hpp"

namespace tesk::v2 {
namespace {

// Returns count samples of bytes_per_sample bytes each, every byte the low eight bits of one
// Mersenne Twister draw, so a given seed always yields the same plane.
std::vector<std::uint8_t> random_samples(std::size_t count, std::uint8_t bytes_per_sample, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(count * bytes_per_sample);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Runs f and returns the message of an invalid_argument it throws, or an empty string when f
// returns normally; any other exception passes out to the test.
template <class F>
std::string invalid_argument_of(F&& f) {
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

// Passes the vector's own size as the coefficient count, so a vector of other than w x h values
// exercises the count check.
std::vector<std::uint8_t> inverse(const std::vector<std::int64_t>& c, std::uint32_t w, std::uint32_t h,
                                  std::uint8_t bps, bool reversible, std::uint32_t levels, double step) {
    return wavelet_inverse_plane(c.data(), c.size(), w, h, bps, reversible, levels, step);
}

TEST(WaveletPlane, ReversibleRoundTripIsExactForEverySizeAndLevelCount) {
    std::vector<std::int64_t> reused;  // the lossless form into one buffer, plane after plane
    // Sweeps every shape from 1 x 1 to 20 x 20, so odd sides, single rows and columns, and level
    // counts beyond the plane's halvings all take part.
    for (std::uint32_t w = 1; w <= 20; ++w) {
        for (std::uint32_t h = 1; h <= 20; ++h) {
            // Two-byte samples for the shapes whose w + h is a multiple of 3, for example 1 x 2
            // and 4 x 5, and one-byte samples for the rest.
            const std::uint8_t bps = (w + h) % 3 == 0 ? 2 : 1;
            // The seed w * 100 + h differs for every shape here because h never exceeds 20.
            const auto samples = random_samples(std::size_t{w} * h, bps, w * 100 + h);
            for (std::uint32_t levels = 0; levels <= 8; ++levels) {
                // The reversible flag with step 1.0, so the forward result is the plain 5/3
                // integer coefficients.
                const auto c = wavelet_forward_plane(samples.data(), w, h, bps, true, levels, 1.0);
                ASSERT_EQ(c.size(), std::size_t{w} * h);
                // The buffer variant must give the same coefficients even though reused still
                // holds the previous, differently sized plane.
                wavelet_forward_lossless_into(samples.data(), w, h, bps, levels, reused);
                ASSERT_EQ(reused, c);
                // Byte-for-byte equality: the lossless path may not change a single sample.
                ASSERT_EQ(inverse(c, w, h, bps, true, levels, 1.0), samples)
                    << w << "x" << h << " levels " << levels << " bps " << int(bps);
            }
        }
    }
}

// The 9/7 round trip at step 1.0 with three levels on 19 x 12 only has to bring each sample back
// within 2.
TEST(WaveletPlane, IrreversibleRoundTripIsClose) {
    const std::uint32_t w = 19, h = 12;
    const auto samples = random_samples(std::size_t{w} * h, 1, 5);
    const auto c = wavelet_forward_plane(samples.data(), w, h, 1, false, 3, 1.0);
    const auto back = inverse(c, w, h, 1, false, 3, 1.0);
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(back[i], samples[i], 2) << i;
}

TEST(WaveletPlane, IrreversibleReferenceCoefficients) {
    // Two 9/7 levels on a 5 x 3 plane, step 0.75: rows then columns per level, each value
    // divided by the step and rounded.
    const std::vector<std::uint8_t> samples{11, 48, 85, 122, 159, 196, 233, 14, 51, 88, 125, 162, 199, 236, 17};
    // A pinned result: any change to lifting order, scaling or rounding in the irreversible
    // forward path shows up here.
    EXPECT_EQ(wavelet_forward_plane(samples.data(), 5, 3, 1, false, 2, 0.75),
              (std::vector<std::int64_t>{748, 511, -69, 97, -38, 302, 54, 113, 71, 126, 226, -125, -61, 87, -45}));
}

TEST(WaveletPlane, ZeroLevelsOnlyQuantiseAndDequantise) {
    const std::vector<std::uint8_t> samples{0, 1, 3, 5, 255};
    // Dividing by 2 gives 1 -> 0.5 -> 1, 5 -> 2.5 -> 3 and 255 -> 127.5 -> 128.
    EXPECT_EQ(wavelet_forward_plane(samples.data(), 5, 1, 1, true, 0, 2.0),
              (std::vector<std::int64_t>{0, 1, 2, 3, 128}));  // halves away from zero
    // The irreversible flag with step -2 gives exactly the negatives of the line above.
    EXPECT_EQ(wavelet_forward_plane(samples.data(), 5, 1, 1, false, 0, -2.0),
              (std::vector<std::int64_t>{0, -1, -2, -3, -128}));  // a negative step flips signs
    // Inverse: multiply, round (0.5 -> 1), clamp.
    EXPECT_EQ(inverse({1, -3, 300, 2, -1}, 5, 1, 1, false, 0, 0.5), (std::vector<std::uint8_t>{1, 0, 150, 1, 0}));
    // At step 1 with one-byte samples the values are only clamped: -1 -> 0, and both 256 and 70000
    // -> 255.
    EXPECT_EQ(inverse({-1, 256, 70000}, 3, 1, 1, true, 0, 1.0), (std::vector<std::uint8_t>{0, 255, 255}));
    // Two-byte output is little-endian and clamps at 65535: 258 = 0x0102 gives bytes 2, 1, and
    // 70000 gives 0xFF, 0xFF.
    EXPECT_EQ(inverse({-1, 258, 70000}, 3, 1, 2, true, 0, 1.0),
              (std::vector<std::uint8_t>{0, 0, 2, 1, 0xFF, 0xFF}));
}

// Output rounding at its edges: each value is one coefficient of 1 times a step equal to the
// value, with no levels; the result must be round_to_int64 clamped to the sample range.
TEST(WaveletPlane, OutputRoundingAndClampingAtTheEdges) {
    // Halfway points, the largest doubles just below them, both sample ranges' ends, values past
    // the int64 range, the infinities, NaN and the smallest subnormal.
    const double values[] = {0.0, -0.0, 0.49999999999999994, 0.5, 1.5, 2.5, 127.49999999999999, 254.5, 254.49999999999997,
                             255.0, 255.4999, 255.5, 256.0, -0.5, -1e300, 1e300, 4.5e15, 9.3e18, 65534.5,
                             65534.499999999993, 65535.5, 70000.0, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::denorm_min()};
    for (const double v : values) {
        // The reference rounding is the saturating conversion itself, so the expected value
        // follows whatever it returns for NaN, the infinities and out-of-range values.
        const std::int64_t r = round_to_int64(v);
        for (const std::uint8_t bps : {1, 2}) {
            const std::int64_t top = bps == 1 ? 255 : 65535;
            const std::int64_t expected = r <= 0 ? 0 : (r >= top ? top : r);
            // A single coefficient of 1 with zero levels makes the working value exactly the step
            // v, so only the output rounding and clamping act on it.
            const std::vector<std::uint8_t> out = inverse({1}, 1, 1, bps, false, 0, v);
            // Two-byte results are rebuilt low byte first.
            const std::int64_t got = bps == 1 ? out[0] : (out[0] | (out[1] << 8));
            EXPECT_EQ(got, expected) << v << " bps " << int(bps);
        }
    }
}

// One level on a single row is one line lifting: the reversible plane transforms (computed on
// integers where the values allow it) against the double-precision line lifting, with
// coefficients inside and beyond the integer inverse's 2^30 limit.
TEST(WaveletPlane, ReversibleMatchesDoubleLineLifting) {
    // A fixed seed, so the surrounding coefficients are the same on every run.
    std::mt19937 rng(21);
    // Scratch buffers shared by every line lifting call below.
    std::vector<std::int64_t> low, high;
    // 2^30 and 2^30 + 1 straddle the integer inverse's limit; 2^52 is still exactly representable
    // as a double.
    for (const std::int64_t magnitude : {std::int64_t{300}, std::int64_t{1} << 30, (std::int64_t{1} << 30) + 1,
                                         std::int64_t{1} << 52}) {
        for (const std::uint32_t n : {1u, 2u, 7u, 64u}) {
            std::vector<std::int64_t> c(n);
            // Background coefficients in -300..300.
            for (auto& v : c) v = static_cast<std::int64_t>(rng() % 601) - 300;
            // One large coefficient in the middle; for n = 1 it is the only one.
            c[n / 2] = magnitude;
            std::vector<double> line(c.begin(), c.end());
            // The double-precision inverse lifting, run in place on a copy, is the reference for
            // the plane inverse of one row at one level.
            lift53_inverse(line, low, high);
            for (const std::uint8_t bps : {1, 2}) {
                const double top = bps == 1 ? 255 : 65535;
                std::vector<std::uint8_t> expected;
                for (const double v : line) {
                    // Each reference sample is the lifted value clamped to the sample range and
                    // then truncated by the cast, and it is written little-endian when two bytes
                    // are used.
                    const auto s = static_cast<std::uint32_t>(std::clamp(v, 0.0, top));
                    expected.push_back(static_cast<std::uint8_t>(s));
                    if (bps == 2) expected.push_back(static_cast<std::uint8_t>(s >> 8));
                }
                // An n x 1 plane with one level is a single row lifting, so the plane inverse must
                // match byte for byte.
                EXPECT_EQ(inverse(c, n, 1, bps, true, 1, 1.0), expected) << magnitude << " " << n;
            }
        }
    }
    // The forward direction: two-byte random samples go through the double forward lifting, and
    // the results converted to int64 are the expected coefficients.
    for (const std::uint32_t n : {1u, 2u, 7u, 64u}) {
        const std::vector<std::uint8_t> samples = random_samples(n, 2, n);
        std::vector<double> line(n);
        // Little-endian sample value, the same way the plane transform reads two-byte samples.
        for (std::uint32_t i = 0; i < n; ++i) line[i] = samples[2 * i] | (samples[2 * i + 1] << 8);
        lift53_forward(line, low, high);
        // Converting double to int64 truncates toward zero.
        const std::vector<std::int64_t> expected(line.begin(), line.end());
        EXPECT_EQ(wavelet_forward_plane(samples.data(), n, 1, 2, true, 1, 1.0), expected) << n;
    }
}

TEST(WaveletPlane, TwoByteSamplesAreLittleEndian) {
    const std::vector<std::uint8_t> samples{0x34, 0x12};
    // 0x34 followed by 0x12 is read as 0x1234 at zero levels and step 1.
    EXPECT_EQ(wavelet_forward_plane(samples.data(), 1, 1, 2, true, 0, 1.0), std::vector<std::int64_t>{0x1234});
    // Any size other than 1 reads two-byte samples.
    EXPECT_EQ(wavelet_forward_plane(samples.data(), 1, 1, 7, true, 0, 1.0), std::vector<std::int64_t>{0x1234});
}

TEST(WaveletPlane, BandsThatShrinkToOneStayThere) {
    // 9/7 on 1 x 1: each level multiplies by K for the row and again for the column.
    const std::vector<std::uint8_t> one{100};
    // The expected value is 100 times lift97_k squared, rounded by llround.
    EXPECT_EQ(wavelet_forward_plane(one.data(), 1, 1, 1, false, 1, 1.0),
              std::vector<std::int64_t>{std::llround(100 * lift97_k * lift97_k)});
    // The 5/3 scheme leaves a lone sample unchanged even after eight levels.
    EXPECT_EQ(wavelet_forward_plane(one.data(), 1, 1, 1, true, 8, 1.0), std::vector<std::int64_t>{100});
    const auto nine = random_samples(9, 1, 11);
    // Eight levels on 3 x 3, far more than its sides can halve, must still round-trip exactly.
    const auto c = wavelet_forward_plane(nine.data(), 3, 3, 1, true, 8, 1.0);
    EXPECT_EQ(inverse(c, 3, 3, 1, true, 8, 1.0), nine);
}

TEST(WaveletPlane, Refusals) {
    const std::vector<std::uint8_t> s(16, 1);
    const std::vector<std::int64_t> c(16, 1);
    // Null samples, zero width, zero height, a zero step of either sign and nine levels are each
    // refused with the same message; eight levels is accepted.
    EXPECT_EQ(invalid_argument_of([&] { wavelet_forward_plane(nullptr, 4, 4, 1, true, 1, 1.0); }), "invalid wavelet input");
    EXPECT_EQ(invalid_argument_of([&] { wavelet_forward_plane(s.data(), 0, 4, 1, true, 1, 1.0); }), "invalid wavelet input");
    EXPECT_EQ(invalid_argument_of([&] { wavelet_forward_plane(s.data(), 4, 0, 1, true, 1, 1.0); }), "invalid wavelet input");
    EXPECT_EQ(invalid_argument_of([&] { wavelet_forward_plane(s.data(), 4, 4, 1, true, 1, 0.0); }), "invalid wavelet input");
    EXPECT_EQ(invalid_argument_of([&] { wavelet_forward_plane(s.data(), 4, 4, 1, true, 1, -0.0); }), "invalid wavelet input");
    EXPECT_EQ(invalid_argument_of([&] { wavelet_forward_plane(s.data(), 4, 4, 1, true, 9, 1.0); }), "invalid wavelet input");
    EXPECT_EQ(invalid_argument_of([&] { wavelet_forward_plane(s.data(), 4, 4, 1, true, 8, 1.0); }), "");

    // 15 coefficients for a 4 x 4 plane.
    EXPECT_EQ(invalid_argument_of([&] { wavelet_inverse_plane(c.data(), 15, 4, 4, 1, true, 1, 1.0); }),
              "invalid coefficient count");
    // The count is checked first.
    EXPECT_EQ(invalid_argument_of([&] { wavelet_inverse_plane(c.data(), 15, 4, 4, 3, true, 9, 1.0); }),
              "invalid coefficient count");
    EXPECT_EQ(invalid_argument_of([&] { wavelet_inverse_plane(c.data(), 16, 4, 4, 1, true, 9, 1.0); }),
              "invalid wavelet input");
    // A level count at the top of the uint32 range is refused just as nine is.
    EXPECT_EQ(invalid_argument_of([&] { wavelet_inverse_plane(c.data(), 16, 4, 4, 1, true, 0xFFFFFFFFu, 1.0); }),
              "invalid wavelet input");
    // The inverse refuses sample sizes 0 and 3, while the forward call above accepted size 7.
    EXPECT_EQ(invalid_argument_of([&] { wavelet_inverse_plane(c.data(), 16, 4, 4, 0, true, 1, 1.0); }),
              "invalid wavelet input");
    EXPECT_EQ(invalid_argument_of([&] { wavelet_inverse_plane(c.data(), 16, 4, 4, 3, true, 1, 1.0); }),
              "invalid wavelet input");
    // A zero width with zero coefficients and a null pointer yields an empty result rather than a
    // refusal, even with a nonzero height.
    EXPECT_TRUE(wavelet_inverse_plane(nullptr, 0, 0, 7, 1, true, 3, 1.0).empty());
}

TEST(WaveletPlane, EmptyPlaneWithAHugeSideReturnsAtOnce) {
    // A zero side with the other side at its maximum: no line of any level holds a value, so
    // the inverse must not walk the billions of empty lines.
    EXPECT_TRUE(wavelet_inverse_plane(nullptr, 0, 0, 0xFFFFFFFFu, 2, true, 8, 1.0).empty());
    EXPECT_TRUE(wavelet_inverse_plane(nullptr, 0, 0xFFFFFFFFu, 0, 1, false, 8, 1.0).empty());
}

TEST(WaveletPlane, ValuesWithoutInt64ResultAreDefined) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::uint8_t> s{0, 7, 200, 255};
    // NaN step: every quotient is NaN and becomes 0. A tiny step saturates.
    EXPECT_EQ(wavelet_forward_plane(s.data(), 2, 2, 1, false, 1, nan), std::vector<std::int64_t>(4, 0));
    // 0 / 1e-300 is 0, while 7, 200 and 255 divided by it overflow int64 and saturate to its
    // maximum.
    EXPECT_EQ(wavelet_forward_plane(s.data(), 4, 1, 1, true, 0, 1e-300), (std::vector<std::int64_t>{0, max, max, max}));
    // A negative tiny step saturates to the minimum instead.
    EXPECT_EQ(wavelet_forward_plane(s.data(), 4, 1, 1, true, 0, -1e-300), (std::vector<std::int64_t>{0, min, min, min}));
    // Huge coefficients times a huge step: saturating truncation and wrapping 5/3 sums; NaN
    // working values give 0 samples.
    const std::vector<std::int64_t> c{max, min, max, -1, min, 3, max, max, min};
    for (bool reversible : {true, false}) {
        for (double step : {1.0, 3.4e38, -3.4e38, nan, std::numeric_limits<double>::infinity()}) {
            // No particular samples are required for these steps, only nine two-byte samples (18
            // bytes) and the same bytes on a second call.
            const auto out = inverse(c, 3, 3, 2, reversible, 2, step);
            EXPECT_EQ(out.size(), 18u);
            EXPECT_EQ(out, inverse(c, 3, 3, 2, reversible, 2, step));
        }
        // With a NaN step every one-byte sample is 0 for both schemes.
        EXPECT_EQ(inverse(c, 3, 3, 1, reversible, 2, nan), std::vector<std::uint8_t>(9, 0));
    }
}

}  // namespace
}  // namespace tesk::v2
