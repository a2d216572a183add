#pragma once
// Lookups from a pixel value to its palette index for the palette encoder, one kind per value
// width, each made ready for the next tile in constant time:
//   1- and 2-byte values: a direct table indexed by the value, each entry stamped with the
//   generation of the tile that wrote it, so that no entry is cleared between tiles;
//   3 to 32 bytes: an open-addressing table of 1024 slots (four times the 256 values a
//   palette holds) over the value packed into 64-bit words, which are compared word for word.
// find_or_insert answers the value's index, giving a new value the next index, or
// kPaletteFull for a new value when the palette already holds kMaxPaletteSize values.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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

}  // namespace tesk::v2
