#pragma once
// Layout tests on buffer views requested from Python objects.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tesk::v2::module {

// Row-major without gaps: walking the dimensions from the last to the first with an expected
// stride that starts at the item size, every dimension of extent above 1 has exactly that
// stride, which is then multiplied by the extent (extents 0 and 1 are never tested). The
// arithmetic is exact. A view without dimensions passes.
bool is_row_major_contiguous(const pybind11::buffer_info& view);

// Item size times item count (1 for a view without dimensions), or nothing when it does not
// fit in 64 bits.
std::optional<std::uint64_t> buffer_byte_length(const pybind11::buffer_info& view);

// width * height * channels * bytes_per_sample, or nothing when it does not fit in 64 bits.
std::optional<std::uint64_t> image_byte_length(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                                               std::uint8_t bytes_per_sample);

// The container argument of the TSK2 functions: a one-dimensional view of one-byte items with
// stride 1, whatever its extent (item format not examined), else ValueError
// "TSK2 data must be a contiguous byte buffer". Returns a copy of its bytes; the caller keeps
// the view until it returns.
std::string copy_tsk2_data(const pybind11::buffer_info& view);

// The same check alone: the view's byte count.
std::size_t tsk2_data_length(const pybind11::buffer_info& view);

}  // namespace tesk::v2::module
