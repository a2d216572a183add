// c_encode_lossy: two Haar levels per channel plane, dead-zone quantisation, three layers
// over all channels, each compressed with the interpreter's lzma module.
#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "array_access.hpp"
#include "haar_levels.hpp"
#include "lossy_steps.hpp"
#include "lossy_stream.hpp"
#include "plane_rows.hpp"
#include "python_bytes.hpp"
#include "registrations.hpp"

namespace tesk::v1::module {
namespace {

using Layer = std::vector<std::int16_t>;

// Samples go in row-major band order. The order of calls below fixes the layer layout that the
// decoder reads back.
void append_quantized(Layer& layer, const std::vector<float>& band, float step, float dead_zone) {
    for (const float x : band) layer.push_back(quantize_deadzone(x, step, dead_zone));
}

// The samples as 2-byte little-endian values, compressed by lzma.compress(data, preset=P).
py::bytes compress_layer(const py::object& lzma, int preset, const Layer& samples) {
    // Two bytes per sample, filled in place and then handed to lzma.compress.
    py::bytes raw = new_bytes(2 * samples.size());
    char* out = bytes_data(raw);
    for (std::size_t i = 0; i < samples.size(); ++i) store_i16_le(out + 2 * i, samples[i]);
    return require_bytes(lzma.attr("compress")(raw, py::arg("preset") = preset),
                         "compressed lossy layer is not bytes");
}

// Planes are indexed channel, row, column. With channels below 1 no plane is read, and three empty
// layers are compressed.
py::bytes c_encode_lossy(ArrayOf<float> planes, int channels, int quality, std::string preset, py::dict options) {
    const auto source = read_view<3>(planes);
    const std::int64_t rows = source.extent[1];
    const std::int64_t cols = source.extent[2];
    const float scale = lossy_scale(options);

    std::array<Layer, kLossyLayerCount> layers;
    if (channels >= 1) {
        // A channel count below the number of planes is accepted; the extra planes are not read.
        if (channels > source.extent[0]) throw std::invalid_argument("channel count exceeds the number of planes");
        require_plane_below_index_limit(rows, cols, "plane is too large");
        const LossySteps steps = lossy_steps(static_cast<float>(quality), scale);
        // Odd rows and columns are dropped at each level. For example, 35 x 50 gives 17 x 25
        // level-1 bands (425 samples) and 8 x 12 level-2 bands (96).
        const std::int64_t half_rows = rows / 2, half_cols = cols / 2;
        const auto level1_size = static_cast<std::size_t>(half_rows * half_cols);
        const auto level2_size = static_cast<std::size_t>((half_rows / 2) * (half_cols / 2));
        const auto count = static_cast<std::size_t>(channels);
        // Reserving the final sizes means no push_back reallocates. Layer 0 gets one band per
        // channel, the other layers three.
        layers[0].reserve(count * level2_size);
        layers[1].reserve(3 * count * level2_size);
        layers[2].reserve(3 * count * level1_size);

        std::vector<float> ll1(level1_size), b1_1(level1_size), b2_1(level1_size), b3_1(level1_size);
        std::vector<float> ll2(level2_size), b1_2(level2_size), b2_2(level2_size), b3_2(level2_size);
        std::vector<float> scratch;
        // Planes of fewer than 2 rows or columns have empty bands: no channel adds a sample, so
        // the channels are not walked.
        for (int ch = 0; level1_size > 0 && ch < channels; ++ch) {
            // Scratch is reused, so the plane may point into it and is only valid until the next
            // channel's call.
            const UnalignedPtr<const float> plane =
                row_major_plane(source.at(ch, 0, 0), rows, cols, source.stride[1], source.stride[2], scratch);
            haar_forward_level(plane, ll1.data(), b1_1.data(), b2_1.data(), b3_1.data(), rows, cols);
            // The second level splits LL1 at half size, and again drops an odd row or column of
            // it.
            haar_forward_level(ll1.data(), ll2.data(), b1_2.data(), b2_2.data(), b3_2.data(), half_rows, half_cols);
            // With step 1 and dead zone 0, each LL2 value is just rounded, since 0 > |x| never
            // holds.
            append_quantized(layers[0], ll2, 1.0f, 0.0f);
            append_quantized(layers[1], b1_2, steps.level2, steps.dead_zone);
            append_quantized(layers[1], b2_2, steps.level2, steps.dead_zone);
            append_quantized(layers[1], b3_2, steps.level2, steps.dead_zone);
            append_quantized(layers[2], b1_1, steps.level1, steps.dead_zone);
            append_quantized(layers[2], b2_1, steps.level1, steps.dead_zone);
            append_quantized(layers[2], b3_1, steps.level1, steps.dead_zone);
        }
    }

    const py::object lzma = py::module_::import("lzma");
    // Any preset string other than "Extreme" selects lzma preset 2.
    const int lzma_preset = preset == "Extreme" ? 9 : 2;
    std::array<py::bytes, kLossyLayerCount> compressed;
    for (std::size_t k = 0; k < kLossyLayerCount; ++k) compressed[k] = compress_layer(lzma, lzma_preset, layers[k]);

    // One header byte, plus a 4-byte length and the data for each layer; sizes 60, 200 and 900
    // give 1173.
    std::size_t total = 1;
    for (const py::bytes& layer : compressed) {
        // The length field is 32 bits, so each compressed layer must fit in it.
        if (bytes_size(layer) > 0xFFFFFFFFu) throw std::overflow_error("compressed layer is too large");
        total += kLossyLengthBytes + bytes_size(layer);
    }
    py::bytes stream = new_bytes(total);
    char* out = bytes_data(stream);
    *out++ = static_cast<char>(((static_cast<std::uint32_t>(quality) << 4) | kLossyHeaderLowBits) & 0xFF);
    for (const py::bytes& layer : compressed) {
        const std::size_t length = bytes_size(layer);
        // Each layer's length precedes its bytes, so the decoder can step from layer to layer.
        store_u32_le(out, static_cast<std::uint32_t>(length));
        out += kLossyLengthBytes;
        std::copy_n(bytes_data(layer), length, out);
        out += length;
    }
    return stream;
}

}  // namespace

void register_c_encode_lossy(py::module_& m) { m.def("c_encode_lossy", &c_encode_lossy); }

}  // namespace tesk::v1::module
