#pragma once
// Byte coding of one plane of quantised wavelet coefficients, taken in a fixed order.
//
// Each non-zero coefficient becomes one entry: the number of zeros before it (since the
// previous non-zero coefficient or the start) and its zigzag-mapped value, both unsigned
// LEB128 varints. The marked stream puts a 0x00 marker byte in front of every entry; the plain
// stream has none. The zeros after the last non-zero coefficient are not written, so an
// all-zero plane is an empty stream. The decoders also accept a final "terminator" entry: a
// run equal to the number of coefficients still missing, with no value after it.
//
// Decoder errors, all std::runtime_error: "invalid coefficient marker",
// "oversized coefficient varint", "truncated coefficient varint",
// "coefficient zero run exceeds tile", "trailing coefficient data". They never read outside
// [data, data + length) and allocate only the count coefficients they return.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/uninitialised_bytes.hpp"

namespace tesk::v2 {

// Appends the unsigned LEB128 form of value (1 to 10 bytes).
void write_varint(std::vector<std::uint8_t>& bytes, std::uint64_t value);

// 0 -> 0, -1 -> 1, 1 -> 2, -2 -> 3, ...
inline std::uint64_t zigzag_encode(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

inline std::int64_t zigzag_decode(std::uint64_t u) { return static_cast<std::int64_t>((u >> 1) ^ (0 - (u & 1))); }

std::vector<std::uint8_t> encode_coefficients_marked(const std::vector<std::int64_t>& coefficients);
std::vector<std::uint8_t> encode_coefficients(const std::vector<std::int64_t>& coefficients);

// The entries of `count` coefficients, written from `out` on with the zero run carried in and
// out through `run`; they return the number of bytes written. `out` must have room for count x
// longest_coefficient_entry bytes (a marker and two ten-byte varints per coefficient), of which
// the kernels may write more than they keep. The AVX2 kernel (only when
// detect_cpu_features().avx2) writes the same bytes as the portable one.
inline constexpr std::size_t longest_coefficient_entry = 21;
std::size_t write_coefficient_entries_portable(const std::int64_t* coefficients, std::size_t count, bool marked,
                                               std::uint64_t& run, std::uint8_t* out);
std::size_t write_coefficient_entries_avx2(const std::int64_t* coefficients, std::size_t count, bool marked,
                                           std::uint64_t& run, std::uint8_t* out);

// Writes one stream at the end of `bytes` from coefficients given in consecutive pieces, a
// zero run possibly spanning pieces. The vector may grow past the stream while it is written
// (growth writes nothing, so a buffer kept from call to call costs no clearing); finish() cuts
// it back to the stream's end. Nothing else may change the vector meanwhile.
class CoefficientStreamWriter {
public:
    CoefficientStreamWriter(UninitialisedBytes& bytes, bool marked);
    void append(const std::int64_t* coefficients, std::size_t count);
    void finish();

private:
    UninitialisedBytes& bytes_;
    std::size_t used_;
    std::uint64_t run_ = 0;
    bool marked_;
};

// Decode a stream of `length` bytes into exactly `count` coefficients.
std::vector<std::int64_t> decode_coefficients_marked(const std::uint8_t* data, std::uint64_t length,
                                                     std::uint64_t count);
std::vector<std::int64_t> decode_coefficients(const std::uint8_t* data, std::uint64_t length, std::uint64_t count);

// The same into `values` (marked or plain), which is resized to count and fully overwritten:
// a buffer reused from plane to plane needs no clearing. After an error its values are
// unspecified.
void decode_coefficients_into(const std::uint8_t* data, std::uint64_t length, std::uint64_t count, bool marked,
                              std::vector<std::int64_t>& values);

}  // namespace tesk::v2
