#pragma once
// Lookups from a pixel value to its palette index for the palette encoder, one kind per value
// width, each made ready for the next tile in constant time:
//   1- and 2-byte values: a direct table indexed by the value, each entry stamped with the
//   generation of the tile that wrote it, so that no entry is cleared between tiles;
//   3 to 32 bytes: an open-addressing table of 1024 slots (four times the 256 values a
//   palette holds) over the value packed into 64-bit words, which are compared word for word.
// find_or_insert answers the value's index, giving a new value the next index, or
// kPaletteFull for a new value when the palette already holds kMaxPaletteSize values.
// with_value_index picks the table for a value width; the palette encoder and the content
// classifier's count of distinct values both use it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/little_endian.hpp"

namespace tesk::v2 {

inline constexpr std::uint32_t kMaxPaletteSize = 256;
inline constexpr std::uint32_t kPaletteFull = kMaxPaletteSize;

// Values 0 .. kValues - 1. An entry is (generation << 8) | index; generation 0 is never
// current, so a fresh table holds nothing.
template <std::uint32_t kValues>
class DirectIndexTable {
public:
    // Forgets every value of the previous tile.
    void start_tile() {
        if (++generation_ == kGenerations) {  // stamps would repeat: clear them once
            std::fill(entries_.begin(), entries_.end(), 0u);
            generation_ = 1;
        }
    }

    std::uint32_t find_or_insert(std::uint32_t value, std::uint32_t& size) {
        std::uint32_t& entry = entries_[value];
        if ((entry >> 8) == generation_) return entry & 0xFF;
        if (size == kMaxPaletteSize) return kPaletteFull;
        entry = (generation_ << 8) | size;
        return size++;
    }

private:
    static constexpr std::uint32_t kGenerations = std::uint32_t{1} << 24;
    std::uint32_t generation_ = 0;
    std::vector<std::uint32_t> entries_ = std::vector<std::uint32_t>(kValues, 0u);
};

// A pixel value of up to 8 * kWords bytes, zero-padded.
template <std::size_t kWords>
using PackedValue = std::array<std::uint64_t, kWords>;

template <std::size_t kWords>
class PackedIndexTable {
public:
    void start_tile() { slots_.fill(0); }

    std::uint32_t find_or_insert(const PackedValue<kWords>& value, std::uint32_t& size) {
        for (std::uint32_t slot = hash(value);; slot = (slot + 1) & (kSlots - 1)) {
            const std::uint16_t held = slots_[slot];
            if (held == 0) {
                if (size == kMaxPaletteSize) return kPaletteFull;
                values_[size] = value;
                slots_[slot] = static_cast<std::uint16_t>(size + 1);
                return size++;
            }
            if (values_[held - 1] == value) return held - 1u;
        }
    }

private:
    static constexpr std::uint32_t kSlots = 1024;
    static_assert(kSlots >= 4 * kMaxPaletteSize);  // at most a quarter full

    static std::uint32_t hash(const PackedValue<kWords>& value) {
        std::uint64_t h = 0;
        for (const std::uint64_t word : value) h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::uint32_t>(h >> 54);  // the top 10 bits: kSlots
    }

    std::array<std::uint16_t, kSlots> slots_{};  // 0: empty; else index + 1
    std::array<PackedValue<kWords>, kMaxPaletteSize> values_{};
};

// This thread's table of one kind, kept across tiles and calls and made ready for a new tile.
template <class Table>
Table& thread_index_table() {
    thread_local Table table;
    table.start_tile();
    return table;
}

// The value of a pixel of `bytes` bytes (a compile-time count when kBytes is not 0) packed
// into words, little-endian and zero-padded. Built in registers from byte loads (which the
// compiler merges into wide ones): a copy into a zeroed word in memory would be read back
// before its narrower stores could be forwarded, stalling every pixel.
template <std::size_t kWords, std::size_t kBytes>
PackedValue<kWords> pack_value(const std::uint8_t* p, std::size_t bytes) {
    const std::size_t count = kBytes != 0 ? kBytes : bytes;
    PackedValue<kWords> value{};
    for (std::size_t i = 0; i < count; ++i) value[i / 8] |= std::uint64_t{p[i]} << (8 * (i % 8));
    return value;
}

// A packed lookup remembers the last value it was asked for: flat content repeats it far
// more often than the table needs to be probed.
template <std::size_t kWords, std::size_t kBytes, class Visit>
decltype(auto) with_packed_value_index(std::size_t value_bytes, Visit&& visit) {
    auto& table = thread_index_table<PackedIndexTable<kWords>>();
    PackedValue<kWords> last{};
    std::uint32_t last_index = kPaletteFull;
    return visit([&](const std::uint8_t* p, std::uint32_t& size) {
        const PackedValue<kWords> value = pack_value<kWords, kBytes>(p, value_bytes);
        if (last_index == kPaletteFull || value != last) {
            last = value;
            last_index = table.find_or_insert(value, size);
        }
        return last_index;
    });
}

// Calls visit(index_of) and returns its result, where index_of(pixel, size) is
// find_or_insert of the value_bytes bytes at pixel in this thread's table for that width,
// fresh for a new tile; size counts the values inserted so far.
template <class Visit>
decltype(auto) with_value_index(std::size_t value_bytes, Visit&& visit) {
    switch (value_bytes) {
        case 1: {
            auto& table = thread_index_table<DirectIndexTable<256>>();
            return visit([&](const std::uint8_t* p, std::uint32_t& size) { return table.find_or_insert(p[0], size); });
        }
        case 2: {
            auto& table = thread_index_table<DirectIndexTable<65536>>();
            return visit(
                [&](const std::uint8_t* p, std::uint32_t& size) { return table.find_or_insert(load_u16_le(p), size); });
        }
        case 3: return with_packed_value_index<1, 3>(value_bytes, visit);
        case 4: return with_packed_value_index<1, 4>(value_bytes, visit);
        case 6: return with_packed_value_index<1, 6>(value_bytes, visit);
        case 8: return with_packed_value_index<1, 8>(value_bytes, visit);
        default: break;
    }
    if (value_bytes <= 8) return with_packed_value_index<1, 0>(value_bytes, visit);
    if (value_bytes <= 16) return with_packed_value_index<2, 0>(value_bytes, visit);
    if (value_bytes <= 24) return with_packed_value_index<3, 0>(value_bytes, visit);
    return with_packed_value_index<4, 0>(value_bytes, visit);  // at most 16 channels of 2 bytes
}

}  // namespace tesk::v2
