#pragma once
// Checks on a caller's buffer that a core function will read in place as dense pixels.

#include <pybind11/pybind11.h>

#include <cstdint>

namespace tesk::v2::module {

// Throws std::invalid_argument "pixels must be a contiguous buffer" unless the buffer has at
// least one dimension and is laid out row-major without gaps (a dimension of extent 0 or 1
// may have any stride), and "pixel buffer length does not match image properties" unless it
// holds at least `needed_bytes` bytes. `needed_fits` false means the needed length does not
// fit 64 bits, which no buffer holds.
void require_dense_pixels(const pybind11::buffer_info& buffer, bool needed_fits, std::uint64_t needed_bytes);

}  // namespace tesk::v2::module
