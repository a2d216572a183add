#pragma once

#include <cstdint>

namespace tesk::v2 {

// Tile codec identifiers, as stored in TileEntry::codec and counted in CodecStats.
enum TileCodec : std::uint8_t { kCodecRaw = 0, kCodecPredictive = 1, kCodecPalette = 2, kCodecWavelet = 3 };

// Tiles coded (encode) or decoded (decode) by codec, and the threads that coded them
// (1: the calling thread alone).
struct CodecStats {
    std::uint32_t raw = 0;
    std::uint32_t predictive = 0;
    std::uint32_t palette = 0;
    std::uint32_t wavelet = 0;
    std::uint32_t effective_threads = 1;

    // Adds one tile of the given codec; identifiers above 3 count as wavelet, as the decoder
    // treats them.
    void count(std::uint8_t codec) {
        switch (codec) {
            case kCodecRaw: ++raw; break;
            case kCodecPredictive: ++predictive; break;
            case kCodecPalette: ++palette; break;
            default: ++wavelet; break;
        }
    }
};

}  // namespace tesk::v2
