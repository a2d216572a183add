#include "codec/subband_order.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace tesk::v2 {
namespace {

// n >> shift, also for shifts of 32 and more (which give 0).
std::size_t halved(std::uint32_t n, std::uint32_t shift) { return shift >= 32 ? 0 : std::size_t{n >> shift}; }

// Calls visit(plane index) for every position of the subband order, in order.
template <class Visit>
void for_each_subband_position(std::uint32_t width, std::uint32_t height, std::uint32_t levels, Visit&& visit) {
    const std::size_t stride = width;
    auto block = [&](std::size_t row0, std::size_t rows, std::size_t col0, std::size_t cols) {
        for (std::size_t r = row0; r < row0 + rows; ++r)
            for (std::size_t c = col0; c < col0 + cols; ++c) visit(r * stride + c);
    };
    block(0, halved(height, levels), 0, halved(width, levels));
    // Levels from 33 on have empty bands: start where the first band can be non-empty.
    for (std::uint32_t lev = levels < 32 ? levels : 32; lev >= 1; --lev) {
        const std::size_t w = halved(width, lev);
        const std::size_t h = halved(height, lev);
        block(0, h, w, w);  // HL
        block(h, h, 0, w);  // LH
        block(h, h, w, w);  // HH
    }
}

void check_count(const std::vector<std::int64_t>& values, std::uint32_t width, std::uint32_t height) {
    if (values.size() != std::uint64_t{width} * height) throw std::invalid_argument("invalid coefficient count");
}

}  // namespace

std::vector<std::int64_t> to_subband_order(const std::vector<std::int64_t>& plane, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t levels) {
    check_count(plane, width, height);
    std::vector<std::int64_t> ordered(plane.size());
    std::size_t next = 0;
    for_each_subband_position(width, height, levels, [&](std::size_t i) { ordered[next++] = plane[i]; });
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
    if (!covers_all) std::fill(plane.begin(), plane.end(), 0);
    std::int64_t* const out = plane.data();
    const std::int64_t* in = ordered.data();
    for_each_subband_position(width, height, levels, [&](std::size_t i) { out[i] = *in++; });
}

}  // namespace tesk::v2
