// Encode then decode a small image whose shape, encode options and samples come from the
// input: every encode of a valid image must succeed and decode to the same shape and metadata,
// and a lossless one to the same bytes.
//
// Input: width, height, channels, bit depth, quality, flags (bit 0 lossless, bit 1 threaded),
// preset, codec, tile size, threads, metadata length (one byte each, reduced to the valid
// ranges), the metadata, then the samples (repeated to fill the image; zeros when none).
#include <cstdint>
#include <string>
#include <vector>

#include "codec/decode_pipeline.hpp"
#include "codec/encode_pipeline.hpp"
#include "fuzz_input.hpp"

using namespace tesk::v2;
using tesk::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tesk::fuzz::InputReader in(data, size);
    const std::uint32_t width = 1 + in.u8() % 48;
    const std::uint32_t height = 1 + in.u8() % 48;
    const std::uint8_t channels = static_cast<std::uint8_t>(1 + in.u8() % 16);
    constexpr std::uint8_t depths[] = {8, 10, 16};
    EncodeOptions options;
    options.bit_depth = depths[in.u8() % 3];
    options.quality = static_cast<std::uint8_t>(1 + in.u8() % 10);
    const std::uint8_t flags = in.u8();
    options.lossless = (flags & 1) != 0;
    options.threaded = (flags & 2) != 0;
    options.preset = in.u8() % 4;  // 3 behaves as 1
    options.codec = in.u8() % 6;   // 5 behaves as 1
    options.tile_size = static_cast<std::uint16_t>(16 + in.u8() % 241);
    options.threads = in.u8() % 4;
    const std::size_t metadata_length = in.u8() % 16;
    for (std::size_t i = 0; i < metadata_length; ++i) options.metadata.push_back(static_cast<char>(in.u8()));

    const std::uint8_t bytes_per_sample = options.bit_depth == 8 ? 1 : 2;
    std::vector<std::uint8_t> pixels(std::uint64_t{width} * height * channels * bytes_per_sample, 0);
    if (in.rest_size() > 0)
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = in.rest()[i % in.rest_size()];

    const ImageView view{pixels.data(), width, height, channels, bytes_per_sample,
                         std::uint64_t{width} * channels * bytes_per_sample};
    std::vector<std::uint8_t> container;
    const OperationStatus encoded = encode_image_core(view, options, container, nullptr);
    if (encoded.code != 0) fail("encode failed", encoded.message);

    DecodeOptions decode_options;
    decode_options.max_output_bytes = pixels.size();
    DecodedImage image;
    const OperationStatus decoded = decode_image_core(container.data(), container.size(), decode_options, image);
    if (decoded.code != 0) fail("decode failed", decoded.message);
    if (image.width != width || image.height != height || image.channels != channels ||
        image.bit_depth != options.bit_depth || image.metadata != options.metadata ||
        image.pixels.size() != pixels.size())
        fail("decoded shape differs");
    if (options.lossless && image.pixels != pixels) fail("lossless round trip differs");
    return 0;
}
