#pragma once
// One level of the averaging 2-D Haar split of a single-precision plane, and its inverse.
// Bands are LL (block average), B1 (left minus right), B2 (top minus bottom) and B3
// (diagonal difference), each (rows / 2) x (cols / 2), row-major.

#include <cstdint>

#include "unaligned_ptr.hpp"

namespace tesk::v1 {

// Plane and bands may be caller memory at any address (see UnalignedPtr).

// Reads a row-major rows x cols plane; writes the four bands of its 2 x 2 blocks. An odd last
// row or column belongs to no block and is not read.
void haar_forward_level(UnalignedPtr<const float> plane, UnalignedPtr<float> ll, UnalignedPtr<float> b1,
                        UnalignedPtr<float> b2, UnalignedPtr<float> b3, std::int64_t rows, std::int64_t cols);

// Reads four row-major rows x cols bands; writes the (2 rows) x (2 cols) plane they describe.
void haar_inverse_level(UnalignedPtr<const float> ll, UnalignedPtr<const float> b1, UnalignedPtr<const float> b2,
                        UnalignedPtr<const float> b3, UnalignedPtr<float> plane, std::int64_t rows, std::int64_t cols);

}  // namespace tesk::v1
