// Wavelet tile encode and decode throughput on 256 x 256 RGB 8-bit tiles, lossless and lossy.
// Reports MB/s of tile samples (196608 bytes per tile), best of several rounds.
//
//   wavelet_tile_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "codec/image_view.hpp"
#include "codec/wavelet_tile_coder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t side = 256;
constexpr std::uint8_t channels = 3;
// 256 * 256 * 3 = 196608 bytes, the per-tile figure used in every rate.
constexpr std::uint64_t tile_bytes = std::uint64_t{side} * side * channels;

// A smooth gradient with mild noise: compresses like photographic content, not like noise.
std::vector<std::uint8_t> photo_like_tile() {
    // A fixed seed makes the tile identical on every run, so results compare across runs.
    std::mt19937 rng(42);
    std::vector<std::uint8_t> pixels(tile_bytes);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            for (std::uint32_t c = 0; c < channels; ++c) {
                // Starts from 128 plus a sine-cosine wave of amplitude 80, shifted per channel,
                // plus noise from -4 to 4. The value therefore stays within 44..212, and the clamp
                // leaves it unchanged.
                const double v = 128 + 80 * std::sin((x + 2.0 * c) / 23.0) * std::cos(y / 31.0) + (rng() % 9) - 4.0;
                pixels[(std::size_t{y} * side + x) * channels + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
    return pixels;
}

// Each round times `reps` calls together and counts tile_bytes per call; the best round wins. For
// example, 10 calls in 0.02 s give 196608 * 10 / 0.02 / 1e6 = 98.3 MB/s.
template <class F>
double best_mb_per_s(int rounds, int reps, F&& f) {
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < reps; ++i) f();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, static_cast<double>(tile_bytes) * reps / seconds / 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tesk::v2;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int reps = 10;
    const std::vector<std::uint8_t> pixels = photo_like_tile();
    // One byte per sample, with a row stride of 256 * 3 = 768 bytes.
    const ImageView tile{pixels.data(), side, side, channels, 1, std::uint64_t{side} * channels};

    std::printf("wavelet tile 256x256 RGB 8-bit, best of %d rounds x %d tiles\n", rounds, reps);
    for (const bool lossless : {true, false}) {
        std::vector<std::uint8_t> reconstruction;
        // A lossless encode gets a null reconstruction. A lossy one gets a vector to fill, which
        // is why its encode time includes that work, as the printed note says.
        std::vector<std::uint8_t>* recon = lossless ? nullptr : &reconstruction;
        // The tile is encoded once before timing; the decode loop then decodes this same payload
        // on every call.
        std::vector<std::uint8_t> payload = encode_wavelet_tile(tile, 5, lossless, recon, 1.0f);
        // Summing each result's size into a volatile keeps every timed call's output in use.
        volatile std::size_t sink = 0;
        const double encode = best_mb_per_s(rounds, reps, [&] {
            sink = sink + encode_wavelet_tile(tile, 5, lossless, recon, 1.0f).size();
        });
        const double decode = best_mb_per_s(rounds, reps, [&] {
            sink = sink + decode_wavelet_tile(payload.data(), payload.size(), side, side, channels, 1).size();
        });
        std::printf("%-9s payload %7zu bytes  encode %8.2f MB/s  decode %8.2f MB/s%s\n",
                    lossless ? "lossless" : "lossy q5", payload.size(), encode, decode,
                    lossless ? "" : " (encode includes the reconstruction)");
    }
    return 0;
}
