/*
 * Moves coefficients between a row-major plane and the packed subband order. Both directions walk
 * the same block rows from for_each_subband_row, so the forward pass gathers positions in exactly
 * the sequence the inverse scatters them back. from_subband_order wraps the buffer-reusing
 * variant.
 */
#include "codec/subband_order.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace tesk::v2 {
namespace {

void check_count(const std::vector<std::int64_t>& values, std::uint32_t width, std::uint32_t height) {
    // Widening to 64 bits before multiplying keeps the product from wrapping: 65536 x 65536 would
    // be 0 in 32 bits.
    if (values.size() != std::uint64_t{width} * height) throw std::invalid_argument("invalid coefficient count");
}

}  // namespace

std::vector<std::int64_t> to_subband_order(const std::vector<std::int64_t>& plane, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t levels) {
    check_count(plane, width, height);
    // Zero-initialised, so trailing slots that no block reaches stay zero.
    std::vector<std::int64_t> ordered(plane.size());
    std::int64_t* out = ordered.data();
    for_each_subband_row(width, height, levels, [&](std::size_t first, std::size_t length) {
        std::copy_n(plane.data() + first, length, out);
        out += length;
    });
    return ordered;
}

std::vector<std::int64_t> from_subband_order(const std::vector<std::int64_t>& ordered, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t levels) {
    std::vector<std::int64_t> plane;
    from_subband_order_into(ordered, width, height, levels, plane);
    return plane;
}

void from_subband_order_into(const std::vector<std::int64_t>& ordered, std::uint32_t width, std::uint32_t height,
                             std::uint32_t levels, std::vector<std::int64_t>& plane) {
    check_count(ordered, width, height);
    plane.resize(ordered.size());
    // With both sides multiples of 2^levels the blocks cover every position; otherwise the
    // uncovered ones must be zero.
    const bool covers_all = levels < 32 && width % (std::uint32_t{1} << levels) == 0 &&
                            height % (std::uint32_t{1} << levels) == 0;
    // Example: width 5 with levels 1 leaves column 4 uncovered, so old contents kept by resize
    // must be cleared. When the blocks cover everything, every position is overwritten and the
    // fill is skipped.
    if (!covers_all) std::fill(plane.begin(), plane.end(), 0);
    std::int64_t* const out = plane.data();
    const std::int64_t* in = ordered.data();
    for_each_subband_row(width, height, levels, [&](std::size_t first, std::size_t length) {
        std::copy_n(in, length, out + first);
        in += length;
    });
}

}  // namespace tesk::v2
