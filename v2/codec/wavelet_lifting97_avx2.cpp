// The avx2 build of the 9/7 lifting loops.
#include "codec/wavelet_lifting.hpp"
#include "codec/wavelet_lifting97_kernels.hpp"

namespace tesk::v2 {
namespace {
#include "codec/wavelet_lifting97_loops.inc"
}  // namespace

void lift97_line_forward_avx2(double* line, std::size_t n, double* low, double* high) {
    line_forward(line, n, low, high);
}

void lift97_line_inverse_avx2(double* line, std::size_t n, double* low, double* high) {
    line_inverse(line, n, low, high);
}

void lift97_columns_forward_avx2(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                              double* scratch) {
    columns<block_forward>(plane, stride, width, height, scratch);
}

void lift97_columns_inverse_avx2(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                              double* scratch) {
    columns<block_inverse>(plane, stride, width, height, scratch);
}

}  // namespace tesk::v2
