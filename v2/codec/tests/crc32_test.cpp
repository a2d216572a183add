/*
 * Tests the CRC-32 routines against each other and against a bit-at-a-time reference.
 * `crc32_update` takes a running register and returns the finished, complemented value.
 * `crc32_fold_pclmul` updates the register in place over a prefix of whole 16-byte blocks and
 * returns how many bytes it consumed, so `crc32_update` must finish the tail. `crc32_payload`
 * checksums a whole buffer in one call. Tests of the folding path skip unless the cached CPU probe
 * reports both AVX2 and PCLMULQDQ.
 */
#include "codec/crc32.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/cpu_features.hpp"

namespace tesk::v2 {
namespace {

bool folding_available() {
    const CpuFeatures& f = detect_cpu_features();
    return f.avx2 && f.pclmulqdq;
}

// Deterministic data for a given seed; each byte is the low eight bits of one mt19937 draw.
std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Bit-at-a-time reference, independent of the slicing tables.
std::uint32_t crc32_bitwise(const std::uint8_t* p, std::size_t n) {
    // Reflected CRC-32: each byte is XORed into the low bits, then eight shift-right steps apply
    // 0xEDB88320 whenever the low bit was set. The result is complemented, so empty input gives
    // ~0xFFFFFFFF = 0.
    std::uint32_t reg = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        reg ^= p[i];
        for (int k = 0; k < 8; ++k) reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return ~reg;
}

// For n = 9, k is 0 and all nine bytes go through the table routine. For n = 300, k is 288 and the
// table routine finishes the last 12 bytes, starting from the register the folding left.
std::uint32_t crc32_folded(const std::uint8_t* p, std::uint64_t n) {
    std::uint32_t reg = 0xFFFFFFFFu;
    const std::uint64_t k = crc32_fold_pclmul(reg, p, n);
    return crc32_update(reg, p + k, n - k);
}

TEST(Crc32, CheckValueOnEveryPath) {
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xCBF43926 is the well-known CRC-32 check value for the ASCII digits 1 to 9; all three paths
    // must give it.
    EXPECT_EQ(crc32_update(0xFFFFFFFFu, check, 9), 0xCBF43926u);
    EXPECT_EQ(crc32_payload(check, 9), 0xCBF43926u);
    if (folding_available()) {
        EXPECT_EQ(crc32_folded(check, 9), 0xCBF43926u);
    }
}

TEST(Crc32, EmptyRange) {
    EXPECT_EQ(crc32_update(0xFFFFFFFFu, nullptr, 0), 0u);
    EXPECT_EQ(crc32_payload(nullptr, 0), 0u);
    if (!folding_available()) GTEST_SKIP() << "no AVX2 + PCLMULQDQ";
    std::uint32_t reg = 0xFFFFFFFFu;
    // Zero length consumes nothing and must leave the register exactly as passed in.
    EXPECT_EQ(crc32_fold_pclmul(reg, nullptr, 0), 0u);
    EXPECT_EQ(reg, 0xFFFFFFFFu);
}

TEST(Crc32, PortableMatchesBitwiseReference) {
    const auto data = random_bytes(1100, 1);
    // Every length from 0 to 300 covers each tail length left by the table loop; offsets 1 to 7
    // start the input misaligned.
    for (std::size_t n = 0; n <= 300; ++n)
        ASSERT_EQ(crc32_update(0xFFFFFFFFu, data.data(), n), crc32_bitwise(data.data(), n)) << n;
    for (std::size_t off = 1; off < 8; ++off)
        ASSERT_EQ(crc32_update(0xFFFFFFFFu, data.data() + off, 1000), crc32_bitwise(data.data() + off, 1000));
}

TEST(Crc32, FoldingConsumesWholeBlocksOnly) {
    if (!folding_available()) GTEST_SKIP() << "no AVX2 + PCLMULQDQ";
    const auto data = random_bytes(1000, 2);
    // Pairs of (length, bytes consumed): the consumed count is the length rounded down to a
    // multiple of 16, e.g. 63 gives 48 and 1000 gives 992.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 0}, {15, 0}, {16, 16}, {63, 48}, {64, 64}, {65, 64}, {127, 112}, {128, 128}, {1000, 992}};
    for (const auto& [length, consumed] : cases) {
        std::uint32_t reg = 0xFFFFFFFFu;
        EXPECT_EQ(crc32_fold_pclmul(reg, data.data(), length), consumed) << length;
        if (consumed == 0) {
            EXPECT_EQ(reg, 0xFFFFFFFFu);
        }
    }
}

TEST(Crc32, FoldingMatchesPortableAtEveryLengthAndAlignment) {
    if (!folding_available()) GTEST_SKIP() << "no AVX2 + PCLMULQDQ";
    // The 16 spare bytes keep 300 readable bytes at every start offset from 0 to 15.
    const auto data = random_bytes(300 + 16, 3);
    for (std::size_t align = 0; align < 16; ++align)
        for (std::size_t n = 0; n <= 300; ++n) {
            const std::uint8_t* p = data.data() + align;
            ASSERT_EQ(crc32_folded(p, n), crc32_update(0xFFFFFFFFu, p, n)) << "align " << align << " length " << n;
        }
}

TEST(Crc32, FoldingMatchesPortableOnLargeInputs) {
    if (!folding_available()) GTEST_SKIP() << "no AVX2 + PCLMULQDQ";
    // Lengths that are not multiples of 16 leave a tail for the table routine; 64 spare bytes
    // cover start offsets up to 15.
    const auto data = random_bytes((1u << 20) + 64, 4);
    for (std::size_t n : {std::size_t{4096}, std::size_t{65537}, std::size_t{1000003}, std::size_t{1u << 20}})
        for (std::size_t align : {0, 5, 15}) {
            const std::uint8_t* p = data.data() + align;
            ASSERT_EQ(crc32_folded(p, n), crc32_update(0xFFFFFFFFu, p, n)) << n << " " << align;
            ASSERT_EQ(crc32_payload(p, n), crc32_update(0xFFFFFFFFu, p, n));
        }
}

TEST(Crc32, FoldingContinuesARunningRegister) {
    // The register left by the folding routine continues correctly through the table routine,
    // and the folding routine continues from any register.
    if (!folding_available()) GTEST_SKIP() << "no AVX2 + PCLMULQDQ";
    const auto data = random_bytes(512, 5);
    // Complementing the finished value of the first 100 bytes recovers the running register at
    // that point.
    std::uint32_t reg = ~crc32_update(0xFFFFFFFFu, data.data(), 100);  // running register after 100 bytes
    const std::uint64_t k = crc32_fold_pclmul(reg, data.data() + 100, 400);
    // 400 is a multiple of 16, so the whole range is folded and nothing is left over.
    EXPECT_EQ(k, 400u);
    EXPECT_EQ(crc32_update(reg, data.data() + 500, 12), crc32_update(0xFFFFFFFFu, data.data(), 512));
}

TEST(CpuFeatures, ProbedOnceAndStable) {
    const CpuFeatures& a = detect_cpu_features();
    const CpuFeatures& b = detect_cpu_features();
    // The same address on both calls shows that detection result is kept in one object, not
    // rebuilt.
    EXPECT_EQ(&a, &b);
    const CpuFeatures fresh = probe_cpu_features();
    EXPECT_EQ(a.avx2, fresh.avx2);
    EXPECT_EQ(a.pclmulqdq, fresh.pclmulqdq);
}

}  // namespace
}  // namespace tesk::v2
