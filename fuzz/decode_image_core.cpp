// decode_image_core on whole containers. The first ten input bytes choose the call: a flag
// byte (bit 0 region, bit 1 threaded, bit 2 checksums made right first), a thread count and
// the region as four 16-bit values; the rest is the container. A successful decode must have
// the region's size and the pixels of that part of the whole image (when the whole image
// decodes too), and a threaded one must give the same pixels as a decode on the calling thread.
//
// Without bit 2 nearly every changed payload stops at its checksum; with it the index's CRCs
// are recomputed over the changed payloads, so the tile decoders behind the check see them.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "codec/container.hpp"
#include "codec/crc32.hpp"
#include "codec/decode_pipeline.hpp"
#include "fuzz_input.hpp"

using namespace tesk::v2;
using tesk::fuzz::fail;

namespace {

// Largest output the target lets one decode allocate.
constexpr std::uint64_t kMaxOutputBytes = 64u << 20;

// A copy of the container whose index entries carry the CRCs of their payloads (unchanged when
// the index cannot be read).
std::vector<std::uint8_t> with_matching_checksums(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    ContainerInfo info;
    try {
        info = parse_container(data, size);
    } catch (const std::runtime_error&) {
        return bytes;
    }
    const std::uint64_t index_start = kContainerHeaderSize + info.metadata.size();
    for (std::uint64_t i = 0; i < info.entries.size(); ++i) {
        const TileEntry& e = info.entries[i];
        const std::uint32_t crc = crc32_payload(data + e.offset, e.payload_length);
        store_u32_le(bytes.data() + index_start + kIndexEntrySize * i + 28, crc);  // the entry's crc32 field
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tesk::fuzz::InputReader in(data, size);
    DecodeOptions options;
    const std::uint8_t flags = in.u8();
    options.has_roi = (flags & 1) != 0;
    options.threaded = (flags & 2) != 0;
    options.threads = in.u8() % 5;
    options.roi_x = in.u16();
    options.roi_y = in.u16();
    options.roi_width = in.u16();
    options.roi_height = in.u16();
    options.max_output_bytes = kMaxOutputBytes;

    const std::vector<std::uint8_t> container = (flags & 4) != 0
                                                    ? with_matching_checksums(in.rest(), in.rest_size())
                                                    : std::vector<std::uint8_t>(in.rest(), in.rest() + in.rest_size());

    DecodedImage image;
    const OperationStatus status = decode_image_core(container.data(), container.size(), options, image);
    if (status.code > 3) fail("status code", status.message);
    if (status.code != 0) return 0;

    const std::uint64_t bytes_per_sample = image.bit_depth == 8 ? 1 : 2;
    if (image.pixels.size() != std::uint64_t{image.width} * image.height * image.channels * bytes_per_sample)
        fail("output size");
    if (options.has_roi && (image.width != options.roi_width || image.height != options.roi_height))
        fail("region size");

    if (options.has_roi) {
        DecodeOptions whole_options = options;
        whole_options.has_roi = false;
        DecodedImage whole;
        if (decode_image_core(container.data(), container.size(), whole_options, whole).code == 0) {
            const std::uint64_t pixel_bytes = image.channels * bytes_per_sample;
            const std::uint64_t span = image.width * pixel_bytes;
            for (std::uint32_t y = 0; y < image.height; ++y) {
                const std::uint64_t from =
                    ((std::uint64_t{options.roi_y} + y) * whole.width + options.roi_x) * pixel_bytes;
                if (std::memcmp(whole.pixels.data() + from, image.pixels.data() + y * span, span) != 0)
                    fail("region differs from the whole image");
            }
        }
    }

    if (image.stats.effective_threads > 1) {
        DecodeOptions synchronous = options;
        synchronous.threaded = false;
        DecodedImage again;
        const OperationStatus second = decode_image_core(container.data(), container.size(), synchronous, again);
        if (second.code != 0 || again.pixels != image.pixels) fail("threaded and synchronous decodes differ");
    }
    return 0;
}
