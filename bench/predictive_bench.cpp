// Predictive tile coder throughput on 1-byte RGB tiles of 256 x 256: encode with the AVX2 row
// kernels, encode with their portable twins, and decode. Prints MB/s of pixel data (10^6
// bytes per second) for each, the best of several timed rounds, and the encode ratio.
//
//   predictive_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "codec/cpu_features.hpp"
#include "codec/predictive_coder.hpp"

namespace {

using tesk::v2::ImageView;
using tesk::v2::RowKernels;

constexpr std::uint32_t kSide = 256;
constexpr std::uint8_t kChannels = 3;
constexpr int kTiles = 16;
constexpr int kDefaultRounds = 9;

// Photograph-like content: smooth gradients with mild noise and a few sharp edges.
std::vector<std::uint8_t> make_tile(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> tile(std::size_t{kSide} * kSide * kChannels);
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x)
            for (unsigned k = 0; k < kChannels; ++k) {
                const std::uint32_t edge = ((x / 37 + y / 53 + seed) % 5 == 0) ? 90u : 0u;
                tile[(std::size_t{y} * kSide + x) * kChannels + k] =
                    static_cast<std::uint8_t>(x / 2 + y / 3 + 40 * k + edge + rng() % 6);
            }
    return tile;
}

ImageView view_of(const std::vector<std::uint8_t>& tile) {
    return ImageView{tile.data(), kSide, kSide, kChannels, 1, std::uint64_t{kSide} * kChannels};
}

// MB/s of one run of `pass`, which codes `bytes` bytes of pixels.
double rate(const std::function<std::size_t()>& pass, double bytes, std::size_t& sink) {
    const auto start = std::chrono::steady_clock::now();
    sink += pass();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return bytes / seconds.count() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
    std::vector<std::vector<std::uint8_t>> tiles;
    for (int i = 0; i < kTiles; ++i) tiles.push_back(make_tile(static_cast<std::uint32_t>(i)));
    const double bytes_per_pass = double(kTiles) * kSide * kSide * kChannels;
    constexpr int kRepeats = 8;  // passes over all tiles per round

    const auto encode_pass = [&](RowKernels kernels) {
        std::size_t total = 0;
        for (int r = 0; r < kRepeats; ++r)
            for (const auto& tile : tiles) total += tesk::v2::predictive_encode(view_of(tile), kernels).size();
        return total;
    };
    std::vector<std::vector<std::uint8_t>> payloads;
    for (const auto& tile : tiles) payloads.push_back(tesk::v2::predictive_encode(view_of(tile)));
    // The same payloads with every row's predictor byte set to Paeth (3), the predictor of most
    // rows of real photographs (this synthetic content mostly chooses others): any residuals
    // decode.
    std::vector<std::vector<std::uint8_t>> paeth_payloads = payloads;
    for (auto& p : paeth_payloads)
        for (std::size_t i = 0; i < p.size(); i += kSide + 1) p[i] = 3;
    const auto decode_pass = [&](const std::vector<std::vector<std::uint8_t>>& set, RowKernels kernels) {
        std::size_t total = 0;
        for (int r = 0; r < kRepeats; ++r)
            for (const auto& p : set)
                total += tesk::v2::predictive_decode_using(p.data(), p.size(), kSide, kSide, kChannels, 1, kernels)
                             .size();
        return total;
    };

    const bool avx2 = tesk::v2::detect_cpu_features().avx2;
    const double bytes = bytes_per_pass * kRepeats;
    // The four measurements alternate within each round, so a change in machine load
    // affects them alike; each keeps its best round.
    double automatic = 0, portable = 0, decode[2][2] = {};  // [Paeth rows][portable]
    std::size_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
        automatic = std::max(automatic, rate([&] { return encode_pass(RowKernels::automatic); }, bytes, sink));
        portable = std::max(portable, rate([&] { return encode_pass(RowKernels::portable); }, bytes, sink));
        for (int paeth = 0; paeth < 2; ++paeth)
            for (int twin = 0; twin < 2; ++twin)
                decode[paeth][twin] = std::max(decode[paeth][twin], rate([&] {
                    return decode_pass(paeth ? paeth_payloads : payloads,
                                       twin ? RowKernels::portable : RowKernels::automatic);
                }, bytes, sink));
    }
    if (sink == 0) std::puts("(empty output)");

    std::printf("predictive coder, 1-byte RGB tiles of %u x %u, best of %d rounds\n", kSide, kSide, rounds);
    std::printf("encode, %-18s %8.1f MB/s\n", avx2 ? "AVX2 kernels:" : "automatic (no AVX2):", automatic);
    std::printf("encode, %-18s %8.1f MB/s\n", "portable twins:", portable);
    for (int paeth = 0; paeth < 2; ++paeth) {
        const char* rows = paeth ? "Paeth rows, " : "";
        std::printf("decode, %s%-18s %8.1f MB/s\n", rows, avx2 ? "AVX2 wavefront:" : "automatic (no AVX2):",
                    decode[paeth][0]);
        std::printf("decode, %s%-18s %8.1f MB/s\n", rows, "portable twin:", decode[paeth][1]);
    }
    std::printf("encode ratio AVX2 / portable: %.2f\n", automatic / portable);
    return 0;
}
