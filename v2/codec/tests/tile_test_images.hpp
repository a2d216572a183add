#pragma once
// Small owned images for the tile coder tests, with optional padding after each row.

#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/image_view.hpp"

namespace tesk::v2::testing {

struct TestImage {
    std::uint32_t width = 0, height = 0;
    std::uint8_t channels = 0, bytes_per_sample = 0;
    std::uint64_t row_stride = 0;
    std::vector<std::uint8_t> bytes;

    // Every padding byte is set to 0xA5 so that a coder reading it would change its output.
    TestImage(std::uint32_t w, std::uint32_t h, std::uint8_t ch, std::uint8_t bps, std::uint64_t padding = 0)
        : width(w), height(h), channels(ch), bytes_per_sample(bps),
          row_stride(std::uint64_t{w} * ch * bps + padding), bytes(row_stride * h, 0xA5) {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (unsigned k = 0; k < ch; ++k) set(x, y, k, 0);
    }

    std::uint8_t* at(std::uint32_t x, std::uint32_t y, unsigned k) {
        return bytes.data() + y * row_stride + (std::uint64_t{x} * channels + k) * bytes_per_sample;
    }
    void set(std::uint32_t x, std::uint32_t y, unsigned k, std::uint32_t value) {
        std::uint8_t* p = at(x, y, k);
        p[0] = static_cast<std::uint8_t>(value);
        if (bytes_per_sample == 2) p[1] = static_cast<std::uint8_t>(value >> 8);
    }
    std::uint32_t get(std::uint32_t x, std::uint32_t y, unsigned k) {
        const std::uint8_t* p = at(x, y, k);
        return bytes_per_sample == 1 ? p[0] : (p[0] | (p[1] << 8));
    }
    void fill(const std::function<std::uint32_t(std::uint32_t, std::uint32_t, unsigned)>& value) {
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (unsigned k = 0; k < channels; ++k) set(x, y, k, value(x, y, k));
    }
    // Independent noise in every sample, over the full sample range.
    void fill_noise(std::uint32_t seed) {
        std::mt19937 rng(seed);
        fill([&](std::uint32_t, std::uint32_t, unsigned) { return static_cast<std::uint32_t>(rng()); });
    }
    // Smooth ramps with a little noise: gives every predictor a chance to win some row.
    void fill_smooth(std::uint32_t seed) {
        std::mt19937 rng(seed);
        fill([&](std::uint32_t x, std::uint32_t y, unsigned k) {
            return static_cast<std::uint32_t>(x * (3 + k) + y * (5 + 2 * k) + rng() % 4) *
                   (bytes_per_sample == 2 ? 257u : 1u);
        });
    }

    ImageView view() const {
        return ImageView{bytes.data(), width, height, channels, bytes_per_sample, row_stride};
    }

    // The samples without row padding: the layout the decoders produce.
    std::vector<std::uint8_t> dense() const {
        const std::uint64_t row = std::uint64_t{width} * channels * bytes_per_sample;
        std::vector<std::uint8_t> out;
        for (std::uint32_t y = 0; y < height; ++y)
            out.insert(out.end(), bytes.begin() + y * row_stride, bytes.begin() + y * row_stride + row);
        return out;
    }
};

// What a tile decoder (predictive_decode, palette_decode) throws for a payload, as
// "invalid_argument: <message>" or "runtime_error: <message>", or "no error".
template <class Decoder>
std::string decoder_error(Decoder decode, const std::vector<std::uint8_t>& payload, std::uint32_t w, std::uint32_t h,
                          std::uint8_t ch, std::uint8_t bps) {
    try {
        decode(payload.data(), payload.size(), w, h, ch, bps);
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
    return "no error";
}

}  // namespace tesk::v2::testing
