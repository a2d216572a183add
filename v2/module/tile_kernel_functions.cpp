// classify, encode_predictive, decode_predictive, encode_palette and decode_palette: the tile
// coders and the classifier one call at a time. The view functions read the caller's buffer in
// place; the decoders work on a copy of the payload. The interpreter lock is released only
// around the core call.
#include <cstdint>
#include <string>
#include <vector>

#include "codec/content_classifier.hpp"
#include "codec/image_view.hpp"
#include "codec/palette_coder.hpp"
#include "codec/predictive_coder.hpp"
#include "dense_pixel_buffer.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace tesk::v2::module {
namespace {

using Bytes = std::vector<std::uint8_t>;

py::bytes to_bytes(const Bytes& data) {
    return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
}

// Runs `core` on a dense view over the caller's buffer. A view the core would refuse is passed
// through so that the core reports it; any other view must lie inside the buffer.
template <class Core>
auto with_pixel_view(const py::buffer& pixels, std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                     std::uint8_t bytes_per_sample, Core core) {
    const py::buffer_info buffer = pixels.request();
    ImageView view{static_cast<const std::uint8_t*>(buffer.ptr), width, height, channels, bytes_per_sample, 0};
    view.row_stride = view.row_bytes();
    view.validate();
    std::uint64_t needed = 0;
    const bool needed_fits = !__builtin_mul_overflow(view.row_stride, std::uint64_t{height}, &needed);
    require_dense_pixels(buffer, needed_fits, needed);
    py::gil_scoped_release unlocked;
    return core(view);
}

int classify(const py::buffer& pixels, std::uint32_t width, std::uint32_t height, std::uint8_t channels,
             std::uint8_t bytes_per_sample) {
    return with_pixel_view(pixels, width, height, channels, bytes_per_sample,
                           [](const ImageView& view) { return classify_view(view); });
}

py::bytes encode_predictive(const py::buffer& pixels, std::uint32_t width, std::uint32_t height,
                            std::uint8_t channels, std::uint8_t bytes_per_sample) {
    return to_bytes(with_pixel_view(pixels, width, height, channels, bytes_per_sample,
                                    [](const ImageView& view) { return predictive_encode(view); }));
}

py::bytes encode_palette(const py::buffer& pixels, std::uint32_t width, std::uint32_t height,
                         std::uint8_t channels, std::uint8_t bytes_per_sample) {
    return to_bytes(with_pixel_view(pixels, width, height, channels, bytes_per_sample,
                                    [](const ImageView& view) { return palette_encode(view); }));
}

using PayloadDecoder = Bytes (*)(const std::uint8_t*, std::uint64_t, std::uint32_t, std::uint32_t, std::uint8_t,
                                 std::uint8_t);

py::bytes decode_payload(PayloadDecoder decoder, const py::bytes& payload, std::uint32_t width,
                         std::uint32_t height, std::uint8_t channels, std::uint8_t bytes_per_sample) {
    const std::string copy = payload;
    Bytes output;
    {
        py::gil_scoped_release unlocked;
        output = decoder(reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size(), width, height, channels,
                         bytes_per_sample);
    }
    return to_bytes(output);
}

py::bytes decode_predictive(const py::bytes& payload, std::uint32_t width, std::uint32_t height,
                            std::uint8_t channels, std::uint8_t bytes_per_sample) {
    return decode_payload(&predictive_decode, payload, width, height, channels, bytes_per_sample);
}

py::bytes decode_palette(const py::bytes& payload, std::uint32_t width, std::uint32_t height,
                         std::uint8_t channels, std::uint8_t bytes_per_sample) {
    return decode_payload(&palette_decode, payload, width, height, channels, bytes_per_sample);
}

}  // namespace

void register_classify(py::module_& m) { m.def("classify", &classify); }

void register_encode_predictive(py::module_& m) { m.def("encode_predictive", &encode_predictive); }

void register_decode_predictive(py::module_& m) { m.def("decode_predictive", &decode_predictive); }

void register_encode_palette(py::module_& m) { m.def("encode_palette", &encode_palette); }

void register_decode_palette(py::module_& m) { m.def("decode_palette", &decode_palette); }

}  // namespace tesk::v2::module
