#include "codec/colour_transform.hpp"

#include <cstring>

namespace tesk::v2 {

std::vector<std::uint8_t> forward_colour_transform(const ImageView& view) {
    const std::uint64_t row_bytes = view.row_bytes();
    std::vector<std::uint8_t> out(row_bytes * view.height);
    for (std::uint32_t y = 0; y < view.height; ++y) {
        std::uint8_t* row = out.data() + y * row_bytes;
        std::memcpy(row, view.data + y * view.row_stride, row_bytes);
        for (std::uint64_t p = 0; p < row_bytes; p += view.channels) {
            row[p] = static_cast<std::uint8_t>(row[p] - row[p + 1]);
            row[p + 2] = static_cast<std::uint8_t>(row[p + 2] - row[p + 1]);
        }
    }
    return out;
}

void inverse_colour_transform(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels) {
    for (std::uint64_t p = 0; p + channels <= size; p += channels) {
        pixels[p] = static_cast<std::uint8_t>(pixels[p] + pixels[p + 1]);
        pixels[p + 2] = static_cast<std::uint8_t>(pixels[p + 2] + pixels[p + 1]);
    }
}

}  // namespace tesk::v2
