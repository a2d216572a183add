#include "codec/content_classifier.hpp"

#include <gtest/gtest.h>

#include <cstdint>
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
