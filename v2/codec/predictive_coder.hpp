#pragma once
// Predictive tile coder (codec 1): lossless, each row of each channel predicted by the
// cheapest of four predictors.
//
// Payload, planar by channel: for channel k = 0..channels-1, for row y = 0..height-1:
//   1 byte                     predictor: 0 none, 1 left, 2 up, 3 Paeth
//   width * bytes_per_sample   residuals (sample - prediction) mod 2^(8 * bytes_per_sample),
//                              in column order, 2-byte residuals low byte first
// Size: channels * height * (1 + width * bytes_per_sample); no header.
//
// Predictions use the same channel only: a = left, b = up, c = up-left, each 0 outside the
// tile. Paeth is PNG's (a, then b, then c on ties). A row's cost under a predictor is the sum
// of min(r, M - r) over its residuals r; the cheapest predictor wins, the lowest identifier on
// equal costs.

#include <cstdint>
#include <vector>

#include "codec/image_view.hpp"
#include "codec/predictive_rows.hpp"

namespace tesk::v2 {

// Encodes the view (read through its row stride) into a predictive payload. Validates the view
// first (std::invalid_argument "invalid image view" / "row stride is too small"). `kernels`
// chooses the 1-byte row kernels; the payload does not depend on it.
std::vector<std::uint8_t> predictive_encode(const ImageView& view, RowKernels kernels = RowKernels::automatic);

// Decodes a predictive payload into width * height * channels * bytes_per_sample bytes, pixels
// interleaved, rows top to bottom, 2-byte samples low byte first (a dense ImageView layout).
// Throws std::invalid_argument "invalid image view" for a zero side, channels outside 1..16 or
// bytes_per_sample outside 1..2, before reading anything; std::runtime_error
// "invalid predictive payload" when the size does not match (also when the expected size does
// not fit 64 bits), and "invalid predictor" for a predictor byte above 3.
std::vector<std::uint8_t> predictive_decode(const std::uint8_t* payload, std::uint64_t payload_size,
                                            std::uint32_t width, std::uint32_t height,
                                            std::uint8_t channels, std::uint8_t bytes_per_sample);

// The same with a choice of kernels: `automatic` (what predictive_decode uses) lets 3- and
// 4-channel 1-byte tiles take the AVX2 wavefront for runs of Paeth rows, `portable` never does.
// The pixels do not depend on it.
std::vector<std::uint8_t> predictive_decode_using(const std::uint8_t* payload, std::uint64_t payload_size,
                                                  std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                                                  std::uint8_t bytes_per_sample, RowKernels kernels);

// predictive_decode written into rows of a larger buffer: row r of the tile at
// out + r * out_stride, with out_stride at least width * channels * bytes_per_sample. The same
// checks and errors; after "invalid predictor" the rows may hold part of the tile.
void predictive_decode_into(const std::uint8_t* payload, std::uint64_t payload_size, std::uint32_t width,
                            std::uint32_t height, std::uint8_t channels, std::uint8_t bytes_per_sample,
                            std::uint8_t* out, std::uint64_t out_stride);

}  // namespace tesk::v2
