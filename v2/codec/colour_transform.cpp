#include "codec/colour_transform.hpp"

namespace tesk::v2 {

void forward_colour_transform(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels) {
    for (std::uint64_t p = 0; p + channels <= size; p += channels) {
        pixels[p] = static_cast<std::uint8_t>(pixels[p] - pixels[p + 1]);
        pixels[p + 2] = static_cast<std::uint8_t>(pixels[p + 2] - pixels[p + 1]);
    }
}

void inverse_colour_transform(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels) {
    for (std::uint64_t p = 0; p + channels <= size; p += channels) {
        pixels[p] = static_cast<std::uint8_t>(pixels[p] + pixels[p + 1]);
        pixels[p + 2] = static_cast<std::uint8_t>(pixels[p + 2] + pixels[p + 1]);
    }
}

}  // namespace tesk::v2
