// decode_coefficients: the plain (no marker bytes) coefficient-stream decoder, checked as
// coefficient_stream_target.hpp says.
#include "codec/coefficient_streams.hpp"
#include "coefficient_stream_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tesk::fuzz::run_coefficient_stream_target(data, size, tesk::v2::decode_coefficients,
                                                     tesk::v2::encode_coefficients, false);
}
