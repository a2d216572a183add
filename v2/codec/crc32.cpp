/*
 * Computes CRC-32 with eight lookup tables built at compile time. When the processor allows it,
 * whole 16-byte blocks are folded first and the table routine finishes the tail.
 */
#include "codec/crc32.hpp"

#include <array>

#include "codec/cpu_features.hpp"
#include "codec/little_endian.hpp"

namespace tesk::v2 {
namespace {

using SlicingTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr SlicingTables make_slicing_tables() {
    SlicingTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int step = 0; step < 8; ++step) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (std::uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr SlicingTables kTables = make_slicing_tables();

}  // namespace

std::uint32_t crc32_update(std::uint32_t reg, const std::uint8_t* bytes, std::uint64_t length) {
    while (length >= 8) {
        const std::uint32_t a = reg ^ load_u32_le(bytes);
        const std::uint32_t b = load_u32_le(bytes + 4);
        // The first byte, XORed with the register's low byte, has seven bytes after it and so uses
        // row 7; the last byte uses row 0.
        reg = kTables[7][a & 0xFFu] ^ kTables[6][(a >> 8) & 0xFFu] ^ kTables[5][(a >> 16) & 0xFFu] ^
              kTables[4][a >> 24] ^ kTables[3][b & 0xFFu] ^ kTables[2][(b >> 8) & 0xFFu] ^
              kTables[1][(b >> 16) & 0xFFu] ^ kTables[0][b >> 24];
        bytes += 8;
        length -= 8;
    }
    while (length-- > 0) reg = (reg >> 8) ^ kTables[0][(reg ^ *bytes++) & 0xFFu];
    return ~reg;
}

std::uint32_t crc32_payload(const std::uint8_t* bytes, std::uint64_t length) {
    const CpuFeatures& features = detect_cpu_features();
    if (features.avx2 && features.pclmulqdq) {
        std::uint32_t reg = 0xFFFFFFFFu;
        // Folding leaves the register uncomplemented, so crc32_update finishes it. For 100 bytes,
        // 96 are folded and the last 4 go through the tables.
        const std::uint64_t consumed = crc32_fold_pclmul(reg, bytes, length);
        return crc32_update(reg, bytes + consumed, length - consumed);
    }
    return crc32_update(0xFFFFFFFFu, bytes, length);
}

}  // namespace tesk::v2
