/*
 * Refuses a pixel buffer that is not dense row-major or that holds fewer bytes than the image
 * needs; a longer buffer passes the check.
 */
#include "dense_pixel_buffer.hpp"

#include <optional>
#include <stdexcept>

#include "buffer_layout.hpp"

namespace tesk::v2::module {

void require_dense_pixels(const pybind11::buffer_info& buffer, bool needed_fits, std::uint64_t needed_bytes) {
    if (buffer.ndim < 1 || !is_row_major_contiguous(buffer))
        throw std::invalid_argument("pixels must be a contiguous buffer");
    const std::optional<std::uint64_t> length = buffer_byte_length(buffer);
    if (!needed_fits || !length || *length < needed_bytes)
        throw std::invalid_argument("pixel buffer length does not match image properties");
}

}  // namespace tesk::v2::module
