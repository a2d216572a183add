#include "codec/palette_coder.hpp"

#include <array>
#include <cstring>
#include <stdexcept>

#include "codec/little_endian.hpp"
#include "codec/palette_index_tables.hpp"
#include "codec/tile_scratch_limit.hpp"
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

    // The indices go to scratch first: the palette, which precedes them in the payload, is
    // known only at the end. Tile-sized views reuse this thread's scratch; a larger view
    // (encode_palette of a whole image) gets scratch of its own (tile_scratch_limit.hpp).
    thread_local UninitialisedBytes tile_indices;
    UninitialisedBytes view_indices;
    UninitialisedBytes& indices = pixel_count <= kLargestTilePixels ? tile_indices : view_indices;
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

namespace {

// A palette payload whose size checks have passed.
struct PalettePayload {
    std::uint32_t size;           // K
    std::uint64_t value_bytes;    // E
    std::uint64_t output_size;    // P * E
    const std::uint8_t* palette;  // K * E bytes
    const std::uint8_t* indices;  // P bytes
};

PalettePayload read_palette_payload(const std::uint8_t* payload, std::uint64_t payload_size, std::uint32_t width,
                                    std::uint32_t height, std::uint8_t channels, std::uint8_t bytes_per_sample) {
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
    return {palette_size, value_bytes, output_size, payload + 2, payload + 2 + palette_bytes};
}

[[noreturn]] void index_out_of_range() { throw std::runtime_error("palette index out of range"); }

// Entries of kBytes bytes (1 to 8), each held in a Word of at least kBytes bytes and stored
// with one Word-sized write. Within a row the bytes a write puts past its pixel are
// overwritten by the next pixel (a Word is at most twice the entry), and the row's last pixel
// is written at its own size, so nothing lands past the row.
template <class Word, std::size_t kBytes>
void copy_entries(const PalettePayload& p, std::uint32_t width, std::uint32_t height, std::uint8_t* out,
                  std::uint64_t out_stride) {
    static_assert(sizeof(Word) >= kBytes && sizeof(Word) <= 2 * kBytes);
    std::array<Word, kMaxPaletteSize> table{};
    for (std::uint32_t k = 0; k < p.size; ++k) std::memcpy(&table[k], p.palette + k * kBytes, kBytes);
    const std::uint8_t* index = p.indices;
    for (std::uint32_t y = 0; y < height; ++y, index += width) {
        std::uint8_t* row = out + y * out_stride;
        for (std::uint32_t x = 0; x + 1 < width; ++x) {
            if (index[x] >= p.size) index_out_of_range();
            std::memcpy(row + x * kBytes, &table[index[x]], sizeof(Word));
        }
        if (index[width - 1] >= p.size) index_out_of_range();
        std::memcpy(row + std::uint64_t{width - 1} * kBytes, &table[index[width - 1]], kBytes);
    }
}

// Any entry width: one copy of the entry's bytes per pixel.
void copy_entries_of_any_width(const PalettePayload& p, std::uint32_t width, std::uint32_t height, std::uint8_t* out,
                               std::uint64_t out_stride) {
    const std::uint8_t* index = p.indices;
    for (std::uint32_t y = 0; y < height; ++y, index += width) {
        std::uint8_t* row = out + y * out_stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            if (index[x] >= p.size) index_out_of_range();
            std::memcpy(row + x * p.value_bytes, p.palette + index[x] * p.value_bytes, p.value_bytes);
        }
    }
}

void write_pixels(const PalettePayload& p, std::uint32_t width, std::uint32_t height, std::uint8_t* out,
                  std::uint64_t out_stride) {
    switch (p.value_bytes) {
        case 1: return copy_entries<std::uint8_t, 1>(p, width, height, out, out_stride);
        case 2: return copy_entries<std::uint16_t, 2>(p, width, height, out, out_stride);
        case 3: return copy_entries<std::uint32_t, 3>(p, width, height, out, out_stride);
        case 4: return copy_entries<std::uint32_t, 4>(p, width, height, out, out_stride);
        case 6: return copy_entries<std::uint64_t, 6>(p, width, height, out, out_stride);
        case 8: return copy_entries<std::uint64_t, 8>(p, width, height, out, out_stride);
        default: return copy_entries_of_any_width(p, width, height, out, out_stride);
    }
}

}  // namespace

std::vector<std::uint8_t> palette_decode(const std::uint8_t* payload, std::uint64_t payload_size,
                                         std::uint32_t width, std::uint32_t height,
                                         std::uint8_t channels, std::uint8_t bytes_per_sample) {
    const PalettePayload p = read_palette_payload(payload, payload_size, width, height, channels, bytes_per_sample);
    std::vector<std::uint8_t> output(p.output_size);
    write_pixels(p, width, height, output.data(), width * p.value_bytes);
    return output;
}

void palette_decode_into(const std::uint8_t* payload, std::uint64_t payload_size, std::uint32_t width,
                         std::uint32_t height, std::uint8_t channels, std::uint8_t bytes_per_sample,
                         std::uint8_t* out, std::uint64_t out_stride) {
    const PalettePayload p = read_palette_payload(payload, payload_size, width, height, channels, bytes_per_sample);
    write_pixels(p, width, height, out, out_stride);
}

}  // namespace tesk::v2
