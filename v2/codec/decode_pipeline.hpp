#pragma once
// The decode pipeline: TSK2 container bytes in, the pixels of the whole image or of a region
// out.

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec_stats.hpp"
#include "codec/operation_status.hpp"
#include "codec/output_storage.hpp"
#include "codec/progress_callbacks.hpp"
#include "codec/uninitialised_bytes.hpp"

namespace tesk::v2 {

struct DecodeOptions {
    bool has_roi = false;
    std::uint32_t roi_x = 0;
    std::uint32_t roi_y = 0;
    std::uint32_t roi_width = 0;
    std::uint32_t roi_height = 0;
    std::uint8_t target_layer = 2;  // carried from the caller; decoding never reads it
    std::uint32_t threads = 0;      // 0: automatic
    bool threaded = true;
    std::uint64_t max_output_bytes = 0;  // largest region in bytes; 0 refuses every region
    const ProgressCallbacks* callbacks = nullptr;
    OutputStorage* storage = nullptr;  // caller storage for the pixels; none: DecodedImage::pixels
};

struct DecodedImage {
    UninitialisedBytes pixels;  // interleaved, row-major, 2-byte samples little-endian
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0;
    std::uint8_t bit_depth = 0;
    std::string metadata;
    CodecStats stats;
};

// Decodes `size` container bytes at `data` (unchanged during the call). Never throws. Until
// the region and output size are accepted `out` is untouched; after that a failure leaves it
// reset and its pixels partly filled, and the status says why (1 invalid argument, 2 invalid
// data, 3 allocation failure, 5 cancelled). When options.storage provides the pixel bytes,
// the pixels are there and out.pixels stays empty; after a failure they are in the same
// partly filled state, unless the storage is discarded on failure, when their contents are
// unspecified and the call returns as soon as the tiles in flight are done.
OperationStatus decode_image_core(const std::uint8_t* data, std::uint64_t size, const DecodeOptions& options,
                                  DecodedImage& out);

}  // namespace tesk::v2
