// encode_image and decode_image.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "buffer_layout.hpp"
#include "bytes_output_storage.hpp"
#include "codec/decode_pipeline.hpp"
#include "codec/encode_pipeline.hpp"
#include "large_copies.hpp"
#include "registrations.hpp"
#include "token_callbacks.hpp"

namespace py = pybind11;

namespace tesk::v2::module {
namespace {

// Passed to decode_image_core as max_output_bytes on every decode_image call.
constexpr std::uint64_t kDecodeOutputLimit = 1073741824;  // 1 GiB

// Maps the preset name, compared case-sensitively, to its identifier; any other text, such as
// "fast", raises ValueError.
std::uint8_t preset_identifier(const std::string& preset) {
    if (preset == "Fast") return kPresetFast;
    if (preset == "Extreme") return kPresetExtreme;
    if (preset == "Balanced") return kPresetBalanced;
    throw py::value_error("unknown preset");
}

// Same mapping for the codec name; an unknown name raises ValueError before encode_image_core is
// reached.
std::uint8_t codec_option(const std::string& codec) {
    if (codec == "raw") return kCodecOptionRaw;
    if (codec == "predictive") return kCodecOptionPredictive;
    if (codec == "palette") return kCodecOptionPalette;
    if (codec == "wavelet") return kCodecOptionWavelet;
    if (codec == "auto") return kCodecOptionAuto;
    throw py::value_error("unknown codec");
}

py::dict stats_dict(const CodecStats& stats) {
    py::dict d;
    d["raw"] = stats.raw;
    d["predictive"] = stats.predictive;
    d["palette"] = stats.palette;
    d["wavelet"] = stats.wavelet;
    d["effective_threads"] = stats.effective_threads;
    return d;
}

// Checks the pixel buffer against the image shape and keeps its bytes fixed with StableBytes. It
// encodes without the interpreter lock into a BytesOutputStorage and returns the container bytes
// together with the codec statistics.
std::tuple<py::bytes, py::dict> encode_image(const py::buffer& pixels, std::uint32_t width, std::uint32_t height,
                                             std::uint8_t channels, std::uint8_t bit_depth, std::uint8_t quality,
                                             bool lossless, const std::string& preset, const std::string& codec,
                                             std::uint16_t tile_size, std::uint32_t threads, const py::bytes& metadata,
                                             bool synchronous, const py::object& token) {
    const py::buffer_info view = pixels.request();
    if (view.ndim < 1 || !is_row_major_contiguous(view))
        throw py::value_error("pixels must be a contiguous buffer");
    const std::uint8_t bytes_per_sample = bit_depth == 8 ? 1 : 2;
    const std::optional<std::uint64_t> expected = image_byte_length(width, height, channels, bytes_per_sample);
    const std::optional<std::uint64_t> length = buffer_byte_length(view);
    // Unlike require_dense_pixels, this check needs an exact match: 4 x 2 pixels, 3 channels and
    // 16-bit samples give 48 bytes, so a 49-byte buffer is refused.
    if (!expected || !length || *expected != *length)
        throw py::value_error("pixel buffer length does not match image properties");
    // A bytes object is read in place; any other buffer is copied first, so the encode never sees
    // the caller change it mid-call.
    StableBytes pixel_bytes(pixels, view.ptr, *length, threads, !synchronous);

    EncodeOptions options;
    options.bit_depth = bit_depth;
    options.quality = quality;
    options.lossless = lossless;
    options.tile_size = tile_size;
    options.threads = threads;
    // synchronous true switches threading off both for the codec and for the large copies made
    // around it.
    options.threaded = !synchronous;
    options.metadata = std::string(metadata);

    // link stays in scope until the function returns, which covers the whole encode.
    const TokenCallbacks link = token_callbacks(token);
    options.callbacks = link.record();
    options.preset = preset_identifier(preset);
    options.codec = codec_option(codec);
    // The encode may write the container straight into this storage's bytes object; when it does
    // not, container holds the output instead.
    BytesOutputStorage storage;
    options.storage = &storage;

    const ImageView image{pixel_bytes.data(), width, height, channels,
                          bytes_per_sample, std::uint64_t{width} * channels * bytes_per_sample};
    std::vector<std::uint8_t> container;
    CodecStats stats;
    OperationStatus status;
    {
        py::gil_scoped_release unlocked;
        status = encode_image_core(image, options, container, &stats);
    }
    if (status.code != 0) throw py::value_error(status.message);
    pixel_bytes.release();  // not needed any more: do not hold it while the result is made
    py::dict stats_out = stats_dict(stats);
    return {storage.take_or_copy(container.data(), container.size(), threads, !synchronous), std::move(stats_out)};
}

// The region argument: four unsigned 32-bit values from any iterable.
void read_region(const py::object& roi, DecodeOptions& options) {
    const py::tuple items(roi);  // a tuple as is, else via tuple()
    // A length other than four, for example (0, 0, 64), raises ValueError before has_roi is set.
    if (items.size() != 4) throw py::value_error("ROI must contain four values");
    options.has_roi = true;
    // Each value must fit an unsigned 32-bit integer, so a negative coordinate fails its cast.
    options.roi_x = py::cast<std::uint32_t>(items[0]);
    options.roi_y = py::cast<std::uint32_t>(items[1]);
    options.roi_width = py::cast<std::uint32_t>(items[2]);
    options.roi_height = py::cast<std::uint32_t>(items[3]);
}

// Takes the container from any buffer through tsk2_data_length and decodes it without the lock,
// with the output cap, an optional region and the token callbacks. It returns the pixels, shape,
// metadata and statistics in a dict.
py::dict decode_image(const py::buffer& data, const py::object& roi, std::uint8_t target_layer, std::uint32_t threads,
                      bool synchronous, const py::object& token) {
    const py::buffer_info view = data.request();  // held until the call returns
    const std::size_t length = tsk2_data_length(view);
    StableBytes container(data, view.ptr, length, threads, !synchronous);

    DecodeOptions options;
    options.target_layer = target_layer;
    options.threads = threads;
    options.threaded = !synchronous;
    options.max_output_bytes = kDecodeOutputLimit;

    const TokenCallbacks link = token_callbacks(token);
    options.callbacks = link.record();
    // The region is read while the lock is still held, because reading it converts Python values.
    if (!roi.is_none()) read_region(roi, options);
    BytesOutputStorage storage;
    options.storage = &storage;

    DecodedImage image;
    OperationStatus status;
    {
        py::gil_scoped_release unlocked;
        // container.data() is either the caller's bytes or the private copy; length is the same in
        // both cases.
        status = decode_image_core(container.data(), length, options, image);
    }
    if (status.code != 0) throw py::value_error(status.message);
    container.release();  // not needed any more: do not hold it while the result is made

    py::dict out;
    // The decode's own pixel buffer is copied only when the storage's bytes object was never made.
    out["pixels"] = storage.take_or_copy(image.pixels.data(), image.pixels.size(), threads, !synchronous);
    out["width"] = image.width;
    out["height"] = image.height;
    out["channels"] = image.channels;
    out["bit_depth"] = image.bit_depth;
    out["metadata"] = py::bytes(image.metadata);
    out["stats"] = stats_dict(image.stats);
    return out;
}

}  // namespace

void register_encode_image(py::module_& m) {
    m.def("encode_image", &encode_image, py::arg("pixels"), py::arg("width"), py::arg("height"), py::arg("channels"),
          py::arg("bit_depth"), py::arg("quality"), py::arg("lossless"), py::arg("preset"), py::arg("codec"),
          py::arg("tile_size"), py::arg("threads") = 0, py::arg("metadata") = py::bytes(),
          py::arg("synchronous") = false, py::arg("token") = py::none());
}

void register_decode_image(py::module_& m) {
    // target_layer defaults to 2, threads to 0 and synchronous to false, so calls run threaded
    // unless the caller asks otherwise.
    m.def("decode_image", &decode_image, py::arg("data"), py::arg("roi") = py::none(), py::arg("target_layer") = 2,
          py::arg("threads") = 0, py::arg("synchronous") = false, py::arg("token") = py::none());
}

}  // namespace tesk::v2::module
