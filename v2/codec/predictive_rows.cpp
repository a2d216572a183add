/*
 * Scalar twins of the 1-byte row kernels, and the selector that gives each coder call either these
 * or the AVX2 set. Each kernel walks its row once in column order, carrying the left sample in a
 * local or reading row[x - 1] and up[x - 1], with 0 standing in for the neighbours of column 0.
 * The CPU is queried only when the choice is automatic.
 */
#include "codec/predictive_rows.hpp"

#include "codec/cpu_features.hpp"

namespace tesk::v2 {

std::int64_t left_row_cost_portable(const std::uint8_t* row, std::uint64_t length) {
    std::int64_t cost = 0;
    std::uint8_t left = 0;
    for (std::uint64_t i = 0; i < length; ++i) {
        // The int difference may be negative, but byte_cost keeps its low byte: 3 - 5 = -2 becomes
        // 254, which costs min(254, 2) = 2.
        cost += byte_cost(row[i] - left);
        left = row[i];
    }
    return cost;
}

void left_filter_portable(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t length) {
    std::uint8_t left = 0;
    for (std::uint64_t i = 0; i < length; ++i) {
        destination[i] = static_cast<std::uint8_t>(source[i] - left);
        left = source[i];
    }
}

void row_costs_portable(const std::uint8_t* row, const std::uint8_t* up, std::uint64_t length, std::int64_t cost[4]) {
    if (length == 0) return;
    // In column 0, none and left match because the left neighbour is 0. Paeth(0, b, 0) gives b,
    // since pb = 0 <= pc, so up and Paeth cost the same there.
    std::int64_t none = byte_cost(row[0]);
    std::int64_t left = none;
    std::int64_t above = byte_cost(row[0] - up[0]);
    std::int64_t paeth = byte_cost(row[0] - paeth_prediction(0, up[0], 0));
    for (std::uint64_t x = 1; x < length; ++x) {
        none += byte_cost(row[x]);
        left += byte_cost(row[x] - row[x - 1]);
        above += byte_cost(row[x] - up[x]);
        paeth += byte_cost(row[x] - paeth_prediction(row[x - 1], up[x], up[x - 1]));
    }
    // The sums are added to cost[] rather than stored, so the caller must zero cost[] and can
    // total several rows.
    cost[0] += none;
    cost[1] += left;
    cost[2] += above;
    cost[3] += paeth;
}

void up_filter_portable(const std::uint8_t* row, const std::uint8_t* up, std::uint8_t* destination,
                        std::uint64_t length) {
    for (std::uint64_t x = 0; x < length; ++x) destination[x] = static_cast<std::uint8_t>(row[x] - up[x]);
}

void paeth_filter_portable(const std::uint8_t* row, const std::uint8_t* up, std::uint8_t* destination,
                           std::uint64_t length) {
    if (length == 0) return;
    destination[0] = static_cast<std::uint8_t>(row[0] - paeth_prediction(0, up[0], 0));
    for (std::uint64_t x = 1; x < length; ++x)
        destination[x] = static_cast<std::uint8_t>(row[x] - paeth_prediction(row[x - 1], up[x], up[x - 1]));
}

void split_pixels_portable(const std::uint8_t* pixels, std::uint64_t width, unsigned channels,
                           std::uint8_t* const rows[]) {
    // The pixel pointer moves by `channels` per column, and each rows[k] must hold `width` bytes.
    for (std::uint64_t x = 0; x < width; ++x, pixels += channels)
        for (unsigned k = 0; k < channels; ++k) rows[k][x] = pixels[k];
}

void merge_pixels_portable(const std::uint8_t* const rows[], std::uint64_t width, unsigned channels,
                           std::uint8_t* pixels) {
    for (std::uint64_t x = 0; x < width; ++x, pixels += channels)
        for (unsigned k = 0; k < channels; ++k) pixels[k] = rows[k][x];
}

ByteRowKernels select_byte_row_kernels(RowKernels choice) {
    // detect_cpu_features is called on every automatic call.
    if (choice == RowKernels::automatic && detect_cpu_features().avx2)
        return {&row_costs_avx2,   &left_filter_avx2,  &up_filter_avx2,
                &paeth_filter_avx2, &split_pixels_avx2, &merge_pixels_avx2};
    return {&row_costs_portable,   &left_filter_portable,  &up_filter_portable,
            &paeth_filter_portable, &split_pixels_portable, &merge_pixels_portable};
}

}  // namespace tesk::v2
