#pragma once
// Checks shared by the tile decoders, whose callers pass the tile's shape as plain numbers.

#include <cstdint>

namespace tesk::v2 {

// The shape rules of ImageView::validate applied to a decoder's dense output: throws
// std::invalid_argument "invalid image view" when a side is 0, channels is outside 1..16 or
// bytes_per_sample is outside 1..2.
void validate_tile_shape(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                         std::uint8_t bytes_per_sample);

// a * b, or false when the product does not fit 64 bits.
inline bool multiply_u64(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
    return !__builtin_mul_overflow(a, b, &product);
}

// a + b, or false when the sum does not fit 64 bits.
inline bool add_u64(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) {
    return !__builtin_add_overflow(a, b, &sum);
}

}  // namespace tesk::v2
