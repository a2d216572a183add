// decode_coefficients_marked: the marked coefficient-stream decoder (a 0x00 byte before every
// entry), checked as coefficient_stream_target.hpp says.
#include "codec/coefficient_streams.hpp"
#include "coefficient_stream_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tesk::fuzz::run_coefficient_stream_target(data, size, tesk::v2::decode_coefficients_marked,
                                                     tesk::v2::encode_coefficients_marked, true);
}
