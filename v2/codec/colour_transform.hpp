#pragma once
// The reversible colour transform of lossless 8-bit images with 3 or 4 channels:
// per pixel, the first sample becomes (first - second) mod 256 and the third
// (third - second) mod 256; the second and any further samples are unchanged.

#include <cstdint>
#include <vector>

#include "codec/image_view.hpp"

namespace tesk::v2 {

// Copies the view row by row into a tightly packed buffer (row stride width * channels) and
// applies the forward transform to every pixel. The view must hold 1-byte samples and at
// least 3 channels.
std::vector<std::uint8_t> forward_colour_transform(const ImageView& view);

// Undoes the transform in place over dense pixels of `channels` bytes each (channels >= 3).
void inverse_colour_transform(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels);

}  // namespace tesk::v2
