// decode_wavelet_tile with its size arguments from the input: a 16-bit width and height, a
// channel count (1..16, as every caller passes) and a sample size byte (any value); the rest
// is the payload. A decode that succeeds has the documented size.
#include <cstdint>
#include <stdexcept>

#include "codec/wavelet_tile_coder.hpp"
#include "fuzz_input.hpp"

using namespace tesk::v2;
using tesk::fuzz::expect_error;
using tesk::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tesk::fuzz::InputReader in(data, size);
    const std::uint32_t width = in.u16();
    const std::uint32_t height = in.u16();
    const std::uint8_t channels = static_cast<std::uint8_t>(1 + in.u8() % 16);
    const std::uint8_t bytes_per_sample = in.u8();

    std::vector<std::uint8_t> pixels;
    try {
        pixels = decode_wavelet_tile(in.rest(), in.rest_size(), width, height, channels, bytes_per_sample);
    } catch (const std::exception& e) {
        const std::type_info& runtime = typeid(std::runtime_error);
        expect_error(e, {{runtime, "truncated wavelet tile"},
                         {runtime, "invalid wavelet dimensions"},
                         {runtime, "truncated wavelet channel"},
                         {runtime, "truncated wavelet coefficients"},
                         {runtime, "trailing wavelet tile data"},
                         {runtime, "invalid coefficient marker"},
                         {runtime, "oversized coefficient varint"},
                         {runtime, "truncated coefficient varint"},
                         {runtime, "coefficient zero run exceeds tile"},
                         {runtime, "trailing coefficient data"},
                         {typeid(std::invalid_argument), "invalid wavelet input"}});
        return 0;
    }
    if (pixels.size() != std::uint64_t{width} * height * channels * bytes_per_sample) fail("output size");
    return 0;
}
