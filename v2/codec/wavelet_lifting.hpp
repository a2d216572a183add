#pragma once
// One-dimensional lifting steps of the two wavelet schemes.
//
// A line of N values splits into ns = (N + 1) / 2 low values s[i] (from the even positions)
// and nd = N / 2 high values d[j] (from the odd positions). A forward lifting leaves the line
// as [s[0..ns-1] | d[0..nd-1]]; the inverse takes that layout and interleaves back. At both
// ends the neighbours are clamped: the right low neighbour of d[j] is s[min(j + 1, ns - 1)]
// and the high neighbours of s[i] are d[max(i - 1, 0)] and d[min(i, nd - 1)].
//
// The scratch vectors are working storage owned by the caller, reused from line to line;
// their contents on entry do not matter and they are grown only when a line needs more.

#include <cstdint>
#include <span>
#include <vector>

namespace tesk::v2 {

// CDF 9/7 lifting constants.
inline constexpr double lift97_alpha = -1.586134342;
inline constexpr double lift97_beta = -0.05298011854;
inline constexpr double lift97_gamma = 0.8829110762;
inline constexpr double lift97_delta = 0.4435068522;
inline constexpr double lift97_k = 1.149604398;

// Reversible LeGall 5/3 lifting. Each value enters as a signed 64-bit integer truncated
// toward zero (saturating, NaN as 0, see saturating_conversion.hpp); the predict and update
// sums are formed with wrapping two's-complement arithmetic and divided by flooring, which
// equals the exact result whenever no sum leaves the 64-bit range, and keeps the inverse an
// exact inverse even when one does.
void lift53_forward(std::span<double> line, std::vector<std::int64_t>& low, std::vector<std::int64_t>& high);
void lift53_inverse(std::span<double> line, std::vector<std::int64_t>& low, std::vector<std::int64_t>& high);

// The same on a line of integers, with no conversions: equal to the double forms for lines of
// integers below 2^53 in magnitude whose lifted values stay below that too.
void lift53_forward(std::span<std::int64_t> line, std::vector<std::int64_t>& low, std::vector<std::int64_t>& high);
void lift53_inverse(std::span<std::int64_t> line, std::vector<std::int64_t>& low, std::vector<std::int64_t>& high);

// Irreversible CDF 9/7 lifting in double precision, each product and sum rounded on its own.
// The forward ends by multiplying the low values by K and dividing the high values by K.
void lift97_forward(std::span<double> line, std::vector<double>& low, std::vector<double>& high);
void lift97_inverse(std::span<double> line, std::vector<double>& low, std::vector<double>& high);

}  // namespace tesk::v2
