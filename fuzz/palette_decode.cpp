// palette_decode with its size arguments from the input: a 32-bit width and height, then a
// channel count and sample size byte; the rest is the payload. A decode that succeeds has the
// documented size, and its pixels survive a palette encode and decode.
#include <cstdint>
#include <stdexcept>

#include "codec/palette_coder.hpp"
#include "fuzz_input.hpp"

using namespace tesk::v2;
using tesk::fuzz::expect_error;
using tesk::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tesk::fuzz::InputReader in(data, size);
    const std::uint32_t width = in.u32();
    const std::uint32_t height = in.u32();
    const std::uint8_t channels = in.u8();
    const std::uint8_t bytes_per_sample = in.u8();

    std::vector<std::uint8_t> pixels;
    try {
        pixels = palette_decode(in.rest(), in.rest_size(), width, height, channels, bytes_per_sample);
    } catch (const std::exception& e) {
        const std::type_info& runtime = typeid(std::runtime_error);
        expect_error(e, {{typeid(std::invalid_argument), "invalid image view"},
                         {runtime, "truncated palette"},
                         {runtime, "invalid palette"},
                         {runtime, "invalid palette payload"},
                         {runtime, "palette index out of range"}});
        return 0;
    }
    const std::uint64_t row_bytes = std::uint64_t{width} * channels * bytes_per_sample;
    if (pixels.size() != row_bytes * height) fail("output size");

    // At most as many distinct values as the payload's palette, so the encoder cannot give up.
    const ImageView view{pixels.data(), width, height, channels, bytes_per_sample, row_bytes};
    const std::vector<std::uint8_t> payload = palette_encode(view);
    if (payload.empty()) fail("palette encode gave up");
    if (palette_decode(payload.data(), payload.size(), width, height, channels, bytes_per_sample) != pixels)
        fail("re-encoded pixels differ");
    return 0;
}
