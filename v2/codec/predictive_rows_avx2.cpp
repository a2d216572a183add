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

// x <= y in every unsigned byte lane (all ones where it holds).
inline __m256i less_or_equal_u8(__m256i x, __m256i y) { return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x); }

inline __m256i absolute_difference_u8(__m256i x, __m256i y) {
    return _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
}

// Paeth predictions of thirty-two bytes, with paeth_prediction's comparisons and tie order,
// in byte lanes. pa = |b - c| and pb = |a - c| fit a byte. pc = |(b - c) + (a - c)| is
// pa + pb when the two differences have the same sign (either may be zero) and |pa - pb|
// otherwise; a sum above 255 saturates there, which changes no comparison: pa and pb are at
// most 255, so both are at most pc either way.
inline __m256i paeth32(__m256i a, __m256i b, __m256i c) {
    const __m256i pa = absolute_difference_u8(b, c);
    const __m256i pb = absolute_difference_u8(a, c);
    const __m256i b_below_c = _mm256_xor_si256(less_or_equal_u8(c, b), _mm256_set1_epi8(-1));
    const __m256i a_below_c = _mm256_xor_si256(less_or_equal_u8(c, a), _mm256_set1_epi8(-1));
    const __m256i same_sign = _mm256_cmpeq_epi8(b_below_c, a_below_c);
    const __m256i pc = _mm256_blendv_epi8(absolute_difference_u8(pa, pb), _mm256_adds_epu8(pa, pb), same_sign);
    const __m256i b_or_c = _mm256_blendv_epi8(c, b, less_or_equal_u8(pb, pc));
    const __m256i take_a = _mm256_and_si256(less_or_equal_u8(pa, pb), less_or_equal_u8(pa, pc));
    return _mm256_blendv_epi8(b_or_c, a, take_a);
}

// min(r, 256 - r) of the byte residuals r = (s - p) mod 256 ((256 - r) mod 256 is the byte
// negation, and r = 0 gives 0), summed into four 64-bit lanes.
inline __m256i byte_residual_costs(__m256i s, __m256i p, __m256i keep = _mm256_set1_epi8(-1)) {
    const __m256i r = _mm256_sub_epi8(s, p);
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_sad_epu8(_mm256_and_si256(_mm256_min_epu8(r, _mm256_sub_epi8(zero, r)), keep), zero);
}

// A row's last bytes are done as one more 32-byte block ending at the row's end, which may
// overlap bytes already done. A filter simply writes those again; a sum keeps only the lanes
// from `skip` on, through this mask (all ones in lanes skip .. 31, 0 < skip < 32).
alignas(32) constexpr std::uint8_t zeros_then_ones[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline __m256i lanes_from(std::uint64_t skip) { return load32(zeros_then_ones + 32 - skip); }

// Calls block(x) for x = from, from + size, ... while a whole block fits before `length`, then
// once more for the block ending at `length` (it overlaps the one before, and writes some
// outputs again with the same values), if that block still starts at `from` or later. Returns
// where the caller's element loop takes over: `length`, or `from` when no block fits.
template <std::uint64_t size, class Block>
std::uint64_t in_blocks(std::uint64_t from, std::uint64_t length, Block block) {
    std::uint64_t x = from;
    for (; x + size <= length; x += size) block(x);
    if (x < length && length >= from + size) {
        block(length - size);
        x = length;
    }
    return x;
}

inline std::int64_t lane_sum64(__m256i v) {
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    return static_cast<std::int64_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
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

// The wavefront of decode_row_strip_avx2. Sixteen 16-bit lanes hold four pixels, one per row
// (row g in lanes 4g .. 4g + 3, one lane per channel). At step t row g decodes pixel t - g:
// its left neighbour is its own result of the step before (a), its upper neighbour the result
// of row g - 1 at the step before (the register shifted by one row; row 0 reads the row above
// the strip) and its upper-left neighbour the upper neighbour of the step before (c). Each lane
// then takes the prediction of its own channel's predictor: Paeth, a, b or 0.
template <unsigned N>
class RowStrip {
public:
    RowStrip(const std::uint8_t* const residuals[4][4], const std::uint8_t predictors[4][4], std::uint8_t* out,
             std::uint64_t row_bytes, std::uint32_t width)
        : residuals_(residuals), out_(out), row_bytes_(row_bytes), width_(width) {
        alignas(32) std::int16_t left[16] = {}, up[16] = {}, none[16] = {};
        for (unsigned g = 0; g < 4; ++g)
            for (unsigned k = 0; k < N; ++k) {
                left[4 * g + k] = predictors[g][k] == 1 ? -1 : 0;
                up[4 * g + k] = predictors[g][k] == 2 ? -1 : 0;
                none[4 * g + k] = predictors[g][k] == 0 ? -1 : 0;
            }
        left_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(left));
        up_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(up));
        none_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(none));
    }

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
        const __m256i paeth = paeth16(a_, b, c_);
        const __m256i p = _mm256_andnot_si256(
            none_, _mm256_blendv_epi8(_mm256_blendv_epi8(paeth, a_, left_), b, up_));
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
    __m256i left_, up_, none_;  // lanes whose channel predicts a, b or 0
};

}  // namespace

void decode_row_strip_avx2(const std::uint8_t* const residuals[4][4], const std::uint8_t predictors[4][4],
                           std::uint8_t* out, std::uint64_t row_bytes, std::uint32_t width, unsigned channels) {
    if (width == 0) return;
    if (channels == 3)
        RowStrip<3>(residuals, predictors, out, row_bytes, width).run();
    else
        RowStrip<4>(residuals, predictors, out, row_bytes, width).run();
}

void row_costs_avx2(const std::uint8_t* row, const std::uint8_t* up, std::uint64_t length, std::int64_t cost[4]) {
    if (length == 0) return;
    // Column 0 has a = c = 0.
    std::int64_t none = byte_cost(row[0]);
    std::int64_t left = none;
    std::int64_t above = byte_cost(row[0] - up[0]);
    std::int64_t paeth = byte_cost(row[0] - paeth_prediction(0, up[0], 0));
    std::uint64_t x = 1;
    const __m256i zero = _mm256_setzero_si256();
    __m256i sum_none = zero, sum_left = zero, sum_up = zero, sum_paeth = zero;  // 64-bit lanes
    for (; x + 32 <= length; x += 32) {
        const __m256i s = load32(row + x);
        const __m256i a = load32(row + x - 1);
        const __m256i b = load32(up + x);
        const __m256i c = load32(up + x - 1);
        sum_none = _mm256_add_epi64(sum_none, byte_residual_costs(s, zero));
        sum_left = _mm256_add_epi64(sum_left, byte_residual_costs(s, a));
        sum_up = _mm256_add_epi64(sum_up, byte_residual_costs(s, b));
        sum_paeth = _mm256_add_epi64(sum_paeth, byte_residual_costs(s, paeth32(a, b, c)));
    }
    if (x < length && length > 32) {
        const std::uint64_t base = length - 32;
        const __m256i keep = lanes_from(x - base);
        const __m256i s = load32(row + base);
        const __m256i a = load32(row + base - 1);
        const __m256i b = load32(up + base);
        const __m256i c = load32(up + base - 1);
        sum_none = _mm256_add_epi64(sum_none, byte_residual_costs(s, zero, keep));
        sum_left = _mm256_add_epi64(sum_left, byte_residual_costs(s, a, keep));
        sum_up = _mm256_add_epi64(sum_up, byte_residual_costs(s, b, keep));
        sum_paeth = _mm256_add_epi64(sum_paeth, byte_residual_costs(s, paeth32(a, b, c), keep));
        x = length;
    }
    none += lane_sum64(sum_none);
    left += lane_sum64(sum_left);
    above += lane_sum64(sum_up);
    paeth += lane_sum64(sum_paeth);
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
    std::uint64_t x = in_blocks<32>(1, length, [&](std::uint64_t at) {
        const __m256i p = paeth32(load32(row + at - 1), load32(up + at), load32(up + at - 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + at), _mm256_sub_epi8(load32(row + at), p));
    });
    for (; x < length; ++x)
        destination[x] = static_cast<std::uint8_t>(row[x] - paeth_prediction(row[x - 1], up[x], up[x - 1]));
}

std::int64_t left_row_cost_avx2(const std::uint8_t* row, std::uint64_t length) {
    if (length == 0) return 0;
    // The first byte has no left neighbour inside the row: its difference is the byte itself.
    std::int64_t cost = byte_cost(row[0]);
    std::uint64_t i = 1;
    __m256i sums = _mm256_setzero_si256();  // four 64-bit lanes
    for (; i + 32 <= length; i += 32) sums = _mm256_add_epi64(sums, byte_residual_costs(load32(row + i), load32(row + i - 1)));
    if (i < length && length > 32) {
        const std::uint64_t base = length - 32;
        sums = _mm256_add_epi64(sums, byte_residual_costs(load32(row + base), load32(row + base - 1), lanes_from(i - base)));
        i = length;
    }
    cost += lane_sum64(sums);
    for (; i < length; ++i) cost += byte_cost(row[i] - row[i - 1]);
    return cost;
}

void left_filter_avx2(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t length) {
    if (length == 0) return;
    destination[0] = source[0];
    std::uint64_t i = in_blocks<32>(1, length, [&](std::uint64_t at) {
        const __m256i d = _mm256_sub_epi8(load32(source + at), load32(source + at - 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + at), d);
    });
    for (; i + 8 <= length; i += 8) {
        const __m128i cur = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + i));
        const __m128i left = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + i - 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + i), _mm_sub_epi8(cur, left));
    }
    for (; i < length; ++i) destination[i] = static_cast<std::uint8_t>(source[i] - source[i - 1]);
}

namespace {

// Byte shuffles that gather the samples of channel k of sixteen N-channel pixels (16 * N bytes
// in N registers) from source register q: lane j takes byte N * j + k when that byte lies in
// register q, and is cleared (0x80) otherwise, so the N shuffles of a channel are ORed together.
struct SplitMasks {
    alignas(16) std::uint8_t lanes[4][4][16];  // [q][k][j]
};

constexpr SplitMasks split_masks(unsigned n) {
    SplitMasks masks{};
    for (unsigned q = 0; q < n; ++q)
        for (unsigned k = 0; k < n; ++k)
            for (unsigned j = 0; j < 16; ++j) {
                const unsigned at = n * j + k;
                masks.lanes[q][k][j] = static_cast<std::uint8_t>(at / 16 == q ? at % 16 : 0x80);
            }
    return masks;
}

constexpr SplitMasks split_masks3 = split_masks(3);
constexpr SplitMasks split_masks4 = split_masks(4);

// The reverse shuffles: byte i of output register q (pixel byte 16 * q + i, channel
// (16 * q + i) % N of pixel (16 * q + i) / N) from the sixteen samples of channel k, cleared
// for the other channels; [q][k][i].
constexpr SplitMasks merge_masks(unsigned n) {
    SplitMasks masks{};
    for (unsigned q = 0; q < n; ++q)
        for (unsigned k = 0; k < n; ++k)
            for (unsigned i = 0; i < 16; ++i) {
                const unsigned at = 16 * q + i;
                masks.lanes[q][k][i] = static_cast<std::uint8_t>(at % n == k ? at / n : 0x80);
            }
    return masks;
}

constexpr SplitMasks merge_masks3 = merge_masks(3);
constexpr SplitMasks merge_masks4 = merge_masks(4);

template <unsigned N>
inline void split_block(const std::uint8_t* pixels, std::uint8_t* const rows[], std::uint64_t x,
                        const SplitMasks& masks) {
    __m128i source[N];
    for (unsigned q = 0; q < N; ++q)
        source[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x * N + 16 * q));
    for (unsigned k = 0; k < N; ++k) {
        __m128i channel = _mm_setzero_si128();
        for (unsigned q = 0; q < N; ++q)
            channel = _mm_or_si128(
                channel, _mm_shuffle_epi8(source[q], _mm_load_si128(reinterpret_cast<const __m128i*>(masks.lanes[q][k]))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[k] + x), channel);
    }
}

// Sixteen pixels a block; a row shorter than that pixel by pixel.
template <unsigned N>
void split_pixel_row(const std::uint8_t* pixels, std::uint64_t width, std::uint8_t* const rows[],
                     const SplitMasks& masks) {
    std::uint64_t x = in_blocks<16>(0, width, [&](std::uint64_t at) { split_block<N>(pixels, rows, at, masks); });
    for (; x < width; ++x)
        for (unsigned k = 0; k < N; ++k) rows[k][x] = pixels[x * N + k];
}

template <unsigned N>
inline void merge_block(const std::uint8_t* const rows[], std::uint8_t* pixels, std::uint64_t x,
                        const SplitMasks& masks) {
    __m128i channel[N];
    for (unsigned k = 0; k < N; ++k) channel[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
    for (unsigned q = 0; q < N; ++q) {
        __m128i out = _mm_setzero_si128();
        for (unsigned k = 0; k < N; ++k)
            out = _mm_or_si128(
                out, _mm_shuffle_epi8(channel[k], _mm_load_si128(reinterpret_cast<const __m128i*>(masks.lanes[q][k]))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x * N + 16 * q), out);
    }
}

template <unsigned N>
void merge_pixel_row(const std::uint8_t* const rows[], std::uint64_t width, std::uint8_t* pixels,
                     const SplitMasks& masks) {
    std::uint64_t x = in_blocks<16>(0, width, [&](std::uint64_t at) { merge_block<N>(rows, pixels, at, masks); });
    for (; x < width; ++x)
        for (unsigned k = 0; k < N; ++k) pixels[x * N + k] = rows[k][x];
}

}  // namespace

void merge_pixels_avx2(const std::uint8_t* const rows[], std::uint64_t width, unsigned channels,
                       std::uint8_t* pixels) {
    if (channels == 3)
        merge_pixel_row<3>(rows, width, pixels, merge_masks3);
    else if (channels == 4)
        merge_pixel_row<4>(rows, width, pixels, merge_masks4);
    else
        merge_pixels_portable(rows, width, channels, pixels);
}

void split_pixels_avx2(const std::uint8_t* pixels, std::uint64_t width, unsigned channels,
                       std::uint8_t* const rows[]) {
    if (channels == 3)
        split_pixel_row<3>(pixels, width, rows, split_masks3);
    else if (channels == 4)
        split_pixel_row<4>(pixels, width, rows, split_masks4);
    else
        split_pixels_portable(pixels, width, channels, rows);
}

}  // namespace tesk::v2
