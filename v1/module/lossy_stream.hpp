#pragma once
// Layout of the lossy layered stream: one header byte (quality in the high four bits, the
// pattern 1001 in the low four), then three layers, each an unsigned 32-bit little-endian byte
// length followed by that many bytes of an XZ stream of 16-bit little-endian samples.
//   layer 0: LL2 of every channel
//   layer 1: B1, B2, B3 of level 2, channel after channel
//   layer 2: B1, B2, B3 of level 1, channel after channel

#include <cstddef>
#include <cstdint>

namespace tesk::v1::module {

inline constexpr std::size_t kLossyLayerCount = 3;
inline constexpr std::uint8_t kLossyHeaderLowBits = 0x9;
inline constexpr std::size_t kLossyLengthBytes = 4;

inline void store_u32_le(char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::uint32_t load_u32_le(const char* in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return value;
}

inline void store_i16_le(char* out, std::int16_t sample) {
    const auto bits = static_cast<std::uint16_t>(sample);
    out[0] = static_cast<char>(bits & 0xFF);
    out[1] = static_cast<char>(bits >> 8);
}

inline std::int16_t load_i16_le(const char* in) {
    const auto bits = static_cast<std::uint16_t>(static_cast<unsigned char>(in[0]) |
                                                 (static_cast<unsigned>(static_cast<unsigned char>(in[1])) << 8));
    return static_cast<std::int16_t>(bits);
}

}  // namespace tesk::v1::module
