// decode_coefficients_marked: the marked coefficient-stream decoder (a 0x00 byte before every
// entry) with its count (0..65536, a 256 x 256 plane at most, as the tile decoder asks) from
// the first four input bytes; the rest is the stream. A decode that succeeds gives exactly
// that many coefficients, and encoding them gives a stream that decodes to the same values.
#include <cstdint>
#include <stdexcept>

#include "codec/coefficient_streams.hpp"
#include "fuzz_input.hpp"

using namespace tesk::v2;
using tesk::fuzz::expect_error;
using tesk::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tesk::fuzz::InputReader in(data, size);
    const std::uint64_t count = in.u32() % 65537;

    std::vector<std::int64_t> coefficients;
    try {
        coefficients = decode_coefficients_marked(in.rest(), in.rest_size(), count);
    } catch (const std::exception& e) {
        const std::type_info& runtime = typeid(std::runtime_error);
        expect_error(e, {{runtime, "invalid coefficient marker"},
                         {runtime, "oversized coefficient varint"},
                         {runtime, "truncated coefficient varint"},
                         {runtime, "coefficient zero run exceeds tile"},
                         {runtime, "trailing coefficient data"}});
        return 0;
    }
    if (coefficients.size() != count) fail("coefficient count");
    const std::vector<std::uint8_t> stream = encode_coefficients_marked(coefficients);
    if (decode_coefficients_marked(stream.data(), stream.size(), count) != coefficients) fail("re-encoded coefficients differ");
    return 0;
}
