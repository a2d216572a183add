#pragma once
// The element-wise steps between a wavelet plane of doubles and its coefficients or samples:
// quantising, scaling back, and rounding to 1-byte samples. Each has a portable kernel and an
// AVX2 one (reached only when detect_cpu_features().avx2) that gives the same values; the
// plain names choose between them.

#include <cstddef>
#include <cstdint>

namespace tesk::v2 {

// out[i] = round_to_int64(in[i] / step) (halves away from zero, saturating, NaN as 0).
void quantise_values(const double* in, std::size_t n, double step, std::int64_t* out);
void quantise_values_portable(const double* in, std::size_t n, double step, std::int64_t* out);
void quantise_values_avx2(const double* in, std::size_t n, double step, std::int64_t* out);

// out[i] = static_cast<double>(in[i]) * step.
void dequantise_values(const std::int64_t* in, std::size_t n, double step, double* out);
void dequantise_values_portable(const std::int64_t* in, std::size_t n, double step, double* out);
void dequantise_values_avx2(const std::int64_t* in, std::size_t n, double step, double* out);

// out[i] = in[i] clamped to 0 .. 255 (NaN as 0) and rounded with halves up.
void round_to_bytes(const double* in, std::size_t n, std::uint8_t* out);
void round_to_bytes_portable(const double* in, std::size_t n, std::uint8_t* out);
void round_to_bytes_avx2(const double* in, std::size_t n, std::uint8_t* out);

// The rounding of round_to_bytes, for one value of a range 0 .. max_value: the value is
// clamped first (NaN and negatives to 0), and on 0 .. max_value rounding with halves away from
// zero is the truncation plus one when the (exact) fraction is at least one half.
template <std::uint32_t max_value>
inline std::uint32_t round_and_clamp(double value) {
    const double low = 0.0 < value ? value : 0.0;  // std::max(0.0, value)
    const double clamped = static_cast<double>(max_value) < low ? static_cast<double>(max_value) : low;
    const auto whole = static_cast<std::uint32_t>(clamped);
    return whole + (clamped - static_cast<double>(whole) >= 0.5 ? 1u : 0u);
}

}  // namespace tesk::v2
