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

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesk::v2 {

namespace detail {
// n >> shift, also for shifts of 32 and more (which give 0).
inline std::size_t halved(std::uint32_t n, std::uint32_t shift) { return shift >= 32 ? 0 : std::size_t{n >> shift}; }
}  // namespace detail

// Calls visit(first, length) for every row of every block of the subband order, in order; a
// row is the plane positions first .. first + length - 1.
template <class Visit>
void for_each_subband_row(std::uint32_t width, std::uint32_t height, std::uint32_t levels, Visit&& visit) {
    const std::size_t stride = width;
    auto block = [&](std::size_t row0, std::size_t rows, std::size_t col0, std::size_t cols) {
        if (cols == 0) return;
        for (std::size_t r = row0; r < row0 + rows; ++r) visit(r * stride + col0, cols);
    };
    block(0, detail::halved(height, levels), 0, detail::halved(width, levels));
    // Levels from 33 on have empty bands: start where the first band can be non-empty.
    for (std::uint32_t lev = levels < 32 ? levels : 32; lev >= 1; --lev) {
        const std::size_t w = detail::halved(width, lev);
        const std::size_t h = detail::halved(height, lev);
        block(0, h, w, w);  // HL
        block(h, h, 0, w);  // LH
        block(h, h, w, w);  // HH
    }
}

std::vector<std::int64_t> to_subband_order(const std::vector<std::int64_t>& plane, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t levels);

std::vector<std::int64_t> from_subband_order(const std::vector<std::int64_t>& ordered, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t levels);

// from_subband_order into `plane` (resized to the same length; whatever it held is
// overwritten), so that one buffer serves plane after plane. `plane` must not be `ordered`.
void from_subband_order_into(const std::vector<std::int64_t>& ordered, std::uint32_t width, std::uint32_t height,
                             std::uint32_t levels, std::vector<std::int64_t>& plane);

}  // namespace tesk::v2
