#pragma once
// Coding of one tile of an encode: candidate coders chosen by the codec option (and, for the
// automatic choice, by preset and classifier), each scored by its size (and, in a lossy
// encode, a distortion term for wavelet candidates); the best one is stored.

#include <atomic>
#include <cstdint>
#include <vector>

#include "codec/container.hpp"
#include "codec/encode_pipeline.hpp"
#include "codec/image_view.hpp"

namespace tesk::v2 {

// Up to four codec identifiers in the order they are tried; every list ends with raw. A
// palette candidate may be replaced by the predictive one (predicts_after_palette_miss).
struct CandidateList {
    std::uint8_t codecs[4] = {};
    std::uint8_t size = 0;
};

// The candidates for a codec option and preset. `classified` is the classifier's answer for the
// tile (1, 2 or 3), used only when the option is kCodecOptionAuto.
CandidateList tile_candidates(std::uint8_t codec_option, std::uint8_t preset, std::uint8_t classified);

// Whether a palette candidate that finds more than 256 distinct values is replaced by the
// predictive coder. "Fast" with the automatic choice tries palette only because the
// classifier's sample grid saw at most 256 values; when the whole tile has more, the predictive
// coder (the alternative "Balanced" lists after palette) is measured in its place, so that the
// tile is not stored raw without any coder having been measured. A forced palette codec and
// the other presets keep their lists.
bool predicts_after_palette_miss(const EncodeOptions& options);

// The preset at which candidates are measured: "Balanced" for a lossy "Extreme" encode,
// otherwise the real preset.
std::uint8_t evaluation_preset(const EncodeOptions& options);

// State of one encode call shared by its tile steps. Each step writes only its own entry of
// `info` and increments `completed`.
struct TileEncodeJob {
    const ImageView& image;
    bool colour_transform;  // apply the forward colour transform to each tile copy
    const EncodeOptions& options;
    std::uint32_t columns;
    std::uint64_t total;
    ContainerInfo& info;
    std::atomic<std::uint64_t>& completed;
};

// Codes tile `index` and stores its record in job.info.entries[index]; then reports progress.
void encode_tile(const TileEncodeJob& job, std::uint64_t index);

}  // namespace tesk::v2
