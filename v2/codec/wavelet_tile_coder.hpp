#pragma once
// Wavelet tile codec (codec identifier 3): one tile <-> one wavelet payload.
//
// Payload layout (little-endian; this is the tile payload before any zstd compression):
//   offset 0  u16  padded height Ph
//   offset 2  u16  padded width Pw
//   offset 4  u8   bits 0-6: level count L; bit 7: coefficients stored in subband order
//   offset 5  u8   mode: 1 lossless (5/3 scheme, marked streams), 2 lossy (9/7 scheme, plain
//                  streams); 0 (9/7 scheme, marked streams) is read but never written
//   offset 6  f32  quantiser step
//   offset 10      per channel, in order: u32 byte length n, then n bytes of coefficient
//                  stream (coefficient_streams.hpp) holding the Ph x Pw coefficients
// The payload carries no channel count, tile size or sample size: the reader is told them.
//
// The writer mirrors each channel (half-sample symmetric, to the right and to the bottom)
// into a plane whose sides are the smallest powers of two at least max(2, side), transforms it
// with min(3, log2(min(Ph, Pw))) levels, quantises with one step for the whole tile and
// stores it in subband order.

#include <cstdint>
#include <vector>

#include "codec/image_view.hpp"

namespace tesk::v2 {

// Encodes a tile. quality is 1..10 and scale a lossy step multiplier (the encode pipeline
// passes 1.0f and then 0.9f); neither matters for a lossless encode, whose step is 1.
// The lossy step is max(1, base * act) with base = max(1, (11 - quality) * 1.5 * scale) and
// act the tile's grid activity clamped to 0.5 .. 2.0, all in single precision.
// When `reconstruction` is not null it is replaced by the w x h x channels x bytes_per_sample
// bytes that decode_wavelet_tile returns for the payload (the tile's own interleaved layout).
// Precondition: `tile` is a valid view (ImageView::validate) of at most 256 x 256 pixels; the
// writer does not check it.
std::vector<std::uint8_t> encode_wavelet_tile(const ImageView& tile, std::uint8_t quality, bool lossless,
                                              std::vector<std::uint8_t>* reconstruction, float scale);

// A lossy encode in two halves, for trying several steps on one tile: the channels are
// mirrored and lifted once (the tile's pixels must stay in place while it is used), and each
// encode_lossy_wavelet_tile only quantises and writes. The result equals
// encode_wavelet_tile(tile, quality, false, reconstruction, scale).
class LiftedWaveletTile {
public:
    explicit LiftedWaveletTile(const ImageView& tile);

private:
    friend std::vector<std::uint8_t> encode_lossy_wavelet_tile(const LiftedWaveletTile&, std::uint8_t,
                                                               std::vector<std::uint8_t>*, float);
    ImageView tile_;
    std::uint32_t ph_, pw_, levels_;
    float activity_;
    std::vector<std::vector<double>> planes_;  // per channel, the lifted padded plane
};

std::vector<std::uint8_t> encode_lossy_wavelet_tile(const LiftedWaveletTile& lifted, std::uint8_t quality,
                                                    std::vector<std::uint8_t>* reconstruction, float scale);

// Decodes a payload into width x height x channels x bytes_per_sample bytes, interleaved and
// row-major. Throws std::runtime_error "truncated wavelet tile", "invalid wavelet
// dimensions", "truncated wavelet channel", "truncated wavelet coefficients", "trailing wavelet
// tile data" or a coefficient-stream message; std::invalid_argument "invalid wavelet input"
// when bytes_per_sample is neither 1 nor 2 and a channel is decoded. Reads only
// [payload, payload + size) and allocates at most one Ph x Pw plane (Ph, Pw <= 256) per channel
// besides the output.
std::vector<std::uint8_t> decode_wavelet_tile(const std::uint8_t* payload, std::uint64_t size, std::uint32_t width,
                                              std::uint32_t height, std::uint8_t channels,
                                              std::uint8_t bytes_per_sample);

// The same decode, written into rows of a larger buffer: row r of the tile at
// out + r * out_stride, with out_stride at least width * channels * bytes_per_sample. The same
// errors, all found before anything is written.
void decode_wavelet_tile_into(const std::uint8_t* payload, std::uint64_t size, std::uint32_t width,
                              std::uint32_t height, std::uint8_t channels, std::uint8_t bytes_per_sample,
                              std::uint8_t* out, std::uint64_t out_stride);

}  // namespace tesk::v2
