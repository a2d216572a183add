#pragma once
// Conversions from double to signed 64-bit integers that are defined for every double.
// Values inside the signed 64-bit range convert as the plain cast (or rounding) would;
// values beyond it saturate to the nearest end of the range, and NaN becomes 0.

#include <cmath>
#include <cstdint>
#include <limits>

namespace tesk::v2 {

// Truncation toward zero.
inline std::int64_t truncate_to_int64(double value) {
    constexpr double two_to_63 = 9223372036854775808.0;
    // The common case in one test (NaN fails it too).
    if (std::fabs(value) < two_to_63) return static_cast<std::int64_t>(value);
    if (std::isnan(value)) return 0;
    if (value >= two_to_63) return std::numeric_limits<std::int64_t>::max();
    if (value < -two_to_63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Rounding to the nearest integer, halves away from zero: the same result as
// truncate_to_int64(std::round(value)), without a library call. Inside the range the
// truncated value and the fraction value - truncated are both exact.
inline std::int64_t round_to_int64(double value) {
    // Below 2^52 in magnitude (NaN fails the test) the steps below reduce to this, without
    // branches.
    if (std::fabs(value) < 4503599627370496.0) {
        const auto whole = static_cast<std::int64_t>(value);
        const double fraction = value - static_cast<double>(whole);
        return whole + static_cast<std::int64_t>(fraction >= 0.5) - static_cast<std::int64_t>(fraction <= -0.5);
    }
    const std::int64_t whole = truncate_to_int64(value);
    if (whole == std::numeric_limits<std::int64_t>::max() || whole == std::numeric_limits<std::int64_t>::min())
        return whole;
    const double fraction = value - static_cast<double>(whole);
    if (fraction >= 0.5) return whole + 1;
    if (fraction <= -0.5) return whole - 1;
    return whole;
}

}  // namespace tesk::v2
