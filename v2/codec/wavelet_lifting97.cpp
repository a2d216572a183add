// The portable build of the 9/7 lifting loops.
#include "codec/wavelet_lifting.hpp"
#include "codec/wavelet_lifting97_kernels.hpp"

namespace tesk::v2 {
namespace {
#include "codec/wavelet_lifting97_loops.inc"
}  // namespace

void lift97_line_forward_portable(double* line, std::size_t n, double* low, double* high) {
    line_forward(line, n, low, high);
}

void lift97_line_inverse_portable(double* line, std::size_t n, double* low, double* high) {
    line_inverse(line, n, low, high);
}

void lift97_columns_forward_portable(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                              double* scratch) {
    columns<block_forward>(plane, stride, width, height, scratch);
}

void lift97_columns_inverse_portable(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                              double* scratch) {
    columns<block_inverse>(plane, stride, width, height, scratch);
}

}  // namespace tesk::v2

#include "codec/cpu_features.hpp"

namespace tesk::v2 {

void lift97_line_forward(double* line, std::size_t n, double* low, double* high) {
    if (detect_cpu_features().avx2)
        lift97_line_forward_avx2(line, n, low, high);
    else
        lift97_line_forward_portable(line, n, low, high);
}

void lift97_line_inverse(double* line, std::size_t n, double* low, double* high) {
    if (detect_cpu_features().avx2)
        lift97_line_inverse_avx2(line, n, low, high);
    else
        lift97_line_inverse_portable(line, n, low, high);
}

void lift97_columns_forward_kernel(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                                   double* scratch) {
    if (detect_cpu_features().avx2)
        lift97_columns_forward_avx2(plane, stride, width, height, scratch);
    else
        lift97_columns_forward_portable(plane, stride, width, height, scratch);
}

void lift97_columns_inverse_kernel(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                                   double* scratch) {
    if (detect_cpu_features().avx2)
        lift97_columns_inverse_avx2(plane, stride, width, height, scratch);
    else
        lift97_columns_inverse_portable(plane, stride, width, height, scratch);
}

}  // namespace tesk::v2
