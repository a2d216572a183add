#pragma once
// Content classifier: names the tile coder likely to suit a tile, from a sample grid.
// 2 (palette) for at most 256 distinct pixel values among the visited positions, 3 (wavelet)
// for smooth content whose first two channels move together, 1 (predictive) otherwise. A hint
// only: the encoder still measures the candidates it tries.

#include <cstdint>

#include "codec/image_view.hpp"

namespace tesk::v2 {

// What the classifier measures over its sample grid: positions x, y = 0, s, 2s, ... with
// s = max(1, min(width, height) >> 6). Sample values are scaled by 1 (1-byte samples) or
// 255 / 65535 (2-byte samples); c0, c1, c2 are channels 0, min(1, channels - 1) and
// min(2, channels - 1), and the luma is ((c0 + c1) + c2) / 3.
struct ContentMeasures {
    std::uint32_t step = 1;            // s
    std::uint64_t visited = 0;         // n, positions visited
    std::uint32_t distinct_values = 0; // distinct pixel values seen, saturating at 257
    double alpha_change = 0;           // horizontal |alpha - alpha left| (2 or 4 channels only)
    double gradient = 0;               // |L - L left| + |L - L up|
    double luma = 0;                   // sum of L
    double luma_squared = 0;           // sum of L * L
    double cross = 0;                  // sum of c1 * c0
    double c0_squared = 0;             // sum of c0 * c0
    double c1_squared = 0;             // sum of c1 * c1
};

// Validates the view (std::invalid_argument "invalid image view" / "row stride is too small")
// and measures it.
ContentMeasures measure_content(const ImageView& view);

// The decision on the measures, rules tried in order with strict comparisons:
// distinct <= 256 -> 2; alpha / n > 12 -> 1; g = gradient / n > 28 and luma variance < 5200
// -> 1; r = cross / sqrt(max(1, c0_squared * c1_squared)) > 0.85 and g < 30 -> 3; else 1.
std::uint8_t classify_measures(const ContentMeasures& measures);

// classify_measures(measure_content(view)): codec identifier 1, 2 or 3.
std::uint8_t classify_view(const ImageView& view);

}  // namespace tesk::v2
