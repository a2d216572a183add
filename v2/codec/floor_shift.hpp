#pragma once
// floor(v / 2^k) of a 64-bit word read as a signed value, from unsigned operations only.

#include <cstdint>

namespace tesk::v2 {

// Biasing by 2^63 maps the signed range onto 0 .. 2^64 - 1 in order, where a logical shift
// floors, and the shifted bias is taken off again: the same as an arithmetic shift, but loops
// vectorise with it, where a 64-bit arithmetic shift has no vector instruction before AVX-512.
template <unsigned k>
inline std::uint64_t floor_shift(std::uint64_t v) {
    constexpr std::uint64_t bias = std::uint64_t{1} << 63;
    return ((v ^ bias) >> k) - (bias >> k);
}

}  // namespace tesk::v2
