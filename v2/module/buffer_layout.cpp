/*
 * Checks pybind11 buffer views and image sizes before data is copied or storage is sized. Every
 * product is formed with overflow-checked multiplication, so a size that does not fit in 64 bits
 * is reported rather than wrapped.
 */
#include "buffer_layout.hpp"

namespace py = pybind11;

namespace tesk::v2::module {

bool is_row_major_contiguous(const py::buffer_info& view) {
    // `beyond` marks an expected stride past 64 bits, which no real stride can equal; a
    // later extent of 0 brings the exact value back to 0.
    std::uint64_t expected = static_cast<std::uint64_t>(view.itemsize);
    bool beyond = false;
    for (py::ssize_t d = view.ndim - 1; d >= 0; --d) {
        const py::ssize_t extent = view.shape[d];
        const py::ssize_t stride = view.strides[d];
        // Example: shape (2, 3) with item size 1. At d = 1 the stride must be 1 and expected
        // becomes 3. At d = 0 the stride must be 3.
        if (extent > 1 && (beyond || stride < 0 || static_cast<std::uint64_t>(stride) != expected)) return false;
        if (extent == 0) {
            expected = 0;
            beyond = false;
        } else if (!beyond && __builtin_mul_overflow(expected, static_cast<std::uint64_t>(extent), &expected)) {
            beyond = true;
        }
    }
    return true;
}

std::optional<std::uint64_t> buffer_byte_length(const py::buffer_info& view) {
    // A zero extent gives length 0 even when the other extents would overflow, so it is looked for
    // before any multiplication.
    for (py::ssize_t extent : view.shape)
        if (extent == 0) return 0;
    std::uint64_t length = static_cast<std::uint64_t>(view.itemsize);
    for (py::ssize_t extent : view.shape)
        if (__builtin_mul_overflow(length, static_cast<std::uint64_t>(extent), &length)) return std::nullopt;
    return length;
}

std::size_t tsk2_data_length(const py::buffer_info& view) {
    if (view.ndim != 1 || view.itemsize != 1 || view.strides[0] != 1)
        throw py::value_error("TSK2 data must be a contiguous byte buffer");
    return static_cast<std::size_t>(view.shape[0]);
}

std::string copy_tsk2_data(const py::buffer_info& view) {
    const std::size_t length = tsk2_data_length(view);
    // An empty view returns without reading view.ptr.
    if (length == 0) return std::string();
    return std::string(static_cast<const char*>(view.ptr), length);
}


std::optional<std::uint64_t> image_byte_length(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                                               std::uint8_t bytes_per_sample) {
    std::uint64_t length = 0;
    // Widening to 64 bits makes width times height exact, so only the later products can overflow.
    if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height}, &length) ||
        __builtin_mul_overflow(length, std::uint64_t{channels}, &length) ||
        __builtin_mul_overflow(length, std::uint64_t{bytes_per_sample}, &length))
        return std::nullopt;
    return length;
}

}  // namespace tesk::v2::module
