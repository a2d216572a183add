#include "codec/palette_coder.hpp"

#include <array>
#include <cstring>
#include <stdexcept>

#include "codec/little_endian.hpp"
#include "codec/palette_index_tables.hpp"
#include "codec/tile_shape.hpp"
#include "codec/uninitialised_bytes.hpp"

namespace tesk::v2 {
namespace {

// The palette of one encode: each value's index in first-seen order, and where in the view
// each value was first seen (the view outlives the encode).
struct PaletteScan {
    std::uint32_t size = 0;
    std::array<const std::uint8_t*, kMaxPaletteSize> first_seen{};
};

// Writes the index of every pixel of the view, in raster order, to `indices`. False as soon as
// a 257th value is met.
bool index_view(const ImageView& view, std::size_t value_bytes, PaletteScan& scan, std::uint8_t* indices) {
    return with_value_index(value_bytes, [&](auto&& index_of) {
        for (std::uint32_t y = 0; y < view.height; ++y) {
            const std::uint8_t* p = view.data + y * view.row_stride;
            for (std::uint32_t x = 0; x < view.width; ++x, p += value_bytes) {
                const std::uint32_t before = scan.size;
                const std::uint32_t index = index_of(p, scan.size);
                if (index == kPaletteFull) return false;
                if (scan.size != before) scan.first_seen[index] = p;
                *indices++ = static_cast<std::uint8_t>(index);
            }
        }
        return true;
    });
}

}  // namespace

std::vector<std::uint8_t> palette_encode(const ImageView& view) {
    view.validate();
    const std::size_t value_bytes = std::size_t{view.channels} * view.bytes_per_sample;
    const std::uint64_t pixel_count = std::uint64_t{view.width} * view.height;

    // The indices go to this thread's scratch first: the palette, which precedes them in the
    // payload, is known only at the end.
    thread_local UninitialisedBytes indices;
    if (indices.size() < pixel_count) indices.resize(pixel_count);
    PaletteScan scan;
    if (!index_view(view, value_bytes, scan, indices.data())) return {};

    std::vector<std::uint8_t> payload;
    payload.reserve(2 + scan.size * value_bytes + pixel_count);
    append_u16_le(payload, static_cast<std::uint16_t>(scan.size));
    for (std::uint32_t k = 0; k < scan.size; ++k)
        payload.insert(payload.end(), scan.first_seen[k], scan.first_seen[k] + value_bytes);
    payload.insert(payload.end(), indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(pixel_count));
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
