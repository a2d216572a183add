// decode_image_core on whole containers. The first ten input bytes choose the call: a flag
// byte (bit 0 region, bit 1 threaded), a thread count and the region as four 16-bit values;
// the rest is the container. A successful decode must have the region's size, and a threaded
// one must give the same pixels as a decode on the calling thread.
#include <cstdint>

#include "codec/decode_pipeline.hpp"
#include "fuzz_input.hpp"

using namespace tesk::v2;
using tesk::fuzz::fail;

namespace {

// Largest output the target lets one decode allocate.
constexpr std::uint64_t kMaxOutputBytes = 64u << 20;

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

    DecodedImage image;
    const OperationStatus status = decode_image_core(in.rest(), in.rest_size(), options, image);
    if (status.code > 3) fail("status code", status.message);
    if (status.code != 0) return 0;

    const std::uint64_t bytes_per_sample = image.bit_depth == 8 ? 1 : 2;
    if (image.pixels.size() != std::uint64_t{image.width} * image.height * image.channels * bytes_per_sample)
        fail("output size");
    if (options.has_roi && (image.width != options.roi_width || image.height != options.roi_height))
        fail("region size");

    if (status.code == 0 && image.stats.effective_threads > 1) {
        DecodeOptions synchronous = options;
        synchronous.threaded = false;
        DecodedImage again;
        const OperationStatus second = decode_image_core(in.rest(), in.rest_size(), synchronous, again);
        if (second.code != 0 || again.pixels != image.pixels) fail("threaded and synchronous decodes differ");
    }
    return 0;
}
