#pragma once
// The compare pipeline: per-sample absolute difference and error measures of two images.

#include <cstdint>
#include <vector>

#include "codec/image_view.hpp"
#include "codec/operation_status.hpp"

namespace tesk::v2 {

struct ComparisonResult {
    // |first - second| for every sample, dense: row-major, pixels interleaved,
    // bytes_per_sample bytes per sample (little-endian when 2).
    std::vector<std::uint8_t> difference;
    double mse = 0.0;                 // mean of the squared differences
    std::uint32_t maximum_error = 0;  // largest absolute difference
    double psnr = 0.0;                // decibels; +infinity for identical images
};

// Compares two views of the same size, channels and sample width; bit_depth (8, 10 or 16)
// must match the sample width and sets the peak (2^bit_depth - 1). Samples are compared as
// stored, without masking to bit_depth. Never throws: status 1 for invalid or incomparable
// views, 3 "bad allocation" when the difference would not fit in memory (checked before any
// sample is read), 4 for any other error. `out` is untouched when the views are refused.
OperationStatus compare_images_core(const ImageView& first, const ImageView& second, std::uint8_t bit_depth,
                                    ComparisonResult& out);

}  // namespace tesk::v2
