#pragma once
// One level of the averaging 2-D Haar split of a single-precision plane, and its inverse.
// Bands are LL (block average), B1 (left minus right), B2 (top minus bottom) and B3
// (diagonal difference), each (rows / 2) x (cols / 2), row-major.

#include <cstdint>

namespace tesk::v1 {

// Reads a row-major rows x cols plane; writes the four bands of its 2 x 2 blocks. An odd last
// row or column belongs to no block and is not read.
void haar_forward_level(const float* plane, float* ll, float* b1, float* b2, float* b3, std::int64_t rows,
                        std::int64_t cols);

// Reads four row-major rows x cols bands; writes the (2 rows) x (2 cols) plane they describe.
void haar_inverse_level(const float* ll, const float* b1, const float* b2, const float* b3, float* plane,
                        std::int64_t rows, std::int64_t cols);

}  // namespace tesk::v1
