// The AVX2 kernel of the coefficient stream writer (write_coefficient_entries_avx2). Compiled
// with -mavx2; only intrinsics and helpers with internal linkage are used here.
//
// Four coefficients a step: when every zigzag value is below 128 and the carried run leaves
// room for three more zeros, every entry of the four has one-byte varints, and which of them
// exist depends only on which coefficients are zero. A table per zero pattern then places the
// four value bytes (with markers and in-group runs) in one shuffle; the carried run is added to
// the first entry's run byte. Any other group goes through the portable kernel.
#include <immintrin.h>

#include "codec/coefficient_streams.hpp"

namespace tesk::v2 {
namespace {

struct EntryTables {
    alignas(16) std::uint8_t shuffle[16][16];  // [non-zero lanes][output byte]: value byte k, or 0x80
    alignas(16) std::uint8_t runs[16][16];     // the in-group zero runs at their run bytes
    std::uint8_t length[16];                   // bytes of the group's entries
    std::uint8_t trailing_zeros[16];           // zeros after the last non-zero lane
};

constexpr EntryTables entry_tables(bool marked) {
    const unsigned m = marked ? 1 : 0;
    EntryTables t{};
    for (unsigned nz = 0; nz < 16; ++nz) {
        for (unsigned b = 0; b < 16; ++b) t.shuffle[nz][b] = 0x80;
        unsigned entry = 0, previous = 0;
        bool first = true;
        for (unsigned k = 0; k < 4; ++k) {
            if (!(nz & (1u << k))) continue;
            const unsigned at = entry * (m + 2);
            t.runs[nz][at + m] = static_cast<std::uint8_t>(first ? k : k - previous - 1);
            t.shuffle[nz][at + m + 1] = static_cast<std::uint8_t>(k);
            previous = k;
            first = false;
            ++entry;
        }
        t.length[nz] = static_cast<std::uint8_t>(entry * (m + 2));
        t.trailing_zeros[nz] = static_cast<std::uint8_t>(nz == 0 ? 4 : 3 - previous);
    }
    return t;
}

constexpr EntryTables marked_tables = entry_tables(true);
constexpr EntryTables plain_tables = entry_tables(false);

template <bool marked>
std::size_t write_entries(const std::int64_t* coefficients, std::size_t count, std::uint64_t& run,
                          std::uint8_t* const out) {
    const EntryTables& t = marked ? marked_tables : plain_tables;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i above_byte = _mm256_set1_epi64x(~std::int64_t{0x7F});
    const __m256i low_dwords = _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0);
    // The first entry's run byte, whichever lanes are non-zero.
    const __m128i first_run = marked ? _mm_setr_epi8(0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
                                     : _mm_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    std::uint64_t r = run;
    std::uint8_t* p = out;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients + i));
        const __m256i zz = _mm256_xor_si256(_mm256_slli_epi64(v, 1), _mm256_cmpgt_epi64(zero, v));
        if (r > 124 || !_mm256_testz_si256(zz, above_byte)) {
            p += write_coefficient_entries_portable(coefficients + i, 4, marked, r, p);
            continue;
        }
        const unsigned zeros =
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(v, zero))));
        const unsigned nz = ~zeros & 0xFu;
        // The four value bytes (each below 128) into bytes 0 .. 3.
        __m128i values = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(zz, low_dwords));
        values = _mm_packus_epi16(_mm_packus_epi32(values, values), values);
        __m128i bytes = _mm_add_epi8(_mm_shuffle_epi8(values, _mm_load_si128(reinterpret_cast<const __m128i*>(t.shuffle[nz]))),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(t.runs[nz])));
        bytes = _mm_add_epi8(bytes, _mm_and_si128(_mm_set1_epi8(static_cast<char>(r)), first_run));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
        p += t.length[nz];
        r = nz == 0 ? r + 4 : t.trailing_zeros[nz];
    }
    p += write_coefficient_entries_portable(coefficients + i, count - i, marked, r, p);
    run = r;
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t write_coefficient_entries_avx2(const std::int64_t* coefficients, std::size_t count, bool marked,
                                           std::uint64_t& run, std::uint8_t* out) {
    return marked ? write_entries<true>(coefficients, count, run, out)
                  : write_entries<false>(coefficients, count, run, out);
}

}  // namespace tesk::v2
