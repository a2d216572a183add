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

// The kernels behind the two, exposed so that tests can compare them. The portable one
// transforms every whole pixel; the AVX2 one (only when detect_cpu_features().avx2) transforms
// a leading run of whole 3- or 4-byte pixels and returns its length in bytes, leaving the rest
// to the portable one. A trailing partial pixel is never touched.
void colour_transform_portable(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels, bool inverse);
std::uint64_t colour_transform_avx2(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels, bool inverse);

}  // namespace tesk::v2
