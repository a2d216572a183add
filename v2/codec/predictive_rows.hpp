#pragma once
// Row kernels of the predictive coder for 1-byte samples: the cost of a row under the left
// predictor and the left-predictor residual row. Each has an AVX2 version and a portable twin
// that return identical results; `select_left_row_kernels` picks one set per call.

#include <cstdint>

namespace tesk::v2 {

// Sum over i of min(d, 256 - d), d = (row[i] - row[i - 1]) mod 256, row[-1] taken as 0.
// 0 for an empty row.
std::int64_t left_row_cost_portable(const std::uint8_t* row, std::uint64_t length);
std::int64_t left_row_cost_avx2(const std::uint8_t* row, std::uint64_t length);

// destination[0] = source[0], destination[i] = (source[i] - source[i - 1]) mod 256.
// Nothing for an empty row. The two rows must not overlap.
void left_filter_portable(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t length);
void left_filter_avx2(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t length);

// Which row kernels a coder call uses. `automatic` takes the AVX2 kernels when
// `detect_cpu_features().avx2` is set and the portable twins otherwise; `portable` always
// takes the twins (tests and benchmarks use it to compare the two paths). The output is the
// same either way.
enum class RowKernels : std::uint8_t { automatic, portable };

struct LeftRowKernels {
    std::int64_t (*cost)(const std::uint8_t* row, std::uint64_t length);
    void (*filter)(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t length);
};

LeftRowKernels select_left_row_kernels(RowKernels choice);

}  // namespace tesk::v2
