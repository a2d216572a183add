#pragma once
// The plane kernels work on row-major runs of floats. An array plane whose last two axes are
// laid out otherwise (a transposed or sliced array) is gathered through its strides first, so
// every plane is read exactly where the array holds it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unaligned_ptr.hpp"

namespace tesk::v1::module {

// The rows x cols plane whose element (0, 0) is at `origin`, with strides in bytes, as
// row-major floats: `origin` itself when the plane already is row-major, else `scratch`
// filled with its values.
inline UnalignedPtr<const float> row_major_plane(UnalignedPtr<const float> origin, std::int64_t rows,
                                                std::int64_t cols, std::int64_t row_stride, std::int64_t col_stride,
                                                std::vector<float>& scratch) {
    const auto item = static_cast<std::int64_t>(sizeof(float));
    const bool rows_packed = rows <= 1 || row_stride == cols * item;
    const bool cols_packed = cols <= 1 || col_stride == item;
    if (rows_packed && cols_packed) return origin;
    scratch.resize(static_cast<std::size_t>(rows * cols));
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c < cols; ++c)
            scratch[static_cast<std::size_t>(r * cols + c)] = origin.at_byte_offset(r * row_stride + c * col_stride).load();
    }
    return UnalignedPtr<const float>(scratch.data());
}

}  // namespace tesk::v1::module
