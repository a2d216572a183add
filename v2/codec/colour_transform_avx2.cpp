// AVX2 kernel of the colour transform. Compiled with -mavx2 and reached only when the
// processor reports AVX2; only intrinsics are used (see predictive_rows_avx2.cpp for why).
#include <immintrin.h>

#include "codec/colour_transform.hpp"

namespace tesk::v2 {
namespace {

inline __m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// 0xFF at the bytes b of a 16-byte vector with b % 3 == r.
inline __m128i residue_mask(int r) {
    const __m128i p0 = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
    const __m128i p1 = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    const __m128i p2 = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    return r == 0 ? p0 : (r == 1 ? p1 : p2);
}

inline __m128i apply(__m128i v, __m128i second, bool inverse) {
    return inverse ? _mm_add_epi8(v, second) : _mm_sub_epi8(v, second);
}

// One vector of a block of 3-byte pixels, between its neighbours (zero beyond the block): the
// second sample of each first and third byte is the byte after it (first) or before it
// (third), and shifting by a byte across the neighbours brings it into place.
inline __m128i three_channel_vector(__m128i previous, __m128i v, __m128i next, __m128i first, __m128i third,
                                    bool inverse) {
    const __m128i after = _mm_alignr_epi8(next, v, 1);
    const __m128i before = _mm_alignr_epi8(v, previous, 15);
    const __m128i second = _mm_or_si128(_mm_and_si128(after, first), _mm_and_si128(before, third));
    return apply(v, second, inverse);
}

// 16 pixels (48 bytes) at a time, as three vectors. Vector k starts at byte 16k of the block:
// its byte b is a first sample when (16k + b) % 3 == 0 and a third sample when it is 2.
std::uint64_t three_channels(std::uint8_t* pixels, std::uint64_t size, bool inverse) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i r0 = residue_mask(0), r1 = residue_mask(1), r2 = residue_mask(2);
    std::uint64_t p = 0;
    for (; p + 48 <= size; p += 48) {
        const __m128i v0 = load16(pixels + p), v1 = load16(pixels + p + 16), v2 = load16(pixels + p + 32);
        store16(pixels + p, three_channel_vector(zero, v0, v1, r0, r2, inverse));
        store16(pixels + p + 16, three_channel_vector(v0, v1, v2, r2, r1, inverse));
        store16(pixels + p + 32, three_channel_vector(v1, v2, zero, r1, r0, inverse));
    }
    return p;
}

// 8 pixels (32 bytes) at a time: each 16-byte lane holds 4 whole pixels, so one byte shuffle
// within the lane puts every second sample next to its first and third.
std::uint64_t four_channels(std::uint8_t* pixels, std::uint64_t size, bool inverse) {
    const __m256i gather = _mm256_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1,  //
                                            1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1);
    std::uint64_t p = 0;
    for (; p + 32 <= size; p += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + p));
        const __m256i second = _mm256_shuffle_epi8(v, gather);
        const __m256i out = inverse ? _mm256_add_epi8(v, second) : _mm256_sub_epi8(v, second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + p), out);
    }
    return p;
}

}  // namespace

std::uint64_t colour_transform_avx2(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels, bool inverse) {
    if (channels == 3) return three_channels(pixels, size, inverse);
    if (channels == 4) return four_channels(pixels, size, inverse);
    return 0;
}

}  // namespace tesk::v2
