#include "codec/predictive_coder.hpp"

#include <algorithm>
#include <stdexcept>

#include "codec/cpu_features.hpp"
#include "codec/operation_status.hpp"
#include "codec/tile_shape.hpp"

namespace tesk::v2 {
namespace {

// Sample storage type: std::uint8_t for 1-byte samples, std::uint16_t for 2-byte samples.
template <class Sample>
constexpr std::uint32_t kModulus = sizeof(Sample) == 1 ? 256u : 65536u;

template <class Sample>
constexpr std::uint32_t kMask = kModulus<Sample> - 1u;

template <class Sample>
inline std::uint32_t residual(std::uint32_t sample, std::uint32_t prediction) {
    return (sample - prediction) & kMask<Sample>;
}

// Distance of a residual from 0 around the circle of sample values.
template <class Sample>
inline std::uint32_t residual_cost(std::uint32_t r) {
    return std::min(r, kModulus<Sample> - r);
}

// Calls body(predict) with the prediction function of predictor `id` (0 none, 1 left, 2 up,
// 3 Paeth; predict(a, b, c)), so that every row loop is compiled once per predictor.
template <class Body>
void with_predictor(std::uint8_t id, Body&& body) {
    switch (id) {
        case 0: body([](std::uint32_t, std::uint32_t, std::uint32_t) { return 0u; }); break;
        case 1: body([](std::uint32_t a, std::uint32_t, std::uint32_t) { return a; }); break;
        case 2: body([](std::uint32_t, std::uint32_t b, std::uint32_t) { return b; }); break;
        default: body([](std::uint32_t a, std::uint32_t b, std::uint32_t c) { return paeth_prediction(a, b, c); }); break;
    }
}

template <class Sample>
inline Sample load_sample(const std::uint8_t* p) {
    if constexpr (sizeof(Sample) == 1) {
        return *p;
    } else {
        return static_cast<Sample>(p[0] | (p[1] << 8));
    }
}

template <class Sample>
inline void store_sample(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    if constexpr (sizeof(Sample) == 2) p[1] = static_cast<std::uint8_t>(value >> 8);
}

// Copies the samples of channel k of row y into `row` (width entries).
template <class Sample>
void gather_row(const ImageView& view, std::uint32_t y, unsigned k, Sample* row) {
    const std::uint8_t* src = view.data + y * view.row_stride + k * sizeof(Sample);
    const std::uint64_t pixel_bytes = std::uint64_t{view.channels} * sizeof(Sample);
    for (std::uint32_t x = 0; x < view.width; ++x, src += pixel_bytes) row[x] = load_sample<Sample>(src);
}

// Adds the row's costs under the four predictors (2-byte samples; 1-byte rows use the row
// kernels). The first column (a = c = 0) is taken apart so that the loop over the others has
// no branches.
template <class Sample>
void add_row_costs(const Sample* s, const Sample* up, std::uint32_t width, std::int64_t cost[4]) {
    if (width == 0) return;
    std::int64_t none = residual_cost<Sample>(s[0]);
    std::int64_t left = none;
    std::int64_t above = residual_cost<Sample>(residual<Sample>(s[0], up[0]));
    std::int64_t paeth_cost = residual_cost<Sample>(residual<Sample>(s[0], paeth_prediction(0, up[0], 0)));
    for (std::uint32_t x = 1; x < width; ++x) {
        const std::uint32_t a = s[x - 1], b = up[x], c = up[x - 1];
        none += residual_cost<Sample>(s[x]);
        left += residual_cost<Sample>(residual<Sample>(s[x], a));
        above += residual_cost<Sample>(residual<Sample>(s[x], b));
        paeth_cost += residual_cost<Sample>(residual<Sample>(s[x], paeth_prediction(a, b, c)));
    }
    cost[0] += none;
    cost[1] += left;
    cost[2] += above;
    cost[3] += paeth_cost;
}

// Encodes every row of every channel, a pixel row at a time over all channels; each
// channel's rows go to its own block of the payload. `rows` holds the current and the
// previous row of every channel, the previous ones all zero for the first row (b = c = 0).
template <class Sample>
void encode_planes(const ImageView& view, const ByteRowKernels& kernels, std::uint8_t* payload) {
    const std::uint32_t width = view.width;
    const unsigned channels = view.channels;
    const std::uint64_t row_payload = std::uint64_t{width} * sizeof(Sample) + 1;
    const std::uint64_t plane_payload = row_payload * view.height;
    std::vector<Sample> rows(2 * std::size_t{channels} * width);
    Sample* current = rows.data();
    Sample* above = current + std::size_t{channels} * width;
    // 1-byte pixels of 3 or 4 channels are split by the row kernels.
    const bool split = sizeof(Sample) == 1 && (channels == 3 || channels == 4);
    for (std::uint32_t y = 0; y < view.height; ++y) {
        if constexpr (sizeof(Sample) == 1) {
            if (split) {
                std::uint8_t* channel_rows[4];
                for (unsigned k = 0; k < channels; ++k) channel_rows[k] = current + std::size_t{k} * width;
                kernels.split_pixels(view.data + y * view.row_stride, width, channels, channel_rows);
            }
        }
        if (!split)
            for (unsigned k = 0; k < channels; ++k) gather_row(view, y, k, current + std::size_t{k} * width);
        for (unsigned k = 0; k < channels; ++k) {
            const Sample* s = current + std::size_t{k} * width;
            const Sample* up = above + std::size_t{k} * width;
            std::uint8_t* out = payload + k * plane_payload + y * row_payload;

            std::int64_t cost[4] = {0, 0, 0, 0};
            if constexpr (sizeof(Sample) == 1)
                kernels.costs(s, up, width, cost);
            else
                add_row_costs<Sample>(s, up, width, cost);
            std::uint8_t best = 0;
            for (std::uint8_t p = 1; p < 4; ++p)
                if (cost[p] < cost[best]) best = p;

            *out++ = best;
            if constexpr (sizeof(Sample) == 1) {
                switch (best) {
                    case 0: std::copy(s, s + width, out); break;
                    case 1: kernels.left_filter(s, out, width); break;
                    case 2: kernels.up_filter(s, up, out, width); break;
                    default: kernels.paeth_filter(s, up, out, width); break;
                }
            } else {
                // The first column has a = c = 0; width is at least 1.
                with_predictor(best, [&](auto predict) {
                    store_sample<Sample>(out, residual<Sample>(s[0], predict(0u, up[0], 0u)));
                    for (std::uint32_t x = 1; x < width; ++x)
                        store_sample<Sample>(out + x * sizeof(Sample),
                                             residual<Sample>(s[x], predict(s[x - 1], up[x], up[x - 1])));
                });
            }
        }
        std::swap(current, above);
    }
}

// Decodes each row of a channel into `current` from the residuals and the row `above` (all
// zero in the first row), then scatters it into the interleaved output.
template <class Sample>
void decode_planes(const std::uint8_t* in, std::uint32_t width, std::uint32_t height, unsigned channels,
                   std::uint8_t* output, std::uint64_t out_stride) {
    const std::uint64_t pixel_bytes = std::uint64_t{channels} * sizeof(Sample);
    std::vector<Sample> current(width), above(width);
    for (unsigned k = 0; k < channels; ++k) {
        std::fill(above.begin(), above.end(), Sample{0});
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t predictor = *in++;
            if (predictor > 3) throw std::runtime_error("invalid predictor");
            Sample* d = current.data();
            const Sample* up = above.data();
            with_predictor(predictor, [&](auto predict) {
                d[0] = static_cast<Sample>((predict(0u, up[0], 0u) + load_sample<Sample>(in)) & kMask<Sample>);
                for (std::uint32_t x = 1; x < width; ++x)
                    d[x] = static_cast<Sample>(
                        (predict(d[x - 1], up[x], up[x - 1]) + load_sample<Sample>(in + x * sizeof(Sample))) &
                        kMask<Sample>);
            });
            in += std::uint64_t{width} * sizeof(Sample);
            std::uint8_t* at = output + y * out_stride + k * sizeof(Sample);
            for (std::uint32_t x = 0; x < width; ++x, at += pixel_bytes) store_sample<Sample>(at, d[x]);
            current.swap(above);
        }
    }
}

// A row of N-channel 1-byte pixels whose channels all use Paeth, decoded in pixel order
// straight into the output: the N channels form independent dependency chains that overlap,
// where a row of one channel is a single chain. `rows` are the channels' residual rows, `up`
// the output row above (this is never the first row).
template <unsigned N>
void decode_paeth_pixel_row(const std::uint8_t* const rows[N], const std::uint8_t* up, std::uint8_t* out,
                            std::uint32_t width) {
    std::uint32_t a[N], c[N];
    for (unsigned k = 0; k < N; ++k) {
        const std::uint32_t b = up[k];
        a[k] = (paeth_prediction(0, b, 0) + rows[k][0]) & 0xFFu;
        c[k] = b;
        out[k] = static_cast<std::uint8_t>(a[k]);
    }
    for (std::uint32_t x = 1; x < width; ++x) {
        for (unsigned k = 0; k < N; ++k) {
            const std::uint32_t b = up[std::uint64_t{x} * N + k];
            a[k] = (paeth_prediction(a[k], b, c[k]) + rows[k][x]) & 0xFFu;
            c[k] = b;
            out[std::uint64_t{x} * N + k] = static_cast<std::uint8_t>(a[k]);
        }
    }
}

// decode_planes for 1-byte samples of N channels, row by row over all channels: a row whose
// channels all use Paeth (most rows of photographs) goes through decode_paeth_pixel_row; the
// others are decoded channel by channel, each against its channel of the output row above.
//
// With `strips` (AVX2), four consecutive rows below the first go through decode_row_strip_avx2
// together instead, whatever their predictors.
template <unsigned N>
void decode_pixel_rows(const std::uint8_t* in, std::uint32_t width, std::uint32_t height, std::uint8_t* output,
                       std::uint64_t out_stride, bool strips) {
    const std::uint64_t row_payload = std::uint64_t{width} + 1;
    const std::uint64_t plane_payload = row_payload * height;
    std::vector<std::uint8_t> current(width), above(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (strips && y > 0 && height - y >= 4) {
            const std::uint8_t* residuals[4][4] = {};
            std::uint8_t predictors[4][4] = {};
            for (unsigned g = 0; g < 4; ++g)
                for (unsigned k = 0; k < N; ++k) {
                    const std::uint8_t* row = in + k * plane_payload + (y + g) * row_payload;
                    if (row[0] > 3) throw std::runtime_error("invalid predictor");
                    predictors[g][k] = row[0];
                    residuals[g][k] = row + 1;
                }
            decode_row_strip_avx2(residuals, predictors, output + y * out_stride, out_stride, width, N);
            y += 3;
            continue;
        }
        const std::uint8_t* rows[N];
        std::uint8_t predictors[N];
        bool all_paeth = y > 0;
        for (unsigned k = 0; k < N; ++k) {
            const std::uint8_t* row = in + k * plane_payload + y * row_payload;
            if (row[0] > 3) throw std::runtime_error("invalid predictor");
            predictors[k] = row[0];
            rows[k] = row + 1;
            all_paeth = all_paeth && row[0] == 3;
        }
        std::uint8_t* out = output + y * out_stride;
        if (all_paeth) {
            decode_paeth_pixel_row<N>(rows, out - out_stride, out, width);
            continue;
        }
        for (unsigned k = 0; k < N; ++k) {
            if (y == 0) {
                std::fill(above.begin(), above.end(), std::uint8_t{0});
            } else {
                const std::uint8_t* up = out - out_stride + k;
                for (std::uint32_t x = 0; x < width; ++x) above[x] = up[std::uint64_t{x} * N];
            }
            std::uint8_t* d = current.data();
            const std::uint8_t* up = above.data();
            const std::uint8_t* r = rows[k];
            with_predictor(predictors[k], [&](auto predict) {
                d[0] = static_cast<std::uint8_t>(predict(0u, up[0], 0u) + r[0]);
                for (std::uint32_t x = 1; x < width; ++x)
                    d[x] = static_cast<std::uint8_t>(predict(d[x - 1], up[x], up[x - 1]) + r[x]);
            });
            for (std::uint32_t x = 0; x < width; ++x) out[std::uint64_t{x} * N + k] = d[x];
        }
    }
}

}  // namespace

std::vector<std::uint8_t> predictive_encode(const ImageView& view, RowKernels kernels) {
    view.validate();
    std::uint64_t row_payload = 0, size = 0;
    if (!multiply_u64(std::uint64_t{view.width} * view.bytes_per_sample + 1, view.height, row_payload) ||
        !multiply_u64(row_payload, view.channels, size))
        throw BadAllocation();
    std::vector<std::uint8_t> payload(size);
    const ByteRowKernels row_kernels = select_byte_row_kernels(kernels);
    if (view.bytes_per_sample == 1)
        encode_planes<std::uint8_t>(view, row_kernels, payload.data());
    else
        encode_planes<std::uint16_t>(view, row_kernels, payload.data());
    return payload;
}

std::vector<std::uint8_t> predictive_decode(const std::uint8_t* payload, std::uint64_t payload_size,
                                            std::uint32_t width, std::uint32_t height,
                                            std::uint8_t channels, std::uint8_t bytes_per_sample) {
    return predictive_decode_using(payload, payload_size, width, height, channels, bytes_per_sample,
                                   RowKernels::automatic);
}

namespace {

// The shape and size checks of a predictive payload, before anything is written.
void check_predictive_payload(std::uint64_t payload_size, std::uint32_t width, std::uint32_t height,
                              std::uint8_t channels, std::uint8_t bytes_per_sample) {
    validate_tile_shape(width, height, channels, bytes_per_sample);
    // channels * height * (width * bytes_per_sample + 1); a product beyond 64 bits matches no
    // payload. The output is smaller than the payload, so it fits whenever the payload does.
    std::uint64_t rows = 0, expected = 0;
    if (!multiply_u64(std::uint64_t{channels}, height, rows) ||
        !multiply_u64(rows, std::uint64_t{width} * bytes_per_sample + 1, expected) || payload_size != expected)
        throw std::runtime_error("invalid predictive payload");
}

void decode_checked_payload(const std::uint8_t* payload, std::uint32_t width, std::uint32_t height,
                            std::uint8_t channels, std::uint8_t bytes_per_sample, std::uint8_t* out,
                            std::uint64_t out_stride, RowKernels kernels) {
    const bool strips = kernels == RowKernels::automatic && detect_cpu_features().avx2;
    if (bytes_per_sample == 1 && channels == 3)
        decode_pixel_rows<3>(payload, width, height, out, out_stride, strips);
    else if (bytes_per_sample == 1 && channels == 4)
        decode_pixel_rows<4>(payload, width, height, out, out_stride, strips);
    else if (bytes_per_sample == 1)
        decode_planes<std::uint8_t>(payload, width, height, channels, out, out_stride);
    else
        decode_planes<std::uint16_t>(payload, width, height, channels, out, out_stride);
}

}  // namespace

std::vector<std::uint8_t> predictive_decode_using(const std::uint8_t* payload, std::uint64_t payload_size,
                                                  std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                                                  std::uint8_t bytes_per_sample, RowKernels kernels) {
    check_predictive_payload(payload_size, width, height, channels, bytes_per_sample);
    const std::uint64_t row = std::uint64_t{width} * channels * bytes_per_sample;
    std::vector<std::uint8_t> output(row * height);
    decode_checked_payload(payload, width, height, channels, bytes_per_sample, output.data(), row, kernels);
    return output;
}

void predictive_decode_into(const std::uint8_t* payload, std::uint64_t payload_size, std::uint32_t width,
                            std::uint32_t height, std::uint8_t channels, std::uint8_t bytes_per_sample,
                            std::uint8_t* out, std::uint64_t out_stride) {
    check_predictive_payload(payload_size, width, height, channels, bytes_per_sample);
    decode_checked_payload(payload, width, height, channels, bytes_per_sample, out, out_stride,
                           RowKernels::automatic);
}

}  // namespace tesk::v2
