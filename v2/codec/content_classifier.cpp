#include "codec/content_classifier.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tesk::v2 {
namespace {

constexpr std::size_t kDistinctLimit = 256;  // the set grows while it holds at most this many

// The distinct pixel values seen, up to kDistinctLimit + 1 of them: an open-addressing table
// of pointers to the pixels' bytes, compared byte for byte (counts as a set of the byte
// strings would).
class DistinctPixels {
public:
    explicit DistinctPixels(std::size_t key_bytes) : key_bytes_(key_bytes) {}

    std::size_t size() const { return size_; }

    void insert(const std::uint8_t* key) {
        for (std::size_t slot = hash(key) & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
            const std::uint8_t* held = slots_[slot];
            if (held == nullptr) {
                slots_[slot] = key;
                ++size_;
                return;
            }
            if (std::memcmp(held, key, key_bytes_) == 0) return;
        }
    }

private:
    // At most kDistinctLimit + 1 keys: the table stays about a quarter full.
    static constexpr std::size_t kSlots = 1024;
    static_assert(kSlots >= 4 * kDistinctLimit);

    std::uint64_t hash(const std::uint8_t* key) const {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (std::size_t at = 0; at < key_bytes_; at += 8) {
            std::uint64_t chunk = 0;
            std::memcpy(&chunk, key + at, std::min<std::size_t>(8, key_bytes_ - at));
            h = (h ^ chunk) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 29;
        }
        return h;
    }

    std::size_t key_bytes_;
    std::size_t size_ = 0;
    std::array<const std::uint8_t*, kSlots> slots_{};
};

struct PixelReader {
    const ImageView& view;
    std::uint64_t pixel_bytes;

    const std::uint8_t* pixel(std::uint64_t x, std::uint64_t y) const {
        return view.data + y * view.row_stride + x * pixel_bytes;
    }
    std::uint32_t sample(const std::uint8_t* pixel, unsigned k) const {
        if (view.bytes_per_sample == 1) return pixel[k];
        return pixel[2 * k] | (pixel[2 * k + 1] << 8);
    }
};

}  // namespace

ContentMeasures measure_content(const ImageView& view) {
    view.validate();
    ContentMeasures m;
    const std::uint32_t s = std::max<std::uint32_t>(1, std::min(view.width, view.height) >> 6);
    m.step = s;
    const double scale = view.bytes_per_sample == 1 ? 1.0 : 255.0 / 65535.0;
    const unsigned k0 = 0;
    const unsigned k1 = std::min(1u, view.channels - 1u);
    const unsigned k2 = std::min(2u, view.channels - 1u);
    const unsigned alpha = view.channels - 1u;
    const bool has_alpha = view.channels == 2 || view.channels == 4;
    const PixelReader reader{view, std::uint64_t{view.channels} * view.bytes_per_sample};

    // Luma of a neighbour: the integer sum of its three samples, then scaled.
    const auto neighbour_luma = [&](const std::uint8_t* p) {
        const std::uint32_t sum = reader.sample(p, k0) + reader.sample(p, k1) + reader.sample(p, k2);
        return static_cast<double>(sum) * scale / 3.0;
    };

    // With 1-byte samples the scale is 1, so a point's own luma and its luma as a neighbour
    // are the same number: the neighbours' values are kept from their own visits (the left
    // one, and the row above in `lumas`) instead of being computed twice more.
    const bool kept = view.bytes_per_sample == 1;
    std::vector<double> lumas(kept ? static_cast<std::size_t>((std::uint64_t{view.width} + s - 1) / s) : 0);
    double left_luma = 0.0;

    DistinctPixels keys(reader.pixel_bytes);
    // 64-bit positions: x + s and y + s cannot wrap past the last row or column.
    for (std::uint64_t y = 0; y < view.height; y += s) {
        for (std::uint64_t x = 0, column = 0; x < view.width; x += s, ++column) {
            const std::uint8_t* p = reader.pixel(x, y);
            if (keys.size() <= kDistinctLimit) keys.insert(p);

            const double c0 = reader.sample(p, k0) * scale;
            const double c1 = reader.sample(p, k1) * scale;
            const double c2 = reader.sample(p, k2) * scale;
            const double luma = ((c0 + c1) + c2) / 3.0;

            if (x >= s) {
                const std::uint8_t* left = reader.pixel(x - s, y);
                m.gradient += std::fabs(luma - (kept ? left_luma : neighbour_luma(left)));
                if (has_alpha) {
                    const int change = static_cast<int>(reader.sample(p, alpha)) -
                                       static_cast<int>(reader.sample(left, alpha));
                    m.alpha_change += std::abs(change) * scale;
                }
            }
            if (y >= s) m.gradient += std::fabs(luma - (kept ? lumas[column] : neighbour_luma(reader.pixel(x, y - s))));
            if (kept) {
                left_luma = luma;
                lumas[column] = luma;
            }

            m.luma += luma;
            m.luma_squared += luma * luma;
            m.cross += c1 * c0;
            m.c0_squared += c0 * c0;
            m.c1_squared += c1 * c1;
            ++m.visited;
        }
    }
    m.distinct_values = static_cast<std::uint32_t>(keys.size());
    return m;
}

std::uint8_t classify_measures(const ContentMeasures& m) {
    if (m.distinct_values <= kDistinctLimit) return 2;
    const double n = static_cast<double>(m.visited);
    if (m.alpha_change / n > 12.0) return 1;
    const double g = m.gradient / n;
    const double mean = m.luma / n;
    const double variance = std::max(0.0, m.luma_squared / n - mean * mean);
    if (g > 28.0 && variance < 5200.0) return 1;
    const double r = m.cross / std::sqrt(std::max(1.0, m.c0_squared * m.c1_squared));
    if (r > 0.85 && g < 30.0) return 3;
    return 1;
}

std::uint8_t classify_view(const ImageView& view) { return classify_measures(measure_content(view)); }

}  // namespace tesk::v2
