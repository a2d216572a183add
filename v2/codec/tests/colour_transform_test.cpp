#include "codec/colour_transform.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/cpu_features.hpp"

namespace tesk::v2 {
namespace {

// The transform written pixel by pixel: the reference for every path.
std::vector<std::uint8_t> reference(std::vector<std::uint8_t> pixels, std::uint8_t channels, bool forward) {
    for (std::size_t p = 0; p + channels <= pixels.size(); p += channels) {
        const int sign = forward ? -1 : 1;
        pixels[p] = static_cast<std::uint8_t>(pixels[p] + sign * pixels[p + 1]);
        pixels[p + 2] = static_cast<std::uint8_t>(pixels[p + 2] + sign * pixels[p + 1]);
    }
    return pixels;
}

std::vector<std::uint8_t> portable(std::vector<std::uint8_t> pixels, std::uint8_t channels, bool inverse) {
    colour_transform_portable(pixels.data(), pixels.size(), channels, inverse);
    return pixels;
}

std::vector<std::uint8_t> accelerated(std::vector<std::uint8_t> pixels, std::uint8_t channels, bool inverse) {
    const std::uint64_t done = colour_transform_avx2(pixels.data(), pixels.size(), channels, inverse);
    EXPECT_EQ(done % channels, 0u);
    colour_transform_portable(pixels.data() + done, pixels.size() - done, channels, inverse);
    return pixels;
}

// Every channel count, lengths around the AVX2 kernel's blocks, and a trailing partial pixel
// (which stays untouched): the dispatching functions, the portable kernel and the AVX2 kernel
// (where the processor has it) all equal the reference, and the inverse undoes the forward.
TEST(ColourTransform, EveryPathMatchesThePixelByPixelTransform) {
    const bool avx2 = detect_cpu_features().avx2;
    std::mt19937 random(7);
    for (std::uint8_t channels : {3, 4, 5, 16}) {
        for (std::size_t pixels : {0, 1, 7, 8, 15, 16, 17, 33, 100, 256}) {
            for (std::size_t extra : {0, 2}) {
                std::vector<std::uint8_t> image(pixels * channels + extra);
                for (auto& v : image) v = static_cast<std::uint8_t>(random());
                const std::vector<std::uint8_t> forward = reference(image, channels, true);
                std::vector<std::uint8_t> got = image;
                forward_colour_transform(got.data(), got.size(), channels);
                ASSERT_EQ(got, forward) << int{channels} << " x " << pixels;
                inverse_colour_transform(got.data(), got.size(), channels);
                ASSERT_EQ(got, image);
                for (const bool inverse : {false, true}) {
                    const std::vector<std::uint8_t>& in = inverse ? forward : image;
                    const std::vector<std::uint8_t> expected = reference(in, channels, !inverse);
                    ASSERT_EQ(portable(in, channels, inverse), expected);
                    if (avx2) {
                        ASSERT_EQ(accelerated(in, channels, inverse), expected) << int{channels} << " x " << pixels;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tesk::v2
