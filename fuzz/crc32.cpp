// CRC-32: the portable routine, the folding routine (where the processor has it) and
// crc32_payload agree with a bit-at-a-time reference on every input, whole and split in two
// at a point taken from the first input bytes (and at every point for short inputs).
#include <cstdint>

#include "codec/cpu_features.hpp"
#include "codec/crc32.hpp"
#include "fuzz_input.hpp"

using namespace tesk::v2;
using tesk::fuzz::fail;

namespace {

std::uint32_t reference_crc32(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t reg = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        reg ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return ~reg;
}

// Continues the running register over a range: folding for the whole blocks, then the
// portable routine for the rest. Returns the new running register.
std::uint32_t fold_then_portable(std::uint32_t reg, const std::uint8_t* bytes, std::size_t length) {
    const std::uint64_t consumed = crc32_fold_pclmul(reg, bytes, length);
    if (consumed > length || consumed % 16 != 0 || (length >= 16 && length - consumed >= 16))
        fail("folding consumed a wrong byte count");
    return ~crc32_update(reg, bytes + consumed, length - consumed);
}

std::uint32_t portable(std::uint32_t reg, const std::uint8_t* bytes, std::size_t length) {
    return ~crc32_update(reg, bytes, length);
}

void check_split(const std::uint8_t* data, std::size_t size, std::size_t split, std::uint32_t expected,
                 bool folding) {
    const std::uint32_t chained = portable(portable(0xFFFFFFFFu, data, split), data + split, size - split);
    if (~chained != expected) fail("portable split differs");
    if (!folding) return;
    const std::uint32_t folded =
        fold_then_portable(fold_then_portable(0xFFFFFFFFu, data, split), data + split, size - split);
    if (~folded != expected) fail("folding split differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CpuFeatures& cpu = detect_cpu_features();
    const bool folding = cpu.avx2 && cpu.pclmulqdq;
    const std::uint32_t expected = reference_crc32(data, size);

    if (crc32_update(0xFFFFFFFFu, data, size) != expected) fail("portable CRC differs");
    if (crc32_payload(data, size) != expected) fail("crc32_payload differs");
    if (folding && ~fold_then_portable(0xFFFFFFFFu, data, size) != expected) fail("folding CRC differs");

    tesk::fuzz::InputReader in(data, size);
    check_split(data, size, in.u16() % (size + 1), expected, folding);
    if (size <= 256)
        for (std::size_t split = 0; split <= size; ++split) check_split(data, size, split, expected, folding);
    return 0;
}
