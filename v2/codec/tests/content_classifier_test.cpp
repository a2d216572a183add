#include "codec/content_classifier.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <stdexcept>

#include "tile_test_images.hpp"

namespace tesk::v2 {
namespace {

using testing::TestImage;

TEST(ContentClassifier, SampleGrid) {
    struct Case {
        std::uint32_t w, h;
        std::uint32_t step;
        std::uint64_t visited;
    };
    const Case cases[] = {
        {100, 50, 1, 5000},
        {256, 256, 4, 64 * 64},
        {300, 128, 2, 150 * 64},
        {127, 127, 1, 127 * 127},
        {128, 1000, 2, 64 * 500},
        {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        TestImage image(c.w, c.h, 1, 1);
        const ContentMeasures m = measure_content(image.view());
        EXPECT_EQ(m.step, c.step) << c.w << "x" << c.h;
        EXPECT_EQ(m.visited, c.visited) << c.w << "x" << c.h;
    }
}

// The sums computed one visited position at a time in the documented order: each neighbour
// luma is its integer sample sum times the scale over 3, the gradient adds the left term
// before the up term, and alpha changes are raw differences times the scale. The classifier
// must produce the same doubles bit for bit, since its decision depends on thresholds.
ContentMeasures literal_measures(TestImage& image) {
    const std::uint32_t s = std::max<std::uint32_t>(1, std::min(image.width, image.height) >> 6);
    const double scale = image.bytes_per_sample == 1 ? 1.0 : 255.0 / 65535.0;
    const unsigned ch = image.channels;
    const unsigned k1 = std::min(1u, ch - 1), k2 = std::min(2u, ch - 1);
    const auto neighbour_luma = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t sum = image.get(x, y, 0) + image.get(x, y, k1) + image.get(x, y, k2);
        return sum * scale / 3;
    };
    ContentMeasures m;
    m.step = s;
    for (std::uint32_t y = 0; y < image.height; y += s) {
        for (std::uint32_t x = 0; x < image.width; x += s) {
            const double c0 = image.get(x, y, 0) * scale;
            const double c1 = image.get(x, y, k1) * scale;
            const double c2 = image.get(x, y, k2) * scale;
            const double luma = ((c0 + c1) + c2) / 3;
            if (x >= s) {
                m.gradient += std::fabs(luma - neighbour_luma(x - s, y));
                if (ch == 2 || ch == 4) {
                    const int change = static_cast<int>(image.get(x, y, ch - 1)) -
                                       static_cast<int>(image.get(x - s, y, ch - 1));
                    m.alpha_change += std::abs(change) * scale;
                }
            }
            if (y >= s) m.gradient += std::fabs(luma - neighbour_luma(x, y - s));
            m.luma += luma;
            m.luma_squared += luma * luma;
            m.cross += c1 * c0;
            m.c0_squared += c0 * c0;
            m.c1_squared += c1 * c1;
            ++m.visited;
        }
    }
    return m;
}

TEST(ContentClassifier, SumsAreExact) {
    struct Case {
        std::uint32_t w, h;
        std::uint8_t ch, bps;
    };
    // With two-byte samples the neighbour luma differs from the pixel's own luma formula in
    // its last bits; tiny images keep the sums small enough for such a bit to show. The larger
    // sizes cover steps 1, 2 and 3 and rows with padding. Eight noise images per size.
    const Case cases[] = {{2, 1, 3, 2},    {1, 2, 3, 2},    {3, 3, 3, 2},  {2, 2, 2, 2},    {37, 29, 3, 2},
                          {130, 140, 2, 2}, {200, 192, 4, 1}, {70, 64, 1, 2}, {50, 300, 5, 2}};
    for (std::uint32_t seed = 0; seed < 8 * std::size(cases); ++seed) {
        const Case& c = cases[seed / 8];
        TestImage image(c.w, c.h, c.ch, c.bps, 3);
        image.fill_noise(seed);
        const ContentMeasures got = measure_content(image.view());
        const ContentMeasures want = literal_measures(image);
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " ch " << int(c.ch) << " bps " << int(c.bps)
                                          << " seed " << seed);
        EXPECT_EQ(got.step, want.step);
        EXPECT_EQ(got.visited, want.visited);
        EXPECT_EQ(got.alpha_change, want.alpha_change);
        EXPECT_EQ(got.gradient, want.gradient);
        EXPECT_EQ(got.luma, want.luma);
        EXPECT_EQ(got.luma_squared, want.luma_squared);
        EXPECT_EQ(got.cross, want.cross);
        EXPECT_EQ(got.c0_squared, want.c0_squared);
        EXPECT_EQ(got.c1_squared, want.c1_squared);
    }
}

TEST(ContentClassifier, TenBitSamplesUseTheSixteenBitScale) {
    // 1024 values in 2-byte samples land in 0..3.98: the gradient stays far below 28 and c1 = c0
    // gives r = 1, so noise goes to the wavelet coder. Scaled by 255 / 1023 (or not at all) the
    // gradient would exceed 30 and the answer would be 1.
    TestImage image(64, 64, 1, 2);
    std::mt19937 rng(4);
    image.fill([&](std::uint32_t, std::uint32_t, unsigned) { return static_cast<std::uint32_t>(rng() % 1024); });
    const ContentMeasures m = measure_content(image.view());
    EXPECT_EQ(m.distinct_values, 257u);
    EXPECT_LT(m.gradient / m.visited, 3.0);  // about 2 * 3.98 / 3
    EXPECT_EQ(classify_view(image.view()), 3);
}

TEST(ContentClassifier, FewValuesGivePalette) {
    TestImage zeros(16, 16, 1, 1);
    EXPECT_EQ(classify_view(zeros.view()), 2);

    // One 1-byte channel never has more than 256 keys, however noisy.
    TestImage noise(256, 256, 1, 1);
    noise.fill_noise(1);
    EXPECT_EQ(measure_content(noise.view()).distinct_values, 256u);
    EXPECT_EQ(classify_view(noise.view()), 2);
}

TEST(ContentClassifier, DistinctValuesSaturateAt257) {
    // 16 x 17, every position visited; pixel i has the value (i, 0, 0) for i < 256.
    TestImage image(16, 17, 3, 1);
    image.fill([](std::uint32_t x, std::uint32_t y, unsigned k) { return k == 0 ? (y * 16 + x) % 256 : 0u; });
    EXPECT_EQ(measure_content(image.view()).distinct_values, 256u);
    EXPECT_EQ(classify_view(image.view()), 2);
    image.set(0, 16, 1, 1);  // the 257th value
    EXPECT_EQ(measure_content(image.view()).distinct_values, 257u);
    EXPECT_NE(classify_view(image.view()), 2);

    TestImage noise(64, 64, 3, 2);
    noise.fill_noise(5);
    EXPECT_EQ(measure_content(noise.view()).distinct_values, 257u);
}

TEST(ContentClassifier, SixteenBitRampGivesWavelet) {
    TestImage image(64, 64, 1, 2);
    image.fill([](std::uint32_t x, std::uint32_t y, unsigned) { return 16 * (x + 64 * y); });
    const ContentMeasures m = measure_content(image.view());
    EXPECT_EQ(m.distinct_values, 257u);
    // Horizontal steps of 16 and vertical steps of 1024, scaled by 255 / 65535.
    const double scale = 255.0 / 65535.0;
    EXPECT_NEAR(m.gradient / 4096, (63 * 64 * 16 * scale + 63 * 64 * 1024 * scale) / 4096, 1e-9);
    EXPECT_DOUBLE_EQ(m.cross, m.c0_squared);  // c1 = c0
    EXPECT_EQ(classify_view(image.view()), 3);
}

TEST(ContentClassifier, AlternatingAlphaGivesPredictive) {
    // Smooth colour with 4096 distinct values and c1 close to c0, which would otherwise go to
    // the wavelet coder.
    const auto colour = [](std::uint32_t x, std::uint32_t y, unsigned k) {
        return k == 0 ? x + y : (k == 1 ? x + y + x % 3 : y);
    };
    TestImage image(64, 64, 4, 1);
    image.fill([&](std::uint32_t x, std::uint32_t y, unsigned k) { return k == 3 ? (x % 2) * 255u : colour(x, y, k); });
    const ContentMeasures m = measure_content(image.view());
    EXPECT_GT(m.distinct_values, 256u);
    EXPECT_NEAR(m.alpha_change / m.visited, 255.0 * 63 / 64, 1e-9);
    EXPECT_EQ(classify_view(image.view()), 1);

    image.fill([&](std::uint32_t x, std::uint32_t y, unsigned k) { return k == 3 ? 255u : colour(x, y, k); });
    EXPECT_EQ(classify_view(image.view()), 3);
}

TEST(ContentClassifier, IndependentNoiseGivesPredictive) {
    TestImage image(128, 128, 3, 1);
    image.fill_noise(11);
    const ContentMeasures m = measure_content(image.view());
    EXPECT_LT(m.cross / std::sqrt(m.c0_squared * m.c1_squared), 0.85);
    EXPECT_EQ(classify_view(image.view()), 1);
}

TEST(ContentClassifier, StrictThresholds) {
    ContentMeasures m;
    m.visited = 100;
    m.distinct_values = 257;
    m.alpha_change = 1200;  // exactly 12 per position: not above
    m.gradient = 2800;      // exactly 28: not above
    m.cross = 85;           // r = 0.85 exactly: not above
    m.c0_squared = 100;
    m.c1_squared = 100;
    EXPECT_EQ(classify_measures(m), 1);
    m.cross = 86;  // r above 0.85 with g = 28 < 30
    EXPECT_EQ(classify_measures(m), 3);
    m.gradient = 3000;  // g = 30 is not below 30, and 30 > 28 with zero variance
    EXPECT_EQ(classify_measures(m), 1);
    m.alpha_change = 1201;
    m.gradient = 0;
    EXPECT_EQ(classify_measures(m), 1);
    m.distinct_values = 256;
    EXPECT_EQ(classify_measures(m), 2);
}

TEST(ContentClassifier, InvalidViewIsRefused) {
    TestImage image(4, 4, 1, 1);
    ImageView bad = image.view();
    bad.width = 0;
    EXPECT_THROW(classify_view(bad), std::invalid_argument);
}

}  // namespace
}  // namespace tesk::v2
