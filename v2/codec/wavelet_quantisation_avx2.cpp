// AVX2 kernels of wavelet_quantisation.hpp. Compiled with -mavx2; only intrinsics and helpers
// with internal linkage are used here (an inline function with external linkage compiled here
// could be the copy the linker keeps for portable callers too). A block of four values that
// leaves the range where the vector form is exact goes through the portable kernel.
#include <immintrin.h>

#include "codec/wavelet_quantisation.hpp"

namespace tesk::v2 {
namespace {

// 2^52 + 2^51: added to an integer-valued double of magnitude below 2^51, it gives a double
// whose low mantissa bits are that integer plus the bits of this constant; and the reverse.
constexpr double magic = 6755399441055744.0;
constexpr double two_to_51 = 2251799813685248.0;

inline __m256i magic_bits() { return _mm256_castpd_si256(_mm256_set1_pd(magic)); }

// |v| < 2^51 in every lane (false for NaN).
inline bool all_below_2_51(__m256d v) {
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
    return _mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(two_to_51), _CMP_LT_OQ)) == 0xF;
}

}  // namespace

void quantise_values_avx2(const double* in, std::size_t n, double step, std::int64_t* out) {
    const __m256d divisor = _mm256_set1_pd(step);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d minus_half = _mm256_set1_pd(-0.5);
    const __m256d one = _mm256_set1_pd(1.0);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d q = _mm256_div_pd(_mm256_loadu_pd(in + i), divisor);
        if (!all_below_2_51(q)) {
            quantise_values_portable(in + i, 4, step, out + i);
            continue;
        }
        // Truncation, then one away from zero when the exact fraction reaches a half.
        const __m256d whole = _mm256_round_pd(q, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d fraction = _mm256_sub_pd(q, whole);
        const __m256d up = _mm256_and_pd(_mm256_cmp_pd(fraction, half, _CMP_GE_OQ), one);
        const __m256d down = _mm256_and_pd(_mm256_cmp_pd(fraction, minus_half, _CMP_LE_OQ), one);
        const __m256d rounded = _mm256_sub_pd(_mm256_add_pd(whole, up), down);
        const __m256i bits = _mm256_castpd_si256(_mm256_add_pd(rounded, _mm256_set1_pd(magic)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_sub_epi64(bits, magic_bits()));
    }
    quantise_values_portable(in + i, n - i, step, out + i);
}

void dequantise_values_avx2(const std::int64_t* in, std::size_t n, double step, double* out) {
    const __m256d factor = _mm256_set1_pd(step);
    const __m256i above = _mm256_set1_epi64x((std::int64_t{1} << 51) - 1);
    const __m256i below = _mm256_set1_epi64x(-(std::int64_t{1} << 51));
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        // Exact conversion of integers in -2^51 .. 2^51 - 1 through the magic constant.
        const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi64(v, above), _mm256_cmpgt_epi64(below, v));
        if (!_mm256_testz_si256(outside, outside)) {
            dequantise_values_portable(in + i, 4, step, out + i);
            continue;
        }
        const __m256d value =
            _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(v, magic_bits())), _mm256_set1_pd(magic));
        _mm256_storeu_pd(out + i, _mm256_mul_pd(value, factor));
    }
    dequantise_values_portable(in + i, n - i, step, out + i);
}

void round_to_bytes_avx2(const double* in, std::size_t n, std::uint8_t* out) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d top = _mm256_set1_pd(255.0);
    const __m256d half = _mm256_set1_pd(0.5);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // max(v, 0) gives 0 for NaN (the second operand) and for -0; min(., 255) clamps.
        const __m256d clamped = _mm256_min_pd(_mm256_max_pd(_mm256_loadu_pd(in + i), zero), top);
        const __m128i whole = _mm256_cvttpd_epi32(clamped);
        const __m256d fraction = _mm256_sub_pd(clamped, _mm256_cvtepi32_pd(whole));
        // One where the exact fraction reaches a half.
        const __m128i up = _mm256_cvtpd_epi32(_mm256_and_pd(_mm256_cmp_pd(fraction, half, _CMP_GE_OQ), _mm256_set1_pd(1.0)));
        const __m128i rounded = _mm_add_epi32(whole, up);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(rounded, rounded), _mm_setzero_si128());
        const int word = _mm_cvtsi128_si32(bytes);
        __builtin_memcpy(out + i, &word, 4);
    }
    round_to_bytes_portable(in + i, n - i, out + i);
}

}  // namespace tesk::v2
