#pragma once
// Reordering of a coefficient plane (width x height, row-major) into subband order and back.
//
// Subband order after L levels lists, block after block and each block row by row: LL (rows
// 0 .. (height >> L) - 1, columns 0 .. (width >> L) - 1), then for lev = L down to 1, with
// w = width >> lev and h = height >> lev, HL (rows 0..h-1, columns w..2w-1), LH (rows
// h..2h-1, columns 0..w-1) and HH (rows h..2h-1, columns w..2w-1). When width and height are
// multiples of 2^L this is a permutation of the plane. Otherwise the blocks cover fewer
// positions: to_subband_order leaves the rest of its output (at the end) zero, and
// from_subband_order leaves the uncovered plane positions zero and ignores the rest of its
// input.
//
// Both take a vector of exactly width x height values (else std::invalid_argument
// "invalid coefficient count") and return one of the same length.

#include <cstdint>
#include <vector>

namespace tesk::v2 {

std::vector<std::int64_t> to_subband_order(const std::vector<std::int64_t>& plane, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t levels);

std::vector<std::int64_t> from_subband_order(const std::vector<std::int64_t>& ordered, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t levels);

// from_subband_order into `plane` (resized to the same length; whatever it held is
// overwritten), so that one buffer serves plane after plane. `plane` must not be `ordered`.
void from_subband_order_into(const std::vector<std::int64_t>& ordered, std::uint32_t width, std::uint32_t height,
                             std::uint32_t levels, std::vector<std::int64_t>& plane);

}  // namespace tesk::v2
