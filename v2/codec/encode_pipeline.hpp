#pragma once
// The encode pipeline: one image view in, one TSK2 container out.

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec_stats.hpp"
#include "codec/image_view.hpp"
#include "codec/operation_status.hpp"
#include "codec/output_storage.hpp"
#include "codec/progress_callbacks.hpp"

namespace tesk::v2 {

// Presets: 0 "Fast", 1 "Balanced", 2 "Extreme"; any other value behaves as 1.
enum Preset : std::uint8_t { kPresetFast = 0, kPresetBalanced = 1, kPresetExtreme = 2 };

// Codec options: the codec identifier plus one, 0 for the automatic choice.
enum CodecOption : std::uint8_t {
    kCodecOptionAuto = 0,
    kCodecOptionRaw = 1,
    kCodecOptionPredictive = 2,
    kCodecOptionPalette = 3,
    kCodecOptionWavelet = 4,
};

struct EncodeOptions {
    std::uint8_t bit_depth = 8;  // 8, 10 or 16
    std::uint8_t quality = 8;    // 1..10 (checked in every encode, used only by lossy ones)
    bool lossless = true;
    std::uint8_t preset = kPresetBalanced;
    // A CodecOption; any other value behaves as kCodecOptionRaw.
    std::uint8_t codec = kCodecOptionAuto;
    std::uint16_t tile_size = 256;  // 16..256
    std::uint32_t threads = 0;      // 0: automatic
    bool threaded = true;           // false: every tile on the calling thread
    std::string metadata;           // at most 16 MiB, stored unchanged
    const ProgressCallbacks* callbacks = nullptr;
    OutputStorage* storage = nullptr;  // caller storage for the container; none: `out`
};

// Encodes the view (whose row stride may exceed its row bytes) into a container. Never throws.
// On success `out` is replaced by the container (or, when options.storage provides the bytes,
// the container is there and `out` is untouched) and `stats`, when given, is set; on failure
// neither is touched and the status says why (1 invalid argument, 3 allocation failure,
// 4 other failure, 5 cancelled).
OperationStatus encode_image_core(const ImageView& view, const EncodeOptions& options,
                                  std::vector<std::uint8_t>& out, CodecStats* stats);

}  // namespace tesk::v2
