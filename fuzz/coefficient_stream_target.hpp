#pragma once
// The body both coefficient-stream targets share: the count (0..65536, a 256 x 256 plane at
// most, as the tile decoder asks) from the first four input bytes, the rest is the stream. A
// decode that succeeds gives exactly that many coefficients, and encoding them gives a stream
// that decodes to the same values. Only the marked decoder may report a bad marker.
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"

namespace tesk::fuzz {

using Coefficients = std::vector<std::int64_t>;

template <class Decode, class Encode>
int run_coefficient_stream_target(const std::uint8_t* data, std::size_t size, Decode decode, Encode encode,
                                  bool marked) {
    InputReader in(data, size);
    const std::uint64_t count = in.u32() % 65537;

    Coefficients coefficients;
    try {
        coefficients = decode(in.rest(), in.rest_size(), count);
    } catch (const std::exception& e) {
        const std::type_info& runtime = typeid(std::runtime_error);
        if (marked && typeid(e) == runtime && std::string_view(e.what()) == "invalid coefficient marker") return 0;
        expect_error(e, {{runtime, "oversized coefficient varint"},
                         {runtime, "truncated coefficient varint"},
                         {runtime, "coefficient zero run exceeds tile"},
                         {runtime, "trailing coefficient data"}});
        return 0;
    }
    if (coefficients.size() != count) fail("coefficient count");
    const std::vector<std::uint8_t> stream = encode(coefficients);
    if (decode(stream.data(), stream.size(), count) != coefficients) fail("re-encoded coefficients differ");
    return 0;
}

}  // namespace tesk::fuzz
