// c_decode_lossy: the three layers inflated with the interpreter's lzma module, each checked
// within a budget and kept only as far as the image needs; the bands of each channel rebuilt
// on planes rounded up to multiples of 16, and the top-left part of each plane clamped into an
// 8-bit image.
#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "array_access.hpp"
#include "haar_levels.hpp"
#include "lossy_layer_inflation.hpp"
#include "lossy_steps.hpp"
#include "lossy_stream.hpp"
#include "python_bytes.hpp"
#include "registrations.hpp"

namespace tesk::v1::module {
namespace {

// The layer at `cursor`: its length field, then the first `needed` bytes that its compressed
// bytes inflate to (lossy_layer_inflation.hpp). Advances the cursor past both. Lengths are
// checked against the stream before anything is read.
ChunkedBytes decompress_layer(const py::bytes& stream, std::int64_t& cursor, std::uint64_t needed,
                              const py::object& lzma) {
    const auto size = static_cast<std::int64_t>(bytes_size(stream));
    const char* data = bytes_data(stream);
    if (size - cursor < static_cast<std::int64_t>(kLossyLengthBytes))
        throw std::invalid_argument("truncated lossy layer length");
    const std::int64_t length = load_u32_le(data + cursor);
    cursor += kLossyLengthBytes;
    if (length > size - cursor) throw std::invalid_argument("truncated lossy layer");
    const std::int64_t offset = cursor;
    cursor += length;
    return inflate_layer(stream, static_cast<std::size_t>(offset), static_cast<std::size_t>(length), needed, lzma);
}

// Samples [first, first + count) of a decompressed layer (2-byte little-endian values; an odd
// last byte is no sample), each converted to single precision and multiplied by `step`, into
// `band`. The samples lie inside the layer.
void read_band(const ChunkedBytes& layer, std::int64_t first, std::int64_t count, float step, float* band) {
    layer.for_each_span(static_cast<std::size_t>(2 * first), static_cast<std::size_t>(2 * count),
                        [&](const char* bytes, std::size_t length) {
                            for (std::size_t i = 0; i < length; i += 2)
                                *band++ = static_cast<float>(load_i16_le(bytes + i)) * step;
                        });
}

std::int64_t sample_count(const ChunkedBytes& layer) { return static_cast<std::int64_t>(layer.size() / 2); }

std::int64_t round_up_16(std::int64_t extent) { return (extent + 15) / 16 * 16; }

std::uint8_t to_pixel(float value) {
    const float clamped = std::min(std::max(value, 0.0f), 255.0f);
    return static_cast<std::uint8_t>(static_cast<int>(clamped));
}

ArrayOf<std::uint8_t> c_decode_lossy(py::bytes stream, int width, int height, int channels, py::dict options) {
    if (width < 0 || height < 0 || channels < 0)
        throw std::invalid_argument("width, height and channels must not be negative");
    require_below_index_limit(static_cast<std::int64_t>(bytes_size(stream)), "lossy stream is too large");
    if (bytes_size(stream) < 1) throw std::invalid_argument("truncated lossy stream header");
    const float quality = static_cast<float>(static_cast<unsigned char>(bytes_data(stream)[0]) >> 4);
    const float scale = lossy_scale(options);

    // Planes are rebuilt at the sizes the encoder saw: both sides rounded up to 16.
    const std::int64_t plane_cols = round_up_16(width);
    const std::int64_t plane_rows = round_up_16(height);
    if (channels >= 1) require_plane_below_index_limit(plane_rows, plane_cols, "plane is too large");
    const std::int64_t level2_rows = plane_rows / 4, level2_cols = plane_cols / 4;
    const std::int64_t level1_rows = plane_rows / 2, level1_cols = plane_cols / 2;
    const std::int64_t m2 = level2_rows * level2_cols;
    const std::int64_t m1 = level1_rows * level1_cols;

    // Samples each layer must hold. Products in 64 bits: channels < 2^31 and m2 < m1 < 2^29 (a
    // plane is below 2^31 samples), so 3 * channels * m1 < 3 * 2^60, and its byte count below
    // 2^63.
    std::array<std::int64_t, kLossyLayerCount> needed{0, 0, 0};
    if (channels >= 1) {
        const std::int64_t planes = channels;
        needed = {planes * m2, 3 * planes * m2, 3 * planes * m1};
    }

    const py::object lzma = py::module_::import("lzma");
    std::int64_t cursor = 1;
    std::array<ChunkedBytes, kLossyLayerCount> layers;
    for (std::size_t k = 0; k < kLossyLayerCount; ++k)
        layers[k] = decompress_layer(stream, cursor, 2 * static_cast<std::uint64_t>(needed[k]), lzma);
    for (std::size_t k = 0; k < kLossyLayerCount; ++k) {
        if (sample_count(layers[k]) < needed[k])
            throw std::invalid_argument("lossy layer " + std::to_string(k) + " holds too few samples");
    }

    ArrayOf<std::uint8_t> image(std::vector<py::ssize_t>{height, width, channels});
    const auto out = write_view<3>(image);
    // An image without pixels (a width, height or channel count of 0) has nothing to rebuild:
    // neither its channels nor the rows of its empty planes are walked.
    if (element_count(image) == 0) return image;

    const LossySteps steps = lossy_steps(quality, scale);
    const auto level2_size = static_cast<std::size_t>(m2);
    const auto level1_size = static_cast<std::size_t>(m1);
    std::vector<float> ll2(level2_size), b1_2(level2_size), b2_2(level2_size), b3_2(level2_size);
    std::vector<float> ll1(level1_size), b1_1(level1_size), b2_1(level1_size), b3_1(level1_size);
    std::vector<float> plane(static_cast<std::size_t>(plane_rows * plane_cols));
    for (std::int64_t ch = 0; ch < channels; ++ch) {
        // LL2 takes no step: a sample times 1 is the sample itself.
        read_band(layers[0], ch * m2, m2, 1.0f, ll2.data());
        read_band(layers[1], (3 * ch) * m2, m2, steps.level2, b1_2.data());
        read_band(layers[1], (3 * ch + 1) * m2, m2, steps.level2, b2_2.data());
        read_band(layers[1], (3 * ch + 2) * m2, m2, steps.level2, b3_2.data());
        haar_inverse_level(ll2.data(), b1_2.data(), b2_2.data(), b3_2.data(), ll1.data(), level2_rows, level2_cols);
        read_band(layers[2], (3 * ch) * m1, m1, steps.level1, b1_1.data());
        read_band(layers[2], (3 * ch + 1) * m1, m1, steps.level1, b2_1.data());
        read_band(layers[2], (3 * ch + 2) * m1, m1, steps.level1, b3_1.data());
        haar_inverse_level(ll1.data(), b1_1.data(), b2_1.data(), b3_1.data(), plane.data(), level1_rows, level1_cols);
        for (std::int64_t y = 0; y < height; ++y) {
            for (std::int64_t x = 0; x < width; ++x) out.store(to_pixel(plane[y * plane_cols + x]), y, x, ch);
        }
    }
    return image;
}

}  // namespace

void register_c_decode_lossy(py::module_& m) { m.def("c_decode_lossy", &c_decode_lossy); }

}  // namespace tesk::v1::module
