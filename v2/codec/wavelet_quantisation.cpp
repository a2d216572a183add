/*
 * Portable kernels for quantising, scaling back and rounding to bytes, plus dispatchers that pick
 * the AVX2 kernel when detect_cpu_features().avx2 and the portable one otherwise. The AVX2 kernels
 * hand blocks outside their exact range, and the tail, back to these portable kernels.
 */
#include "codec/wavelet_quantisation.hpp"

#include "codec/cpu_features.hpp"
#include "codec/saturating_conversion.hpp"

namespace tesk::v2 {

void quantise_values_portable(const double* in, std::size_t n, double step, std::int64_t* out) {
    // Divides first, then rounds with halves away from zero: 2.5 with step 1 gives 3, and -2.5
    // gives -3.
    for (std::size_t i = 0; i < n; ++i) out[i] = round_to_int64(in[i] / step);
}

void dequantise_values_portable(const std::int64_t* in, std::size_t n, double step, double* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(in[i]) * step;
}

void round_to_bytes_portable(const double* in, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(round_and_clamp<255>(in[i]));
}

void quantise_values(const double* in, std::size_t n, double step, std::int64_t* out) {
    if (detect_cpu_features().avx2)
        quantise_values_avx2(in, n, step, out);
    else
        quantise_values_portable(in, n, step, out);
}

void dequantise_values(const std::int64_t* in, std::size_t n, double step, double* out) {
    if (detect_cpu_features().avx2)
        dequantise_values_avx2(in, n, step, out);
    else
        dequantise_values_portable(in, n, step, out);
}

void round_to_bytes(const double* in, std::size_t n, std::uint8_t* out) {
    if (detect_cpu_features().avx2)
        round_to_bytes_avx2(in, n, out);
    else
        round_to_bytes_portable(in, n, out);
}

}  // namespace tesk::v2
