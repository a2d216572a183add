#pragma once

#include <cstdint>

namespace tesk::v2 {

// ISO-HDLC CRC-32 (reflected polynomial 0xEDB88320, initial register and final XOR
// 0xFFFFFFFF). The "running register" is the value before the final complement.

// Portable slicing-by-eight routine: continues from `reg` over `length` bytes and returns the
// finished (complemented) CRC. Pass 0xFFFFFFFF to start a fresh CRC.
std::uint32_t crc32_update(std::uint32_t reg, const std::uint8_t* bytes, std::uint64_t length);

// Carry-less-multiply folding over the whole 16-byte blocks at the start of the range.
// Updates the running register in place (no complement) and returns the bytes consumed:
// 0 below 16 bytes, else the largest multiple of 16 not above `length`.
// Callable only when CpuFeatures reports both avx2 and pclmulqdq.
std::uint64_t crc32_fold_pclmul(std::uint32_t& reg, const std::uint8_t* bytes, std::uint64_t length);

// The finished CRC-32 of a byte range: folding for the whole blocks when the processor
// allows it, the portable routine for the 0..15 byte tail (or for everything otherwise).
std::uint32_t crc32_payload(const std::uint8_t* bytes, std::uint64_t length);

}  // namespace tesk::v2
