#pragma once
// Row kernels of the predictive coder for 1-byte samples: the costs of a row under the four
// predictors and the residual rows of the left, up and Paeth predictors. Each has an AVX2
// version and a portable twin that return identical results; `select_byte_row_kernels` picks
// one set per call.

#include <cstdint>
#include <cstdlib>

namespace tesk::v2 {

// The scalar helpers have internal linkage: every file that includes this one, the AVX2 file
// among them, compiles its own copy, so the linker can never hand portable code a copy built
// with AVX2 instructions.
namespace {

// PNG's Paeth predictor: a (left), then b (up), then c (up-left) on ties. The comparisons are
// evaluated without short-circuits, so that row loops stay free of branches.
inline std::uint32_t paeth_prediction(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const int ia = static_cast<int>(a), ib = static_cast<int>(b), ic = static_cast<int>(c);
    const int pa = std::abs(ib - ic);
    const int pb = std::abs(ia - ic);
    const int pc = std::abs(ia + ib - 2 * ic);
    const std::uint32_t b_or_c = (pb <= pc) ? b : c;
    return ((pa <= pb) & (pa <= pc)) ? a : b_or_c;
}

// The cost of a byte residual: min(r, 256 - r) of its low byte r.
inline std::uint32_t byte_cost(std::uint32_t residual) {
    const std::uint32_t r = residual & 0xFFu;
    return r < 256u - r ? r : 256u - r;
}

}  // namespace

// Sum over i of min(d, 256 - d), d = (row[i] - row[i - 1]) mod 256, row[-1] taken as 0.
// 0 for an empty row.
std::int64_t left_row_cost_portable(const std::uint8_t* row, std::uint64_t length);
std::int64_t left_row_cost_avx2(const std::uint8_t* row, std::uint64_t length);

// destination[0] = source[0], destination[i] = (source[i] - source[i - 1]) mod 256.
// Nothing for an empty row. The two rows must not overlap.
void left_filter_portable(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t length);
void left_filter_avx2(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t length);

// Adds the row's costs under predictors 0 (none), 1 (left), 2 (up) and 3 (Paeth) to cost[0..3]:
// each the sum of min(r, 256 - r) over the residuals r. `up` is the row above (all zero in the
// first row); left and up-left neighbours in column 0 are 0.
void row_costs_portable(const std::uint8_t* row, const std::uint8_t* up, std::uint64_t length, std::int64_t cost[4]);
void row_costs_avx2(const std::uint8_t* row, const std::uint8_t* up, std::uint64_t length, std::int64_t cost[4]);

// destination[i] = (row[i] - up[i]) mod 256.
void up_filter_portable(const std::uint8_t* row, const std::uint8_t* up, std::uint8_t* destination,
                        std::uint64_t length);
void up_filter_avx2(const std::uint8_t* row, const std::uint8_t* up, std::uint8_t* destination,
                    std::uint64_t length);

// destination[i] = (row[i] - paeth_prediction(row[i - 1], up[i], up[i - 1])) mod 256, with
// row[-1] and up[-1] taken as 0. The destination must not overlap either row.
void paeth_filter_portable(const std::uint8_t* row, const std::uint8_t* up, std::uint8_t* destination,
                           std::uint64_t length);
void paeth_filter_avx2(const std::uint8_t* row, const std::uint8_t* up, std::uint8_t* destination,
                       std::uint64_t length);

// Splits `width` pixels of `channels` 1-byte samples (3 or 4) into one row per channel:
// rows[k][x] = pixels[x * channels + k]. The rows must not overlap the pixels.
void split_pixels_portable(const std::uint8_t* pixels, std::uint64_t width, unsigned channels,
                           std::uint8_t* const rows[]);
void split_pixels_avx2(const std::uint8_t* pixels, std::uint64_t width, unsigned channels,
                       std::uint8_t* const rows[]);

// The reverse: pixels[x * channels + k] = rows[k][x] for `width` pixels of `channels` 1-byte
// samples (3 or 4). The pixels must not overlap the rows.
void merge_pixels_portable(const std::uint8_t* const rows[], std::uint64_t width, unsigned channels,
                           std::uint8_t* pixels);
void merge_pixels_avx2(const std::uint8_t* const rows[], std::uint64_t width, unsigned channels,
                       std::uint8_t* pixels);

// Decodes four rows of a tile of N-channel 1-byte pixels (N = 3 or 4) which are not the tile's
// first rows: `out` is the first of the four output rows, `row_bytes` apart (at least
// width * N: a tile's own rows or those of a larger output; no byte outside the width * N
// bytes of each row is read or written), the row above them already decoded;
// residuals[g][k] the width residuals of channel k in row g of the four and predictors[g][k]
// its predictor (0 .. 3, checked by the caller). The result
// is that of decoding the rows one after the other. The four rows run as a wavefront, each one
// pixel behind the row above it, so that their four dependency chains overlap in one register:
// row g at pixel x needs row g - 1 at pixels x - 1 and x, which the step before has produced.
// AVX2 only; the row-by-row decoder is its portable twin.
void decode_row_strip_avx2(const std::uint8_t* const residuals[4][4], const std::uint8_t predictors[4][4],
                           std::uint8_t* out, std::uint64_t row_bytes, std::uint32_t width, unsigned channels);

// Which row kernels a coder call uses. `automatic` takes the AVX2 kernels when
// `detect_cpu_features().avx2` is set and the portable twins otherwise; `portable` always
// takes the twins (tests and benchmarks use it to compare the two paths). The output is the
// same either way.
enum class RowKernels : std::uint8_t { automatic, portable };

struct ByteRowKernels {
    void (*costs)(const std::uint8_t* row, const std::uint8_t* up, std::uint64_t length, std::int64_t cost[4]);
    void (*left_filter)(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t length);
    void (*up_filter)(const std::uint8_t* row, const std::uint8_t* up, std::uint8_t* destination,
                      std::uint64_t length);
    void (*paeth_filter)(const std::uint8_t* row, const std::uint8_t* up, std::uint8_t* destination,
                         std::uint64_t length);
    void (*split_pixels)(const std::uint8_t* pixels, std::uint64_t width, unsigned channels,
                         std::uint8_t* const rows[]);
    void (*merge_pixels)(const std::uint8_t* const rows[], std::uint64_t width, unsigned channels,
                         std::uint8_t* pixels);
};

ByteRowKernels select_byte_row_kernels(RowKernels choice);

}  // namespace tesk::v2
