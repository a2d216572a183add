// Carry-less-multiply CRC-32 folding (Intel's generic-polynomial method, bit-reflected form).
// Compiled with -mavx2 -mpclmul, so the multiplies are VEX-encoded; reached only when the
// processor reports both features.
#include <immintrin.h>

#include "codec/crc32.hpp"

namespace tesk::v2 {
namespace {

// x^544, x^480, x^160, x^96 and x^64 mod P(x), bit-reflected over 32 bits and shifted left by
// one; mu = floor(x^64 / P(x)) and P(x), bit-reflected over 33 bits.
constexpr long long kK1 = 0x154442bd4LL;
constexpr long long kK2 = 0x1c6e41596LL;
constexpr long long kK3 = 0x1751997d0LL;
constexpr long long kK4 = 0x0ccaa009eLL;
constexpr long long kK5 = 0x163cd6124LL;
constexpr long long kMu = 0x1f7011641LL;
constexpr long long kPoly = 0x1db710641LL;

inline __m128i load_block(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// clmul(low 64 of x, low 64 of k) XOR clmul(high 64 of x, high 64 of k), k = (ka, kb).
inline __m128i fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

}  // namespace

std::uint64_t crc32_fold_pclmul(std::uint32_t& reg, const std::uint8_t* bytes, std::uint64_t length) {
    if (length < 16) return 0;
    const __m128i k1k2 = _mm_set_epi64x(kK2, kK1);
    const __m128i k3k4 = _mm_set_epi64x(kK4, kK3);

    __m128i x0 = _mm_xor_si128(load_block(bytes), _mm_cvtsi32_si128(static_cast<int>(reg)));
    std::uint64_t pos = 16;
    if (length >= 64) {
        __m128i x1 = load_block(bytes + 16);
        __m128i x2 = load_block(bytes + 32);
        __m128i x3 = load_block(bytes + 48);
        pos = 64;
        while (length - pos >= 64) {
            x0 = _mm_xor_si128(fold(x0, k1k2), load_block(bytes + pos));
            x1 = _mm_xor_si128(fold(x1, k1k2), load_block(bytes + pos + 16));
            x2 = _mm_xor_si128(fold(x2, k1k2), load_block(bytes + pos + 32));
            x3 = _mm_xor_si128(fold(x3, k1k2), load_block(bytes + pos + 48));
            pos += 64;
        }
        x0 = _mm_xor_si128(fold(x0, k3k4), x1);
        x0 = _mm_xor_si128(fold(x0, k3k4), x2);
        x0 = _mm_xor_si128(fold(x0, k3k4), x3);
    }
    while (length - pos >= 16) {
        x0 = _mm_xor_si128(fold(x0, k3k4), load_block(bytes + pos));
        pos += 16;
    }

    // 128 -> 64 bits: clmul(low 64 of X, k4) XOR (X >> 64).
    x0 = _mm_xor_si128(_mm_clmulepi64_si128(x0, k3k4, 0x10), _mm_srli_si128(x0, 8));
    // 64 -> 32 bits: clmul(low 32 of X, k5) XOR (X >> 32).
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i k5 = _mm_set_epi64x(0, kK5);
    x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, mask32), k5, 0x00), _mm_srli_si128(x0, 4));
    // Barrett reduction with mu and P(x).
    const __m128i poly_mu = _mm_set_epi64x(kMu, kPoly);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), poly_mu, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly_mu, 0x00);
    x0 = _mm_xor_si128(x0, t);
    reg = static_cast<std::uint32_t>(_mm_extract_epi32(x0, 1));
    return pos;
}

}  // namespace tesk::v2
