/*
 * Encodes an image view into a TSK2 container. It checks the view and options, then encodes each
 * tile of the grid through encode_tile on worker threads into one shared ContainerInfo. It then
 * writes the head and the tile payloads, either into caller storage or into out. Exceptions inside
 * the lambda become the returned status through run_pipeline.
 */
#include "codec/encode_pipeline.hpp"

#include <atomic>
#include <cstring>

#include "codec/container.hpp"
#include "codec/parallel_copy.hpp"
#include "codec/tile_encoder.hpp"
#include "codec/tile_threads.hpp"

namespace tesk::v2 {
namespace {

void check_encode_options(const ImageView& view, const EncodeOptions& options) {
    const bool depth_ok = options.bit_depth == 8 || options.bit_depth == 10 || options.bit_depth == 16;
    const std::uint8_t expected_bytes = options.bit_depth == 8 ? 1 : 2;
    // The sample width must match the depth: 1 byte for 8-bit, 2 bytes for 10- or 16-bit. A 10-bit
    // encode of a 1-byte view is therefore refused.
    if (!depth_ok || view.bytes_per_sample != expected_bytes || options.quality < 1 || options.quality > 10 ||
        options.tile_size < 16 || options.tile_size > 256 || view.width > 65535 || view.height > 65535 ||
        options.metadata.size() > kMaxMetadataBytes)
        throw std::invalid_argument("invalid encode options");
}

bool colour_transform_applies(const ImageView& view, const EncodeOptions& options) {
    // The transform is limited to lossless 1-byte images with three or four channels. The decoder
    // tests the same flag bit together with bit depth 8 and at least three channels.
    return options.lossless && (view.channels == 3 || view.channels == 4) && view.bytes_per_sample == 1;
}

}  // namespace

OperationStatus encode_image_core(const ImageView& view, const EncodeOptions& options,
                                  std::vector<std::uint8_t>& out, CodecStats* stats) {
    return run_pipeline(Pipeline::encode, [&] {
        view.validate();
        check_encode_options(view, options);

        // The transform is applied to each tile copy (whatever the input's row stride), so
        // the image is never copied whole.
        const bool transform = colour_transform_applies(view, options);

        // Ceiling division: width 1000 with tile size 256 gives (999 + 256) / 256 = 4 columns, the
        // last one 232 pixels wide.
        const std::uint32_t columns = (view.width - 1 + options.tile_size) / options.tile_size;
        const std::uint32_t rows = (view.height - 1 + options.tile_size) / options.tile_size;
        const std::uint64_t total = std::uint64_t{columns} * rows;

        check_cancelled(options.callbacks);
        report_progress(options.callbacks, "encode", 0, total);

        ContainerInfo info;
        // 3 sets both the lossless bit 1 and the transform bit 2 that the decoder tests; 1 is
        // lossless without the transform, and 0 is lossy.
        info.flags = transform ? 3 : (options.lossless ? 1 : 0);
        info.bit_depth = options.bit_depth;
        info.channels = view.channels;
        info.width = view.width;
        info.height = view.height;
        info.tile_size = options.tile_size;
        info.metadata = options.metadata;
        info.entries.resize(total);

        const std::uint32_t threads = effective_thread_count(options.threads, options.threaded, total);
        std::atomic<std::uint64_t> completed{0};
        const TileEncodeJob job{view, transform, options, columns, total, info, completed};
        parallel_for_tiles(total, threads, [&job](std::uint64_t i) { encode_tile(job, i); });

        // Checked again after the tiles, so a cancellation during encoding stops before the
        // container is sized and written.
        check_cancelled(options.callbacks);
        report_progress(options.callbacks, "container", total, total);

        // Into the caller's storage when it gives some: the head, then the payloads gathered
        // in pieces on the call's threads. Otherwise the container is written on this thread.
        const std::uint64_t size = container_size(info);
        std::uint8_t* const destination = options.storage != nullptr ? options.storage->provide(size) : nullptr;
        if (destination != nullptr) {
            const std::vector<std::uint8_t> head = container_head(info, PayloadChecksums::recorded);
            std::memcpy(destination, head.data(), head.size());
            std::vector<SourceRange> payloads;
            payloads.reserve(info.entries.size());
            for (const TileEntry& entry : info.entries) payloads.push_back({entry.payload.data(), entry.payload.size()});
            // Payloads follow the head in entry order, so their total is the container size minus
            // the head length.
            const std::uint64_t payload_bytes = size - head.size();
            gather_bytes(destination + head.size(), payloads.data(), payloads.size(),
                         copy_thread_count(options.threads, options.threaded, payload_bytes));
        } else {
            out = serialize_container(info, PayloadChecksums::recorded);  // `out` is left alone if it throws
        }
        CodecStats counted;
        for (const TileEntry& entry : info.entries) counted.count(entry.codec);
        counted.effective_threads = threads;
        // Stats are filled only at the end, after the container has been written.
        if (stats != nullptr) *stats = counted;
    });
}

}  // namespace tesk::v2
