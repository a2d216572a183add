#pragma once
// The reversible colour transform of lossless 8-bit images with 3 or 4 channels:
// per pixel, the first sample becomes (first - second) mod 256 and the third
// (third - second) mod 256; the second and any further samples are unchanged.

#include <cstdint>

namespace tesk::v2 {

// Applies the forward transform in place over dense pixels of `channels` bytes each
// (channels >= 3). The encoder applies it to each tile copy, so the image is never copied whole.
void forward_colour_transform(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels);

// Undoes the transform in place over dense pixels of `channels` bytes each (channels >= 3).
void inverse_colour_transform(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels);

}  // namespace tesk::v2
