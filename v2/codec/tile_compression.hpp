#pragma once
// zstd frames of tile payloads, made and inflated with the calling thread's contexts.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/uninitialised_bytes.hpp"

namespace tesk::v2 {

// zstd level of a preset: 0 ("Fast") 3, 2 ("Extreme") 19, 1 ("Balanced") and any other value 9.
int zstd_level(std::uint8_t preset) noexcept;

// One complete zstd frame of `payload` at the preset's level, made with the calling thread's
// compression context, at its exact size (no spare capacity). Throws BadAllocation ("bad allocation") when the thread has no context,
// std::runtime_error with zstd's error name when compression fails.
std::vector<std::uint8_t> compress_tile(const std::vector<std::uint8_t>& payload, std::uint8_t preset);

// Inflates a stored zstd payload to exactly raw_length bytes with the calling thread's
// decompression context. Throws BadAllocation ("bad allocation") when the thread has no context,
// std::runtime_error "invalid zstd tile payload" when zstd fails or the frame inflates to any
// other length.
UninitialisedBytes decompress_tile(const std::uint8_t* stored, std::size_t stored_length, std::uint32_t raw_length);

}  // namespace tesk::v2
