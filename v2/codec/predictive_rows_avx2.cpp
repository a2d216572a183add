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

// The N residual bytes of pixel x of one row, as one little-endian word (unused bytes 0).
template <unsigned N>
inline int residual_word(const std::uint8_t* const rows[4], std::uint32_t x) {
    std::uint32_t word = 0;
    for (unsigned k = 0; k < N; ++k) word |= std::uint32_t{rows[k][x]} << (8 * k);
    return static_cast<int>(word);
}

// The N bytes of an output pixel as one word (unused bytes 0).
template <unsigned N>
inline int pixel_word(const std::uint8_t* p) {
    std::uint32_t word = 0;
    for (unsigned k = 0; k < N; ++k) word |= std::uint32_t{p[k]} << (8 * k);
    return static_cast<int>(word);
}

template <unsigned N>
inline void store_pixel(std::uint8_t* p, std::uint32_t word) {
    for (unsigned k = 0; k < N; ++k) p[k] = static_cast<std::uint8_t>(word >> (8 * k));
}

// The wavefront of decode_paeth_strip_avx2. Sixteen 16-bit lanes hold four pixels, one per row
// (row g in lanes 4g .. 4g + 3, one lane per channel). At step t row g decodes pixel t - g:
// its left neighbour is its own result of the step before (a), its upper neighbour the result
// of row g - 1 at the step before (the register shifted by one row; row 0 reads the row above
// the strip) and its upper-left neighbour the upper neighbour of the step before (c).
template <unsigned N>
class PaethStrip {
public:
    PaethStrip(const std::uint8_t* const residuals[4][4], std::uint8_t* out, std::uint64_t row_bytes,
               std::uint32_t width)
        : residuals_(residuals), out_(out), row_bytes_(row_bytes), width_(width) {}

    void run() {
        const std::uint32_t w = width_;
        const std::uint32_t steps = w + 3;
        std::uint32_t t = 0;
        // Until row 3 starts and after row 0 ends some rows have no pixel: their lanes are
        // kept at 0, which is also the left and upper-left neighbour of column 0.
        for (; t < steps && (t < 3 || t >= w); ++t) edge_step(t);
        for (; t < w; ++t) step(t);
        for (; t < steps; ++t) edge_step(t);
    }

private:
    // One step with every row inside the tile: 3 <= t < width.
    void step(std::uint32_t t) {
        const int above = pixel_word<N>(out_ - row_bytes_ + std::uint64_t{t} * N);
        const __m128i r = _mm_setr_epi32(residual_word<N>(residuals_[0], t), residual_word<N>(residuals_[1], t - 1),
                                         residual_word<N>(residuals_[2], t - 2), residual_word<N>(residuals_[3], t - 3));
        const __m256i v = advance(above, r);
        store(v, t, 0, 4);
    }

    // A step with rows outside the tile: their residuals are read at a clamped column, their
    // results cleared (rows not started) or dropped (rows finished).
    void edge_step(std::uint32_t t) {
        const std::uint32_t last = width_ - 1;
        auto column = [&](std::uint32_t g) { return t < g ? 0u : (t - g > last ? last : t - g); };
        const int above = pixel_word<N>(out_ - row_bytes_ + std::uint64_t{t > last ? last : t} * N);
        const __m128i r = _mm_setr_epi32(residual_word<N>(residuals_[0], column(0)),
                                         residual_word<N>(residuals_[1], column(1)),
                                         residual_word<N>(residuals_[2], column(2)),
                                         residual_word<N>(residuals_[3], column(3)));
        __m256i v = advance(above, r);
        const std::uint32_t started = t + 1 < 4 ? t + 1 : 4;  // rows 0 .. started - 1 have begun
        if (started < 4) {
            alignas(32) std::int32_t keep[8];
            for (std::uint32_t i = 0; i < 8; ++i) keep[i] = i / 2 < started ? -1 : 0;
            v = _mm256_and_si256(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(keep)));
            a_ = v;
        }
        const std::uint32_t first = t > last ? t - last : 0;  // rows before it have finished
        store(v, t, first, started);
    }

    // Computes the step's pixels from the residual words r (row g in 32-bit lane g) and the
    // word of the pixel above row 0; moves the state on.
    __m256i advance(int above, __m128i r) {
        const __m256i shifted = _mm256_permute4x64_epi64(a_, _MM_SHUFFLE(2, 1, 0, 0));
        const __m256i top = _mm256_cvtepu8_epi16(_mm_cvtsi32_si128(above));
        const __m256i b = _mm256_blend_epi32(shifted, top, 0x03);
        const __m256i p = paeth16(a_, b, c_);
        const __m256i v = _mm256_and_si256(_mm256_add_epi16(p, _mm256_cvtepu8_epi16(r)), _mm256_set1_epi16(0xFF));
        c_ = b;
        a_ = v;
        return v;
    }

    // Writes the pixels of rows first .. end - 1 (row g at column t - g).
    void store(__m256i v, std::uint32_t t, std::uint32_t first, std::uint32_t end) {
        const __m256i packed = _mm256_packus_epi16(v, v);
        const __m128i low = _mm256_castsi256_si128(packed);
        const __m128i high = _mm256_extracti128_si256(packed, 1);
        const std::uint32_t words[4] = {static_cast<std::uint32_t>(_mm_cvtsi128_si32(low)),
                                        static_cast<std::uint32_t>(_mm_extract_epi32(low, 1)),
                                        static_cast<std::uint32_t>(_mm_cvtsi128_si32(high)),
                                        static_cast<std::uint32_t>(_mm_extract_epi32(high, 1))};
        for (std::uint32_t g = first; g < end; ++g)
            store_pixel<N>(out_ + g * row_bytes_ + std::uint64_t{t - g} * N, words[g]);
    }

    const std::uint8_t* const (*residuals_)[4];
    std::uint8_t* out_;
    std::uint64_t row_bytes_;
    std::uint32_t width_;
    __m256i a_ = _mm256_setzero_si256();
    __m256i c_ = _mm256_setzero_si256();
};

}  // namespace

void decode_paeth_strip_avx2(const std::uint8_t* const residuals[4][4], std::uint8_t* out, std::uint64_t row_bytes,
                             std::uint32_t width, unsigned channels) {
    if (width == 0) return;
    if (channels == 3)
        PaethStrip<3>(residuals, out, row_bytes, width).run();
    else
        PaethStrip<4>(residuals, out, row_bytes, width).run();
}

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
