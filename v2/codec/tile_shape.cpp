/*
 * Rejects a tile shape outside the accepted ranges by throwing, so a bad shape stops the decoder.
 */
#include "codec/tile_shape.hpp"

#include <stdexcept>

namespace tesk::v2 {

void validate_tile_shape(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                         std::uint8_t bytes_per_sample) {
    // Each test rejects on its own: a 3-channel, 2-byte tile of 8 x 0 still throws because its
    // height is zero.
    if (width == 0 || height == 0 || channels < 1 || channels > 16 || bytes_per_sample < 1 ||
        bytes_per_sample > 2)
        throw std::invalid_argument("invalid image view");
}

}  // namespace tesk::v2
