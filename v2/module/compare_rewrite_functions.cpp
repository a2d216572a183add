// compare_images and rewrite_metadata.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "buffer_layout.hpp"
#include "codec/compare_pipeline.hpp"
#include "codec/rewrite_metadata.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace tesk::v2::module {
namespace {

// Checks both buffers against the stated image shape and copies them so the core can read them
// with the lock released. It then returns a dict of the difference bytes and the error measures
// from compare_images_core.
py::dict compare_images(const py::buffer& first, const py::buffer& second, std::uint32_t width, std::uint32_t height,
                        std::uint8_t channels, std::uint8_t bit_depth) {
    const py::buffer_info first_view = first.request();
    const py::buffer_info second_view = second.request();

    // L = width * height * channels * B, exact; a product beyond 64 bits matches no buffer.
    const std::uint8_t bytes_per_sample = bit_depth == 8 ? 1 : 2;
    const std::optional<std::uint64_t> expected = image_byte_length(width, height, channels, bytes_per_sample);
    const bool length_fits = expected.has_value();
    // When length_fits is false, length is 0 here, but the check below throws before that value is
    // used.
    const std::uint64_t length = expected.value_or(0);
    const auto matches = [&](const py::buffer_info& view) {
        const std::optional<std::uint64_t> bytes = buffer_byte_length(view);
        return is_row_major_contiguous(view) && bytes && *bytes == length;
    };
    if (!length_fits || !matches(first_view) || !matches(second_view))
        throw py::value_error("comparison buffers do not match image properties");

    // Both views are contiguous from their start and hold exactly `length` bytes.
    const auto copy = [&](const py::buffer_info& view) {
        // A zero length gives an empty string without reading view.ptr, so an empty image never
        // dereferences the buffer.
        return length == 0 ? std::string() : std::string(static_cast<const char*>(view.ptr), length);
    };
    const std::string first_bytes = copy(first_view);
    const std::string second_bytes = copy(second_view);
    // Rows are packed with no padding: width 3, channels 4 and 2 bytes per sample give a stride of
    // 3 * 4 * 2 = 24 bytes.
    const std::uint64_t row_stride = std::uint64_t{width} * channels * bytes_per_sample;
    const ImageView first_image{reinterpret_cast<const std::uint8_t*>(first_bytes.data()), width, height, channels,
                                bytes_per_sample, row_stride};
    const ImageView second_image{reinterpret_cast<const std::uint8_t*>(second_bytes.data()), width, height, channels,
                                 bytes_per_sample, row_stride};
    ComparisonResult result;
    OperationStatus status;
    {
        // Both images are private copies, so Python code that runs while the lock is released
        // cannot change them.
        py::gil_scoped_release unlocked;
        status = compare_images_core(first_image, second_image, bit_depth, result);
    }
    if (status.code != 0) throw py::value_error(status.message);

    py::dict out;
    out["difference"] = py::bytes(reinterpret_cast<const char*>(result.difference.data()), result.difference.size());
    out["mse"] = result.mse;
    out["maximum_error"] = result.maximum_error;
    out["psnr"] = result.psnr;
    return out;
}

// Copies the container out of the caller's buffer with copy_tsk2_data and hands it, with the new
// metadata, to rewrite_metadata_core without the lock. It returns the rewritten container as
// bytes; a nonzero status becomes ValueError.
py::bytes rewrite_metadata(const py::buffer& data, const py::bytes& metadata) {
    const py::buffer_info view = data.request();  // held until the call returns
    const std::string container = copy_tsk2_data(view);
    // The metadata is copied into a std::string before the lock is released, because the py::bytes
    // object must not be touched without it.
    const std::string new_metadata(metadata);
    std::vector<std::uint8_t> out;
    OperationStatus status;
    {
        py::gil_scoped_release unlocked;
        status = rewrite_metadata_core(reinterpret_cast<const std::uint8_t*>(container.data()), container.size(),
                                       new_metadata, out);
    }
    if (status.code != 0) throw py::value_error(status.message);
    return py::bytes(reinterpret_cast<const char*>(out.data()), out.size());
}

}  // namespace

void register_compare_images(py::module_& m) {
    m.def("compare_images", &compare_images, py::arg("first"), py::arg("second"), py::arg("width"),
          py::arg("height"), py::arg("channels"), py::arg("bit_depth"));
}

void register_rewrite_metadata(py::module_& m) {
    m.def("rewrite_metadata", &rewrite_metadata, py::arg("data"), py::arg("metadata"));
}

}  // namespace tesk::v2::module
