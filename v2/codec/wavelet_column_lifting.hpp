#pragma once
// Lifting of every column of a plane region at once, one row of the region at a time.
//
// The region is rows 0 .. height - 1, columns 0 .. width - 1 of a row-major plane with `stride`
// values per row. Column by column the result is exactly that of the line lifting of
// wavelet_lifting.hpp applied to the column as a line (each column left as [low | high] from
// top to bottom), but every step is a loop over a contiguous row, so it runs at the speed of
// the row passes instead of walking down columns.
//
// The block is lifted in place, in strips of at most 64 columns; only the high rows pass
// through the scratch. The scratch vector is working storage owned by the caller, grown when
// it is smaller to min(width, 64) x (height / 2) values, or x (height + height / 2) for the
// 5/3 on doubles, which lifts int64 copies of the values; its contents on entry do not matter.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/uninitialised_bytes.hpp"

namespace tesk::v2 {

// Working storage whose growth writes nothing: every value is stored before it is read.
template <class T>
using LiftingScratch = std::vector<T, DefaultInitAllocator<T>>;

// Reversible 5/3 on an integer plane (lift53_forward / lift53_inverse on each column).
void lift53_columns_forward(std::int64_t* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<std::int64_t>& scratch);
void lift53_columns_inverse(std::int64_t* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<std::int64_t>& scratch);

// Reversible 5/3 on a plane of doubles: each value truncated to int64 first (saturating, NaN
// as 0), the result stored back as double, as the double forms of the line lifting do.
void lift53_columns_forward(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<std::int64_t>& scratch);
void lift53_columns_inverse(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<std::int64_t>& scratch);

// Irreversible 9/7 (lift97_forward / lift97_inverse on each column).
void lift97_columns_forward(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<double>& scratch);
void lift97_columns_inverse(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<double>& scratch);

}  // namespace tesk::v2
