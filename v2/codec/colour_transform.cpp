#include "codec/colour_transform.hpp"

#include <array>
#include <cstddef>
#include <cstring>

namespace tesk::v2 {
namespace {

// Pixels per block of the fixed-size kernels: 16 pixels are 48 or 64 bytes, whole vectors.
constexpr std::size_t block_pixels = 16;

// For byte i of a block of N-byte pixels: 0xFF where the byte takes its pixel's second
// sample from the byte after it (i % N == 0) or from the byte before it (i % N == 2).
template <unsigned N>
constexpr std::array<std::uint8_t, block_pixels * N> second_sample_mask(unsigned lane) {
    std::array<std::uint8_t, block_pixels * N> mask{};
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = i % N == lane ? 0xFF : 0x00;
    return mask;
}

// One block of 16 pixels, in place. The block is first copied into a buffer with one byte
// of room on either side, so that each output byte is the same expression of three
// neighbouring input bytes and the loop compiles to whole-vector loads, masks and adds.
template <unsigned N, bool forward>
void transform_block(std::uint8_t* pixels) {
    static constexpr auto from_next = second_sample_mask<N>(0);
    static constexpr auto from_previous = second_sample_mask<N>(2);
    constexpr std::size_t bytes = block_pixels * N;
    std::uint8_t in[bytes + 2];
    in[0] = 0;
    in[bytes + 1] = 0;
    std::memcpy(in + 1, pixels, bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto second = static_cast<std::uint8_t>((in[i + 2] & from_next[i]) | (in[i] & from_previous[i]));
        pixels[i] = static_cast<std::uint8_t>(forward ? in[i + 1] - second : in[i + 1] + second);
    }
}

// Pixel by pixel: for the tail after the last whole block and for other channel counts.
template <bool forward>
void transform_pixels(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels) {
    for (std::uint64_t p = 0; p + channels <= size; p += channels) {
        const std::uint8_t second = pixels[p + 1];
        pixels[p] = static_cast<std::uint8_t>(forward ? pixels[p] - second : pixels[p] + second);
        pixels[p + 2] = static_cast<std::uint8_t>(forward ? pixels[p + 2] - second : pixels[p + 2] + second);
    }
}

template <unsigned N, bool forward>
void transform_blocks(std::uint8_t* pixels, std::uint64_t size) {
    constexpr std::uint64_t bytes = block_pixels * N;
    std::uint64_t p = 0;
    for (; p + bytes <= size; p += bytes) transform_block<N, forward>(pixels + p);
    transform_pixels<forward>(pixels + p, size - p, N);
}

template <bool forward>
void transform(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels) {
    if (channels == 3) return transform_blocks<3, forward>(pixels, size);
    if (channels == 4) return transform_blocks<4, forward>(pixels, size);
    transform_pixels<forward>(pixels, size, channels);
}

}  // namespace

void forward_colour_transform(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels) {
    transform<true>(pixels, size, channels);
}

void inverse_colour_transform(std::uint8_t* pixels, std::uint64_t size, std::uint8_t channels) {
    transform<false>(pixels, size, channels);
}

}  // namespace tesk::v2
