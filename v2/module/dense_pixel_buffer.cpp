#include "dense_pixel_buffer.hpp"

#include <stdexcept>

namespace tesk::v2::module {

void require_dense_pixels(const pybind11::buffer_info& buffer, bool needed_fits, std::uint64_t needed_bytes) {
    if (buffer.ndim < 1) throw std::invalid_argument("pixels must be a contiguous buffer");
    // Unsigned, so that a negative stride never matches.
    std::uint64_t expected_stride = static_cast<std::uint64_t>(buffer.itemsize);
    for (pybind11::ssize_t d = buffer.ndim - 1; d >= 0; --d) {
        const pybind11::ssize_t extent = buffer.shape[d];
        if (extent > 1 && static_cast<std::uint64_t>(buffer.strides[d]) != expected_stride)
            throw std::invalid_argument("pixels must be a contiguous buffer");
        expected_stride *= static_cast<std::uint64_t>(extent);
    }
    const auto length = static_cast<std::uint64_t>(buffer.size) * static_cast<std::uint64_t>(buffer.itemsize);
    if (!needed_fits || length < needed_bytes)
        throw std::invalid_argument("pixel buffer length does not match image properties");
}

}  // namespace tesk::v2::module
