// AVX2 row kernels of the predictive coder. Compiled with -mavx2 and reached only when the
// processor reports AVX2 (see select_left_row_kernels).
#include <immintrin.h>

#include <algorithm>

#include "codec/predictive_rows.hpp"

namespace tesk::v2 {
namespace {

inline __m256i load32(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

}  // namespace

std::int64_t left_row_cost_avx2(const std::uint8_t* row, std::uint64_t length) {
    if (length == 0) return 0;
    // The first byte has no left neighbour inside the row: its difference is the byte itself.
    const unsigned first = row[0];
    std::int64_t cost = std::min(first, 256u - first);
    std::uint64_t i = 1;
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero;  // four 64-bit lanes
    for (; i + 32 <= length; i += 32) {
        const __m256i d = _mm256_sub_epi8(load32(row + i), load32(row + i - 1));
        // min(d, 256 - d) per byte; (256 - d) mod 256 is the byte negation, and d = 0 gives 0.
        const __m256i m = _mm256_min_epu8(d, _mm256_sub_epi8(zero, d));
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(m, zero));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    cost += static_cast<std::int64_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
    for (; i < length; ++i) {
        const unsigned d = static_cast<std::uint8_t>(row[i] - row[i - 1]);
        cost += std::min(d, 256u - d);
    }
    return cost;
}

void left_filter_avx2(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t length) {
    if (length == 0) return;
    destination[0] = source[0];
    std::uint64_t i = 1;
    for (; i + 32 <= length; i += 32) {
        const __m256i d = _mm256_sub_epi8(load32(source + i), load32(source + i - 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), d);
    }
    for (; i + 8 <= length; i += 8) {
        const __m128i cur = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + i));
        const __m128i left = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + i - 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + i), _mm_sub_epi8(cur, left));
    }
    for (; i < length; ++i) destination[i] = static_cast<std::uint8_t>(source[i] - source[i - 1]);
}

}  // namespace tesk::v2
