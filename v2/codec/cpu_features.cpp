/*
 * Reads CPUID and XCR0 to decide whether AVX2 and carry-less multiply are usable, and keeps the
 * result for the process.
 */
#include "codec/cpu_features.hpp"

#include <cpuid.h>

#include <cstdint>

namespace tesk::v2 {
namespace {

struct CpuidRegisters {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidRegisters cpuid(unsigned leaf, unsigned subleaf) {
    CpuidRegisters r;
    // An unsupported leaf yields all-zero registers, so every flag derived from it reads false.
    if (!__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx)) return CpuidRegisters{};
    return r;
}

// XGETBV through inline assembly so that this file needs no extra instruction-set flags.
std::uint64_t read_xcr0() {
    std::uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

}  // namespace

CpuFeatures probe_cpu_features() {
    CpuFeatures f;
    const CpuidRegisters leaf1 = cpuid(1, 0);
    const bool osxsave = (leaf1.ecx >> 27) & 1u;
    const bool avx = (leaf1.ecx >> 28) & 1u;
    // XGETBV runs only after OSXSAVE is reported, because the instruction is unavailable without
    // it.
    if (osxsave && avx) {
        const std::uint64_t xcr0 = read_xcr0();
        if ((xcr0 & 0x6u) == 0x6u) f.avx2 = (cpuid(7, 0).ebx >> 5) & 1u;
    }
    f.pclmulqdq = (cpuid(1, 0).ecx >> 1) & 1u;
    return f;
}

const CpuFeatures& detect_cpu_features() {
    // A function-local static is initialised once, even when the first calls are concurrent.
    static const CpuFeatures features = probe_cpu_features();
    return features;
}

}  // namespace tesk::v2
