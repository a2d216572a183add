#pragma once

#include <cstdint>

namespace tesk::v2 {

// Non-owning view of interleaved pixels. Sample c of pixel (x, y) lies at
// data + y * row_stride + (x * channels + c) * bytes_per_sample; two-byte samples are
// little-endian.
struct ImageView {
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0;          // 1..16
    std::uint8_t bytes_per_sample = 0;  // 1 or 2
    std::uint64_t row_stride = 0;       // at least width * channels * bytes_per_sample

    // Throws std::invalid_argument "invalid image view" or "row stride is too small".
    void validate() const;

    // Bytes of samples in one row: width * channels * bytes_per_sample.
    std::uint64_t row_bytes() const {
        return std::uint64_t{width} * channels * bytes_per_sample;
    }
};

}  // namespace tesk::v2
