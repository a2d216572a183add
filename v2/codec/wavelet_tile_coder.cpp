#include "codec/wavelet_tile_coder.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "codec/coefficient_streams.hpp"
#include "codec/little_endian.hpp"
#include "codec/predictive_rows.hpp"
#include "codec/subband_order.hpp"
#include "codec/wavelet_plane_transform.hpp"

namespace tesk::v2 {
namespace {

constexpr std::uint8_t subband_order_flag = 0x80;
constexpr std::uint8_t mode_lossless = 1;
constexpr std::uint8_t mode_lossy = 2;  // the reader also takes 0: 9/7 with marked streams
constexpr std::uint64_t header_size = 10;
constexpr std::uint32_t max_padded_side = 256;

std::uint32_t padded_side(std::uint32_t side) { return std::bit_ceil(std::max<std::uint32_t>(2, side)); }

std::uint32_t level_count(std::uint32_t ph, std::uint32_t pw) {
    return std::min<std::uint32_t>(3, static_cast<std::uint32_t>(std::countr_zero(std::min(ph, pw))));
}

// Half-sample symmetric mirroring of index i into 0 .. n - 1.
std::uint32_t mirror(std::uint32_t i, std::uint32_t n) {
    if (n == 1) return 0;
    const std::uint32_t r = i % (2 * n);
    return r < n ? r : 2 * n - 1 - r;
}

// Sample (row, column, channel) of a tile view.
std::uint32_t tile_sample(const ImageView& tile, std::uint32_t row, std::uint32_t column, std::uint32_t channel) {
    const std::uint8_t* p = tile.data + row * tile.row_stride +
                            (std::uint64_t{column} * tile.channels + channel) * tile.bytes_per_sample;
    return tile.bytes_per_sample == 1 ? p[0] : (std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8));
}

// Mean squared difference between neighbouring points of a grid of every m-th row and column,
// turned into a step multiplier in 0.5 .. 2.0.
float tile_activity(const ImageView& tile) {
    const std::uint32_t w = tile.width;
    const std::uint32_t h = tile.height;
    const std::uint32_t nc = tile.channels;
    const std::uint32_t m = std::max<std::uint32_t>(1, std::min(w, h) >> 5);
    double sum = 0.0;
    for (std::uint32_t t = 0; t < h; t += m) {
        for (std::uint32_t u = 0; u < w; u += m) {
            for (std::uint32_t ch = 0; ch < nc; ++ch) {
                const double a = tile_sample(tile, t, u, ch);
                if (u >= m) {
                    const double diff = a - static_cast<double>(tile_sample(tile, t, u - m, ch));
                    sum += diff * diff;
                }
                if (t >= m) {
                    const double diff = a - static_cast<double>(tile_sample(tile, t - m, u, ch));
                    sum += diff * diff;
                }
            }
        }
    }
    const double grid_points = static_cast<double>(h / m) * static_cast<double>(w / m) * static_cast<double>(nc);
    const double mean = sum / std::max(1.0, grid_points);
    const float act = static_cast<float>(std::sqrt(mean) / 40.0);
    return std::clamp(act, 0.5f, 2.0f);
}

float lossy_step(std::uint8_t quality, float scale, float activity) {
    const float base = std::max(1.0f, static_cast<float>(11 - int{quality}) * 1.5f * scale);
    return std::max(1.0f, base * activity);
}

// Channel ch of the tile, mirrored out to a ph x pw plane of the tile's sample size: each
// sample's bytes copied as they lie, from a per-column table of byte offsets.
template <std::uint32_t b>
void gather_padded_plane(const ImageView& tile, const std::vector<std::size_t>& offsets, std::uint32_t ph,
                         std::uint8_t* out) {
    for (std::uint32_t j = 0; j < ph; ++j) {
        const std::uint8_t* row = tile.data + mirror(j, tile.height) * tile.row_stride;
        for (const std::size_t offset : offsets) {
            std::memcpy(out, row + offset, b);
            out += b;
        }
    }
}

void padded_plane(const ImageView& tile, std::uint32_t ch, std::uint32_t ph, std::uint32_t pw, std::uint8_t* out) {
    const std::uint32_t b = tile.bytes_per_sample;
    std::vector<std::size_t> offsets(pw);
    for (std::uint32_t k = 0; k < pw; ++k) offsets[k] = (std::size_t{mirror(k, tile.width)} * tile.channels + ch) * b;
    if (b == 1)
        gather_padded_plane<1>(tile, offsets, ph, out);
    else
        gather_padded_plane<2>(tile, offsets, ph, out);
}

// Every channel's padded plane, one after the other (channel ch at ch x ph x pw x b). Tiles
// of 1-byte samples in 3 or 4 channels whose width needs no mirroring (full tiles) are split
// a pixel row at a time by the row kernels; others are gathered channel by channel.
std::vector<std::uint8_t> padded_planes(const ImageView& tile, std::uint32_t ph, std::uint32_t pw) {
    const std::size_t plane_bytes = std::size_t{ph} * pw * tile.bytes_per_sample;
    std::vector<std::uint8_t> planes(plane_bytes * tile.channels);
    if (tile.bytes_per_sample == 1 && (tile.channels == 3 || tile.channels == 4) && tile.width == pw) {
        const ByteRowKernels kernels = select_byte_row_kernels(RowKernels::automatic);
        std::uint8_t* rows[4];
        for (std::uint32_t j = 0; j < ph; ++j) {
            for (std::uint32_t ch = 0; ch < tile.channels; ++ch) rows[ch] = planes.data() + ch * plane_bytes + j * pw;
            kernels.split_pixels(tile.data + mirror(j, tile.height) * tile.row_stride, pw, tile.channels, rows);
        }
        return planes;
    }
    for (std::uint32_t ch = 0; ch < tile.channels; ++ch) padded_plane(tile, ch, ph, pw, planes.data() + ch * plane_bytes);
    return planes;
}

// Copies rows 0 .. height - 1, columns 0 .. width - 1 of a plane (plane_width samples wide)
// into channel ch of an interleaved image whose rows lie image_stride bytes apart.
template <std::uint32_t b>
void copy_samples_into_channel(const std::uint8_t* plane, std::uint32_t plane_width, std::uint32_t width,
                               std::uint32_t height, std::uint32_t channels, std::uint32_t ch, std::uint8_t* image,
                               std::uint64_t image_stride) {
    if (width == 0) return;  // an empty image may have no storage to point into
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint8_t* from = plane + std::size_t{r} * plane_width * b;
        std::uint8_t* to = image + r * image_stride + std::size_t{ch} * b;
        for (std::uint32_t k = 0; k < width; ++k) std::memcpy(to + std::size_t{k} * channels * b, from + k * b, b);
    }
}

void copy_into_channel(const std::vector<std::uint8_t>& plane, std::uint32_t plane_width, std::uint32_t width,
                       std::uint32_t height, std::uint32_t channels, std::uint32_t ch, std::uint32_t b,
                       std::uint8_t* image, std::uint64_t image_stride) {
    if (b == 1)
        copy_samples_into_channel<1>(plane.data(), plane_width, width, height, channels, ch, image, image_stride);
    else
        copy_samples_into_channel<2>(plane.data(), plane_width, width, height, channels, ch, image, image_stride);
}

// The samples of every channel (planes[ch], pw samples a row) interleaved into rows
// 0 .. height - 1, columns 0 .. width - 1 of an image of `channels` samples per pixel whose
// rows lie image_stride bytes apart: by the row kernel for 1-byte samples in 3 or 4 channels,
// else channel by channel.
void interleave_planes(const std::vector<std::vector<std::uint8_t>>& planes, std::uint32_t pw, std::uint32_t width,
                       std::uint32_t height, std::uint32_t channels, std::uint32_t b, std::uint8_t* image,
                       std::uint64_t image_stride) {
    if (b == 1 && (channels == 3 || channels == 4)) {
        const ByteRowKernels kernels = select_byte_row_kernels(RowKernels::automatic);
        const std::uint8_t* rows[4];
        for (std::uint32_t r = 0; r < height; ++r) {
            for (std::uint32_t ch = 0; ch < channels; ++ch) rows[ch] = planes[ch].data() + std::size_t{r} * pw;
            kernels.merge_pixels(rows, width, channels, image + r * image_stride);
        }
        return;
    }
    for (std::uint32_t ch = 0; ch < channels; ++ch)
        copy_into_channel(planes[ch], pw, width, height, channels, ch, b, image, image_stride);
}

}  // namespace

namespace {

// The payload header and, per channel, its stream and (when asked) its reconstruction; the
// coefficients of channel ch come from coefficients_of(ch).
template <class Coefficients>
std::vector<std::uint8_t> write_wavelet_tile(const ImageView& tile, std::uint32_t ph, std::uint32_t pw,
                                             std::uint32_t levels, bool lossless, float step,
                                             std::vector<std::uint8_t>* reconstruction,
                                             Coefficients&& coefficients_of) {
    const std::uint32_t w = tile.width;
    const std::uint32_t h = tile.height;
    const std::uint32_t nc = tile.channels;
    const std::uint32_t b = tile.bytes_per_sample;

    // The payload is built in this thread's buffer, which keeps its pages from tile to tile and
    // whose growth writes nothing, and returned at its final size.
    thread_local UninitialisedBytes payload;
    payload.resize(header_size);
    std::uint8_t* const head = payload.data();
    store_u16_le(head, static_cast<std::uint16_t>(ph));
    store_u16_le(head + 2, static_cast<std::uint16_t>(pw));
    head[4] = static_cast<std::uint8_t>(levels | subband_order_flag);
    head[5] = lossless ? mode_lossless : mode_lossy;
    store_u32_le(head + 6, std::bit_cast<std::uint32_t>(step));

    std::vector<std::vector<std::uint8_t>> reconstructed(reconstruction != nullptr ? nc : 0);

    for (std::uint32_t ch = 0; ch < nc; ++ch) {
        const auto& coefficients = coefficients_of(ch);  // a reference or a temporary kept alive
        // The stream goes straight into the payload behind its length, filled in afterwards,
        // written row by row of the subband order.
        const std::size_t length_at = payload.size();
        payload.resize(length_at + 4);
        CoefficientStreamWriter stream(payload, lossless);
        for_each_subband_row(pw, ph, levels, [&](std::size_t first, std::size_t length) {
            stream.append(coefficients.data() + first, length);
        });
        stream.finish();
        store_u32_le(payload.data() + length_at, static_cast<std::uint32_t>(payload.size() - length_at - 4));

        if (reconstruction != nullptr)
            reconstructed[ch] = wavelet_inverse_plane(coefficients.data(), coefficients.size(), pw, ph,
                                                      tile.bytes_per_sample, lossless, levels, step);
    }
    if (reconstruction != nullptr) {
        reconstruction->assign(std::size_t{w} * h * nc * b, 0);
        interleave_planes(reconstructed, pw, w, h, nc, b, reconstruction->data(), std::uint64_t{w} * nc * b);
    }
    return std::vector<std::uint8_t>(payload.begin(), payload.end());
}

}  // namespace

LiftedWaveletTile::LiftedWaveletTile(const ImageView& tile)
    : tile_(tile),
      ph_(padded_side(tile.height)),
      pw_(padded_side(tile.width)),
      levels_(level_count(ph_, pw_)),
      activity_(tile_activity(tile)) {
    const std::vector<std::uint8_t> padded = padded_planes(tile, ph_, pw_);
    const std::size_t plane_bytes = std::size_t{ph_} * pw_ * tile.bytes_per_sample;
    planes_.reserve(tile.channels);
    for (std::uint32_t ch = 0; ch < tile.channels; ++ch)
        planes_.push_back(wavelet_lift_plane(padded.data() + ch * plane_bytes, pw_, ph_, tile.bytes_per_sample, levels_));
}

std::vector<std::uint8_t> encode_lossy_wavelet_tile(const LiftedWaveletTile& lifted, std::uint8_t quality,
                                                    std::vector<std::uint8_t>* reconstruction, float scale) {
    const float step = lossy_step(quality, scale, lifted.activity_);
    // One coefficient buffer per thread serves every channel of every attempt.
    thread_local std::vector<std::int64_t> coefficients;
    return write_wavelet_tile(lifted.tile_, lifted.ph_, lifted.pw_, lifted.levels_, false, step, reconstruction,
                              [&](std::uint32_t ch) -> const std::vector<std::int64_t>& {
                                  wavelet_quantise_plane_into(lifted.planes_[ch], step, coefficients);
                                  return coefficients;
                              });
}

std::vector<std::uint8_t> encode_wavelet_tile(const ImageView& tile, std::uint8_t quality, bool lossless,
                                              std::vector<std::uint8_t>* reconstruction, float scale) {
    if (!lossless) return encode_lossy_wavelet_tile(LiftedWaveletTile(tile), quality, reconstruction, scale);
    const std::uint32_t ph = padded_side(tile.height);
    const std::uint32_t pw = padded_side(tile.width);
    const std::uint32_t levels = level_count(ph, pw);
    // One coefficient buffer per thread serves every channel of every tile.
    thread_local std::vector<std::int64_t> coefficients;
    const std::vector<std::uint8_t> padded = padded_planes(tile, ph, pw);
    const std::size_t plane_bytes = std::size_t{ph} * pw * tile.bytes_per_sample;
    return write_wavelet_tile(tile, ph, pw, levels, true, 1.0f, reconstruction,
                              [&](std::uint32_t ch) -> const std::vector<std::int64_t>& {
                                  wavelet_forward_lossless_into(padded.data() + ch * plane_bytes, pw, ph,
                                                                tile.bytes_per_sample, levels, coefficients);
                                  return coefficients;
                              });
}

namespace {

// The channels of a decoded wavelet payload: each padded plane's samples, pw a row.
struct DecodedPlanes {
    std::vector<std::vector<std::uint8_t>> samples;
    std::uint32_t pw;
};

// Every check of the payload comes here, before the caller makes or writes any output.
DecodedPlanes decode_wavelet_planes(const std::uint8_t* payload, std::uint64_t size, std::uint32_t width,
                                    std::uint32_t height, std::uint8_t channels, std::uint8_t bytes_per_sample) {
    if (size < header_size) throw std::runtime_error("truncated wavelet tile");
    const std::uint32_t ph = load_u16_le(payload);
    const std::uint32_t pw = load_u16_le(payload + 2);
    const std::uint8_t levels_byte = payload[4];
    const std::uint32_t levels = levels_byte & 0x7F;
    const std::uint8_t mode = payload[5];
    const std::uint32_t step_bits = load_u32_le(payload + 6);
    const float step = std::bit_cast<float>(step_bits);
    const bool step_finite = (step_bits & 0x7F800000u) != 0x7F800000u;
    if (pw > max_padded_side || ph > max_padded_side || pw < width || ph < height || levels > max_wavelet_levels ||
        mode > mode_lossy || !step_finite || !(step > 0.0f))
        throw std::runtime_error("invalid wavelet dimensions");

    std::vector<std::vector<std::uint8_t>> samples(channels);
    const std::uint64_t count = std::uint64_t{pw} * ph;
    std::uint64_t pos = header_size;
    // Two coefficient buffers serve every channel: each step overwrites all of its output.
    std::vector<std::int64_t> coefficients, plane;
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
        if (size - pos < 4) throw std::runtime_error("truncated wavelet channel");
        const std::uint32_t n = load_u32_le(payload + pos);
        if (size - pos - 4 < n) throw std::runtime_error("truncated wavelet coefficients");
        const std::uint8_t* stream = payload + pos + 4;
        decode_coefficients_into(stream, n, count, mode != mode_lossy, coefficients);
        if (levels_byte & subband_order_flag) {
            from_subband_order_into(coefficients, pw, ph, levels, plane);
            coefficients.swap(plane);
        }
        samples[ch] = wavelet_inverse_plane(coefficients, pw, ph, bytes_per_sample, mode == mode_lossless, levels, step);
        pos += 4 + std::uint64_t{n};
    }
    if (pos != size) throw std::runtime_error("trailing wavelet tile data");
    return {std::move(samples), pw};
}

}  // namespace

void decode_wavelet_tile_into(const std::uint8_t* payload, std::uint64_t size, std::uint32_t width,
                              std::uint32_t height, std::uint8_t channels, std::uint8_t bytes_per_sample,
                              std::uint8_t* out, std::uint64_t out_stride) {
    const DecodedPlanes planes = decode_wavelet_planes(payload, size, width, height, channels, bytes_per_sample);
    interleave_planes(planes.samples, planes.pw, width, height, channels, bytes_per_sample, out, out_stride);
}

std::vector<std::uint8_t> decode_wavelet_tile(const std::uint8_t* payload, std::uint64_t size, std::uint32_t width,
                                              std::uint32_t height, std::uint8_t channels,
                                              std::uint8_t bytes_per_sample) {
    // The output is made only once the payload has passed every check: its sides come from
    // the caller and may be far larger than any payload's planes.
    const DecodedPlanes planes = decode_wavelet_planes(payload, size, width, height, channels, bytes_per_sample);
    const std::uint64_t row = std::uint64_t{width} * channels * bytes_per_sample;
    std::vector<std::uint8_t> out(row * height, 0);
    interleave_planes(planes.samples, planes.pw, width, height, channels, bytes_per_sample, out.data(), row);
    return out;
}

}  // namespace tesk::v2
