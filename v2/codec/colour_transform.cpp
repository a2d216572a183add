/*
 * Applies the reversible colour transform in place: when the processor reports AVX2, the AVX2
 * kernel takes a leading run of whole pixels, then the portable loop finishes the rest; the two
 * public functions only choose the direction.
 */
#include "codec/colour_transform.hpp"

#include "codec/cpu_features.hpp"

namespace tesk::v2 {

void colour_transform_portable(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels, bool inverse) {
    // Stops before a trailing partial pixel: with size 10 and 3 channels it transforms the pixels
    // at bytes 0, 3 and 6 and leaves byte 9.
    for (std::uint64_t p = 0; p + channels <= size; p += channels) {
        const std::uint8_t second = pixels[p + 1];
        // The cast wraps mod 256, which keeps the transform reversible: first 5 and second 7 give
        // 254 forward, and 254 + 7 = 261 wraps back to 5.
        pixels[p] = static_cast<std::uint8_t>(inverse ? pixels[p] + second : pixels[p] - second);
        pixels[p + 2] = static_cast<std::uint8_t>(inverse ? pixels[p + 2] + second : pixels[p + 2] - second);
    }
}

namespace {

void colour_transform(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels, bool inverse) {
    std::uint64_t done = 0;
    if (detect_cpu_features().avx2) done = colour_transform_avx2(pixels, size, channels, inverse);
    // The AVX2 kernel returns 0 or a multiple of 48 (3 channels) or 32 (4 channels), so the
    // portable loop resumes on a pixel boundary.
    colour_transform_portable(pixels + done, size - done, channels, inverse);
}

}  // namespace

void forward_colour_transform(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels) {
    colour_transform(pixels, size, channels, false);
}

void inverse_colour_transform(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels) {
    colour_transform(pixels, size, channels, true);
}

}  // namespace tesk::v2
