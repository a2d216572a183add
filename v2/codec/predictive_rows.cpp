#include "codec/predictive_rows.hpp"

#include <algorithm>

#include "codec/cpu_features.hpp"

namespace tesk::v2 {

std::int64_t left_row_cost_portable(const std::uint8_t* row, std::uint64_t length) {
    std::int64_t cost = 0;
    std::uint8_t left = 0;
    for (std::uint64_t i = 0; i < length; ++i) {
        const unsigned d = static_cast<std::uint8_t>(row[i] - left);
        cost += std::min(d, 256u - d);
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

LeftRowKernels select_left_row_kernels(RowKernels choice) {
    if (choice == RowKernels::automatic && detect_cpu_features().avx2)
        return {&left_row_cost_avx2, &left_filter_avx2};
    return {&left_row_cost_portable, &left_filter_portable};
}

}  // namespace tesk::v2
