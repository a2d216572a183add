// AVX2 row kernels of the predictive coder. Compiled with -mavx2 and reached only when the
// processor reports AVX2 (see select_byte_row_kernels). Only intrinsics and helpers with
// internal linkage are used here: an inline function with external linkage (a standard
// template such as std::min among them) compiled here could be the copy the linker keeps for
// portable callers too.
#include <immintrin.h>

#include "codec/predictive_rows.hpp"

namespace tesk::v2 {
namespace {

inline __m256i load32(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Sixteen bytes widened to sixteen 16-bit lanes.
inline __m256i load16_wide(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Paeth predictions of sixteen 16-bit lanes, with paeth_prediction's comparisons and tie order.
inline __m256i paeth16(__m256i a, __m256i b, __m256i c) {
    const __m256i ac = _mm256_sub_epi16(a, c);
    const __m256i bc = _mm256_sub_epi16(b, c);
    const __m256i pa = _mm256_abs_epi16(bc);
    const __m256i pb = _mm256_abs_epi16(ac);
    const __m256i pc = _mm256_abs_epi16(_mm256_add_epi16(ac, bc));
    const __m256i b_or_c = _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc));
    const __m256i not_a = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
    return _mm256_blendv_epi8(a, b_or_c, not_a);
}

// min(r, 256 - r) of the residuals (s - p) mod 256, in 16-bit lanes, summed in pairs into
// eight 32-bit lanes.
inline __m256i residual_costs(__m256i s, __m256i p) {
    const __m256i r = _mm256_and_si256(_mm256_sub_epi16(s, p), _mm256_set1_epi16(0xFF));
    const __m256i cost = _mm256_min_epi16(r, _mm256_sub_epi16(_mm256_set1_epi16(256), r));
    return _mm256_madd_epi16(cost, _mm256_set1_epi16(1));
}

inline std::int64_t lane_sum(__m256i v) {
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    std::int64_t sum = 0;
    for (const std::int32_t lane : lanes) sum += lane;
    return sum;
}


}  // namespace

void row_costs_avx2(const std::uint8_t* row, const std::uint8_t* up, std::uint64_t length, std::int64_t cost[4]) {
    if (length == 0) return;
    // Column 0 has a = c = 0.
    std::int64_t none = byte_cost(row[0]);
    std::int64_t left = none;
    std::int64_t above = byte_cost(row[0] - up[0]);
    std::int64_t paeth = byte_cost(row[0] - paeth_prediction(0, up[0], 0));
    std::uint64_t x = 1;
    // Each 32-bit lane gains at most 256 per step, so 2^22 steps cannot overflow it; longer
    // rows are summed in parts.
    while (x + 16 <= length) {
        const std::uint64_t blocks = (length - x) / 16, most = std::uint64_t{1} << 22;
        const std::uint64_t steps = blocks < most ? blocks : most;
        const __m256i zero = _mm256_setzero_si256();
        __m256i sum_none = zero, sum_left = zero, sum_up = zero, sum_paeth = zero;
        for (std::uint64_t step = 0; step < steps; ++step, x += 16) {
            const __m256i s = load16_wide(row + x);
            const __m256i a = load16_wide(row + x - 1);
            const __m256i b = load16_wide(up + x);
            const __m256i c = load16_wide(up + x - 1);
            sum_none = _mm256_add_epi32(sum_none, residual_costs(s, zero));
            sum_left = _mm256_add_epi32(sum_left, residual_costs(s, a));
            sum_up = _mm256_add_epi32(sum_up, residual_costs(s, b));
            sum_paeth = _mm256_add_epi32(sum_paeth, residual_costs(s, paeth16(a, b, c)));
        }
        none += lane_sum(sum_none);
        left += lane_sum(sum_left);
        above += lane_sum(sum_up);
        paeth += lane_sum(sum_paeth);
    }
    for (; x < length; ++x) {
        none += byte_cost(row[x]);
        left += byte_cost(row[x] - row[x - 1]);
        above += byte_cost(row[x] - up[x]);
        paeth += byte_cost(row[x] - paeth_prediction(row[x - 1], up[x], up[x - 1]));
    }
    cost[0] += none;
    cost[1] += left;
    cost[2] += above;
    cost[3] += paeth;
}

void up_filter_avx2(const std::uint8_t* row, const std::uint8_t* up, std::uint8_t* destination,
                    std::uint64_t length) {
    std::uint64_t x = 0;
    for (; x + 32 <= length; x += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + x), _mm256_sub_epi8(load32(row + x), load32(up + x)));
    for (; x < length; ++x) destination[x] = static_cast<std::uint8_t>(row[x] - up[x]);
}

void paeth_filter_avx2(const std::uint8_t* row, const std::uint8_t* up, std::uint8_t* destination,
                       std::uint64_t length) {
    if (length == 0) return;
    destination[0] = static_cast<std::uint8_t>(row[0] - paeth_prediction(0, up[0], 0));
    std::uint64_t x = 1;
    for (; x + 16 <= length; x += 16) {
        const __m256i s = load16_wide(row + x);
        const __m256i p = paeth16(load16_wide(row + x - 1), load16_wide(up + x), load16_wide(up + x - 1));
        const __m256i r = _mm256_and_si256(_mm256_sub_epi16(s, p), _mm256_set1_epi16(0xFF));
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + x), bytes);
    }
    for (; x < length; ++x)
        destination[x] = static_cast<std::uint8_t>(row[x] - paeth_prediction(row[x - 1], up[x], up[x - 1]));
}

std::int64_t left_row_cost_avx2(const std::uint8_t* row, std::uint64_t length) {
    if (length == 0) return 0;
    // The first byte has no left neighbour inside the row: its difference is the byte itself.
    std::int64_t cost = byte_cost(row[0]);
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
        cost += byte_cost(row[i] - row[i - 1]);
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
