#include "codec/content_classifier.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "codec/codec_stats.hpp"
#include "codec/palette_index_tables.hpp"

namespace tesk::v2 {
namespace {

constexpr std::uint32_t kDistinctLimit = kMaxPaletteSize;  // the set grows while it holds at most this many

std::uint32_t grid_step(const ImageView& view) {
    return std::max<std::uint32_t>(1, std::min(view.width, view.height) >> 6);
}

// The distinct pixel values at the grid positions, saturating at kDistinctLimit + 1: the
// palette's index table for the value width, which takes no value beyond the 256th (counts
// as a set of the values' bytes would).
std::uint32_t count_distinct(const ImageView& view, std::uint32_t s) {
    const std::uint64_t pixel_bytes = std::uint64_t{view.channels} * view.bytes_per_sample;
    return with_value_index(pixel_bytes, [&](auto&& index_of) {
        std::uint32_t size = 0;
        // 64-bit positions: x + s and y + s cannot wrap past the last row or column.
        for (std::uint64_t y = 0; y < view.height; y += s) {
            const std::uint8_t* row = view.data + y * view.row_stride;
            for (std::uint64_t x = 0; x < view.width; x += s)
                if (index_of(row + x * pixel_bytes, size) == kPaletteFull) return kDistinctLimit + 1;
        }
        return size;
    });
}

// Sample k of a pixel of kBytes-byte samples.
template <std::uint32_t kBytes>
std::uint32_t sample(const std::uint8_t* pixel, unsigned k) {
    if constexpr (kBytes == 1)
        return pixel[k];
    else
        return pixel[2 * k] | (pixel[2 * k + 1] << 8);
}

// Every measure but the distinct values, for samples of kBytes bytes. Each sum adds its terms
// in grid order.
template <std::uint32_t kBytes>
void measure_sums(const ImageView& view, std::uint32_t s, ContentMeasures& m) {
    const double scale = kBytes == 1 ? 1.0 : 255.0 / 65535.0;
    const unsigned k0 = 0;
    const unsigned k1 = std::min(1u, view.channels - 1u);
    const unsigned k2 = std::min(2u, view.channels - 1u);
    const unsigned alpha = view.channels - 1u;
    const bool has_alpha = view.channels == 2 || view.channels == 4;
    const std::uint64_t pixel_bytes = std::uint64_t{view.channels} * kBytes;

    // Luma of a neighbour: the integer sum of its three samples, then scaled.
    const auto neighbour_luma = [&](const std::uint8_t* p) {
        const std::uint32_t sum = sample<kBytes>(p, k0) + sample<kBytes>(p, k1) + sample<kBytes>(p, k2);
        return static_cast<double>(sum) * scale / 3.0;
    };

    // With 1-byte samples the scale is 1, so a point's own luma and its luma as a neighbour
    // are the same number: the neighbours' values are kept from their own visits (the left
    // one, and the row above in `lumas`) instead of being computed twice more.
    constexpr bool kept = kBytes == 1;
    std::vector<double> lumas(kept ? static_cast<std::size_t>((std::uint64_t{view.width} + s - 1) / s) : 0);
    double left_luma = 0.0;

    // The sums live in locals while they grow: in `m` they could alias the stores to `lumas`,
    // and each addition would wait for a store and a reload. Each still adds its terms in grid
    // order.
    double alpha_change = 0, gradient = 0, luma_sum = 0, luma_squared = 0, cross = 0, c0_squared = 0, c1_squared = 0;
    std::uint64_t visited = 0;

    for (std::uint64_t y = 0; y < view.height; y += s) {
        const std::uint8_t* row = view.data + y * view.row_stride;
        for (std::uint64_t x = 0, column = 0; x < view.width; x += s, ++column) {
            const std::uint8_t* p = row + x * pixel_bytes;
            const double c0 = sample<kBytes>(p, k0) * scale;
            const double c1 = sample<kBytes>(p, k1) * scale;
            const double c2 = sample<kBytes>(p, k2) * scale;
            const double luma = ((c0 + c1) + c2) / 3.0;

            if (x >= s) {
                const std::uint8_t* left = p - s * pixel_bytes;
                if constexpr (kept)
                    gradient += std::fabs(luma - left_luma);
                else
                    gradient += std::fabs(luma - neighbour_luma(left));
                if (has_alpha) {
                    const int change = static_cast<int>(sample<kBytes>(p, alpha)) -
                                       static_cast<int>(sample<kBytes>(left, alpha));
                    alpha_change += std::abs(change) * scale;
                }
            }
            if (y >= s) {
                if constexpr (kept)
                    gradient += std::fabs(luma - lumas[column]);
                else
                    gradient += std::fabs(luma - neighbour_luma(p - s * view.row_stride));
            }
            if constexpr (kept) {
                left_luma = luma;
                lumas[column] = luma;
            }

            luma_sum += luma;
            luma_squared += luma * luma;
            cross += c1 * c0;
            c0_squared += c0 * c0;
            c1_squared += c1 * c1;
            ++visited;
        }
    }
    m.alpha_change = alpha_change;
    m.gradient = gradient;
    m.luma = luma_sum;
    m.luma_squared = luma_squared;
    m.cross = cross;
    m.c0_squared = c0_squared;
    m.c1_squared = c1_squared;
    m.visited = visited;
}

void measure_sums(const ImageView& view, std::uint32_t s, ContentMeasures& m) {
    m.step = s;
    if (view.bytes_per_sample == 1)
        measure_sums<1>(view, s, m);
    else
        measure_sums<2>(view, s, m);
}

}  // namespace

ContentMeasures measure_content(const ImageView& view) {
    view.validate();
    ContentMeasures m;
    const std::uint32_t s = grid_step(view);
    m.distinct_values = count_distinct(view, s);
    measure_sums(view, s, m);
    return m;
}

std::uint8_t classify_measures(const ContentMeasures& m) {
    if (m.distinct_values <= kDistinctLimit) return kCodecPalette;
    const double n = static_cast<double>(m.visited);
    if (m.alpha_change / n > 12.0) return kCodecPredictive;
    const double g = m.gradient / n;
    const double mean = m.luma / n;
    const double variance = std::max(0.0, m.luma_squared / n - mean * mean);
    if (g > 28.0 && variance < 5200.0) return kCodecPredictive;
    const double r = m.cross / std::sqrt(std::max(1.0, m.c0_squared * m.c1_squared));
    if (r > 0.85 && g < 30.0) return kCodecWavelet;
    return kCodecPredictive;
}

// The first rule looks only at the distinct values, so the other measures are taken only when
// it does not decide: never for 1-byte pixel values, which number at most 256, and for other
// views only once the grid holds more than 256 distinct values.
std::uint8_t classify_view(const ImageView& view) {
    view.validate();
    if (std::uint32_t{view.channels} * view.bytes_per_sample == 1) return kCodecPalette;
    ContentMeasures m;
    const std::uint32_t s = grid_step(view);
    m.distinct_values = count_distinct(view, s);
    if (m.distinct_values <= kDistinctLimit) return kCodecPalette;
    measure_sums(view, s, m);
    return classify_measures(m);
}

}  // namespace tesk::v2
