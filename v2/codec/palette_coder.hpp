#pragma once
// Palette tile coder (codec 2): lossless, for tiles with at most 256 distinct pixel values.
//
// A pixel value is the pixel's channels * bytes_per_sample raw bytes (E bytes); P = width *
// height. Payload:
//   2 bytes    palette size K, 1..256, little-endian
//   K * E      the distinct values in order of first appearance in raster order
//   P          one index byte per pixel, raster order
// Size: 2 + K * E + P; no further header.

#include <cstdint>
#include <vector>

#include "codec/image_view.hpp"

namespace tesk::v2 {

// Encodes the view (read through its row stride) into a palette payload, or returns an empty
// vector as soon as a 257th distinct value is met (not an error). Validates the view first
// (std::invalid_argument "invalid image view" / "row stride is too small").
std::vector<std::uint8_t> palette_encode(const ImageView& view);

// Decodes a palette payload into P * E bytes, pixels interleaved in raster order (a dense
// ImageView layout). Throws std::invalid_argument "invalid image view" for a zero side,
// channels outside 1..16 or bytes_per_sample outside 1..2, before reading anything; then
// std::runtime_error, checked in this order: "truncated palette" (under 2 bytes),
// "invalid palette" (K is 0 or above 256), "invalid palette payload" (size is not
// 2 + K * E + P), "palette index out of range" (an index of K or more).
std::vector<std::uint8_t> palette_decode(const std::uint8_t* payload, std::uint64_t payload_size,
                                         std::uint32_t width, std::uint32_t height,
                                         std::uint8_t channels, std::uint8_t bytes_per_sample);

// The same decode, written into rows of a larger buffer: row r of the tile at
// out + r * out_stride, with out_stride at least width * E. The same checks and errors; after
// "palette index out of range" the rows hold the pixels before the bad index.
void palette_decode_into(const std::uint8_t* payload, std::uint64_t payload_size, std::uint32_t width,
                         std::uint32_t height, std::uint8_t channels, std::uint8_t bytes_per_sample,
                         std::uint8_t* out, std::uint64_t out_stride);

}  // namespace tesk::v2
