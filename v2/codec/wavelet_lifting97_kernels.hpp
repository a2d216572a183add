#pragma once
// The 9/7 lifting loops behind lift97_forward / lift97_inverse (wavelet_lifting.hpp) and
// lift97_columns_forward / lift97_columns_inverse (wavelet_column_lifting.hpp), on raw
// storage, in a portable build and an AVX2 build (reached only when
// detect_cpu_features().avx2) that give the same values; the functions below choose.
//
// A line of n values needs low and high scratch of (n + 1) / 2 and n / 2 values; a column
// region (rows of `stride` values, lifted in strips of column_strip_width columns) needs
// min(width, column_strip_width) x (height / 2) values of scratch.

#include <cstddef>

namespace tesk::v2 {

// Columns are independent, so a block is lifted in strips of at most this many columns (the
// 5/3 column lifting too): the scratch stays small whatever the plane's width, and a strip's
// rows stay in cache through all the steps.
inline constexpr std::size_t column_strip_width = 64;

void lift97_line_forward(double* line, std::size_t n, double* low, double* high);
void lift97_line_inverse(double* line, std::size_t n, double* low, double* high);
void lift97_columns_forward_kernel(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                                   double* scratch);
void lift97_columns_inverse_kernel(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                                   double* scratch);

// The two builds, each in its own namespace (the loops in wavelet_lifting97_loops.inc).
namespace lift97_portable {
#include "codec/wavelet_lifting97_entry_points.inc"
}
namespace lift97_avx2 {
#include "codec/wavelet_lifting97_entry_points.inc"
}

}  // namespace tesk::v2
