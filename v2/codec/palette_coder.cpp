#include "codec/palette_coder.hpp"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "codec/little_endian.hpp"
#include "codec/tile_shape.hpp"

namespace tesk::v2 {
namespace {

constexpr std::size_t kMaxPaletteSize = 256;

// A pixel's raw bytes, pointing into the caller's view (alive for the whole encode).
inline std::string_view pixel_key(const std::uint8_t* p, std::size_t length) {
    return {reinterpret_cast<const char*>(p), length};
}

}  // namespace

std::vector<std::uint8_t> palette_encode(const ImageView& view) {
    view.validate();
    const std::size_t value_bytes = std::size_t{view.channels} * view.bytes_per_sample;
    const std::uint64_t pixel_count = std::uint64_t{view.width} * view.height;

    std::vector<std::uint8_t> indices;
    indices.reserve(pixel_count);
    std::vector<std::string_view> palette;
    palette.reserve(kMaxPaletteSize);
    std::unordered_map<std::string_view, std::uint8_t> index_of;
    index_of.reserve(2 * kMaxPaletteSize);

    for (std::uint32_t y = 0; y < view.height; ++y) {
        const std::uint8_t* p = view.data + y * view.row_stride;
        for (std::uint32_t x = 0; x < view.width; ++x, p += value_bytes) {
            const std::string_view key = pixel_key(p, value_bytes);
            const auto found = index_of.find(key);
            if (found != index_of.end()) {
                indices.push_back(found->second);
                continue;
            }
            if (palette.size() == kMaxPaletteSize) return {};
            const auto index = static_cast<std::uint8_t>(palette.size());
            palette.push_back(key);
            index_of.emplace(key, index);
            indices.push_back(index);
        }
    }

    std::vector<std::uint8_t> payload;
    payload.reserve(2 + palette.size() * value_bytes + indices.size());
    append_u16_le(payload, static_cast<std::uint16_t>(palette.size()));
    for (const std::string_view value : palette) payload.insert(payload.end(), value.begin(), value.end());
    payload.insert(payload.end(), indices.begin(), indices.end());
    return payload;
}

std::vector<std::uint8_t> palette_decode(const std::uint8_t* payload, std::uint64_t payload_size,
                                         std::uint32_t width, std::uint32_t height,
                                         std::uint8_t channels, std::uint8_t bytes_per_sample) {
    validate_tile_shape(width, height, channels, bytes_per_sample);
    if (payload_size < 2) throw std::runtime_error("truncated palette");
    const std::uint32_t palette_size = load_u16_le(payload);
    if (palette_size == 0 || palette_size > kMaxPaletteSize) throw std::runtime_error("invalid palette");

    const std::uint64_t value_bytes = std::uint64_t{channels} * bytes_per_sample;
    const std::uint64_t pixel_count = std::uint64_t{width} * height;  // below 2^64
    const std::uint64_t palette_bytes = palette_size * value_bytes;
    std::uint64_t expected = 0, output_size = 0;
    if (!add_u64(2 + palette_bytes, pixel_count, expected) || payload_size != expected ||
        !multiply_u64(pixel_count, value_bytes, output_size))
        throw std::runtime_error("invalid palette payload");

    const std::uint8_t* palette = payload + 2;
    const std::uint8_t* index = palette + palette_bytes;
    std::vector<std::uint8_t> output(output_size);
    std::uint8_t* out = output.data();
    for (std::uint64_t i = 0; i < pixel_count; ++i, out += value_bytes) {
        if (index[i] >= palette_size) throw std::runtime_error("palette index out of range");
        std::memcpy(out, palette + index[i] * value_bytes, value_bytes);
    }
    return output;
}

}  // namespace tesk::v2
