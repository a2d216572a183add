// CRC-32 throughput of the folding and the portable paths over one large buffer.
// Prints "<path> <GB/s>" lines (median of several passes) for bench/crc32.py.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "codec/cpu_features.hpp"
#include "codec/crc32.hpp"

namespace {

// Runs `f` once per pass over the whole buffer and times each call with the steady clock. It turns
// each time into GB/s (10^9 bytes per second), sorts the rates and returns the middle one. With
// the default 5 passes, index 2 of the sorted five is the median. With an even count, this index
// picks the upper of the two middle rates.
template <class F>
double median_gbps(const std::vector<std::uint8_t>& data, int passes, F&& f) {
    std::vector<double> rates;
    // Each CRC is folded into a volatile variable, so the language must perform the store and the
    // timed call's result stays in use.
    volatile std::uint32_t sink = 0;
    for (int i = 0; i < passes; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        sink = sink ^ f(data.data(), data.size());
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        rates.push_back(static_cast<double>(data.size()) / dt.count() / 1e9);
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The size is given in MiB (default 256) and shifted left by 20 to get bytes, so 256 gives
    // 268435456 bytes.
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<std::uint8_t> data(mib << 20);
    std::mt19937_64 rng(1);
    // Each 64-bit draw fills eight bytes, low byte first. The fixed seed gives identical data on
    // every run, and since the size is a multiple of 2^20, every byte gets filled.
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
        const std::uint64_t v = rng();
        for (int k = 0; k < 8; ++k) data[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    const auto& features = tesk::v2::detect_cpu_features();
    // The portable path starts from the all-ones register, so both rows process the same bytes.
    std::printf("portable %.3f\n", median_gbps(data, passes, [](const std::uint8_t* p, std::size_t n) {
                    return tesk::v2::crc32_update(0xFFFFFFFFu, p, n);
                }));
    // The folding row is printed only when the processor reports both AVX2 and PCLMULQDQ.
    if (features.avx2 && features.pclmulqdq)
        std::printf("folding %.3f\n", median_gbps(data, passes, tesk::v2::crc32_payload));
    return 0;
}
