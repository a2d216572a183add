#pragma once
// Two-dimensional multilevel wavelet transform of one plane of samples, and its inverse.
//
// Sample plane: width x height samples, row-major; one byte per sample when bytes_per_sample
// is 1, otherwise (forward) an unsigned 16-bit little-endian value. Coefficient plane: width x
// height signed 64-bit integers at the same positions. Level lev (counted from 0) lifts the
// top-left ceil(width / 2^lev) x ceil(height / 2^lev) block: every row segment, then every
// column segment, each left as [low | high] (wavelet_lifting.hpp). `reversible` selects the
// 5/3 scheme, otherwise the 9/7 scheme.

#include <cstdint>
#include <vector>

namespace tesk::v2 {

// Highest level count either transform accepts.
inline constexpr std::uint32_t max_wavelet_levels = 8;

// Lifts `levels` levels and quantises: coefficient = working value / step, rounded with
// halves away from zero (saturating to the int64 range; a NaN quotient, as from a NaN step,
// gives 0). A negative step flips every sign. Throws std::invalid_argument
// "invalid wavelet input" for a null pointer, a zero side, a step equal to zero or more than
// eight levels.
std::vector<std::int64_t> wavelet_forward_plane(const std::uint8_t* samples, std::uint32_t width, std::uint32_t height,
                                                std::uint8_t bytes_per_sample, bool reversible, std::uint32_t levels,
                                                double step);

// The reversible transform with a step of 1 (lossless coding), into `coefficients`: resized to
// width x height and wholly overwritten, so that one buffer serves plane after plane. The
// values and errors are those of wavelet_forward_plane(samples, ..., true, levels, 1.0).
void wavelet_forward_lossless_into(const std::uint8_t* samples, std::uint32_t width, std::uint32_t height,
                                   std::uint8_t bytes_per_sample, std::uint32_t levels,
                                   std::vector<std::int64_t>& coefficients);

// The irreversible forward transform in its two halves, for a caller that quantises one plane
// with several steps: wavelet_quantise_plane(wavelet_lift_plane(samples, ...), step) equals
// wavelet_forward_plane(samples, ..., false, levels, step) value for value. The lift refuses
// what wavelet_forward_plane refuses apart from the step; the quantisation refuses a zero step
// (std::invalid_argument "invalid wavelet input" for both).
std::vector<double> wavelet_lift_plane(const std::uint8_t* samples, std::uint32_t width, std::uint32_t height,
                                       std::uint8_t bytes_per_sample, std::uint32_t levels);
std::vector<std::int64_t> wavelet_quantise_plane(const std::vector<double>& lifted, double step);
// The same into `coefficients`, resized to the plane's size and wholly overwritten.
void wavelet_quantise_plane_into(const std::vector<double>& lifted, double step,
                                 std::vector<std::int64_t>& coefficients);

// Multiplies each coefficient by step, undoes the levels (for each level downward: columns,
// then rows) and rounds each value with halves away from zero, clamped to 0..255 (one byte)
// or 0..65535 (two bytes, low byte first); NaN becomes 0. Returns count x bytes_per_sample
// bytes. Throws std::invalid_argument "invalid coefficient count" unless count is width x
// height, then "invalid wavelet input" for more than eight levels or bytes_per_sample other
// than 1 or 2; both before any work. A zero side with count 0 gives an empty result.
std::vector<std::uint8_t> wavelet_inverse_plane(const std::int64_t* coefficients, std::uint64_t count,
                                                std::uint32_t width, std::uint32_t height,
                                                std::uint8_t bytes_per_sample, bool reversible, std::uint32_t levels,
                                                double step);

// The same, with the coefficients as working storage: the reversible inverse with a step of 1
// runs in their own storage instead of a copy, so their values afterwards are unspecified (the
// vector keeps its size and storage, for reuse by the next plane).
std::vector<std::uint8_t> wavelet_inverse_plane(std::vector<std::int64_t>& coefficients, std::uint32_t width,
                                                std::uint32_t height, std::uint8_t bytes_per_sample, bool reversible,
                                                std::uint32_t levels, double step);

}  // namespace tesk::v2
