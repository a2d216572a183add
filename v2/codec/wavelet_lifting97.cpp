// The portable build of the 9/7 lifting loops, and the choice between the two builds.
#include "codec/wavelet_lifting.hpp"
#include "codec/wavelet_lifting97_kernels.hpp"

#include "codec/cpu_features.hpp"

namespace tesk::v2::lift97_portable {
#include "codec/wavelet_lifting97_loops.inc"
}  // namespace tesk::v2::lift97_portable

namespace tesk::v2 {
namespace {

// Sends the call to the AVX2 build when the CPU reports AVX2, otherwise to the portable build.
// detect_cpu_features() is consulted on every call, so each line or column region pays that check
// once.
template <auto avx2, auto portable, class... Args>
void either_build(Args... args) {
    if (detect_cpu_features().avx2)
        avx2(args...);
    else
        portable(args...);
}

}  // namespace

// Lifts one line of n values. The low and high scratch must hold (n + 1) / 2 and n / 2 values.
void lift97_line_forward(double* line, std::size_t n, double* low, double* high) {
    either_build<lift97_avx2::line_forward, lift97_portable::line_forward>(line, n, low, high);
}

void lift97_line_inverse(double* line, std::size_t n, double* low, double* high) {
    either_build<lift97_avx2::line_inverse, lift97_portable::line_inverse>(line, n, low, high);
}

// Lifts the columns of a width x height region whose rows lie stride values apart. The scratch
// must hold min(width, column_strip_width) x (height / 2) values.
void lift97_columns_forward_kernel(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                                   double* scratch) {
    either_build<lift97_avx2::columns_forward, lift97_portable::columns_forward>(plane, stride, width, height, scratch);
}

void lift97_columns_inverse_kernel(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                                   double* scratch) {
    either_build<lift97_avx2::columns_inverse, lift97_portable::columns_inverse>(plane, stride, width, height, scratch);
}

}  // namespace tesk::v2
