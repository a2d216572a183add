#include "codec/decode_pipeline.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "codec/colour_transform.hpp"
#include "codec/container.hpp"
#include "codec/crc32.hpp"
#include "codec/palette_coder.hpp"
#include "codec/predictive_coder.hpp"
#include "codec/tile_threads.hpp"
#include "codec/wavelet_tile_coder.hpp"
#include "codec/tile_compression.hpp"

namespace tesk::v2 {
namespace {

struct Region {
    std::uint32_t x, y, width, height;
};

void check_region(const Region& r, const ContainerInfo& info) {
    if (r.width == 0 || r.height == 0 || r.x > info.width || r.y > info.height || r.width > info.width - r.x ||
        r.height > info.height - r.y)
        throw std::invalid_argument("ROI is outside image");
}

bool tile_meets_region(const TileEntry& e, const Region& r) {
    return std::uint64_t{e.x} < std::uint64_t{r.x} + r.width && std::uint64_t{e.y} < std::uint64_t{r.y} + r.height &&
           std::uint64_t{e.x} + e.width > r.x && std::uint64_t{e.y} + e.height > r.y;
}

// State of one decode call shared by its tile steps; each step writes only its own rows of
// the region's pixels.
struct TileDecodeJob {
    const std::uint8_t* data;
    const ContainerInfo& info;
    const std::vector<std::uint64_t>& selected;
    std::uint8_t bytes_per_sample;
    bool colour_transform;  // undo the colour transform on each tile's rows as they are copied
    Region region;
    std::uint8_t* pixels;  // the region's pixels
    std::vector<std::uint8_t>& written;  // per selected tile: 1 once its rows are in pixels
    std::atomic<std::uint64_t>& completed;
    const ProgressCallbacks* callbacks;
};

// A tile's payload as its coder reads it: where it lies in the container when it is stored
// uncompressed, else inflated into a buffer of its own.
class TilePayload {
public:
    TilePayload(const TileEntry& e, const std::uint8_t* stored) : data_(stored), size_(e.payload_length) {
        if (e.compression != 0) {
            inflated_ = decompress_tile(stored, e.payload_length, e.raw_length);
            data_ = inflated_.data();
            size_ = inflated_.size();
        }
    }

    const std::uint8_t* data() const { return data_; }
    std::uint64_t size() const { return size_; }

private:
    UninitialisedBytes inflated_;
    const std::uint8_t* data_;
    std::uint64_t size_;
};

// The decoded samples of one tile: the payload itself for a raw tile, else the decoder's
// output.
class TileSamples {
public:
    TileSamples(const TileEntry& e, const std::uint8_t* stored, std::uint8_t channels, std::uint8_t bytes_per_sample)
        : payload_(e, stored) {
        const std::uint8_t* payload = payload_.data();
        const std::uint64_t size = payload_.size();
        switch (e.codec) {
            case kCodecRaw:
                if (size != std::uint64_t{e.width} * e.height * channels * bytes_per_sample)
                    throw std::runtime_error("invalid raw tile length");
                data_ = payload;
                return;
            case kCodecPredictive:
                decoded_ = predictive_decode(payload, size, e.width, e.height, channels, bytes_per_sample);
                break;
            case kCodecPalette:
                decoded_ = palette_decode(payload, size, e.width, e.height, channels, bytes_per_sample);
                break;
            default:
                decoded_ = decode_wavelet_tile(payload, size, e.width, e.height, channels, bytes_per_sample);
                break;
        }
        data_ = decoded_.data();
    }

    const std::uint8_t* data() const { return data_; }

private:
    TilePayload payload_;
    std::vector<std::uint8_t> decoded_;
    const std::uint8_t* data_ = nullptr;
};

bool tile_inside_region(const TileEntry& e, const Region& r) {
    return e.x >= r.x && e.y >= r.y && std::uint64_t{e.x} + e.width <= std::uint64_t{r.x} + r.width &&
           std::uint64_t{e.y} + e.height <= std::uint64_t{r.y} + r.height;
}

// Calls row(offset in the tile's samples, offset in the region's pixels, byte count) for each
// row of the part of tile e that lies in the region.
template <class Row>
void for_each_overlap_row(const TileEntry& e, const Region& r, std::uint64_t pixel_bytes, Row&& row) {
    const std::uint32_t x0 = std::max<std::uint32_t>(r.x, e.x);
    const std::uint32_t x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{e.x} + e.width, std::uint64_t{r.x} + r.width));
    const std::uint32_t y0 = std::max<std::uint32_t>(r.y, e.y);
    const std::uint32_t y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{e.y} + e.height, std::uint64_t{r.y} + r.height));
    const std::uint64_t span = (x1 - x0) * pixel_bytes;
    for (std::uint32_t yy = y0; yy < y1; ++yy) {
        const std::uint64_t from = ((std::uint64_t{yy} - e.y) * e.width + (x0 - e.x)) * pixel_bytes;
        const std::uint64_t to = ((std::uint64_t{yy} - r.y) * r.width + (x0 - r.x)) * pixel_bytes;
        row(from, to, span);
    }
}

// After a failure, the output as it stands when the tiles are decoded first and the colour
// transform is undone only after the last one: zeros where no tile has written, and the rows
// of the tiles decoded so far, still transformed. The tile steps undo the transform on their
// own rows, so here it is applied again to the rows that were written. Without the per-tile
// record (the failure came before it existed) the whole buffer is cleared.
void restore_failure_state(const ContainerInfo& info, const std::vector<std::uint64_t>& selected,
                           const std::vector<std::uint8_t>* written, const Region& region, std::uint64_t pixel_bytes,
                           bool colour_transform, std::uint8_t* pixels, std::uint64_t size) {
    if (written == nullptr) {
        std::fill_n(pixels, size, 0);
        return;
    }
    for (std::uint64_t k = 0; k < selected.size(); ++k) {
        const bool was_written = (*written)[k] != 0;
        if (was_written && !colour_transform) continue;
        for_each_overlap_row(info.entries[selected[k]], region, pixel_bytes,
                             [&](std::uint64_t, std::uint64_t to, std::uint64_t span) {
                                 std::uint8_t* row = pixels + to;
                                 if (was_written)
                                     forward_colour_transform(row, span, info.channels);
                                 else
                                     std::fill_n(row, span, 0);
                             });
    }
}

void decode_tile(const TileDecodeJob& job, std::uint64_t k) {
    check_cancelled(job.callbacks);
    const TileEntry& e = job.info.entries[job.selected[k]];
    const std::uint8_t* stored = job.data + e.offset;
    if (crc32_payload(stored, e.payload_length) != e.crc32) throw std::runtime_error("TESK v2 tile checksum mismatch");

    const std::uint8_t channels = job.info.channels;
    const std::uint64_t pixel_bytes = std::uint64_t{channels} * job.bytes_per_sample;
    const Region& r = job.region;
    if (e.codec != kCodecRaw && tile_inside_region(e, r)) {
        // Written straight into the region's rows: no tile buffer to fill and copy.
        const TilePayload payload(e, stored);
        const std::uint64_t stride = r.width * pixel_bytes;
        std::uint8_t* first = job.pixels + (std::uint64_t{e.y} - r.y) * stride + (std::uint64_t{e.x} - r.x) * pixel_bytes;
        const auto decode_into = e.codec == kCodecPredictive ? &predictive_decode_into
                                 : e.codec == kCodecPalette  ? &palette_decode_into
                                                             : &decode_wavelet_tile_into;
        decode_into(payload.data(), payload.size(), e.width, e.height, channels, job.bytes_per_sample, first, stride);
        if (job.colour_transform)
            for (std::uint32_t row = 0; row < e.height; ++row)
                inverse_colour_transform(first + row * stride, e.width * pixel_bytes, channels);
    } else {
        const TileSamples samples(e, stored, channels, job.bytes_per_sample);
        for_each_overlap_row(e, r, pixel_bytes, [&](std::uint64_t from, std::uint64_t to, std::uint64_t span) {
            std::memcpy(job.pixels + to, samples.data() + from, span);
            if (job.colour_transform) inverse_colour_transform(job.pixels + to, span, channels);
        });
    }
    job.written[k] = 1;

    const std::uint64_t done = job.completed.fetch_add(1) + 1;
    report_progress(job.callbacks, "decode", done, job.selected.size());
}

}  // namespace

OperationStatus decode_image_core(const std::uint8_t* data, std::uint64_t size, const DecodeOptions& options,
                                  DecodedImage& out) {
    return run_pipeline(Pipeline::decode, [&] {
        const ContainerInfo info = parse_container(data, size);
        check_cancelled(options.callbacks);

        const std::uint8_t bytes_per_sample = info.bit_depth == 8 ? 1 : 2;
        const Region region = options.has_roi
                                  ? Region{options.roi_x, options.roi_y, options.roi_width, options.roi_height}
                                  : Region{0, 0, info.width, info.height};
        check_region(region, info);

        // At most 16 * 2^32 * 2^32 * 2: the reader's limits keep this inside 64 bits.
        const std::uint64_t need = std::uint64_t{info.channels} * region.height * region.width * bytes_per_sample;
        if (options.max_output_bytes == 0 || need > options.max_output_bytes) throw BadAllocation();

        out = DecodedImage{};
        out.width = region.width;
        out.height = region.height;
        out.channels = info.channels;
        out.bit_depth = info.bit_depth;
        out.metadata = info.metadata;
        // The reader guarantees that the index is a permutation of the tile grid, so the
        // selected tiles cover the region exactly once and together write every byte: the
        // buffer is not zero-filled up front (that would be one thread's pass over all of it),
        // only after a failure, where no tile has written, and only in output that the caller
        // keeps (restore_failure_state).
        std::uint8_t* pixels = options.storage != nullptr ? options.storage->provide(need) : nullptr;
        const bool kept_on_failure = pixels == nullptr || !options.storage->discarded_on_failure();
        if (pixels == nullptr) {
            out.pixels.resize(need);
            pixels = out.pixels.data();
        }
        std::vector<std::uint64_t> selected;
        std::vector<std::uint8_t> written;
        const std::uint64_t pixel_bytes = std::uint64_t{info.channels} * bytes_per_sample;
        std::uint32_t threads = 1;
        bool tracked = false;  // written holds one flag per selected tile
        // The inverse colour transform is applied by the tile steps to the rows they copy: every
        // output pixel lies in exactly one selected tile, so this is still one pass over the
        // output, spread over the workers.
        const bool transform = (info.flags & 2) != 0 && info.bit_depth == 8 && info.channels >= 3;
        try {
            for (std::uint64_t i = 0; i < info.entries.size(); ++i)
                if (tile_meets_region(info.entries[i], region)) selected.push_back(i);
            const std::uint64_t n = selected.size();
            written.assign(n, 0);
            tracked = true;

            threads = effective_thread_count(options.threads, options.threaded, n);
            std::atomic<std::uint64_t> completed{0};
            report_progress(options.callbacks, "decode", 0, n);
            const TileDecodeJob job{data,   info,   selected, bytes_per_sample, transform,
                                    region, pixels, written,  completed,        options.callbacks};
            parallel_for_tiles(n, threads, [&job](std::uint64_t k) { decode_tile(job, k); });
        } catch (...) {
            if (kept_on_failure)
                restore_failure_state(info, selected, tracked ? &written : nullptr, region, pixel_bytes, transform,
                                      pixels, need);
            throw;
        }

        out.stats.effective_threads = threads;
        for (const std::uint64_t i : selected) out.stats.count(info.entries[i].codec);
    });
}

}  // namespace tesk::v2
