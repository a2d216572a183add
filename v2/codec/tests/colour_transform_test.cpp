#include "codec/colour_transform.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace tesk::v2 {
namespace {

// The transform written pixel by pixel: the reference for the block kernels.
std::vector<std::uint8_t> reference(std::vector<std::uint8_t> pixels, std::uint8_t channels, bool forward) {
    for (std::size_t p = 0; p + channels <= pixels.size(); p += channels) {
        const int sign = forward ? -1 : 1;
        pixels[p] = static_cast<std::uint8_t>(pixels[p] + sign * pixels[p + 1]);
        pixels[p + 2] = static_cast<std::uint8_t>(pixels[p + 2] + sign * pixels[p + 1]);
    }
    return pixels;
}

// Every channel count, lengths around whole 16-pixel blocks, and a trailing partial pixel
// (which stays untouched); the inverse undoes the forward.
TEST(ColourTransform, MatchesThePixelByPixelTransformAndInvertsIt) {
    std::mt19937 random(7);
    for (std::uint8_t channels : {3, 4, 5, 16}) {
        for (std::size_t pixels : {0, 1, 15, 16, 17, 33, 100}) {
            for (std::size_t extra : {0, 2}) {
                std::vector<std::uint8_t> image(pixels * channels + extra);
                for (auto& v : image) v = static_cast<std::uint8_t>(random());
                std::vector<std::uint8_t> forward = image;
                forward_colour_transform(forward.data(), forward.size(), channels);
                ASSERT_EQ(forward, reference(image, channels, true)) << int{channels} << " x " << pixels;
                std::vector<std::uint8_t> back = forward;
                inverse_colour_transform(back.data(), back.size(), channels);
                ASSERT_EQ(back, reference(forward, channels, false));
                ASSERT_EQ(back, image);
            }
        }
    }
}

}  // namespace
}  // namespace tesk::v2
